// What the sectors that a make changes held before it, so that an unfinished make can be
// taken back. Putting back uses nothing but system calls on a descriptor and memory the log
// already holds, so it may run from a signal handler.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/common/reused_buffer.h"
#include "platform/disk/medium_handle.h"

namespace disk {

class UndoLog {
public:
    static constexpr size_t SectorBytes = 512;

    // Starts an empty log; capacity is a first guess, the log grows beyond it.
    void Begin(size_t capacity);
    void Clear();
    bool Active() const { return active_; }
    bool Empty() const { return sectors_.empty(); }
    // Some write gave a sector other bytes than it held before the make (a write of what a
    // sector already holds, as the write-protect probe makes, changes nothing).
    bool Changed() const { return changed_; }
    bool Holds(uint64_t lba) const { return Find(lba) != nullptr; }
    // Before next is written to count sectors from lba: keeps what they hold now, read from the
    // medium in one go, unless every one is kept already. False when they cannot be read, so the
    // write must not happen.
    bool Keep(const MediumHandle& medium, uint64_t lba, uint64_t count, const uint8_t* next);
    // The same, when what the sectors hold now is at hand already (count sectors at now).
    void Keep(uint64_t lba, uint64_t count, const uint8_t* now, const uint8_t* next);
    // The medium the log belongs to is gone or another one is in the drive: it cannot be
    // put back there.
    void MarkMediumLost() { mediumLost_ = true; }
    bool MediumLost() const { return mediumLost_; }

    // Nothing changed: true at once. Otherwise writes every kept sector back, makes it durable
    // (and drops what the host holds of a device, so that the read-back sees the medium) and
    // reads it back. True when the medium holds again exactly what it held.
    bool PutBack(const MediumHandle& medium) const;

private:
    // A sector that held one byte over and over (as a blank's data area does) is kept as that
    // byte; any other by its bytes in bytes_.
    static constexpr uint32_t Repeated = UINT32_MAX;
    struct Sector {
        uint64_t lba;
        uint32_t at;  // its offset in bytes_, or Repeated
        uint8_t fill;
    };
    const Sector* Find(uint64_t lba) const;
    // What the sector held before the make: in the log's memory, or spelt out into spare.
    const uint8_t* OldBytes(const Sector& s, uint8_t (&spare)[SectorBytes]) const;

    bool active_ = false;
    bool changed_ = false;
    bool mediumLost_ = false;
    std::vector<Sector> sectors_;
    uint64_t highest_ = 0;  // the highest sector kept, when any is
    std::vector<uint8_t> bytes_;
    // Where Keep reads what the sectors hold now; kept from one read to the next (and from
    // one make to the next), so that a make's keeps touch no fresh memory after the first.
    platform::ReusedBuffer read_;
};

}  // namespace disk
