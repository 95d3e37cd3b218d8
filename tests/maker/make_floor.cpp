// The least a make of a diskette image can cost: one process that makes the make's sector
// transfers with the make's bytes and one fsync. It reads the boot sector and the root, writes
// every sector the make changes (each run of neighbouring sectors in one request), syncs, and
// reads back the boot sector, the root and the file (each run in one request). The sectors to
// write come from SECTORS, made by the maker benchmark: runs of [first, count] (two 32-bit
// words) each followed by its bytes, the file's run last. Not a test: the benchmark runs it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr off_t Sector = 512, Root = 19;
constexpr size_t MaxSectorsFile = 64 * 1024;

struct Run {
    uint32_t first, count;
    const uint8_t* bytes;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_floor IMAGE SECTORS\n");
        return 2;
    }
    static uint8_t sectors[MaxSectorsFile], buffer[MaxSectorsFile];
    int in = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    ssize_t size = in >= 0 ? ::read(in, sectors, sizeof sectors) : -1;
    if (in >= 0) ::close(in);
    Run runs[16];
    int count = 0;
    for (ssize_t at = 0; size > 0 && at + 8 <= size && count < 16; ++count) {
        std::memcpy(&runs[count].first, sectors + at, 4);
        std::memcpy(&runs[count].count, sectors + at + 4, 4);
        runs[count].bytes = sectors + at + 8;
        at += 8 + off_t(runs[count].count) * Sector;
    }
    if (count == 0) return 1;
    uint8_t boot[Sector], root[Sector];
    int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
    bool ok = fd >= 0 && ::pread(fd, boot, Sector, 0) == Sector && ::pread(fd, root, Sector, Root * Sector) == Sector;
    for (int i = 0; ok && i < count; ++i) {
        ssize_t length = ssize_t(runs[i].count) * Sector;
        ok = ::pwrite(fd, runs[i].bytes, size_t(length), off_t(runs[i].first) * Sector) == length;
    }
    ok = ok && ::fsync(fd) == 0 && ::pread(fd, boot, Sector, 0) == Sector &&
         ::pread(fd, root, Sector, Root * Sector) == Sector;
    const Run& file = runs[count - 1];
    ssize_t length = ssize_t(file.count) * Sector;
    ok = ok && ::pread(fd, buffer, size_t(length), off_t(file.first) * Sector) == length;
    if (fd >= 0) ::close(fd);
    return ok ? 0 : 1;
}
