// Boots a diskette image in DOSBox 0.74 (its "boot" command) in a private X display. Its screen
// is read off a screenshot of its window; keys go to that window. A jump to the reset entry ends
// DOSBox, so it is started again on the same image: a power-on for the program on the disk.
#pragma once

#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/firmware_pc.h"

namespace testsupport {

class DosboxPc : public FirmwarePc {
public:
    static bool Available();  // dosbox, Xvfb, xdotool, ImageMagick and the VGA font

    // DOSBox's clock is the host's local time; TZ may shift it. Throws when DOSBox does not start.
    explicit DosboxPc(const std::string& floppyImage, const std::string& timeZone = "UTC0");
    ~DosboxPc() override;

    std::vector<uint16_t> ScreenCells() override;  // empty while DOSBox starts again
    bool Screenshot(const std::string& pngPath) override;
    void TypeKey(char key) override;
    bool KeepRunning() override;
    // A key at the final prompt: the restart ends DOSBox, which writes out the label then.
    void Finish() override;
    int PowerOns() const { return powerOns_; }

private:
    void Start();
    std::string Window();

    std::string directory_;
    std::string timeZone_;
    std::unique_ptr<XvfbDisplay> display_;
    std::unique_ptr<ChildProcess> dosbox_;
    int powerOns_ = 0;
};

}  // namespace testsupport
