// The least a make of a 1.44 MB diskette image can cost: one process that opens the image,
// makes the 39 sector operations of a make (4 before the read-back, 35 in it) and one fsync.
// Not a test: the maker benchmark runs it beside the maker.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_floor IMAGE\n");
        return 2;
    }
    constexpr off_t Sector = 512, Root = 19, Data = 33, FileSectors = 33;
    uint8_t boot[Sector], other[Sector];
    int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
    bool ok = fd >= 0 && ::pread(fd, boot, Sector, 0) == Sector && ::pread(fd, other, Sector, Root * Sector) == Sector &&
              ::pwrite(fd, boot, Sector, 0) == Sector && ::pwrite(fd, boot, Sector, 0) == Sector && ::fsync(fd) == 0 &&
              ::pread(fd, other, Sector, 0) == Sector && ::pread(fd, other, Sector, Root * Sector) == Sector;
    for (off_t k = 0; ok && k < FileSectors; ++k) ok = ::pread(fd, other, Sector, (Data + k) * Sector) == Sector;
    if (fd >= 0) ::close(fd);
    return ok ? 0 : 1;
}
