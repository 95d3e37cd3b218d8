// Media on Windows: image files and the diskette drives \\.\A: and \\.\B: through handles.
#include <windows.h>
#include <winioctl.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "platform/disk/medium_handle.h"

namespace disk {
namespace {

// A byte far beyond any diskette image stands for the whole medium in a file lock: Windows
// locks byte ranges against every other handle's reads and writes, so a lock on the image's
// own bytes would shut out the program's own readers too.
constexpr DWORD LockOffsetHigh = 0x7FFFFFFF;

HANDLE Native(void* handle) { return static_cast<HANDLE>(handle); }

// "\\.\A:": a drive letter opened as a whole volume.
bool NamesAVolume(const std::string& path) {
    return path.size() == 6 && path.compare(0, 4, "\\\\.\\") == 0 && std::isalpha(static_cast<unsigned char>(path[4])) &&
           path[5] == ':';
}

std::string DriveRoot(const std::string& volume) { return volume.substr(4, 2) + "\\"; }

void SetErrnoFromLastError() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: errno = ENOENT; break;
    case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;  // beyond MAX_PATH
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EACCES; break;
    case ERROR_WRITE_PROTECT: errno = EROFS; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEV_NOT_EXIST: errno = NoMediumErrno; break;
    case ERROR_HANDLE_EOF:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_CRC: errno = EIO; break;
    default: errno = EIO; break;
    }
}

long long Transfer(HANDLE handle, void* buffer, size_t bytes, uint64_t offset, bool write) {
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD done = 0;
    BOOL ok = write ? WriteFile(handle, buffer, DWORD(bytes), &done, &at) : ReadFile(handle, buffer, DWORD(bytes), &done, &at);
    if (!ok) {
        if (!write && GetLastError() == ERROR_HANDLE_EOF) return 0;
        SetErrnoFromLastError();
        return -1;
    }
    return done;
}

bool Control(HANDLE handle, DWORD code, void* out = nullptr, DWORD outBytes = 0) {
    DWORD returned = 0;
    return DeviceIoControl(handle, code, nullptr, 0, out, outBytes, &returned, nullptr) != 0;
}

}  // namespace

PathLook LookAtPath(const std::string& path) {
    PathLook look;
    if (path.empty()) {
        look.error = ENOENT;
        return look;
    }
    if (NamesAVolume(path)) {
        UINT type = GetDriveTypeA(DriveRoot(path).c_str());
        if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) {
            look.error = ENOENT;
            return look;
        }
        look.kind = PathKind::Device;
        look.volume = uint64_t(std::toupper(static_cast<unsigned char>(path[4])));
        return look;
    }
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        SetErrnoFromLastError();
        look.error = errno;
        return look;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        look.kind = PathKind::Directory;
        return look;
    }
    look.kind = PathKind::ImageFile;
    // Which file: by volume serial and file index, asked through a handle that reads nothing.
    HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(handle, &info)) {
            look.volume = info.dwVolumeSerialNumber;
            look.file = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        }
        CloseHandle(handle);
    }
    return look;
}

bool NamesADevicePath(const std::string& path) { return NamesAVolume(path); }

bool DeviceIsRemovable(const std::string& path, const PathLook& look) {
    return look.kind == PathKind::Device && NamesAVolume(path) && GetDriveTypeA(DriveRoot(path).c_str()) == DRIVE_REMOVABLE;
}

bool IsLoopDevice(const PathLook&) { return false; }

bool MayRead(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool MayWrite(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        errno = EACCES;
        return false;
    }
    return attributes != INVALID_FILE_ATTRIBUTES;
}

bool MediumHandle::Open(const std::string& path, Access access) {
    Close();
    bool volume = NamesAVolume(path);
    DWORD attributes = volume ? 0 : GetFileAttributesA(path.c_str());
    bool directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (directory && access == Access::ReadWrite) {
        errno = EACCES;
        return false;
    }
    DWORD rights = GENERIC_READ | (access == Access::ReadWrite ? GENERIC_WRITE : 0);
    // Others may go on reading and writing; the make's hold is the lock, as on Linux.
    HANDLE handle = CreateFileA(path.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                directory ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return false;
    }
    handle_ = handle;
    device_ = volume;
    directory_ = directory;
    return true;
}

// Written whole under a name of its own beside path, made durable, then moved to path, which
// fails rather than replace a file that appeared meanwhile.
bool MediumHandle::CreateImage(const std::string& path, const std::vector<uint8_t>& image,
                               const std::function<void()>& beforeLink) {
    Close();
    std::string partial = path + ".partial-" + std::to_string(GetCurrentProcessId());
    HANDLE file = CreateFileA(partial.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return false;
    }
    bool written = Transfer(file, const_cast<uint8_t*>(image.data()), image.size(), 0, true) == (long long)image.size() &&
                   FlushFileBuffers(file);
    if (!written) SetErrnoFromLastError();
    CloseHandle(file);
    if (written && beforeLink) beforeLink();
    if (!written || !MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        if (written) SetErrnoFromLastError();
        int error = errno;
        DeleteFileA(partial.c_str());
        errno = error;
        return false;
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!Open(path, Access::ReadWrite)) return false;
    if (Lock(true) != LockResult::Taken) {
        Close();
        errno = EACCES;
        return false;
    }
    return true;
}

bool MediumHandle::IsOpen() const { return Native(handle_) != INVALID_HANDLE_VALUE; }

void MediumHandle::Close() {
    if (!IsOpen()) return;
    CloseHandle(Native(handle_));  // a volume lock goes with the handle
    handle_ = INVALID_HANDLE_VALUE;
    device_ = directory_ = false;
}

long long MediumHandle::ReadAt(void* buffer, size_t bytes, uint64_t offset) const {
    return Transfer(Native(handle_), buffer, bytes, offset, false);
}

long long MediumHandle::WriteAt(const void* buffer, size_t bytes, uint64_t offset) const {
    return Transfer(Native(handle_), const_cast<void*>(buffer), bytes, offset, true);
}

bool MediumHandle::Sync() const {
    if (FlushFileBuffers(Native(handle_))) return true;
    // A handle opened for reading only has nothing to make durable.
    return GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_INVALID_HANDLE;
}

// Volume handles are read and written by the sector without a cache of ours to drop.
void MediumHandle::DropCache() const {}

std::optional<uint64_t> MediumHandle::Bytes() const {
    if (directory_) return std::nullopt;
    if (!device_) {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(Native(handle_), &size)) return std::nullopt;
        return uint64_t(size.QuadPart);
    }
    DISK_GEOMETRY geometry{};
    if (Control(Native(handle_), IOCTL_DISK_GET_DRIVE_GEOMETRY, &geometry, sizeof geometry))
        return uint64_t(geometry.Cylinders.QuadPart) * geometry.TracksPerCylinder * geometry.SectorsPerTrack *
               geometry.BytesPerSector;
    GET_LENGTH_INFORMATION length{};
    if (Control(Native(handle_), IOCTL_DISK_GET_LENGTH_INFO, &length, sizeof length)) return uint64_t(length.Length.QuadPart);
    // A drive letter that stands for an image file (Wine's dosdevices) has no disk controls,
    // only the file's size. A drive without a medium says "not ready" instead.
    if (GetLastError() != ERROR_NOT_SUPPORTED && GetLastError() != ERROR_INVALID_FUNCTION) return std::nullopt;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(Native(handle_), &size)) return uint64_t(size.QuadPart);
    return std::nullopt;
}

bool MediumHandle::WriteProtected() const {
    if (!device_) {
        BY_HANDLE_FILE_INFORMATION info{};
        return GetFileInformationByHandle(Native(handle_), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    }
    return !Control(Native(handle_), IOCTL_DISK_IS_WRITABLE) && GetLastError() == ERROR_WRITE_PROTECT;
}

MediumHandle::WriteLook MediumHandle::LookBeforeWriting() const { return {Bytes(), WriteProtected()}; }

// A drive is locked as a volume and dismounted, so that Windows neither writes its own view
// of the file system over the make nor answers later reads from it; a file by a byte range.
MediumHandle::LockResult MediumHandle::Lock(bool wait) const {
    HANDLE handle = Native(handle_);
    if (device_) {
        constexpr DWORD RetryMilliseconds = 250;
        while (!Control(handle, FSCTL_LOCK_VOLUME)) {
            if (GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_SHARING_VIOLATION) return LockResult::Failed;
            if (!wait) return LockResult::HeldElsewhere;
            Sleep(RetryMilliseconds);
        }
        Control(handle, FSCTL_DISMOUNT_VOLUME);
        return LockResult::Taken;
    }
    OVERLAPPED at{};
    at.OffsetHigh = LockOffsetHigh;
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (LockFileEx(handle, flags, 0, 1, 0, &at)) return LockResult::Taken;
    return GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING ? LockResult::HeldElsewhere
                                                                                          : LockResult::Failed;
}

void MediumHandle::Unlock() const {
    HANDLE handle = Native(handle_);
    if (device_) {
        Control(handle, FSCTL_UNLOCK_VOLUME);
        return;
    }
    OVERLAPPED at{};
    at.OffsetHigh = LockOffsetHigh;
    UnlockFileEx(handle, 0, 1, 0, &at);
}

}  // namespace disk
