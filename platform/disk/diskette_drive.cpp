// Diskette drive model over an image file or a block device.
#include "platform/disk/diskette_drive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/disk/image_file.h"
#include "platform/disk/medium_diagnosis.h"
#include "platform/firmware/bios_regs.h"
#include "testdisk/diskette.h"
#include "testdisk/layout.h"

namespace disk {
namespace {

namespace status = firmware::disk_status;
constexpr uint64_t SectorBytes = testdisk::SectorSize;

bool NoMediumError(int error) { return error == ENOENT || error == NoMediumErrno || error == ENXIO || error == ENODEV; }
bool ReadOnlyError(int error) { return error == EACCES || error == EROFS || error == EPERM; }

NoticeHandler& Notices() {
    static NoticeHandler handler = nullptr;
    return handler;
}

void Notify(DriveNotice notice, const std::string& path) {
    if (NoticeHandler handler = Notices()) handler(notice, path);
}

std::optional<Geometry> GeometryFromBootSector(const MediumHandle& medium, uint64_t bytes) {
    uint8_t sector[testdisk::SectorSize];
    if (bytes < SectorBytes || medium.ReadAt(sector, sizeof sector, 0) != (long long)sizeof sector) return std::nullopt;
    uint16_t spt = testdisk::LoadWord(sector + testdisk::boot::SectorsPerTrack);
    uint16_t heads = testdisk::LoadWord(sector + testdisk::boot::HeadCount);
    if (spt == 0 || spt > 63 || heads == 0 || heads > 2) return std::nullopt;
    uint64_t track = uint64_t(spt) * heads * SectorBytes;
    uint64_t cylinders = (bytes + track - 1) / track;
    if (cylinders > 255) return std::nullopt;
    return Geometry{uint16_t(cylinders), heads, spt};
}

// The open medium's size and, for a write, its write protection. The look at the path that
// found this image file still there shows both, being a look at that very file; a freshly
// opened medium, which may have waited for its lock, and a device are looked at themselves.
MediumHandle::WriteLook LookAtMedium(const MediumHandle& medium, bool forWrite, const PathLook* stillThere) {
    if (stillThere && stillThere->imageBytes && !medium.IsDevice())
        return {stillThere->imageBytes, forWrite && stillThere->imageWriteProtected};
    return forWrite ? medium.LookBeforeWriting() : MediumHandle::WriteLook{medium.Bytes()};
}

}  // namespace

// An odd-sized medium is addressed by its own parameter block when that is sane, else as
// the drive's native format; what lies past its end is not found.
Geometry DisketteDrive::GeometryOf(uint64_t bytes) {
    if (bytes != sizeLookedUp_.bytes) sizeLookedUp_ = {bytes, StandardGeometry(bytes)};
    if (sizeLookedUp_.standard) return *sizeLookedUp_.standard;
    return GeometryFromBootSector(medium_, bytes).value_or(HighDensity144);
}

std::optional<Geometry> StandardGeometry(uint64_t bytes) {
    const testdisk::DisketteFormat* format = testdisk::FindDisketteFormat(bytes);
    if (!format) return std::nullopt;
    return Geometry{format->cylinders, format->heads, format->sectorsPerTrack};
}

void SetNoticeHandler(NoticeHandler handler) { Notices() = handler; }

DisketteDrive::DisketteDrive(std::string path) : path_(std::move(path)) {}

DisketteDrive::~DisketteDrive() {
    Flush();
    Close();
}

MediumKind DisketteDrive::Kind() const {
    switch (LookAtPath(path_).kind) {
    case PathKind::Missing: return MediumKind::None;
    case PathKind::ImageFile: return MediumKind::ImageFile;
    case PathKind::Device: return MediumKind::BlockDevice;
    default: return MediumKind::Other;
    }
}

bool DisketteDrive::IsRemovable() const {
    PathLook look = LookAtPath(path_);
    if (look.kind == PathKind::Missing) {
        // A drive configured as an image that is not there yet is an empty diskette drive.
        return !path_.empty() && look.error == ENOENT && !NamesADevice(path_);
    }
    if (look.kind == PathKind::ImageFile) return true;
    return DeviceIsRemovable(path_, look);
}

void DisketteDrive::Forget() {
    checked_.valid = false;
    for (Track& track : tracks_) track.held = false;
}

void DisketteDrive::Close() {
    Forget();
    if (!medium_.IsOpen()) return;
    medium_.Close();  // also lets the lock go
    locked_ = false;
}

bool DisketteDrive::TakeLock(bool wait) {
    if (locked_) return true;
    if (MediumHandle::LockResult first = medium_.Lock(false); first != MediumHandle::LockResult::Taken) {
        if (first != MediumHandle::LockResult::HeldElsewhere || !wait) return false;
        Notify(DriveNotice::WaitingForOtherHolder, path_);
        bool taken;
        {
            SignalsTakenMeanwhile wait;
            taken = medium_.Lock(true) == MediumHandle::LockResult::Taken;
        }
        if (!taken) return false;
        Notify(DriveNotice::DoneWaiting, path_);
    }
    locked_ = true;
    return true;
}

uint8_t DisketteDrive::Open(const PathLook& look, bool forWrite) {
    // Read and write when the medium lets us, so that a later write needs no new descriptor.
    bool opened = medium_.Open(path_, MediumHandle::Access::ReadWrite);
    bool writable = opened;
    if (!opened && ReadOnlyError(errno)) {
        if (forWrite) return status::WriteProtected;
        opened = medium_.Open(path_, MediumHandle::Access::ReadOnly);
    }
    if (!opened) return NoMediumError(errno) ? status::NotReady : status::SectorNotFound;
    writable_ = writable;
    opened_ = look;
    if (LockWanted() && !TakeLock(log_.Active())) {
        Close();
        return status::NotReady;
    }
    return status::Ok;
}

uint8_t DisketteDrive::Attach(bool forWrite, uint64_t& bytes, bool* present) {
    if (present) *present = true;
    bool lookedThisStep = checked_.valid && medium_.IsOpen();
    if (lookedThisStep && (!forWrite || checked_.forWrite)) {
        bytes = checked_.bytes;
        return status::Ok;
    }
    // The step's first write after its reads: the path named this medium at the step's first
    // look, so only the medium is looked at again, for its size and its write protection.
    std::optional<PathLook> stillThere;  // the path's look, naming the medium kept open
    if (!lookedThisStep || !writable_) {
        PathLook look = LookAtPath(path_);
        bool found = look.kind == PathKind::ImageFile || look.kind == PathKind::Device;
        if (present) *present = found;
        bool same = found && medium_.IsOpen() && opened_.SameMedium(look);
        if (!same && medium_.IsOpen()) {
            // Another diskette: what a make kept belongs to the one that went.
            if (!log_.Empty()) log_.MarkMediumLost();
            Close();
        }
        if (!found) return status::NotReady;
        if (!medium_.IsOpen() || (forWrite && !writable_)) {
            Close();
            if (uint8_t failure = Open(look, forWrite)) return failure;
        } else {
            stillThere = look;
        }
    }
    MediumHandle::WriteLook now = LookAtMedium(medium_, forWrite, stillThere ? &*stillThere : nullptr);
    bytes = now.bytes.value_or(0);
    if (bytes == 0) return status::NotReady;
    if (now.writeProtected) return status::WriteProtected;
    if (log_.Active()) checked_ = {true, forWrite, bytes};
    return status::Ok;
}

uint8_t DisketteDrive::Reset() {
    if (!Exists()) return status::NotReady;
    HeldSignals held(MakeInProgress());
    Forget();
    if (uint8_t failure = Flush()) return failure;
    // A device's own cache would answer a read-back with what was written rather than what
    // the medium holds; dropped, the next reads go to the medium.
    if (medium_.IsOpen()) medium_.DropCache();
    return status::Ok;
}

uint8_t DisketteDrive::Flush() {
    if (!dirty_) return status::Ok;
    // Writes to a medium that has since gone cannot be made durable any more.
    bool durable = medium_.IsOpen() && medium_.Sync();
    dirty_ = false;
    return durable ? status::Ok : status::SectorNotFound;
}

uint8_t DisketteDrive::ReadSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count, uint8_t* buffer) {
    return Transfer(cylinder, head, sector, count, buffer, false);
}

uint8_t DisketteDrive::WriteSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                                    const uint8_t* buffer) {
    return Transfer(cylinder, head, sector, count, const_cast<uint8_t*>(buffer), true);
}

uint8_t DisketteDrive::Transfer(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count, uint8_t* buffer,
                                bool write) {
    if (formatPending_ && log_.Active()) FormatOnceMediumIsIn();
    HeldSignals held(MakeInProgress());
    uint64_t bytes = 0;
    if (uint8_t failure = Attach(write, bytes)) return failure;
    // The make's diskette went while it was half made: the rest of the make is not for the one
    // that came in its place.
    if (write && log_.MediumLost()) return status::NotReady;
    Geometry geometry = GeometryOf(bytes);
    if (count == 0 || sector == 0 || sector + count - 1 > geometry.sectorsPerTrack || head >= geometry.heads ||
        cylinder >= geometry.cylinders)
        return status::SectorNotFound;
    uint64_t lba = (uint64_t(cylinder) * geometry.heads + head) * geometry.sectorsPerTrack + (sector - 1);
    uint64_t offset = lba * SectorBytes;
    uint64_t length = uint64_t(count) * SectorBytes;
    if (offset + length > bytes) return status::SectorNotFound;
    Track* track = !log_.Active() ? nullptr : write ? HeldTrack(geometry, lba) : ReadTrack(geometry, lba, bytes);
    uint8_t* kept = track ? track->bytes.Bytes() + (lba - track->first) * SectorBytes : nullptr;
    if (kept && !write) {
        std::memcpy(buffer, kept, length);
        return status::Ok;
    }
    if (write && log_.Active()) {
        if (kept) log_.Keep(lba, count, kept, buffer);
        else if (!log_.Keep(medium_, lba, count, buffer)) return status::SectorNotFound;
    }
    long long done = write ? medium_.WriteAt(buffer, length, offset) : medium_.ReadAt(buffer, length, offset);
    if (write && done > 0) dirty_ = true;
    if (kept && done == (long long)length) std::memcpy(kept, buffer, length);
    else if (kept) track->held = false;  // what the medium holds now is not known
    if (done != (long long)length) {
        if (done < 0 && NoMediumError(errno)) Close();
        return done < 0 && NoMediumError(errno) ? status::NotReady : status::SectorNotFound;
    }
    return status::Ok;
}

DisketteDrive::Track* DisketteDrive::HeldTrack(const Geometry& geometry, uint64_t lba) {
    uint64_t first = lba - lba % geometry.sectorsPerTrack;
    for (Track& track : tracks_)
        if (track.held && track.first == first) {
            track.lastUse = ++trackUses_;
            return &track;
        }
    return nullptr;
}

DisketteDrive::Track* DisketteDrive::ReadTrack(const Geometry& geometry, uint64_t lba, uint64_t bytes) {
    if (Track* held = HeldTrack(geometry, lba)) return held;
    Track& track = *std::min_element(std::begin(tracks_), std::end(tracks_), [](const Track& a, const Track& b) {
        return a.held < b.held || (a.held == b.held && a.lastUse < b.lastUse);
    });
    track.held = false;
    uint64_t first = lba - lba % geometry.sectorsPerTrack;
    // A short image ends inside its last track.
    uint64_t sectors = std::min<uint64_t>(geometry.sectorsPerTrack, bytes / SectorBytes - first);
    long long want = (long long)(sectors * SectorBytes);
    if (medium_.ReadAt(track.bytes.Take(size_t(want)), size_t(want), first * SectorBytes) != want) return nullptr;
    track.held = true;
    track.first = first;
    track.lastUse = ++trackUses_;
    return &track;
}

std::optional<Geometry> DisketteDrive::MediumGeometry() {
    HeldSignals held(MakeInProgress());
    uint64_t bytes = 0;
    if (Attach(false, bytes) != status::Ok) return std::nullopt;
    return GeometryOf(bytes);
}

std::optional<uint64_t> DisketteDrive::MediumSize() {
    HeldSignals held(MakeInProgress());
    uint64_t bytes = 0;
    if (Attach(false, bytes) != status::Ok) return std::nullopt;
    return bytes;
}

Geometry DisketteDrive::DriveGeometry() { return MediumGeometry().value_or(HighDensity144); }

bool DisketteDrive::Lock() { return LockVolume() == VolumeLock::Taken; }

DisketteDrive::VolumeLock DisketteDrive::LockVolume() {
    uint64_t bytes = 0;
    bool present = true;
    if (Attach(false, bytes, &present) != status::Ok || !TakeLock(false))
        return present ? VolumeLock::Refused : VolumeLock::NoMedium;
    ++volumeLocks_;
    return VolumeLock::Taken;
}

void DisketteDrive::Unlock() {
    if (volumeLocks_ > 0) --volumeLocks_;
    ReleaseUnwantedLock();
}

void DisketteDrive::ReleaseUnwantedLock() {
    if (LockWanted() || !locked_) return;
    medium_.Unlock();
    locked_ = false;
}

namespace {
// A make changes a few dozen sectors: the boot sector, FATs, root directory and file.
constexpr size_t TypicalChangedSectors = 96;
}  // namespace

void DisketteDrive::BeginMake() {
    log_.Begin(TypicalChangedSectors);
    Forget();
    if (blank_) CreateMissingImage();
    if (medium_.IsOpen() && !TakeLock(true)) Close();
    formatPending_ = bool(format_);
    FormatOnceMediumIsIn();
}

// An empty drive is formatted at the make's first request that finds a diskette in it (the
// user's Retry), before that request.
void DisketteDrive::FormatOnceMediumIsIn() {
    if (!formatPending_ || !MediumSize()) return;
    formatPending_ = false;
    Format();
}

void DisketteDrive::Format() {
    formatError_ = 0;
    std::optional<uint64_t> bytes = MediumSize();  // the first look: it takes the make's lock
    std::optional<Geometry> geometry = bytes ? StandardGeometry(*bytes) : std::nullopt;
    std::vector<uint8_t> volume = geometry ? format_(*bytes) : std::vector<uint8_t>();
    if (volume.empty()) return;
    Notify(DriveNotice::Formatting, path_);
    formatError_ = WriteFromSectorZero(volume, *geometry);
    if (formatError_ == status::Ok) return Notify(DriveNotice::Formatted, path_);
    // The make goes on with the diskette as it was, and meets it as it is.
    bool putBack;
    {
        HeldSignals held(MakeInProgress());
        putBack = PutBackFromSignal();
        log_.Begin(TypicalChangedSectors);
        Forget();
    }
    Notify(putBack ? DriveNotice::FormatFailed : DriveNotice::PutBackFailed, path_);
}

// A track at a time, as FORMAT writes.
uint8_t DisketteDrive::WriteFromSectorZero(const std::vector<uint8_t>& bytes, const Geometry& geometry) {
    uint64_t sectors = bytes.size() / SectorBytes;
    for (uint64_t lba = 0; lba < sectors;) {
        uint64_t track = lba / geometry.sectorsPerTrack;
        uint8_t sector = uint8_t(lba % geometry.sectorsPerTrack);
        uint8_t count = uint8_t(std::min<uint64_t>(geometry.sectorsPerTrack - sector, sectors - lba));
        if (uint8_t failure = WriteSectors(uint16_t(track / geometry.heads), uint8_t(track % geometry.heads),
                                           uint8_t(sector + 1), count, bytes.data() + lba * SectorBytes))
            return failure;
        lba += count;
    }
    return status::Ok;
}

void DisketteDrive::CreateMissingImage() {
    PathLook look = LookAtPath(path_);
    if (look.kind != PathKind::Missing || look.error != ENOENT) return;
    Close();
    imageError_ = 0;
    if (!medium_.CreateImage(path_, blank_(), [this] { BeforeImageAppears(); })) {
        // Another maker made it first: the make waits for that one's lock like any other.
        if (errno == EEXIST) return;
        imageError_ = errno;
        Notify(DriveNotice::BlankImageFailed, path_);
        return;
    }
    writable_ = true;
    opened_ = LookAtPath(path_);
    locked_ = true;
    Notify(DriveNotice::MadeBlankImage, path_);
}

void DisketteDrive::FinishMake() {
    formatPending_ = false;
    {
        HeldSignals held(MakeInProgress());
        log_.Clear();
    }
    Forget();  // the tracks' memory stays for the next make
    ReleaseUnwantedLock();
}

bool DisketteDrive::PutBackFromSignal() { return log_.PutBack(medium_); }

bool DisketteDrive::UndoMake() {
    bool changed = MakeChangedSomething();
    bool putBack;
    {
        HeldSignals held(MakeInProgress());
        // The descriptor must still be the medium the log was kept of.
        uint64_t bytes = 0;
        if (changed) Attach(false, bytes);
        putBack = PutBackFromSignal();
        if (changed && putBack) dirty_ = false;
    }
    FinishMake();
    if (changed) Notify(putBack ? DriveNotice::PutBack : DriveNotice::PutBackFailed, path_);
    return putBack;
}

}  // namespace disk
