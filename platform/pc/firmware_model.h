// Our model of the PC firmware: the services behind the software interrupts, the
// power-on self-test and the bootstrap, working on the machine through a small door.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/disk/diskette_drive.h"
#include "platform/firmware/bios_regs.h"
#include "platform/pc/clock_model.h"
#include "platform/pc/machine_view.h"
#include "platform/pc/rtc_chip.h"

namespace pc {

// What the firmware asks of the machine around it.
class MachineDoor {
public:
    virtual ~MachineDoor() = default;
    virtual int64_t Now() const = 0;                 // machine time since power-on, ns
    virtual void Spend(int64_t nanos) = 0;           // let machine time pass
    virtual bool VirtualTime() const = 0;
    // Lets time pass up to the Run deadline at most; negative: as far as the deadline.
    virtual void FastForward(int64_t nanos) = 0;
    virtual const uint8_t* Memory() const = 0;       // all of it, for reading
    virtual uint32_t MemorySize() const = 0;
    virtual void Write(uint32_t linear, const uint8_t* bytes, size_t length) = 0;
    virtual void RequestBootstrap() = 0;             // leave the program, boot again
    virtual void WaitForKey() = 0;                   // stop the Run; the same INT is issued again later
    virtual void RepeatInterrupt() = 0;              // issue the same INT again at once
};

// Memory map of the firmware.
namespace firmware_map {
constexpr uint32_t DataArea = 0x400;
constexpr uint32_t DataAreaSize = 0x100;
constexpr uint32_t ScreenBase = 0xB8000;
constexpr uint16_t BiosSegment = 0xF000;
constexpr uint16_t StubsOffset = 0xC000;      // one 8-byte stub per vector
constexpr uint16_t StubSize = 8;
constexpr uint16_t ParameterTableOffset = 0xEFC7;
constexpr uint16_t PostEntryOffset = 0xE05B;
constexpr uint32_t BootSectorAddress = 0x7C00;
constexpr uint32_t Linear(uint16_t segment, uint16_t offset) { return (uint32_t(segment) << 4) + offset; }
}  // namespace firmware_map

// Fields of the firmware data area at 0040:0000, by linear address.
namespace data_area {
constexpr uint32_t Equipment = 0x410;
constexpr uint32_t MemoryKilobytes = 0x413;
constexpr uint32_t ShiftFlags = 0x417;
constexpr uint32_t KeyboardHead = 0x41A;
constexpr uint32_t KeyboardTail = 0x41C;
constexpr uint32_t LastDiskStatus = 0x441;
constexpr uint32_t VideoMode = 0x449;
constexpr uint32_t VideoColumns = 0x44A;
constexpr uint32_t VideoPageSize = 0x44C;
constexpr uint32_t CursorPositions = 0x450;  // a word per page: column, then row
constexpr uint32_t CursorShape = 0x460;
constexpr uint32_t ActivePage = 0x462;
constexpr uint32_t CrtcPort = 0x463;
constexpr uint32_t TickCount = 0x46C;
constexpr uint32_t MidnightFlag = 0x470;
constexpr uint32_t VideoRowsMinusOne = 0x484;
constexpr uint32_t CharacterHeight = 0x485;
}  // namespace data_area

// Machine-time costs of firmware work.
namespace firmware_cost {
constexpr int64_t Call = 50'000;                 // any service call
constexpr int64_t ClockAccess = 250'000;         // reads and sets of the clock chip
constexpr int64_t TypingDelay = 150'000'000;     // a scripted key press
}  // namespace firmware_cost

constexpr int ScreenRows = 25;
constexpr int ScreenColumns = 80;
constexpr uint32_t TicksPerDay = 0x1800B0;
constexpr int64_t PitHertz = 1193182;  // timer input clock; the tick is this divided by PitDivisor
constexpr int64_t PitDivisor = 65536;

// One entry of the keyboard queue: a key, or a pause before the next one.
struct QueuedKey {
    uint8_t character = 0;
    uint8_t scanCode = 0;
    int64_t pauseNanos = 0;  // a pause entry when nonzero
    int64_t readyAt = -1;    // set when the entry first reaches the head of the queue
};

class FirmwareModel {
public:
    FirmwareModel(MachineDoor& door, disk::DriveBay& drives, const ClockModel& clock, Events& events);

    // One software interrupt: the registers come in and go out in the record.
    void Dispatch(uint8_t vector, firmware::BiosRegs& r);

    // Power-on self-test: vectors, data area, screen, the clock's start-up policy.
    void PowerOnSelfTest();
    // Loads the boot sector of drive A: to 0000:7C00; false (after a message) when there is none.
    bool LoadBootSector();

    RtcChip& Chip() { return chip_; }
    const RtcChip& Chip() const { return chip_; }
    void FailClockReads(int count) { failClockReads_ = count; }
    void ForgetRepeatedReads() {
        for (LastRead& read : lastRead_) read.valid = false;
        unchangedReads_ = 0;
        functionsRead_ = 0;
    }

    std::deque<QueuedKey>& Keys() { return keys_; }
    const std::deque<QueuedKey>& Keys() const { return keys_; }

    // Screen and cursor as the data area and the screen memory hold them.
    Cell CellAt(int row, int column) const;
    int CursorRow() const;
    int CursorColumn() const;
    uint16_t CursorShape() const;

    void Print(const char* text);

private:
    // Video, INT 10h.
    void handle_10(firmware::BiosRegs& r);
    void handle_1000(firmware::BiosRegs& r);
    void handle_1001(firmware::BiosRegs& r);
    void handle_1002(firmware::BiosRegs& r);
    void handle_1003(firmware::BiosRegs& r);
    void handle_1005(firmware::BiosRegs& r);
    void handle_1006(firmware::BiosRegs& r);
    void handle_1007(firmware::BiosRegs& r);
    void handle_1008(firmware::BiosRegs& r);
    void handle_1009(firmware::BiosRegs& r);
    void handle_100a(firmware::BiosRegs& r);
    void handle_100e(firmware::BiosRegs& r);
    void handle_100f(firmware::BiosRegs& r);
    void Teletype(uint8_t character);
    void ScrollWindow(int top, int left, int bottom, int right, int lines, uint8_t attribute, bool up);
    void WriteCells(int row, int column, uint8_t character, const uint8_t* attribute, int count);
    void ClearScreen(uint8_t attribute);
    void SetCursor(int page, int row, int column);

    // Disk, INT 13h.
    void handle_13(firmware::BiosRegs& r);
    void RecordDriveATransfer(const firmware::BiosRegs& r);

    // Keyboard, INT 16h.
    void handle_16(firmware::BiosRegs& r);
    void handle_1600(firmware::BiosRegs& r);
    void handle_1601(firmware::BiosRegs& r);
    void handle_1602(firmware::BiosRegs& r);
    void handle_1605(firmware::BiosRegs& r);
    bool KeyReady();  // drops elapsed pauses; true when a key stands at the head

    // Clock, INT 1Ah.
    void handle_1a(firmware::BiosRegs& r);
    void handle_1a00(firmware::BiosRegs& r);
    void handle_1a01(firmware::BiosRegs& r);
    void handle_1a02(firmware::BiosRegs& r);
    void handle_1a03(firmware::BiosRegs& r);
    void handle_1a04(firmware::BiosRegs& r);
    void handle_1a05(firmware::BiosRegs& r);
    bool ClockReadFails();
    bool IgnoresClockSets(firmware::BiosRegs& r) const;
    void SetReadSuccess(firmware::BiosRegs& r) const;  // a clock read that worked, as this firmware says so
    void SkipRepeatedRead(uint8_t function);
    void NoteRead(uint8_t function, const firmware::BiosRegs& r);
    uint32_t TickCount();
    int64_t NanosToNextTick() const;
    int64_t NanosToNextChange(uint8_t function) const;
    void StartTickCount(uint32_t ticks);

    // INT 19h, 11h, 12h.
    void handle_19(firmware::BiosRegs& r);

    void SetupDataArea();
    void SetupVectors();
    uint8_t Byte(uint32_t linear) const { return door_.Memory()[linear]; }
    uint16_t Word(uint32_t linear) const { return uint16_t(Byte(linear) | Byte(linear + 1) << 8); }
    void PutByte(uint32_t linear, uint8_t value) { door_.Write(linear, &value, 1); }
    void PutWord(uint32_t linear, uint16_t value);
    void PutDword(uint32_t linear, uint32_t value);

    MachineDoor& door_;
    disk::DriveBay& drives_;
    RtcChip chip_;
    StartupPolicy startup_;
    FirmwareDate firmwareDate_;
    FirmwareTiming timing_;
    uint8_t ramCentury_ = 0;  // FirmwareDate::RamCentury: the century that date reads give
    Events& events_;
    std::deque<QueuedKey> keys_;
    int failClockReads_ = 0;
    bool keyReadPending_ = false;

    // Back-to-back clock reads (tick count, time, date) that keep giving what the same function
    // gave last time: a program that only waits, which may be skipped across.
    struct LastRead {
        bool valid;
        uint32_t ecx, edx;
        bool carry;
    } lastRead_[3]{};
    int unchangedReads_ = 0;
    uint8_t functionsRead_ = 0;  // bit per read function since the last change

    int64_t tickBase_ = 0;       // tick count at tickBaseTime_, may be rebased below zero
    int64_t tickBaseTime_ = 0;
    bool midnightPassed_ = false;
};

}  // namespace pc
