// The undo log of a make: kept sectors, written back and read back.
#include "platform/disk/undo_log.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace disk {
namespace {

bool WholeSector(long long done) { return done == (long long)UndoLog::SectorBytes; }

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

bool UndoLog::Keep(const MediumHandle& medium, uint64_t lba, uint64_t count, const uint8_t* next) {
    std::vector<uint8_t> now;
    for (uint64_t k = 0; k < count && now.empty(); ++k) {
        if (Find(lba + k)) continue;
        now.resize(count * SectorBytes);
        long long want = (long long)now.size();
        if (medium.ReadAt(now.data(), now.size(), lba * SectorBytes) != want) return false;
    }
    Keep(lba, count, now.empty() ? nullptr : now.data(), next);
    return true;
}

void UndoLog::Keep(uint64_t lba, uint64_t count, const uint8_t* now, const uint8_t* next) {
    for (uint64_t k = 0; k < count; ++k) {
        if (Find(lba + k)) continue;
        Sector s;
        s.lba = lba + k;
        std::memcpy(s.bytes, now + k * SectorBytes, SectorBytes);
        sectors_.push_back(s);
    }
    for (uint64_t k = 0; k < count; ++k)
        if (std::memcmp(Find(lba + k)->bytes, next + k * SectorBytes, SectorBytes) != 0) changed_ = true;
}

bool UndoLog::PutBack(const MediumHandle& medium) const {
    if (!changed_) return true;
    if (mediumLost_ || !medium.IsOpen()) return false;
    uint8_t now[SectorBytes];
    // A sector that holds its old bytes still is left alone: a write that failed changed
    // nothing, and writing it again may fail the same way (a sparse image on a full disk).
    for (const Sector& s : sectors_) {
        uint64_t at = s.lba * SectorBytes;
        if (WholeSector(medium.ReadAt(now, SectorBytes, at)) && std::memcmp(now, s.bytes, SectorBytes) == 0) continue;
        if (!WholeSector(medium.WriteAt(s.bytes, SectorBytes, at))) return false;
    }
    if (!medium.Sync()) return false;
    medium.DropCache();
    for (const Sector& s : sectors_) {
        if (!WholeSector(medium.ReadAt(now, SectorBytes, s.lba * SectorBytes))) return false;
        if (std::memcmp(now, s.bytes, SectorBytes) != 0) return false;
    }
    return true;
}

}  // namespace disk
