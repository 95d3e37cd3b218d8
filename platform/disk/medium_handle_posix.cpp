// Media on Linux: image files and block devices through file descriptors.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/disk/medium_handle.h"
#include "platform/disk/image_file.h"

namespace disk {
namespace {

constexpr unsigned LoopMajor = 7;

PathKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return PathKind::ImageFile;
    if (S_ISBLK(mode)) return PathKind::Device;
    if (S_ISDIR(mode)) return PathKind::Directory;
    if (S_ISCHR(mode)) return PathKind::CharacterDevice;
    return PathKind::Other;
}

std::optional<uint64_t> BytesOf(int fd, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return uint64_t(st.st_size);
    uint64_t bytes = 0;
    if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKGETSIZE64, &bytes) == 0) return bytes;
    return std::nullopt;
}

// A regular file without any write permission bit stands for a diskette with its tab set;
// the bits count even for a user whom the kernel would let write anyway.
bool FileWriteProtected(mode_t mode) { return (mode & 0222) == 0; }

bool WriteProtectedOf(int fd, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return FileWriteProtected(st.st_mode);
    int readOnly = 0;
    return S_ISBLK(st.st_mode) && ::ioctl(fd, BLKROGET, &readOnly) == 0 && readOnly != 0;
}

// Type, mode, inode, size and device numbers: what the looks at a medium use, and not its
// times. A file asked for its times stamps its next write with a fine-grained time, which
// costs a journal update per write on file systems with multigrain timestamps, and a make
// looks at its image before most of its writes.
int StatWithoutTimes(int dirfd, const char* path, int flags, struct stat& st) {
    struct statx sx {};
    if (::statx(dirfd, path, flags, STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE, &sx) != 0) {
        if (errno != ENOSYS) return -1;
        return ::fstatat(dirfd, path, &st, flags);
    }
    st = {};
    st.st_mode = sx.stx_mode;
    st.st_ino = sx.stx_ino;
    st.st_size = off_t(sx.stx_size);
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    return 0;
}
int StatPath(const std::string& path, struct stat& st) { return StatWithoutTimes(AT_FDCWD, path.c_str(), 0, st); }
int StatOpen(int fd, struct stat& st) { return StatWithoutTimes(fd, "", AT_EMPTY_PATH, st); }

}  // namespace

PathLook LookAtPath(const std::string& path) {
    PathLook look;
    struct stat st {};
    if (path.empty() || StatPath(path, st) != 0) {
        look.error = path.empty() ? ENOENT : errno;
        return look;
    }
    look.kind = KindOf(st.st_mode);
    bool device = look.kind == PathKind::Device;
    look.volume = device ? st.st_rdev : st.st_dev;
    look.file = device ? 0 : st.st_ino;
    if (look.kind == PathKind::ImageFile) {
        look.imageBytes = uint64_t(st.st_size);
        look.imageWriteProtected = FileWriteProtected(st.st_mode);
    }
    return look;
}

// The kernel's own word on whether a block device holds removable media.
bool NamesADevicePath(const std::string& path) { return path.rfind("/dev/", 0) == 0; }

bool DeviceIsRemovable(const std::string&, const PathLook& look) {
    if (look.kind != PathKind::Device) return false;
    dev_t device = dev_t(look.volume);
    std::string base = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (const char* attribute : {"/removable", "/../removable"}) {
        std::ifstream in(base + attribute);
        int value = 0;
        if (in >> value) return value == 1;
    }
    return false;
}

bool IsLoopDevice(const PathLook& look) { return look.kind == PathKind::Device && major(dev_t(look.volume)) == LoopMajor; }

bool MayRead(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }
bool MayWrite(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

bool MediumHandle::Open(const std::string& path, Access access) {
    Close();
    int flags = access == Access::ReadWrite ? O_RDWR : access == Access::ReadOnly ? O_RDONLY : O_RDONLY | O_NONBLOCK;
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (StatOpen(fd, st) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    fd_ = fd;
    device_ = S_ISBLK(st.st_mode);
    directory_ = S_ISDIR(st.st_mode);
    return true;
}

bool MediumHandle::IsOpen() const { return fd_ >= 0; }

void MediumHandle::Close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    device_ = directory_ = false;
}

long long MediumHandle::ReadAt(void* buffer, size_t bytes, uint64_t offset) const {
    return ::pread(fd_, buffer, bytes, off_t(offset));
}

long long MediumHandle::WriteAt(const void* buffer, size_t bytes, uint64_t offset) const {
    return ::pwrite(fd_, buffer, bytes, off_t(offset));
}

bool MediumHandle::Sync() const { return ::fsync(fd_) == 0 || errno == EINVAL; }

void MediumHandle::DropCache() const {
    if (!device_) return;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    ::ioctl(fd_, BLKFLSBUF, 0);  // needs privilege; the advice above does not
}

std::optional<uint64_t> MediumHandle::Bytes() const {
    struct stat st {};
    if (StatOpen(fd_, st) != 0) return std::nullopt;
    return BytesOf(fd_, st);
}

bool MediumHandle::WriteProtected() const {
    struct stat st {};
    return StatOpen(fd_, st) == 0 && WriteProtectedOf(fd_, st);
}

MediumHandle::WriteLook MediumHandle::LookBeforeWriting() const {
    struct stat st {};
    if (StatOpen(fd_, st) != 0) return {};
    return {BytesOf(fd_, st), WriteProtectedOf(fd_, st)};
}

bool MediumHandle::CreateImage(const std::string& path, const std::vector<uint8_t>& image,
                               const std::function<void()>& beforeLink) {
    Close();
    int fd = CreateImageFile(path, image, beforeLink);
    if (fd < 0) return false;
    fd_ = fd;
    device_ = directory_ = false;
    return true;
}

MediumHandle::LockResult MediumHandle::Lock(bool wait) const {
    if (!wait) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return LockResult::Taken;
        return errno == EWOULDBLOCK ? LockResult::HeldElsewhere : LockResult::Failed;
    }
    int taken;
    while ((taken = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {}
    return taken == 0 ? LockResult::Taken : LockResult::Failed;
}

void MediumHandle::Unlock() const { ::flock(fd_, LOCK_UN); }

}  // namespace disk
