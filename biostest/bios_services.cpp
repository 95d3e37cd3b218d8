// Four-line wrappers: fill the register record, call the firmware, read the answer.
#include "biostest/bios_services.h"

#include "biostest/firmware_door.h"

namespace biostest {
namespace {

using firmware::BiosRegs;
namespace vector = firmware::vector;
namespace disk_function = firmware::disk_function;

bool CarryClear(const BiosRegs& regs) { return (regs.flags & firmware::CarryFlag) == 0; }

DiskResult TransferSector(uint8_t function, const testdisk::Chs& at, const uint8_t* buffer) {
    BiosRegs in, out;
    initregs(in);
    in.ah = function;
    in.al = 1;
    in.ch = uint8_t(at.cylinder);  // a diskette has fewer than 256 cylinders
    in.cl = at.sector;
    in.dh = at.head;
    in.dl = 0;
    in.bx = uint16_t(reinterpret_cast<uintptr_t>(buffer));
    intcall<vector::Disk>(in, out);
    return {CarryClear(out), out.ah};
}

}  // namespace

void TeletypeOutput(char c) {
    BiosRegs in;
    initregs(in);
    in.ah = 0x0E;
    in.al = uint8_t(c);
    in.bx = 0x0007;
    intcall<vector::Video>(in);
}

void BlankScreen(uint8_t attribute) {
    BiosRegs in;
    initregs(in);
    in.ax = 0x0600;
    in.bh = attribute;
    in.cx = 0x0000;
    in.dx = 0x184F;
    intcall<vector::Video>(in);
}

void SetCursorPosition(uint8_t row, uint8_t column) {
    BiosRegs in;
    initregs(in);
    in.ah = 0x02;
    in.dh = row;
    in.dl = column;
    intcall<vector::Video>(in);
}

CursorState ReadCursor() {
    BiosRegs in, out;
    initregs(in);
    in.ah = 0x03;
    intcall<vector::Video>(in, out);
    return {out.dh, out.dl, out.cx};
}

void SetCursorShape(uint16_t shape) {
    BiosRegs in;
    initregs(in);
    in.ah = 0x01;
    in.cx = shape;
    intcall<vector::Video>(in);
}

uint8_t ReadKeyCharacter() {
    BiosRegs in, out;
    initregs(in);
    in.ah = 0x00;
    intcall<vector::Keyboard>(in, out);
    return out.al;
}

DiskResult ReadDiskSector(const testdisk::Chs& at, uint8_t* buffer) {
    return TransferSector(disk_function::Read, at, buffer);
}
DiskResult WriteDiskSector(const testdisk::Chs& at, const uint8_t* buffer) {
    return TransferSector(disk_function::Write, at, buffer);
}

DriveParameters GetDriveParameters() {
    BiosRegs in, out;
    initregs(in);
    in.ah = disk_function::GetParameters;
    in.dl = 0;
    intcall<vector::Disk>(in, out);
    return {{CarryClear(out), out.ah}, uint16_t(out.cl & 0x3F), uint16_t(out.dh + 1)};
}

bool ReadRtcTime(BcdTime& time) {
    BiosRegs in, out;
    initregs(in);
    in.ah = 0x02;
    in.eflags = 0;  // cleared: the clock reads report failure by setting carry
    intcall<vector::Clock>(in, out);
    time = {out.ch, out.cl, out.dh, out.dl};
    return CarryClear(out);
}

bool ReadRtcDate(BcdDate& date) {
    BiosRegs in, out;
    initregs(in);
    in.ah = 0x04;
    in.eflags = 0;
    intcall<vector::Clock>(in, out);
    date = {out.ch, out.cl, out.dh, out.dl};
    return CarryClear(out);
}

void SetRtcTime(const BcdTime& time) {
    BiosRegs in;
    initregs(in);
    in.ah = 0x03;
    in.ch = time.hours;
    in.cl = time.minutes;
    in.dh = time.seconds;
    in.dl = time.daylight;
    intcall<vector::Clock>(in);
}

void SetRtcDate(const BcdDate& date) {
    BiosRegs in;
    initregs(in);
    in.ah = 0x05;
    in.ch = date.century;
    in.cl = date.year;
    in.dh = date.month;
    in.dl = date.day;
    intcall<vector::Clock>(in);
}

uint32_t ReadTimerTicks() {
    BiosRegs in, out;
    initregs(in);
    in.ah = 0x00;
    intcall<vector::Clock>(in, out);
    return (uint32_t(out.cx) << 16) | out.dx;
}

}  // namespace biostest
