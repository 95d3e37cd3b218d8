// INT 21h of the DOS stand-in: disk reset, label rename and create, file create/write/close,
// physical-volume lock. Volumes are mounted from the drive while a call or an open file needs them.
#include <algorithm>
#include <ctime>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/dos/dos_kernel.h"
#include "platform/dos/fat12_volume.h"
#include "platform/dos/machine.h"
#include "platform/dos/dos_functions.h"
#include "testdisk/layout.h"

namespace dos {
namespace {

// Answers INT 21h calls by the function number in ah, with the outcome in ax and the carry flag,
// or in al alone for the label rename. A call that needs the disk gets a volume through Volume,
// which mounts it over a DriveGlue, and the glue turns sector numbers into requests to the drive
// model. One static DosState holds the mounted volumes and the handle table. Create raises a
// drive's count of open files and Close lowers it; ReleaseIfIdle drops the volume once that count
// is zero, so the next call reads the medium afresh.
constexpr uint8_t FcbFailed = 0xFF;
constexpr uint8_t FileAttributeMask = 0x07;  // read-only, hidden, system
using testdisk::AttributeArchive;
using testdisk::AttributeDirectory;


constexpr uint16_t FirstHandle = 5;  // 0 to 4 are the standard devices
constexpr uint16_t HandleCount = 20;

// Sector access of a mounted volume: the drive model addressed with its own geometry.
class DriveGlue : public SectorGlue {
public:
    explicit DriveGlue(disk::DisketteDrive& drive) : drive_(&drive), geometry_(drive.DriveGeometry()) {}
    uint8_t ReadSector(uint32_t sector, uint8_t* buffer) override {
        testdisk::Chs chs;
        if (!Map(sector, chs)) return firmware::disk_status::SectorNotFound;
        return drive_->ReadSectors(chs.cylinder, chs.head, chs.sector, 1, buffer);
    }
    uint8_t ReadSectors(uint32_t first, uint16_t count, uint8_t* buffer) override {
        return ByTrack(first, count, [&](const testdisk::Chs& chs, uint8_t n, size_t offset) {
            return drive_->ReadSectors(chs.cylinder, chs.head, chs.sector, n, buffer + offset);
        });
    }
    uint8_t WriteSectors(uint32_t first, uint16_t count, const uint8_t* buffer) override {
        return ByTrack(first, count, [&](const testdisk::Chs& chs, uint8_t n, size_t offset) {
            return drive_->WriteSectors(chs.cylinder, chs.head, chs.sector, n, buffer + offset);
        });
    }
    uint8_t WriteSector(uint32_t sector, const uint8_t* buffer) override {
        testdisk::Chs chs;
        if (!Map(sector, chs)) return firmware::disk_status::SectorNotFound;
        return drive_->WriteSectors(chs.cylinder, chs.head, chs.sector, 1, buffer);
    }
    DosStamp Now() override {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // tm_year counts from 1900 and tm_mon from 0, while PackDosStamp takes the full year and
        // months from 1.
        return PackDosStamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                            local.tm_sec);
    }

private:
    // A track's part of the run in each request, as the firmware transfers them.
    template <class Request>
    uint8_t ByTrack(uint32_t first, uint16_t count, Request request) const {
        size_t offset = 0;
        while (count > 0) {
            testdisk::Chs chs;
            // Only the first sector of each part is mapped; the rest follow it on the same track,
            // as run never goes past the track's end.
            if (!Map(first, chs)) return firmware::disk_status::SectorNotFound;
            // Sectors count from 1, hence the + 1. With 18 sectors per track, 5 sectors starting
            // at sector 17 go as a run of 2 (18 - 17 + 1), then a run of 3 from sector 1 of the
            // next track, with offset at 1024.
            uint16_t run = std::min<uint16_t>(count, uint16_t(geometry_.sectorsPerTrack - chs.sector + 1));
            // The first status that is not zero ends the transfer; the tracks before it have been
            // transferred by then.
            if (uint8_t status = request(chs, uint8_t(run), offset)) return status;
            first += run;
            count = uint16_t(count - run);
            offset += size_t(run) * testdisk::SectorSize;
        }
        return 0;
    }
    bool Map(uint32_t sector, testdisk::Chs& chs) const {
        return testdisk::LogicalToChs(sector, geometry_.sectorsPerTrack, geometry_.heads, chs);
    }
    disk::DisketteDrive* drive_;  // a pointer, so that the DOS state can be put back whole
    disk::Geometry geometry_;
};

struct MountedDrive {
    std::optional<DriveGlue> glue;
    // Works through glue, so glue must be in place before the mount and stay as long as the volume
    // does.
    std::unique_ptr<Fat12Volume> volume;
    // Kept while no volume is mounted: each mount reads the medium into it afresh.
    VolumeMemory memory;
    // Counts label handles too. Above zero it keeps volume mounted, which is why DiskReset, Close
    // and Write use volume without a null check.
    int openFiles = 0;
};

struct OpenFile {
    bool inUse = false;
    int drive = 0;
    // The handle came from creating a volume label: there is no file behind it, so its cursor is
    // unused, writes take no bytes and nothing is committed.
    bool label = false;
    FileCursor cursor;
};

struct DosState {
    MountedDrive mounted[disk::DriveBay::DriveCount];
    // Indexed by the handle itself; the slots below FirstHandle are never given out.
    OpenFile files[HandleCount];
};

DosState& State() {
    static DosState state;
    return state;
}

void Succeed(firmware::BiosRegs& regs) { firmware::ClearCarry(regs); }
void Fail(firmware::BiosRegs& regs, uint16_t code) {
    regs.ax = code;
    firmware::SetCarry(regs);
}

// The mounted volume of the drive, mounting it when needed; null with a DOS error otherwise.
Fat12Volume* Volume(int drive, uint16_t& failure) {
    MountedDrive& mounted = State().mounted[drive];
    if (mounted.volume) return mounted.volume.get();
    disk::DisketteDrive* model = Drives().Drive(drive);
    if (!model) {
        failure = error::InvalidDrive;
        return nullptr;
    }
    // emplace builds new glue for each mount, so the geometry is the one the drive reports now.
    failure = Fat12Volume::Mount(mounted.glue.emplace(*model), mounted.memory, mounted.volume);
    if (failure) {
        mounted.glue.reset();
        return nullptr;
    }
    return mounted.volume.get();
}

// A volume without open files is not kept: the maker writes sectors behind DOS's back.
void ReleaseIfIdle(int drive) {
    MountedDrive& mounted = State().mounted[drive];
    if (mounted.openFiles > 0) return;
    mounted.volume.reset();
    mounted.glue.reset();
}

struct ParsedPath {
    int drive;
    DirName name;
};

// "A:\NAME.EXT", "A:NAME.EXT", "\NAME.EXT" or "NAME.EXT" in the root directory; drive A: by default.
bool ParsePath(const char* path, ParsedPath& out) {
    out.drive = 0;
    if (path[0] != '\0' && path[1] == ':') {
        // Clearing bit 0x20 makes a lower-case ASCII letter upper-case: 'b' (0x62) becomes 'B'
        // (0x42), which gives drive 1.
        char letter = char(path[0] & ~0x20);
        if (letter < 'A' || letter >= 'A' + disk::DriveBay::DriveCount) return false;
        out.drive = letter - 'A';
        path += 2;
    }
    if (*path == '\\' || *path == '/') ++path;
    // One leading separator was skipped above; another one would name a subdirectory, and only the
    // root directory is served.
    if (std::strpbrk(path, "\\/")) return false;
    return MakeDirName(path, out.name);
}

int FreeHandleSlot() {
    for (int i = FirstHandle; i < HandleCount; ++i)
        if (!State().files[i].inUse) return i;
    return -1;
}

OpenFile* OpenHandle(uint16_t handle) {
    if (handle < FirstHandle || handle >= HandleCount || !State().files[handle].inUse) return nullptr;
    return &State().files[handle];
}

void DiskReset(firmware::BiosRegs& regs) {
    for (OpenFile& file : State().files)
        if (file.inUse && !file.label) State().mounted[file.drive].volume->Commit(file.cursor);
    for (int drive = 0; drive < disk::DriveBay::DriveCount; ++drive) ReleaseIfIdle(drive);
    Succeed(regs);
}

void RenameByFcb(firmware::BiosRegs& regs, const uint8_t* block) {
    // Failure is set first, so every early return reports it; only a rename that went through sets
    // al to 0. The carry flag is not touched here.
    regs.al = FcbFailed;
    if (!block || block[fcb::Flag] != fcb::ExtendedFlag || !(block[fcb::Attribute] & testdisk::AttributeVolumeLabel))
        return;
    // Both 0 (default) and 1 give drive 0, and 2 gives drive 1.
    int drive = block[fcb::Drive] == 0 ? 0 : block[fcb::Drive] - 1;
    if (drive < 0 || drive >= disk::DriveBay::DriveCount) return;
    uint16_t failure = 0;
    if (Fat12Volume* volume = Volume(drive, failure))
        if (volume->RenameLabel(block + fcb::OldName, block + fcb::NewName) == error::None) regs.al = 0;
    ReleaseIfIdle(drive);
}

void Create(firmware::BiosRegs& regs, const char* path) {
    ParsedPath parsed;
    if (!path || !ParsePath(path, parsed)) return Fail(regs, error::PathNotFound);
    bool label = regs.cx & testdisk::AttributeVolumeLabel;
    if (label && MachineLabelCreateForbidden()) return Fail(regs, error::AccessDenied);
    if (regs.cx & AttributeDirectory) return Fail(regs, error::AccessDenied);
    // Looked for before the volume is mounted, so a full handle table fails the call before
    // anything on the disk is changed.
    int handle = FreeHandleSlot();
    if (handle < 0) return Fail(regs, error::TooManyFiles);
    uint16_t failure = 0;
    Fat12Volume* volume = Volume(parsed.drive, failure);
    OpenFile file{true, parsed.drive, label, {}};
    // Without a volume, failure already holds the mount's error and is reported below.
    if (volume)
        failure = label ? volume->CreateLabel(parsed.name)
                        : volume->CreateFile(parsed.name, uint8_t((regs.cx & FileAttributeMask) | AttributeArchive),
                                             file.cursor);
    if (failure) {
        ReleaseIfIdle(parsed.drive);
        return Fail(regs, failure);
    }
    // The slot is filled and the count raised only after the create succeeded, so a failed one
    // leaves no handle to close.
    State().files[handle] = file;
    ++State().mounted[parsed.drive].openFiles;
    regs.ax = uint16_t(handle);
    Succeed(regs);
}

void Close(firmware::BiosRegs& regs) {
    OpenFile* file = OpenHandle(regs.bx);
    if (!file) return Fail(regs, error::InvalidHandle);
    MountedDrive& mounted = State().mounted[file->drive];
    // Writes the FAT and then the directory entry with the final size. A label's entry was already
    // written by CreateLabel.
    uint16_t failure = file->label ? error::None : mounted.volume->Commit(file->cursor);
    // A closed file is on the disk: a write that cannot be made durable fails the close.
    disk::DisketteDrive* model = Drives().Drive(file->drive);
    if (!failure && !file->label && model) failure = DosErrorFromDiskStatus(model->Flush());
    // The handle is given up even when the commit or flush failed, so a second close of it gets
    // InvalidHandle. The count must fall before ReleaseIfIdle looks at it.
    file->inUse = false;
    --mounted.openFiles;
    ReleaseIfIdle(file->drive);
    if (failure) return Fail(regs, failure);
    Succeed(regs);
}

void Write(firmware::BiosRegs& regs, const uint8_t* data) {
    OpenFile* file = OpenHandle(regs.bx);
    if (!file) return Fail(regs, error::InvalidHandle);
    if (file->label || regs.cx == 0) {
        regs.ax = 0;
        return Succeed(regs);
    }
    if (!data) return Fail(regs, error::AccessDenied);
    size_t written = 0;
    uint16_t failure = State().mounted[file->drive].volume->Append(file->cursor, data, regs.cx, written);
    // An error after some bytes went out is reported as a short count, not as a failure. A full
    // disk is no error to Append either: with room for 1536 of 4096 bytes ax is 1536, with no room
    // it is 0, and carry is clear both times. The caller has to compare ax with cx.
    if (failure && written == 0) return Fail(regs, failure);
    regs.ax = uint16_t(written);
    Succeed(regs);
}

// BL is the firmware drive number (0 = first diskette drive).
void PhysicalVolumeLock(firmware::BiosRegs& regs) {
    disk::DisketteDrive* drive = Drives().Drive(regs.bl);
    if (!drive) return Fail(regs, error::InvalidDrive);
    // Unlocking reports success whatever the lock state was; only a missing drive, checked above,
    // fails it.
    if (regs.cx == function::UnlockPhysicalVolume) {
        drive->Unlock();
        return Succeed(regs);
    }
    if (regs.cx != function::LockPhysicalVolume) return Fail(regs, error::InvalidFunction);
    // Without a medium there is nothing to hold; the firmware call then reports the empty drive.
    if (drive->LockVolume() == disk::DisketteDrive::VolumeLock::Refused) return Fail(regs, error::LockViolation);
    Succeed(regs);
}

}  // namespace

// Replaces mounts and handles together, so no handle is left that points at a volume already gone.
void ResetDosState() { State() = DosState{}; }

bool ForgetDrive(int drive) {
    // The range is checked before drive is used as an index. With no open files left,
    // ReleaseIfIdle is then sure to drop the volume.
    if (drive < 0 || drive >= disk::DriveBay::DriveCount || State().mounted[drive].openFiles > 0) return false;
    ReleaseIfIdle(drive);
    return true;
}

// What dsdx points at depends on ah: an extended FCB for the rename, a path for create, the data
// for write. The other functions ignore it.
void DosInterrupt(firmware::BiosRegs& regs, void* dsdx) {
    switch (regs.ah) {
        case function::DiskReset: return DiskReset(regs);
        case function::RenameFcb: return RenameByFcb(regs, static_cast<const uint8_t*>(dsdx));
        case function::CreateFile: return Create(regs, static_cast<const char*>(dsdx));
        case function::CloseHandle: return Close(regs);
        case function::WriteHandle: return Write(regs, static_cast<const uint8_t*>(dsdx));
        case function::Ioctl:
            // Any other subfunction of Ioctl falls through and is answered as an invalid function.
            if (regs.al == function::IoctlGenericBlock) return PhysicalVolumeLock(regs);
            [[fallthrough]];
        default: return Fail(regs, error::InvalidFunction);
    }
}

}  // namespace dos
