// The maker's disk access: firmware sector calls by logical number, DOS reset, lock and label.
#include "maker/disk_access.h"

#include <cstring>

#include "platform/dos/dos_functions.h"
#include "platform/dos/machine.h"
#include <windows.h>
#include "testdisk/layout.h"

namespace {

using firmware::BiosRegs;

constexpr uint16_t Unaddressable = 1;
constexpr uint16_t FirstLockingDos = 0x0700;

namespace dos_function = dos::function;
namespace disk_function = firmware::disk_function;

namespace fcb = dos::fcb;

bool CarrySet(const BiosRegs& regs) { return regs.flags & firmware::CarryFlag; }

// The DOS version word, major in the high byte.
uint16_t DosVersionWord() { return HIWORD(GetVersion()); }

bool UsesVolumeLock() { return DosVersionWord() >= FirstLockingDos; }

// One sector by INT 13h; AH is the status, the carry flag is not looked at.
uint16_t TransferSector(uint8_t function, const DriveGeometry& geometry, uint32_t sector, uint8_t* buffer) {
    testdisk::Chs chs;
    if (!testdisk::LogicalToChs(sector, geometry.SectorsPerTrack, geometry.HeadCount, chs)) return Unaddressable;
    BiosRegs regs{};
    regs.ah = function;
    regs.al = 1;
    regs.ch = firmware::ChOf(chs.cylinder);
    regs.cl = firmware::ClOf(chs.cylinder, chs.sector);
    regs.dh = chs.head;
    regs.dl = geometry.DriveNumber;
    dos::FirmwareInterrupt(firmware::vector::Disk, regs, buffer);
    return regs.ah;
}

// 0, or the AX of a failed call.
uint16_t PhysicalVolumeCall(uint16_t minorCode, uint8_t driveNumber) {
    BiosRegs regs{};
    regs.ax = dos_function::GenericIoctl;
    regs.cx = minorCode;
    regs.bl = driveNumber;
    regs.bh = 0;
    regs.dx = 0;
    dos::DosInterrupt(regs, nullptr);
    return CarrySet(regs) ? regs.ax : 0;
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

uint16_t CreateLabel(uint8_t driveNumber, const char* label) {
    char path[32];
    LabelPath(driveNumber, label, path);
    BiosRegs regs{};
    regs.ah = dos_function::CreateFile;
    regs.cx = testdisk::AttributeVolumeLabel;
    dos::DosInterrupt(regs, path);
    if (CarrySet(regs)) return regs.ax;
    BiosRegs close{};
    close.ah = dos_function::CloseHandle;
    close.bx = regs.ax;
    dos::DosInterrupt(close, nullptr);
    return 0;
}

}  // namespace

uint16_t ResetDrive(uint8_t driveNumber) {
    BiosRegs dosRegs{};
    dosRegs.ah = dos_function::DiskReset;
    dos::DosInterrupt(dosRegs, nullptr);
    BiosRegs regs{};
    regs.ah = disk_function::Reset;
    regs.dl = driveNumber;
    dos::FirmwareInterrupt(firmware::vector::Disk, regs, nullptr);
    return regs.ah;
}

uint16_t ReadLogicalSector(const DriveGeometry& geometry, uint32_t sector, uint8_t* buffer) {
    return TransferSector(disk_function::Read, geometry, sector, buffer);
}

uint16_t WriteLogicalSector(const DriveGeometry& geometry, uint32_t sector, const uint8_t* buffer) {
    testdisk::Chs unused;
    if (!testdisk::LogicalToChs(sector, geometry.SectorsPerTrack, geometry.HeadCount, unused)) return Unaddressable;
    bool locking = UsesVolumeLock();
    if (locking)
        if (uint16_t failure = PhysicalVolumeCall(dos_function::LockPhysicalVolume, geometry.DriveNumber))
            return failure;
    uint16_t status = TransferSector(disk_function::Write, geometry, sector, const_cast<uint8_t*>(buffer));
    if (locking) {
        uint16_t unlock = PhysicalVolumeCall(dos_function::UnlockPhysicalVolume, geometry.DriveNumber);
        if (status == 0) status = unlock;
    }
    return status;
}

uint16_t WriteVolumeLabel(uint8_t driveNumber, const char* label) {
    if (RenameLabel(driveNumber, label)) return 0;
    return CreateLabel(driveNumber, label);
}
