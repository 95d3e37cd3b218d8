// The undo log of a make: kept sectors, written back and read back.
#include "platform/disk/undo_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace disk {
namespace {

// Of the sectors a make changes on a blank, the few that held more than one byte value:
// its boot sector, FAT and root sectors.
constexpr size_t TypicalSectorsWithOwnBytes = 8;

bool WholeSector(long long done) { return done == (long long)UndoLog::SectorBytes; }

bool OneByteOverAndOver(const uint8_t* sector) {
    return std::memcmp(sector, sector + 1, UndoLog::SectorBytes - 1) == 0;
}

}  // namespace

void UndoLog::Begin(size_t capacity) {
    Clear();
    sectors_.reserve(capacity);
    // Most kept sectors of a blank are its data area's, one byte over and over.
    bytes_.reserve(std::min<size_t>(capacity, TypicalSectorsWithOwnBytes) * SectorBytes);
    active_ = true;
}

void UndoLog::Clear() {
    sectors_.clear();
    bytes_.clear();
    active_ = false;
    changed_ = false;
    mediumLost_ = false;
}

const UndoLog::Sector* UndoLog::Find(uint64_t lba) const {
    // A make writes its file upwards, past every sector it kept before.
    if (sectors_.empty() || lba > highest_) return nullptr;
    for (const Sector& s : sectors_)
        if (s.lba == lba) return &s;
    return nullptr;
}

bool UndoLog::Keep(const MediumHandle& medium, uint64_t lba, uint64_t count, const uint8_t* next) {
    bool allKept = true;
    for (uint64_t k = 0; k < count && allKept; ++k) allKept = Find(lba + k) != nullptr;
    if (allKept) {
        Keep(lba, count, nullptr, next);
        return true;
    }
    // Every byte is read before it is kept; nothing is kept after a failed read, so nothing
    // an earlier read left in the buffer is ever kept.
    size_t want = size_t(count * SectorBytes);
    uint8_t* now = read_.Take(want);
    if (medium.ReadAt(now, want, lba * SectorBytes) != (long long)want) return false;
    Keep(lba, count, now, next);
    return true;
}

void UndoLog::Keep(uint64_t lba, uint64_t count, const uint8_t* now, const uint8_t* next) {
    for (uint64_t k = 0; k < count; ++k) {
        if (Find(lba + k)) continue;
        highest_ = sectors_.empty() ? lba + k : std::max(highest_, lba + k);
        const uint8_t* old = now + k * SectorBytes;
        if (OneByteOverAndOver(old)) {
            sectors_.push_back({lba + k, Repeated, old[0]});
            continue;
        }
        sectors_.push_back({lba + k, uint32_t(bytes_.size()), 0});
        bytes_.insert(bytes_.end(), old, old + SectorBytes);
    }
    uint8_t spare[SectorBytes];
    for (uint64_t k = 0; k < count && !changed_; ++k)
        if (std::memcmp(OldBytes(*Find(lba + k), spare), next + k * SectorBytes, SectorBytes) != 0) changed_ = true;
}

const uint8_t* UndoLog::OldBytes(const Sector& s, uint8_t (&spare)[SectorBytes]) const {
    if (s.at != Repeated) return bytes_.data() + s.at;
    std::memset(spare, s.fill, SectorBytes);
    return spare;
}

bool UndoLog::PutBack(const MediumHandle& medium) const {
    if (!changed_) return true;
    if (mediumLost_ || !medium.IsOpen()) return false;
    uint8_t now[SectorBytes], spare[SectorBytes];
    // A sector that holds its old bytes still is left alone: a write that failed changed
    // nothing, and writing it again may fail the same way (a sparse image on a full disk).
    for (const Sector& s : sectors_) {
        uint64_t at = s.lba * SectorBytes;
        const uint8_t* old = OldBytes(s, spare);
        if (WholeSector(medium.ReadAt(now, SectorBytes, at)) && std::memcmp(now, old, SectorBytes) == 0) continue;
        if (!WholeSector(medium.WriteAt(old, SectorBytes, at))) return false;
    }
    if (!medium.Sync()) return false;
    medium.DropCache();
    for (const Sector& s : sectors_) {
        if (!WholeSector(medium.ReadAt(now, SectorBytes, s.lba * SectorBytes))) return false;
        if (std::memcmp(now, OldBytes(s, spare), SectorBytes) != 0) return false;
    }
    return true;
}

}  // namespace disk
