// Boots a diskette image in Bochs 2.7 with its own BIOS and VGA BIOS, in a private X display.
// The screen is read from the text memory through Bochs's debugger, keys go to its window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/firmware_pc.h"

namespace testsupport {

// The clock chip's time (seconds of its date and time) read at a moment of the wall clock.
struct ClockSample {
    double wallSeconds;
    double chipSeconds;
};

// Machine seconds per wall second: a low quantile of the rates over the intervals between
// consecutive samples, which the clock sets that move the chip forward in a few of them do not
// reach; 0 with fewer than two samples.
double MachineClockRate(const std::vector<ClockSample>& samples);

class BochsPc : public FirmwarePc {
public:
    static bool Available();  // bochs, its BIOS images, Xvfb and xdotool
    // Where Bochs loads its plugins from (LTDL_LIBRARY_PATH, else its installed folder), and the
    // one that draws its window.
    static std::vector<std::string> PluginFolders();
    static constexpr char DisplayLibrary[] = "libbx_x_gui.so";

    // The clock starts at clockStart (seconds since 1970, UTC) and runs with the host's.
    // Throws std::runtime_error when Bochs does not start, naming a missing package it can tell.
    BochsPc(const std::string& floppyImage, long long clockStart);
    ~BochsPc() override;

    std::vector<uint16_t> ScreenCells() override;
    void TypeKey(char key) override;
    bool KeepRunning() override;
    // Throws std::runtime_error when the machine's clock did not keep to the wall clock between
    // the screens read so far: a run that is not the real-time run it claims to be.
    void Finish() override;
    std::string Log() const;

private:
    // The answers to the commands, given with the machine stopped (interrupted, unless it waits at
    // its debugger already, as at the start); then it runs on.
    std::vector<std::string> Debugger(const std::vector<std::string>& commands, bool interrupt = true);

    std::vector<ClockSample> samples_;  // at every screen read
    unsigned long markers_ = 0;         // sent so far

    std::string directory_;
    std::unique_ptr<XvfbDisplay> display_;
    std::unique_ptr<ChildProcess> bochs_;
};

}  // namespace testsupport
