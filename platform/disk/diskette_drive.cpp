// Diskette drive model over an image file or a block device.
#include "platform/disk/diskette_drive.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/firmware/bios_regs.h"
#include "testdisk/layout.h"

namespace disk {
namespace {

namespace status = firmware::disk_status;
constexpr uint64_t SectorBytes = testdisk::SectorSize;

struct StandardFormat {
    uint64_t bytes;
    Geometry geometry;
};

constexpr StandardFormat StandardFormats[] = {
    {163840, {40, 1, 8}},   {184320, {40, 1, 9}},   {327680, {40, 2, 8}},
    {368640, {40, 2, 9}},   {737280, {80, 2, 9}},   {1228800, {80, 2, 15}},
    {1474560, {80, 2, 18}}, {2949120, {80, 2, 36}},
};

// A descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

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

uint64_t MediumBytes(int fd, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return uint64_t(st.st_size);
    uint64_t bytes = 0;
    if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKGETSIZE64, &bytes) == 0) return bytes;
    return 0;
}

// A regular file without any write permission bit stands for a diskette with its tab set;
// the bits count even for a user whom the kernel would let write anyway.
bool WriteProtected(int fd, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return (st.st_mode & 0222) == 0;
    int readOnly = 0;
    return S_ISBLK(st.st_mode) && ::ioctl(fd, BLKROGET, &readOnly) == 0 && readOnly != 0;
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

std::optional<Geometry> StandardGeometry(uint64_t bytes) {
    for (const StandardFormat& format : StandardFormats)
        if (format.bytes == bytes) return format.geometry;
    return std::nullopt;
}

DisketteDrive::DisketteDrive(std::string path) : path_(std::move(path)) {}

DisketteDrive::~DisketteDrive() { Unlock(); }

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

uint8_t DisketteDrive::Reset() {
    if (!Exists()) return status::NotReady;
    return status::Ok;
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
    if (Kind() != MediumKind::ImageFile && Kind() != MediumKind::BlockDevice) return status::NotReady;
    Fd fd(::open(path_.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC));
    if (!fd.ok() && write && ReadOnlyError(errno)) return status::WriteProtected;
    if (!fd.ok()) return NoMediumError(errno) ? status::NotReady : status::SectorNotFound;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return status::NotReady;
    uint64_t bytes = MediumBytes(fd.get(), st);
    if (bytes == 0) return status::NotReady;
    if (write && WriteProtected(fd.get(), st)) return status::WriteProtected;
    std::optional<Geometry> geometry = GeometryOf(fd.get(), bytes);
    if (count == 0 || sector == 0 || sector + count - 1 > geometry->sectorsPerTrack || head >= geometry->heads ||
        cylinder >= geometry->cylinders)
        return status::SectorNotFound;
    uint64_t lba = (uint64_t(cylinder) * geometry->heads + head) * geometry->sectorsPerTrack + (sector - 1);
    uint64_t offset = lba * SectorBytes;
    uint64_t length = uint64_t(count) * SectorBytes;
    if (offset + length > bytes) return status::SectorNotFound;
    ssize_t done = write ? ::pwrite(fd.get(), buffer, length, off_t(offset))
                         : ::pread(fd.get(), buffer, length, off_t(offset));
    if (done != ssize_t(length)) return status::SectorNotFound;
    if (write && ::fsync(fd.get()) != 0 && errno != EINVAL) return status::SectorNotFound;
    return status::Ok;
}

std::optional<Geometry> DisketteDrive::MediumGeometry() const {
    if (Kind() != MediumKind::ImageFile && Kind() != MediumKind::BlockDevice) return std::nullopt;
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0) return std::nullopt;
    uint64_t bytes = MediumBytes(fd.get(), st);
    if (bytes == 0) return std::nullopt;
    return GeometryOf(fd.get(), bytes);
}

Geometry DisketteDrive::DriveGeometry() const { return MediumGeometry().value_or(HighDensity144); }

bool DisketteDrive::Lock() {
    if (lockFd_ >= 0) return true;
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}

void DisketteDrive::Unlock() {
    if (lockFd_ < 0) return;
    ::flock(lockFd_, LOCK_UN);
    ::close(lockFd_);
    lockFd_ = -1;
}

}  // namespace disk
