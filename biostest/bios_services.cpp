// One call through the door each: the registers a service takes, and the answer it gives.
#include "biostest/bios_services.h"

#include "biostest/firmware_door.h"

namespace biostest {
namespace {

namespace vector = firmware::vector;
namespace disk_function = firmware::disk_function;
namespace video_function = firmware::video_function;
namespace keyboard_function = firmware::keyboard_function;
namespace clock_function = firmware::clock_function;

// Turns typed arguments into firmware register pairs and the registers that come back into small
// structs. A call goes through CallFirmware, which by default sets carry beforehand, so a service
// that does nothing reads as a failure. No state is kept here and nothing is retried or
// range-checked; the clock reads, for instance, get their retries and checks from their callers.
constexpr uint8_t Drive0 = 0;

// The buffer address is cut to 16 bits, so the buffer must lie in the program's own segment, which
// ES holds during the call. CH takes the cylinder, CL the sector, DH the head and DL the drive.
DiskResult TransferSector(uint8_t function, const testdisk::Chs& at, const uint8_t* buffer) {
    // A diskette has fewer than 256 cylinders; one sector to or from ES:BX.
    Registers out = CallFirmware<vector::Disk>(Pair(function, 1), uint16_t(reinterpret_cast<uintptr_t>(buffer)),
                                               Pair(uint8_t(at.cylinder), at.sector), Pair(at.head, Drive0));
    return {!out.carry, High(out.ax)};
}

}  // namespace

void TeletypeOutput(char c) { CallFirmware<vector::Video>(Pair(video_function::Teletype, uint8_t(c)), 0x0007); }

// A count of 0 in AL blanks the window instead of scrolling it. CX is the top left corner and DX
// the bottom right: 0x184F is row 24, column 79.
void BlankScreen(uint8_t attribute) { CallFirmware<vector::Video>(Pair(video_function::ScrollUp, 0), Pair(attribute, 0), 0x0000, 0x184F); }

void SetCursorPosition(uint8_t row, uint8_t column) {
    CallFirmware<vector::Video>(Pair(video_function::SetCursorPosition, 0), 0, 0, Pair(row, column));
}

CursorState ReadCursor() {
    Registers out = CallFirmware<vector::Video>(Pair(video_function::ReadCursor, 0));
    return {High(out.dx), Low(out.dx), out.cx};
}

void SetCursorShape(uint16_t shape) { CallFirmware<vector::Video>(Pair(video_function::SetCursorShape, 0), 0, shape); }

uint8_t ReadKeyCharacter() { return Low(CallFirmware<vector::Keyboard>(Pair(keyboard_function::ReadKey, 0)).ax); }

DiskResult ReadDiskSector(const testdisk::Chs& at, uint8_t* buffer) {
    return TransferSector(disk_function::Read, at, buffer);
}
DiskResult WriteDiskSector(const testdisk::Chs& at, const uint8_t* buffer) {
    return TransferSector(disk_function::Write, at, buffer);
}

DriveParameters GetDriveParameters() {
    Registers out = CallFirmware<vector::Disk>(Pair(disk_function::GetParameters, 0), 0, 0, Pair(0, Drive0));
    // The service gives the highest head number, counted from 0, so DH = 1 means 2 heads. The
    // counts are filled in even when carry reports failure; test result.ok before using them.
    return {{!out.carry, High(out.ax)}, uint16_t(firmware::ClSector(Low(out.cx))), uint16_t(High(out.dx) + 1)};
}

// The clock reads report failure by setting carry, so it is cleared before them.
bool ReadRtcTime(BcdTime& time) {
    Registers out = CallFirmware<vector::Clock, CarryBefore::Clear>(Pair(clock_function::ReadTime, 0));
    // The output is overwritten whether or not the read succeeded, so only the return value tells
    // if it may be used.
    time = {High(out.cx), Low(out.cx), High(out.dx), Low(out.dx)};
    return !out.carry;
}

bool ReadRtcDate(BcdDate& date) {
    Registers out = CallFirmware<vector::Clock, CarryBefore::Clear>(Pair(clock_function::ReadDate, 0));
    date = {High(out.cx), Low(out.cx), High(out.dx), Low(out.dx)};
    return !out.carry;
}

void SetRtcTime(const BcdTime& time) {
    CallFirmware<vector::Clock>(Pair(clock_function::SetTime, 0), 0, Pair(time.hours, time.minutes), Pair(time.seconds, time.daylight));
}

void SetRtcDate(const BcdDate& date) {
    CallFirmware<vector::Clock>(Pair(clock_function::SetDate, 0), 0, Pair(date.century, date.year), Pair(date.month, date.day));
}

uint32_t ReadTimerTicks() {
    Registers out = CallFirmware<vector::Clock>(Pair(clock_function::ReadTicks, 0));
    // CX is the upper half of the count: CX = 1 and DX = 2 give 0x10002.
    return (uint32_t(out.cx) << 16) | out.dx;
}

}  // namespace biostest
