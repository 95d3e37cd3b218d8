// Diskette drive model over an image file or a block device.
#include "platform/disk/diskette_drive.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/disk/image_file.h"
#include "platform/firmware/bios_regs.h"
#include "testdisk/diskette.h"
#include "testdisk/layout.h"

namespace disk {
namespace {

namespace status = firmware::disk_status;
constexpr uint64_t SectorBytes = testdisk::SectorSize;

bool NoMediumError(int error) { return error == ENOENT || error == ENOMEDIUM || error == ENXIO || error == ENODEV; }
bool ReadOnlyError(int error) { return error == EACCES || error == EROFS || error == EPERM; }

// The kernel's own word on whether a block device holds removable media.
bool KernelSaysRemovable(dev_t device) {
    std::string base = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (const char* attribute : {"/removable", "/../removable"}) {
        std::ifstream in(base + attribute);
        int value = 0;
        if (in >> value) return value == 1;
    }
    return false;
}

// A regular file without any write permission bit stands for a diskette with its tab set;
// the bits count even for a user whom the kernel would let write anyway.
bool WriteProtected(int fd, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return (st.st_mode & 0222) == 0;
    int readOnly = 0;
    return S_ISBLK(st.st_mode) && ::ioctl(fd, BLKROGET, &readOnly) == 0 && readOnly != 0;
}

// A device's own page cache would answer a read-back with what was written rather than what
// the medium holds; dropped, the next reads go to the medium.
void DropDeviceCache(int fd) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::ioctl(fd, BLKFLSBUF, 0);  // needs privilege; the advice above does not
}

// Requests of a make now running, and a signal that came in during one. A signal that ends a
// make is taken only between requests, when what the drive and its undo log hold agree; a
// counter, not a signal mask, as a request is a few microseconds and two more system calls
// each were a tenth of a make.
volatile sig_atomic_t requestsRunning = 0;
volatile sig_atomic_t deferredSignal = 0;

NoticeHandler& Notices() {
    static NoticeHandler handler = nullptr;
    return handler;
}

void Notify(DriveNotice notice, const std::string& path) {
    if (NoticeHandler handler = Notices()) handler(notice, path);
}

std::optional<Geometry> GeometryFromBootSector(int fd, uint64_t bytes) {
    uint8_t sector[testdisk::SectorSize];
    if (bytes < SectorBytes || ::pread(fd, sector, sizeof sector, 0) != ssize_t(sizeof sector)) return std::nullopt;
    uint16_t spt = testdisk::LoadWord(sector + testdisk::boot::SectorsPerTrack);
    uint16_t heads = testdisk::LoadWord(sector + testdisk::boot::HeadCount);
    if (spt == 0 || spt > 63 || heads == 0 || heads > 2) return std::nullopt;
    uint64_t track = uint64_t(spt) * heads * SectorBytes;
    uint64_t cylinders = (bytes + track - 1) / track;
    if (cylinders > 255) return std::nullopt;
    return Geometry{uint16_t(cylinders), heads, spt};
}

// An odd-sized medium is addressed by its own parameter block when that is sane, else as
// the drive's native format; what lies past its end is not found.
Geometry GeometryOf(int fd, uint64_t bytes) {
    if (auto standard = StandardGeometry(bytes)) return *standard;
    return GeometryFromBootSector(fd, bytes).value_or(HighDensity144);
}

}  // namespace

std::optional<uint64_t> MediumBytes(int fd, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return uint64_t(st.st_size);
    uint64_t bytes = 0;
    if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKGETSIZE64, &bytes) == 0) return bytes;
    return std::nullopt;
}

std::optional<Geometry> StandardGeometry(uint64_t bytes) {
    const testdisk::DisketteFormat* format = testdisk::FindDisketteFormat(bytes);
    if (!format) return std::nullopt;
    return Geometry{format->cylinders, format->heads, format->sectorsPerTrack};
}

void SetNoticeHandler(NoticeHandler handler) { Notices() = handler; }

bool DeferSignalInRequest(int signal) {
    if (requestsRunning == 0) return false;
    deferredSignal = signal;
    return true;
}

// During a make, a request runs whole before a signal that ends the make is taken.
class DisketteDrive::HeldSignals {
public:
    explicit HeldSignals(const DisketteDrive& drive) : held_(drive.MakeInProgress()) {
        if (!held_) return;
        requestsRunning = requestsRunning + 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~HeldSignals() {
        if (!held_) return;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        requestsRunning = requestsRunning - 1;
        if (requestsRunning == 0 && deferredSignal != 0) {
            int signal = deferredSignal;
            deferredSignal = 0;
            ::raise(signal);
        }
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    bool held_;
};

DisketteDrive::DisketteDrive(std::string path) : path_(std::move(path)) {}

DisketteDrive::~DisketteDrive() {
    Flush();
    Close();
}

MediumKind DisketteDrive::Kind() const {
    struct stat st {};
    if (path_.empty() || ::stat(path_.c_str(), &st) != 0) return MediumKind::None;
    if (S_ISREG(st.st_mode)) return MediumKind::ImageFile;
    if (S_ISBLK(st.st_mode)) return MediumKind::BlockDevice;
    return MediumKind::Other;
}

bool DisketteDrive::IsRemovable() const {
    struct stat st {};
    if (path_.empty() || ::stat(path_.c_str(), &st) != 0) {
        // A drive configured as an image that is not there yet is an empty diskette drive.
        return !path_.empty() && errno == ENOENT && path_.rfind("/dev/", 0) != 0;
    }
    if (S_ISREG(st.st_mode)) return true;
    if (S_ISBLK(st.st_mode)) return KernelSaysRemovable(st.st_rdev);
    return false;
}

void DisketteDrive::Close() const {
    if (fd_ < 0) return;
    ::close(fd_);  // also lets the lock go
    fd_ = -1;
    locked_ = false;
}

bool DisketteDrive::TakeLock(bool wait) const {
    if (locked_) return true;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || !wait) return false;
        Notify(DriveNotice::WaitingForOtherHolder, path_);
        // The wait is no request: a signal that ends the make may come in meanwhile.
        sig_atomic_t running = requestsRunning;
        requestsRunning = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        int taken;
        while ((taken = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {}
        std::atomic_signal_fence(std::memory_order_seq_cst);
        requestsRunning = running;
        if (taken != 0) return false;
        Notify(DriveNotice::DoneWaiting, path_);
    }
    locked_ = true;
    return true;
}

uint8_t DisketteDrive::Open(const struct stat& st, bool forWrite) const {
    // Read and write when the medium lets us, so that a later write needs no new descriptor.
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    bool writable = fd >= 0;
    if (fd < 0 && ReadOnlyError(errno)) {
        if (forWrite) return status::WriteProtected;
        fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) return NoMediumError(errno) ? status::NotReady : status::SectorNotFound;
    fd_ = fd;
    writable_ = writable;
    blockDevice_ = S_ISBLK(st.st_mode);
    device_ = blockDevice_ ? st.st_rdev : st.st_dev;
    inode_ = blockDevice_ ? 0 : st.st_ino;
    if (LockWanted() && !TakeLock(log_.Active())) {
        Close();
        return status::NotReady;
    }
    return status::Ok;
}

uint8_t DisketteDrive::Attach(bool forWrite, uint64_t& bytes) const {
    struct stat st {};
    bool present = !path_.empty() && ::stat(path_.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
    bool same = present && fd_ >= 0 && blockDevice_ == S_ISBLK(st.st_mode) &&
                device_ == (blockDevice_ ? st.st_rdev : st.st_dev) && (blockDevice_ || inode_ == st.st_ino);
    if (!same && fd_ >= 0) {
        // Another diskette: what a make kept belongs to the one that went.
        if (!log_.Empty()) log_.MarkMediumLost();
        Close();
    }
    if (!present) return status::NotReady;
    if (fd_ < 0 || (forWrite && !writable_)) {
        Close();
        if (uint8_t failure = Open(st, forWrite)) return failure;
    }
    bytes = MediumBytes(fd_, st).value_or(0);
    if (bytes == 0) return status::NotReady;
    if (forWrite && WriteProtected(fd_, st)) return status::WriteProtected;
    return status::Ok;
}

uint8_t DisketteDrive::Reset() {
    if (!Exists()) return status::NotReady;
    HeldSignals held(*this);
    if (uint8_t failure = Flush()) return failure;
    if (fd_ >= 0 && blockDevice_) DropDeviceCache(fd_);
    return status::Ok;
}

uint8_t DisketteDrive::Flush() {
    if (!dirty_) return status::Ok;
    // Writes to a medium that has since gone cannot be made durable any more.
    bool durable = fd_ >= 0 && (::fsync(fd_) == 0 || errno == EINVAL);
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
    HeldSignals held(*this);
    uint64_t bytes = 0;
    if (uint8_t failure = Attach(write, bytes)) return failure;
    // The make's diskette went while it was half made: the rest of the make is not for the one
    // that came in its place.
    if (write && log_.MediumLost()) return status::NotReady;
    Geometry geometry = GeometryOf(fd_, bytes);
    if (count == 0 || sector == 0 || sector + count - 1 > geometry.sectorsPerTrack || head >= geometry.heads ||
        cylinder >= geometry.cylinders)
        return status::SectorNotFound;
    uint64_t lba = (uint64_t(cylinder) * geometry.heads + head) * geometry.sectorsPerTrack + (sector - 1);
    uint64_t offset = lba * SectorBytes;
    uint64_t length = uint64_t(count) * SectorBytes;
    if (offset + length > bytes) return status::SectorNotFound;
    if (write && log_.Active() && !log_.Keep(fd_, lba, count, buffer)) return status::SectorNotFound;
    ssize_t done = write ? ::pwrite(fd_, buffer, length, off_t(offset)) : ::pread(fd_, buffer, length, off_t(offset));
    if (write && done > 0) dirty_ = true;
    if (done != ssize_t(length)) {
        if (done < 0 && NoMediumError(errno)) Close();
        return done < 0 && NoMediumError(errno) ? status::NotReady : status::SectorNotFound;
    }
    return status::Ok;
}

std::optional<Geometry> DisketteDrive::MediumGeometry() const {
    HeldSignals held(*this);
    uint64_t bytes = 0;
    if (Attach(false, bytes) != status::Ok) return std::nullopt;
    return GeometryOf(fd_, bytes);
}

std::optional<uint64_t> DisketteDrive::MediumSize() const {
    HeldSignals held(*this);
    uint64_t bytes = 0;
    if (Attach(false, bytes) != status::Ok) return std::nullopt;
    return bytes;
}

Geometry DisketteDrive::DriveGeometry() const { return MediumGeometry().value_or(HighDensity144); }

bool DisketteDrive::Lock() {
    uint64_t bytes = 0;
    if (Attach(false, bytes) != status::Ok || !TakeLock(false)) return false;
    ++volumeLocks_;
    return true;
}

void DisketteDrive::Unlock() {
    if (volumeLocks_ > 0) --volumeLocks_;
    if (LockWanted() || !locked_) return;
    ::flock(fd_, LOCK_UN);
    locked_ = false;
}

void DisketteDrive::BeginMake() {
    // A make changes a few dozen sectors: the boot sector, FATs, root directory and file.
    constexpr size_t TypicalChangedSectors = 96;
    log_.Begin(TypicalChangedSectors);
    if (blank_) CreateMissingImage();
    if (fd_ >= 0 && !TakeLock(true)) Close();
}

void DisketteDrive::CreateMissingImage() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 || errno != ENOENT) return;
    Close();
    imageError_ = 0;
    int fd = CreateImageFile(path_, blank_(), [this] { BeforeImageAppears(); });
    // Another maker made it first: the make waits for that one's lock like any other.
    if (fd < 0 && errno == EEXIST) return;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        imageError_ = errno;
        if (fd >= 0) ::close(fd);
        Notify(DriveNotice::BlankImageFailed, path_);
        return;
    }
    fd_ = fd;
    writable_ = true;
    blockDevice_ = false;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    locked_ = true;
    Notify(DriveNotice::MadeBlankImage, path_);
}

void DisketteDrive::FinishMake() {
    {
        HeldSignals held(*this);
        log_.Clear();
    }
    if (volumeLocks_ == 0 && locked_) {
        ::flock(fd_, LOCK_UN);
        locked_ = false;
    }
}

bool DisketteDrive::PutBackFromSignal() const { return log_.PutBack(fd_, blockDevice_ ? DropDeviceCache : nullptr); }

bool DisketteDrive::UndoMake() {
    bool changed = MakeChangedSomething();
    bool putBack;
    {
        HeldSignals held(*this);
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
