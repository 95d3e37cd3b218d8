// A PC with nothing but its firmware: the unicorn engine as a 386 in real mode with
// 1 MiB of memory, and our own model of the firmware services behind each software
// interrupt. Boots diskette images; runs on virtual time (fast, for tests) or real time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/diskette_drive.h"
#include "platform/firmware/bios_regs.h"
#include "platform/pc/machine_view.h"

namespace pc {

struct DateTime {
    int year, month, day, hour, minute, second;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

enum class TimeMode { Virtual, Real };

struct PcConfig {
    std::string driveA;              // image file or device; empty: no drive A:
    std::string driveB;              // empty: no drive B:
    std::string clockModel = "y2k";  // one of ClockModelNames()
    DateTime clockStart{1998, 7, 3, 10, 20, 31};
    TimeMode timeMode = TimeMode::Virtual;
};

// Names of the clock models, each with a one-line description, for --help and for tests.
struct ClockModelInfo {
    std::string name;
    std::string description;
};
std::vector<ClockModelInfo> ClockModelNames();

enum class StopReason {
    KeyWait,       // the program waits for a key and no scripted key is left
    Condition,     // RunLimits::until answered true
    BootLimit,     // RunLimits::maxBoots boots have started (stopped at the new boot sector's first byte)
    TimeLimit,     // RunLimits::maxSeconds have passed on the machine's clock
    NoBootDevice,  // nothing to boot from: the firmware stopped
    CpuFault,      // the engine stopped on an error; LastError() says which
    Hung,          // no firmware call for RunLimits::hangSeconds of machine time
};
const char* StopReasonName(StopReason);

class EmulatedPc;

struct RunLimits {
    int maxBoots = 0;           // 0: no limit; counts boots started during this Run call
    double maxSeconds = 3600;   // machine time allowed for this Run call, self-tests included
    std::function<bool(const EmulatedPc&)> until = nullptr;  // looked at after every firmware call
    // Machine time without a firmware call after which the program counts as hung; 0: never.
    // Counted from the last call or boot, also across Run calls; AdvanceTime does not count.
    double hangSeconds = 0;
};

class EmulatedPc {
public:
    // Throws std::invalid_argument for an unknown clock model, naming the known ones.
    explicit EmulatedPc(const PcConfig& config);
    ~EmulatedPc();
    EmulatedPc(const EmulatedPc&) = delete;
    EmulatedPc& operator=(const EmulatedPc&) = delete;

    // Replaces drive 0 (A:) or 1 (B:), for example with a model that fails some sectors.
    void AttachDrive(int number, std::unique_ptr<disk::DisketteDrive> drive);

    // Power on (first call) or go on from where the last Run stopped. After NoBootDevice the
    // next Run tries the boot again (so that a drive can be attached in between).
    // Virtual time: a power-on self-test takes 1.5 s, a warm one 0.5 s, a scripted key 0.15 s.
    StopReason Run(const RunLimits& limits = {});
    const std::string& LastError() const;

    // Keyboard: queued keys are taken by INT 16h in order. A character types itself;
    // "\r" is Enter. A key without a character code has character 0 and its scan code.
    void TypeText(const std::string& text);
    void PressKey(uint8_t character, uint8_t scanCode);
    size_t PendingKeys() const;
    // A pause of machine time before the next queued key is pressed (a user who reads first).
    void PauseBeforeNextKey(double seconds);

    // Screen, page 0, 80 x 25.
    Cell CellAt(int row, int column) const;
    std::string RowText(int row) const;     // the 80 code page 437 bytes of a row
    std::string ScreenText() const;         // all rows, each cut of trailing spaces, joined by '\n'
    int CursorRow() const;
    int CursorColumn() const;
    uint16_t CursorShape() const;

    // Machine clock (the modelled real-time clock, in the model's own reading).
    DateTime ClockNow() const;
    void SetClock(const DateTime& moment);
    void AdvanceTime(double seconds);  // as if the PC had stood switched on that long
    double ElapsedSeconds() const;     // machine time since power-on
    // Raw BCD registers of the clock chip, so that tests can present impossible readings.
    void SetClockRegisters(uint8_t century, uint8_t year, uint8_t month, uint8_t day, uint8_t hours,
                           uint8_t minutes, uint8_t seconds);
    struct ClockBytes {
        uint8_t century, year, month, day, hours, minutes, seconds;
        friend bool operator==(const ClockBytes&, const ClockBytes&) = default;
    };
    ClockBytes ClockRegisters() const;
    // The next count reads of the clock time or date (INT 1Ah 02h/04h) fail with carry set.
    void FailClockReads(int count);
    // The chip's daylight-saving bit, which INT 1Ah 02h reports in DL.
    void SetDaylightSaving(bool on);

    // Memory and registers, for tests.
    std::vector<uint8_t> ReadMemory(uint32_t linear, size_t length) const;
    void WriteMemory(uint32_t linear, const std::vector<uint8_t>& bytes);
    firmware::BiosRegs Registers() const;
    uint16_t CodeSegment() const;
    uint16_t InstructionPointer() const;

    const Events& events() const;

    // Called for every software interrupt before the firmware answers it.
    void OnInterrupt(std::function<void(uint8_t vector, const firmware::BiosRegs& in)> observer);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pc
