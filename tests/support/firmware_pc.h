// A PC firmware that a test disk is booted on, as the firmware matrix and the tests drive it:
// its text screen when it can be read, a picture of it otherwise, and its keyboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class FirmwarePc {
public:
    static constexpr int Rows = 25;
    static constexpr int Columns = 80;

    virtual ~FirmwarePc() = default;
    // The 80 x 25 cells of page 0: character in the low byte, attribute in the high byte; empty
    // when this firmware's screen cannot be read (no video firmware, or a picture only).
    virtual std::vector<uint16_t> ScreenCells() = 0;
    // A PNG of the screen as the PC shows it; false when this firmware has none.
    virtual bool Screenshot(const std::string&) { return false; }
    // A key with a character: a letter, a digit or a space.
    virtual void TypeKey(char key) = 0;
    // True while it runs. A firmware that ends at a reset (DOSBox) is started again here on the
    // same image, which is a power-on for the program on the disk.
    virtual bool KeepRunning() = 0;
    // At the end of a run, before the image is read: a firmware that holds back its last disk
    // writes until it ends (DOSBox) is let end by itself.
    virtual void Finish() {}
};

// The cells as text rows, each cut of trailing spaces and NULs, joined by '\n'.
std::string ScreenTextOf(const std::vector<uint16_t>& cells);

}  // namespace testsupport
