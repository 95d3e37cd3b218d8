// A firmware's diskette services (INT 13h) for drives 0 and 1, over the drive model: the one
// answer the emulated PC gives the test program and the DOS stand-in gives the maker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/disk/diskette_drive.h"
#include "platform/firmware/bios_regs.h"

namespace disk {

// Each drive is of the kind that takes the diskette in it, as in a machine set up for that
// diskette: a 2.88 MB drive for 2.88 MB diskettes, a 1.2 MB drive for the 5.25" formats, and
// a 1.44 MB drive for 720 KB and 1.44 MB diskettes and when there is none. Function 08h
// reports the drive, not the medium in it (a firmware cannot tell a 720 KB diskette's format
// without reading it), and requests outside the drive's geometry are refused before the
// drive is asked, as SeaBIOS does.
struct DriveKind {
    uint8_t type;  // as function 08h gives it in BL
    Geometry limits;
};
constexpr DriveKind Drive120{2, {80, 2, 15}};
constexpr DriveKind Drive144{4, HighDensity144};
constexpr DriveKind Drive288{5, {80, 2, 36}};
DriveKind KindFor(DisketteDrive& drive);

// A transfer's address as CH, CL and DH give it.
struct SectorAddress {
    uint16_t cylinder;
    uint8_t head, sector;
};
SectorAddress TransferAddress(const firmware::BiosRegs& r);

// What the services need of the machine they are in, beside its drives.
class DiskServiceMachine {
public:
    virtual ~DiskServiceMachine() = default;
    // Whether the bytes at ES:BX are all memory; a transfer that is not is refused.
    virtual bool HoldsBuffer(const firmware::BiosRegs& r, size_t bytes) const = 0;
    virtual void LoadBuffer(const firmware::BiosRegs& r, uint8_t* out, size_t bytes) const = 0;
    virtual void StoreBuffer(const firmware::BiosRegs& r, const uint8_t* in, size_t bytes) = 0;
    // The bytes at ES:BX themselves, where the machine's memory is the host's, so that the drive
    // transfers straight to and from them; null where they are copied in and out.
    virtual uint8_t* HostBuffer(const firmware::BiosRegs& r, size_t bytes) {
        (void)r, (void)bytes;
        return nullptr;
    }
    // The status of the last request, where the firmware keeps it (function 01h).
    virtual uint8_t LastStatus() const = 0;
    virtual void KeepLastStatus(uint8_t status) = 0;
    // The diskette parameter table that function 08h points ES:DI at.
    virtual uint16_t ParameterTableSegment() const = 0;
    virtual uint16_t ParameterTableOffset() const = 0;
    // A transfer of count sectors reaches the drive now; the time it takes.
    virtual void Transferring(uint8_t count) { (void)count; }
};

// Functions 00h reset, 01h last status, 02h read, 03h write, 08h drive parameters and 15h
// drive type; any other is refused with status 01h. Carry and AH as a firmware gives them.
void AnswerDiskService(DriveBay& drives, DiskServiceMachine& machine, firmware::BiosRegs& r);

}  // namespace disk
