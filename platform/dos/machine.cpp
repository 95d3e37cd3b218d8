// The maker's machine: configuration, drives, DOS version, and the firmware's INT 13h door.
#include "platform/dos/machine.h"

#include <memory>
#include <optional>
#include <vector>

#include "platform/dos/dos_kernel.h"

namespace dos {
namespace {

namespace status = firmware::disk_status;

namespace disk_function = firmware::disk_function;

struct Machine {
    MachineConfig config;
    disk::DriveBay drives;
};

Machine& TheMachine() {
    static Machine machine;
    return machine;
}

std::unique_ptr<disk::DisketteDrive> DriveFor(const std::string& path) {
    return path.empty() ? nullptr : std::make_unique<disk::DisketteDrive>(path);
}

uint8_t Transfer(disk::DisketteDrive& drive, firmware::BiosRegs& regs, uint8_t* buffer, bool write) {
    if (!buffer) return status::BadCommand;
    uint16_t cylinder = firmware::ChClCylinder(regs.ch, regs.cl);
    uint8_t sector = firmware::ClSector(regs.cl);
    return write ? drive.WriteSectors(cylinder, regs.dh, sector, regs.al, buffer)
                 : drive.ReadSectors(cylinder, regs.dh, sector, regs.al, buffer);
}

uint8_t DiskService(firmware::BiosRegs& regs, uint8_t* buffer) {
    disk::DisketteDrive* drive = Drives().Drive(regs.dl);
    if (!drive) return status::BadCommand;
    switch (regs.ah) {
        case disk_function::Reset: return drive->Reset();
        case disk_function::Read: return Transfer(*drive, regs, buffer, false);
        case disk_function::Write: return Transfer(*drive, regs, buffer, true);
        default: return status::BadCommand;
    }
}

}  // namespace

void ConfigureMachine(const MachineConfig& config) {
    ResetDosState();
    Machine& machine = TheMachine();
    machine.config = config;
    machine.drives.Attach(0, DriveFor(config.driveA));
    machine.drives.Attach(1, DriveFor(config.driveB));
    if (config.makeMissingDriveA) MakeMissingImage(0);
    if (config.formatOnMake)
        for (uint8_t number = 0; number < disk::DriveBay::DriveCount; ++number) FormatWhenMakeBegins(number);
}

void FormatWhenMakeBegins(uint8_t driveNumber) {
    if (disk::DisketteDrive* drive = Drives().Drive(driveNumber)) drive->FormatWhenMakeBegins(FreshVolume);
}

void MakeMissingImage(uint8_t driveNumber) {
    if (disk::DisketteDrive* drive = Drives().Drive(driveNumber))
        drive->MakeMissingImage([] { return BlankDisketteImage(MissingImageBytes); });
}

disk::DriveBay& Drives() { return TheMachine().drives; }

bool ChangeDrive(uint8_t driveNumber, const std::string& path) {
    if (driveNumber >= disk::DriveBay::DriveCount) return false;
    Machine& machine = TheMachine();
    const disk::DisketteDrive* drive = machine.drives.Drive(driveNumber);
    if (drive && (drive->MakeInProgress() || drive->Locked())) return false;
    if (!ForgetDrive(driveNumber)) return false;
    machine.drives.Attach(driveNumber, DriveFor(path));
    (driveNumber == 0 ? machine.config.driveA : machine.config.driveB) = path;
    if (machine.config.formatOnMake) FormatWhenMakeBegins(driveNumber);
    return true;
}

uint16_t DosVersion() { return TheMachine().config.dosVersion; }

void BeginMake(uint8_t driveNumber) {
    if (disk::DisketteDrive* drive = Drives().Drive(driveNumber)) drive->BeginMake();
}

void EndMake(uint8_t driveNumber, bool verified) {
    disk::DisketteDrive* drive = Drives().Drive(driveNumber);
    if (!drive || !drive->MakeInProgress()) return;
    if (verified) drive->FinishMake();
    else drive->UndoMake();
}

void NextMakeStep(uint8_t driveNumber) {
    if (disk::DisketteDrive* drive = Drives().Drive(driveNumber)) drive->NextMakeStep();
}

testdisk::DisketteFault MediumFault(uint8_t driveNumber, const uint8_t* bootSector) {
    disk::DisketteDrive* drive = Drives().Drive(driveNumber);
    std::optional<uint64_t> bytes = drive ? drive->MediumSize() : std::nullopt;
    return bytes ? testdisk::DisketteFaultOf(bootSector, *bytes) : testdisk::DisketteFault::None;
}

namespace {

// Sectors from a logical sector on, by the medium's geometry.
bool ReadLogicalSectors(disk::DisketteDrive& drive, const disk::Geometry& geometry, uint32_t first, uint32_t count,
                        uint8_t* out) {
    for (uint32_t k = 0; k < count; ++k) {
        testdisk::Chs at;
        if (!testdisk::LogicalToChs(first + k, geometry.sectorsPerTrack, geometry.heads, at) ||
            drive.ReadSectors(at.cylinder, at.head, at.sector, 1, out + size_t(k) * testdisk::SectorSize) != status::Ok)
            return false;
    }
    return true;
}

}  // namespace

bool NewFileTakesUsedSpace(uint8_t driveNumber, const uint8_t* bootSector, uint32_t fileBytes) {
    disk::DisketteDrive* drive = Drives().Drive(driveNumber);
    std::optional<disk::Geometry> geometry = drive ? drive->MediumGeometry() : std::nullopt;
    if (!geometry || testdisk::ParameterBlockFault(bootSector) != testdisk::DisketteFault::None) return false;
    uint16_t fatSectors = testdisk::LoadWord(bootSector + testdisk::boot::SectorsPerFat);
    uint16_t rootEntries = testdisk::LoadWord(bootSector + testdisk::boot::RootEntries);
    uint16_t rootSectors = testdisk::RootDirectorySectorsRoundedUp(rootEntries);
    std::vector<uint8_t> fat(size_t(fatSectors) * testdisk::SectorSize), root(size_t(rootSectors) * testdisk::SectorSize);
    uint32_t fatStart = testdisk::LoadWord(bootSector + testdisk::boot::ReservedSectors);
    if (!ReadLogicalSectors(*drive, *geometry, fatStart, fatSectors, fat.data()) ||
        !ReadLogicalSectors(*drive, *geometry, testdisk::RootDirectoryStart(bootSector), rootSectors, root.data()))
        return false;
    return testdisk::NewFileTakesUsedCluster(bootSector, fat.data(), root.data(), rootEntries, fileBytes);
}

bool MachineLabelCreateForbidden() { return TheMachine().config.labelCreateForbidden; }

void FirmwareInterrupt(uint8_t vector, firmware::BiosRegs& regs, void* esbx) {
    uint8_t function = regs.ah;
    uint8_t result = vector == firmware::vector::Disk ? DiskService(regs, static_cast<uint8_t*>(esbx))
                                                      : status::BadCommand;
    regs.ah = result;
    if (result == status::Ok) {
        firmware::ClearCarry(regs);
    } else {
        firmware::SetCarry(regs);
        if (function == disk_function::Read || function == disk_function::Write) regs.al = 0;
    }
}

}  // namespace dos
