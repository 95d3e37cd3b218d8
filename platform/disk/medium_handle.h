// A diskette medium by the host system's own calls: an image file, or a drive (a block device
// on Linux, \\.\A: or \\.\B: on Windows). The drive model, its diagnosis and the report reach
// media only through this; one implementation per host is built.
//
// Failures leave their cause in errno, in the terms the drive model decides by: ENOENT
// nothing there, EACCES/EPERM/EROFS not allowed or read-only, ENXIO/ENODEV/ENOMEDIUM no
// medium in the drive.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace disk {

// errno for "no medium in the drive", where the host has a word of its own for it.
#ifdef ENOMEDIUM
constexpr int NoMediumErrno = ENOMEDIUM;
#else
constexpr int NoMediumErrno = ENXIO;
#endif

// What a path names right now, looked at without opening it for reading.
enum class PathKind { Missing, ImageFile, Device, Directory, CharacterDevice, Other };

struct PathLook {
    PathKind kind = PathKind::Missing;
    int error = 0;  // errno when nothing could be looked at
    // Which medium: a file by its volume and file number, a device by its device number.
    // Another image in the path's place has another identity.
    uint64_t volume = 0;
    uint64_t file = 0;
    // An image file's size and write protection, where the host shows them in the same look
    // (nullopt where it does not): the open medium's too when SameMedium says it is that file.
    std::optional<uint64_t> imageBytes;
    bool imageWriteProtected = false;
    bool SameMedium(const PathLook& other) const {
        return kind == other.kind && volume == other.volume && file == other.file;
    }
};

PathLook LookAtPath(const std::string& path);
// A name in the host's namespace of devices (/dev/... on Linux, \\.\A: on Windows): never
// made as an image file.
bool NamesADevicePath(const std::string& path);
// A device that the host reports as holding removable media (a diskette drive); a fixed disk
// is not, and is never written.
bool DeviceIsRemovable(const std::string& path, const PathLook& look);
// A Linux loop device: an image in disguise, refused so that the image is given itself.
bool IsLoopDevice(const PathLook& look);
// What the path may be used as: readable, and writable (errno EACCES when not).
bool MayRead(const std::string& path);
bool MayWrite(const std::string& path);

class MediumHandle {
public:
    // ReadOnlyNoWait never waits at the open: a FIFO without a writer is refused.
    enum class Access { ReadOnly, ReadOnlyNoWait, ReadWrite };
    enum class LockResult { Taken, HeldElsewhere, Failed };

    MediumHandle() = default;
    ~MediumHandle() { Close(); }
    MediumHandle(const MediumHandle&) = delete;
    MediumHandle& operator=(const MediumHandle&) = delete;

    // False with errno set.
    bool Open(const std::string& path, Access access);
    // A new image file under path, never seen part-written and never in place of a file that
    // appeared meanwhile: opened read-write and holding the lock. False with errno (EEXIST:
    // another file took the name first; ENOSPC, EFBIG: no room), nothing left behind.
    // beforeLink, when given, runs just before the name appears (for tests).
    bool CreateImage(const std::string& path, const std::vector<uint8_t>& image,
                     const std::function<void()>& beforeLink = {});
    bool IsOpen() const;
    void Close();  // also lets a lock go
    bool IsDevice() const { return device_; }
    bool IsDirectory() const { return directory_; }

    // Bytes done, or -1 with errno. Nothing but system calls: safe in a signal handler.
    long long ReadAt(void* buffer, size_t bytes, uint64_t offset) const;
    long long WriteAt(const void* buffer, size_t bytes, uint64_t offset) const;
    // The writes so far durable; true also for a medium that has nothing to make durable.
    bool Sync() const;
    // A device's cached blocks dropped, so that the next reads come from the medium itself.
    void DropCache() const;

    // The image file's size or the size of the medium in the drive; nullopt for anything else
    // or a drive that does not say.
    std::optional<uint64_t> Bytes() const;
    // A read-only image file (no write permission at all) or a diskette with its tab set.
    bool WriteProtected() const;
    // Both of the above from one look at the medium, for a check before writing.
    struct WriteLook {
        std::optional<uint64_t> bytes;
        bool writeProtected = false;
    };
    WriteLook LookBeforeWriting() const;

    // Exclusive hold against other programs, for a make. Wait blocks until it is free.
    LockResult Lock(bool wait) const;
    void Unlock() const;

private:
#ifdef _WIN32
    void* handle_ = reinterpret_cast<void*>(intptr_t(-1));
#else
    int fd_ = -1;
#endif
    bool device_ = false;
    bool directory_ = false;
};

}  // namespace disk
