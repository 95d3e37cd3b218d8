// New image files: written whole under no name, then linked into place.
#include "platform/disk/image_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace disk {
namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps errno across the clean-up calls of a failure.
int Failed(int fd, const std::string& tempName = {}) {
    int error = errno;
    if (!tempName.empty()) ::unlink(tempName.c_str());
    if (fd >= 0) ::close(fd);
    errno = error;
    return -1;
}

// SIGXFSZ ignored, so that a write past the file size limit fails with EFBIG instead of
// ending the process with a part-written file.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &saved_);
    }
    ~FileSizeSignalIgnored() { ::sigaction(SIGXFSZ, &saved_, nullptr); }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction saved_ {};
};

// The signals that end a maker wait until the hidden name is gone again.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
        ::sigprocmask(SIG_BLOCK, &ending, &saved_);
    }
    ~EndingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t saved_;
};

bool WriteWhole(int fd, const std::vector<uint8_t>& image) {
    FileSizeSignalIgnored sizeSignal;
    size_t done = 0;
    while (done < image.size()) {
        ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Written, durable and locked: ready to be given its name.
bool Prepare(int fd, const std::vector<uint8_t>& image) {
    return WriteWhole(fd, image) && ::fsync(fd) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void SyncFolder(const std::string& folder) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

// The permissions a new file gets from the process's umask.
mode_t NewFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

int CreateUnnamed(int fd, const std::string& path, const std::vector<uint8_t>& image, const std::function<void()>& beforeLink) {
    if (!Prepare(fd, image)) return Failed(fd);
    if (beforeLink) beforeLink();
    // link() never replaces a name that exists: a file that appeared meanwhile stays.
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return Failed(fd);
    return fd;
}

int CreateHidden(const std::string& path, const std::vector<uint8_t>& image, const std::function<void()>& beforeLink) {
    std::string folder = FolderOf(path);
    std::string temp = (folder == "/" ? "" : folder) + "/." + NameOf(path) + ".XXXXXX";
    EndingSignalsHeld held;
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    ::fchmod(fd, NewFileMode());
    if (!Prepare(fd, image)) return Failed(fd, temp);
    if (beforeLink) beforeLink();
    if (::link(temp.c_str(), path.c_str()) != 0) return Failed(fd, temp);
    ::unlink(temp.c_str());
    return fd;
}

// File systems without unnamed files say so with one of these.
bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

}  // namespace

int CreateImageFile(const std::string& path, const std::vector<uint8_t>& image, const std::function<void()>& beforeLink) {
    int unnamed = ::open(FolderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, NewFileMode());
    int fd = unnamed >= 0 ? CreateUnnamed(unnamed, path, image, beforeLink)
             : NoUnnamedFiles(errno) ? CreateHidden(path, image, beforeLink)
                                     : -1;
    if (fd >= 0) SyncFolder(FolderOf(path));
    return fd;
}

}  // namespace disk
