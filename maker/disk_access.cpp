// The maker's disk access: firmware sector calls by logical number, DOS reset, lock and label.
#include "maker/disk_access.h"

#include <cstring>

#include "platform/dos/dos_functions.h"
#include "platform/dos/machine.h"
#include <windows.h>
#include "testdisk/layout.h"

namespace {

using firmware::BiosRegs;

constexpr uint16_t FirstLockingDos = 0x0700;

namespace dos_function = dos::function;
namespace disk_function = firmware::disk_function;

namespace fcb = dos::fcb;

// The DOS version word, major in the high byte.
uint16_t DosVersionWord() { return HIWORD(GetVersion()); }

bool UsesVolumeLock() { return DosVersionWord() >= FirstLockingDos; }

// One sector by INT 13h; AH is the status, the carry flag is not looked at.
DiskResult TransferSector(uint8_t function, const DriveGeometry& geometry, uint32_t sector, uint8_t* buffer) {
    testdisk::Chs chs;
    if (!testdisk::LogicalToChs(sector, geometry.SectorsPerTrack, geometry.HeadCount, chs))
        return DiskResult::Unaddressable();
    BiosRegs regs{};
    regs.ah = function;
    regs.al = 1;
    regs.ch = firmware::ChOf(chs.cylinder);
    regs.cl = firmware::ClOf(chs.cylinder, chs.sector);
    regs.dh = chs.head;
    regs.dl = geometry.DriveNumber;
    dos::FirmwareInterrupt(firmware::vector::Disk, regs, buffer);
    return DiskResult::Firmware(regs.ah);
}

// Success, or the AX of a failed call.
DiskResult PhysicalVolumeCall(uint16_t minorCode, uint8_t driveNumber) {
    BiosRegs regs{};
    regs.ax = dos_function::GenericIoctl;
    regs.cx = minorCode;
    regs.bl = driveNumber;
    regs.bh = 0;
    regs.dx = 0;
    dos::DosInterrupt(regs, nullptr);
    return firmware::CarrySet(regs) ? DiskResult::Dos(regs.ax) : DiskResult::Success();
}

bool RenameLabel(uint8_t driveNumber, const char* label) {
    uint8_t block[fcb::Size] = {};
    block[fcb::Flag] = fcb::ExtendedFlag;
    block[fcb::Attribute] = testdisk::AttributeVolumeLabel;
    block[fcb::Drive] = uint8_t(driveNumber + 1);
    std::memset(block + fcb::OldName, '?', fcb::NameLength);
    std::memset(block + fcb::NewName, ' ', fcb::NameLength);
    std::memcpy(block + fcb::NewName, label, strnlen(label, fcb::NameLength));
    BiosRegs regs{};
    regs.ah = dos_function::RenameFcb;
    dos::DosInterrupt(regs, block);
    return regs.al == 0;
}

// "A:\" and the label, with a dot after its eighth character: BIOSTESTA becomes A:\BIOSTEST.A.
void LabelPath(uint8_t driveNumber, const char* label, char (&path)[32]) {
    std::memset(path, 0, sizeof path);
    path[0] = char('A' + driveNumber);
    path[1] = ':';
    path[2] = '\\';
    size_t length = strnlen(label, fcb::NameLength);
    std::memcpy(path + 3, label, length < 8 ? length : 8);
    if (length > 8) {
        path[11] = '.';
        std::memcpy(path + 12, label + 8, length - 8);
    }
}

DiskResult CreateLabel(uint8_t driveNumber, const char* label) {
    char path[32];
    LabelPath(driveNumber, label, path);
    BiosRegs regs{};
    regs.ah = dos_function::CreateFile;
    regs.cx = testdisk::AttributeVolumeLabel;
    dos::DosInterrupt(regs, path);
    if (firmware::CarrySet(regs)) return DiskResult::Dos(regs.ax);
    BiosRegs close{};
    close.ah = dos_function::CloseHandle;
    close.bx = regs.ax;
    dos::DosInterrupt(close, nullptr);
    return DiskResult::Success();
}

}  // namespace

DiskResult ResetDrive(uint8_t driveNumber) {
    BiosRegs dosRegs{};
    dosRegs.ah = dos_function::DiskReset;
    dos::DosInterrupt(dosRegs, nullptr);
    BiosRegs regs{};
    regs.ah = disk_function::Reset;
    regs.dl = driveNumber;
    dos::FirmwareInterrupt(firmware::vector::Disk, regs, nullptr);
    return DiskResult::Firmware(regs.ah);
}

DiskResult ReadLogicalSector(const DriveGeometry& geometry, uint32_t sector, uint8_t* buffer) {
    return TransferSector(disk_function::Read, geometry, sector, buffer);
}

DiskResult WriteLogicalSector(const DriveGeometry& geometry, uint32_t sector, const uint8_t* buffer) {
    testdisk::Chs unused;
    if (!testdisk::LogicalToChs(sector, geometry.SectorsPerTrack, geometry.HeadCount, unused))
        return DiskResult::Unaddressable();
    bool locking = UsesVolumeLock();
    if (locking)
        if (DiskResult lock = PhysicalVolumeCall(dos_function::LockPhysicalVolume, geometry.DriveNumber); lock.Failed())
            return lock;
    DiskResult result = TransferSector(disk_function::Write, geometry, sector, const_cast<uint8_t*>(buffer));
    if (locking) {
        DiskResult unlock = PhysicalVolumeCall(dos_function::UnlockPhysicalVolume, geometry.DriveNumber);
        if (!result.Failed()) result = unlock;
    }
    return result;
}

DiskResult WriteVolumeLabel(uint8_t driveNumber, const char* label) {
    if (RenameLabel(driveNumber, label)) return DiskResult::Success();
    return CreateLabel(driveNumber, label);
}
