// The undo log of a make: kept sectors, written back and read back.
#include "platform/disk/undo_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace disk {
namespace {

bool WholeSector(ssize_t done) { return done == ssize_t(UndoLog::SectorBytes); }

}  // namespace

void UndoLog::Begin(size_t capacity) {
    Clear();
    sectors_.reserve(capacity);
    active_ = true;
}

void UndoLog::Clear() {
    sectors_.clear();
    active_ = false;
    changed_ = false;
    mediumLost_ = false;
}

const UndoLog::Sector* UndoLog::Find(uint64_t lba) const {
    for (const Sector& s : sectors_)
        if (s.lba == lba) return &s;
    return nullptr;
}

bool UndoLog::Keep(int fd, uint64_t lba, const uint8_t* next) {
    const Sector* kept = Find(lba);
    if (!kept) {
        Sector s;
        s.lba = lba;
        if (!WholeSector(::pread(fd, s.bytes, SectorBytes, off_t(lba * SectorBytes)))) return false;
        sectors_.push_back(s);
        kept = &sectors_.back();
    }
    if (std::memcmp(kept->bytes, next, SectorBytes) != 0) changed_ = true;
    return true;
}

bool UndoLog::PutBack(int fd, void (*dropCache)(int fd)) const {
    if (!changed_) return true;
    if (mediumLost_ || fd < 0) return false;
    for (const Sector& s : sectors_)
        if (!WholeSector(::pwrite(fd, s.bytes, SectorBytes, off_t(s.lba * SectorBytes)))) return false;
    if (::fsync(fd) != 0 && errno != EINVAL) return false;
    if (dropCache) dropCache(fd);
    uint8_t now[SectorBytes];
    for (const Sector& s : sectors_) {
        if (!WholeSector(::pread(fd, now, SectorBytes, off_t(s.lba * SectorBytes)))) return false;
        if (std::memcmp(now, s.bytes, SectorBytes) != 0) return false;
    }
    return true;
}

}  // namespace disk
