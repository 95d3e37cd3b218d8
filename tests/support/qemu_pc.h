// Boots a diskette image in qemu-system-i386 (real SeaBIOS) and reads its text screen and
// types keys through the QEMU monitor. The process is killed when the object goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/firmware_pc.h"

namespace testsupport {

class ChildProcess;

enum class QemuClock { Vm, Host };

struct QemuOptions {
    std::string rtcBase = "utc";  // "utc", "localtime" or a moment "2006-06-17T16:01:21"
    // The clock started at a moment in seconds since 1970 (UTC).
    void StartClockAt(long long unixSeconds);
    QemuClock clock = QemuClock::Vm;
    std::vector<std::string> extraArguments;
};

class QemuPc : public FirmwarePc {
public:

    // qemu-system-i386 found on PATH.
    static bool Available();

    // Starts QEMU at once on the image (floppy drive A:, booted from). Throws std::runtime_error
    // when QEMU does not start or its monitor does not answer.
    explicit QemuPc(const std::string& floppyImage, const QemuOptions& options = {});
    ~QemuPc() override;
    QemuPc(const QemuPc&) = delete;
    QemuPc& operator=(const QemuPc&) = delete;

    // One monitor command; its output without the echo and the prompt.
    std::string Monitor(const std::string& command);

    // count 16-bit words of guest memory from a physical address.
    std::vector<uint16_t> ReadWords(uint32_t linear, int count);
    // The 80 x 25 cells of page 0: character in the low byte, attribute in the high byte.
    std::vector<uint16_t> ScreenCells() override;

    // The 80 characters of each of the 25 rows of page 0 (bytes of code page 437).
    std::vector<std::string> ScreenRows();
    // All rows, each cut of trailing spaces and NULs, joined by '\n'.
    std::string ScreenText();
    // Polls the screen until the text shows; false after the timeout.
    bool WaitForText(const std::string& text, double timeoutSeconds);
    // Polls the screen until the predicate holds for its ScreenText; false after the timeout.
    bool WaitForScreen(const std::function<bool(const std::string&)>& ready, double timeoutSeconds);

    // A key by its QEMU name ("ret", "spc", "a", "ctrl-alt-delete").
    void SendKey(const std::string& key);
    void TypeKey(char key) override { SendKey(key == ' ' ? "spc" : std::string(1, key)); }
    bool KeepRunning() override;

    // QEMU's own output so far, for failure messages.
    std::string Log() const;

private:
    void Connect();
    std::string ReadUntilPrompt();
    void Stop();

    std::string directory_;
    std::string socketPath_;
    std::string logPath_;
    std::unique_ptr<ChildProcess> qemu_;
    int socket_ = -1;
};

// A screen row cut of trailing spaces and NULs, for comparing screens of different machines.
std::string TrimmedRow(std::string row);

}  // namespace testsupport
