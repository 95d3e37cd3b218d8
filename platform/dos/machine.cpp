// The maker's machine: configuration, drives, DOS version, and the firmware's INT 13h door.
#include "platform/dos/machine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/disk/disk_service.h"
#include "platform/dos/dos_kernel.h"

namespace dos {
namespace {

namespace status = firmware::disk_status;

// Keeps one process-wide machine and lets callers configure it, exchange its diskettes and bracket
// a make on a drive. Disk interrupts go through a short-lived adapter to the disk service, which
// works on the shared drive bay, while the last status stays in the machine between calls. Two
// checks compare a boot sector with the medium in the drive. A drive number without a drive is
// tolerated: the make calls do nothing, and the checks report no finding.
struct Machine {
    MachineConfig config;
    disk::DriveBay drives;
    uint8_t lastDiskStatus = firmware::disk_status::Ok;
};

// Built on the first call and kept until the program ends, so references to its drives and last
// status stay valid between calls.
Machine& TheMachine() {
    static Machine machine;
    return machine;
}

// An empty path gives null, which leaves the drive number without a drive.
std::unique_ptr<disk::DisketteDrive> DriveFor(const std::string& path) {
    return path.empty() ? nullptr : std::make_unique<disk::DisketteDrive>(path);
}

// The maker's machine to the firmware disk service: ES:BX is a host pointer, and there is no
// real-mode memory for a parameter table, so function 08h gives ES:DI 0000:0000.
class DosDiskMachine : public disk::DiskServiceMachine {
public:
    // The status is held by reference because this object lasts for one interrupt only, while the
    // next one may ask for the status left behind.
    DosDiskMachine(uint8_t* buffer, uint8_t& lastStatus) : buffer_(buffer), lastStatus_(lastStatus) {}

    // Only null is detected here. The size is not known to this class, so the caller's memory must
    // hold the whole transfer.
    bool HoldsBuffer(const firmware::BiosRegs&, size_t) const override { return buffer_ != nullptr; }
    void LoadBuffer(const firmware::BiosRegs&, uint8_t* out, size_t bytes) const override {
        std::memcpy(out, buffer_, bytes);
    }
    void StoreBuffer(const firmware::BiosRegs&, const uint8_t* in, size_t bytes) override {
        std::memcpy(buffer_, in, bytes);
    }
    uint8_t* HostBuffer(const firmware::BiosRegs&, size_t) override { return buffer_; }
    uint8_t LastStatus() const override { return lastStatus_; }
    void KeepLastStatus(uint8_t status) override { lastStatus_ = status; }
    uint16_t ParameterTableSegment() const override { return 0; }
    uint16_t ParameterTableOffset() const override { return 0; }

private:
    uint8_t* buffer_;
    uint8_t& lastStatus_;
};

}  // namespace

void ConfigureMachine(const MachineConfig& config) {
    ResetDosState();
    Machine& machine = TheMachine();
    machine.config = config;
    machine.lastDiskStatus = status::Ok;
    // The drives are attached before the options below are applied, since those are set on the
    // drive objects themselves and would be lost with the replaced ones.
    machine.drives.Attach(0, DriveFor(config.driveA));
    machine.drives.Attach(1, DriveFor(config.driveB));
    if (config.makeMissingDriveA) MakeMissingImage(0);
    if (config.formatOnMake)
        for (uint8_t number = 0; number < disk::DriveBay::DriveCount; ++number) FormatWhenMakeBegins(number);
}

void FormatWhenMakeBegins(uint8_t driveNumber) {
    // FreshVolume is handed over as a function for the drive to call with a size; nothing is
    // formatted here.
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
    // A change is refused while a make is running or the drive is locked. An empty drive passes,
    // so a diskette can be put where there was none.
    if (drive && (drive->MakeInProgress() || drive->Locked())) return false;
    // Must succeed before the old drive object is replaced; on a refusal the drive and the
    // configured path stay as they are.
    if (!ForgetDrive(driveNumber)) return false;
    machine.drives.Attach(driveNumber, DriveFor(path));
    (driveNumber == 0 ? machine.config.driveA : machine.config.driveB) = path;
    // The setting belongs to the drive object, so the newly attached one needs it again.
    if (machine.config.formatOnMake) FormatWhenMakeBegins(driveNumber);
    return true;
}

uint16_t DosVersion() { return TheMachine().config.dosVersion; }

void BeginMake(uint8_t driveNumber) {
    if (disk::DisketteDrive* drive = Drives().Drive(driveNumber)) drive->BeginMake();
}

void EndMake(uint8_t driveNumber, bool verified) {
    disk::DisketteDrive* drive = Drives().Drive(driveNumber);
    // Without a make in progress there is nothing to keep or undo, so a stray call has no effect.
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
    // The size comes from the medium and not from the boot sector, so the two can be held against
    // each other. None is also the answer when the size is unknown.
    return bytes ? testdisk::DisketteFaultOf(bootSector, *bytes) : testdisk::DisketteFault::None;
}

namespace {

// Sectors from a logical sector on, by the medium's geometry: a track's part in each request.
bool ReadLogicalSectors(disk::DisketteDrive& drive, const disk::Geometry& geometry, uint32_t first, uint32_t count,
                        uint8_t* out) {
    while (count > 0) {
        testdisk::Chs at;
        if (!testdisk::LogicalToChs(first, geometry.sectorsPerTrack, geometry.heads, at)) return false;
        // A request stops at the end of the track. With 18 sectors and 2 heads, 10 sectors from
        // logical 30 start at head 1, sector 13: the first run is min(10, 18 - 13 + 1) = 6, and
        // the other 4 follow from logical 36 on the next cylinder.
        uint32_t run = std::min<uint32_t>(count, uint32_t(geometry.sectorsPerTrack - at.sector + 1));
        if (drive.ReadSectors(at.cylinder, at.head, at.sector, uint8_t(run), out) != status::Ok) return false;
        first += run;
        count -= run;
        out += size_t(run) * testdisk::SectorSize;
    }
    return true;
}

}  // namespace

bool NewFileTakesUsedSpace(uint8_t driveNumber, const uint8_t* bootSector, uint32_t fileBytes) {
    disk::DisketteDrive* drive = Drives().Drive(driveNumber);
    std::optional<disk::Geometry> geometry = drive ? drive->MediumGeometry() : std::nullopt;
    // The parameter block is checked before its fields are used for sizes and sector numbers
    // below. False therefore also covers a missing medium, a faulty block and a failed read.
    if (!geometry || testdisk::ParameterBlockFault(bootSector) != testdisk::DisketteFault::None) return false;
    uint16_t fatSectors = testdisk::LoadWord(bootSector + testdisk::boot::SectorsPerFat);
    uint16_t rootEntries = testdisk::LoadWord(bootSector + testdisk::boot::RootEntries);
    // Entries take 32 bytes, so 224 fill 14 sectors exactly, while 100 need 3200 bytes and are
    // read as 7 whole sectors.
    uint16_t rootSectors = testdisk::RootDirectorySectorsRoundedUp(rootEntries);
    // Every byte is read before it is looked at; nothing is looked at after a failed read.
    // The first FAT copy, then the root directory, in one block.
    auto sectors = std::make_unique_for_overwrite<uint8_t[]>(size_t(fatSectors + rootSectors) * testdisk::SectorSize);
    uint8_t* fat = sectors.get();
    uint8_t* root = fat + size_t(fatSectors) * testdisk::SectorSize;
    // The first FAT follows the reserved sectors directly, so their count is also its logical
    // sector number.
    uint32_t fatStart = testdisk::LoadWord(bootSector + testdisk::boot::ReservedSectors);
    if (!ReadLogicalSectors(*drive, *geometry, fatStart, fatSectors, fat) ||
        !ReadLogicalSectors(*drive, *geometry, testdisk::RootDirectoryStart(bootSector), rootSectors, root))
        return false;
    return testdisk::NewFileTakesUsedCluster(bootSector, fat, root, rootEntries, fileBytes);
}

bool MachineLabelCreateForbidden() { return TheMachine().config.labelCreateForbidden; }

void FirmwareInterrupt(uint8_t vector, firmware::BiosRegs& regs, void* esbx) {
    // Another vector fails before the adapter exists, so the stored last disk status does not
    // change.
    if (vector != firmware::vector::Disk) return firmware::SetFailure(regs, status::BadCommand);
    DosDiskMachine machine(static_cast<uint8_t*>(esbx), TheMachine().lastDiskStatus);
    disk::AnswerDiskService(Drives(), machine, regs);
}

}  // namespace dos
