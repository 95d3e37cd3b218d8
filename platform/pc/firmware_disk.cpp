// Diskette services (INT 13h) for drives 0 and 1: the shared firmware disk service, with this
// machine's memory, data area and time, and drive A:'s transfers recorded.
#include "platform/disk/disk_service.h"
#include "platform/pc/firmware_model.h"
#include "testdisk/layout.h"

namespace pc {

using firmware::BiosRegs;
namespace function = firmware::disk_function;
namespace map = firmware_map;

namespace {

class PcDiskMachine : public disk::DiskServiceMachine {
public:
    PcDiskMachine(MachineDoor& door, int64_t sectorRead) : door_(door), sectorRead_(sectorRead) {}

    bool HoldsBuffer(const BiosRegs& r, size_t bytes) const override {
        return map::Linear(r.es, r.bx) + bytes <= door_.MemorySize();
    }
    void LoadBuffer(const BiosRegs& r, uint8_t* out, size_t bytes) const override {
        const uint8_t* from = door_.Memory() + map::Linear(r.es, r.bx);
        std::copy(from, from + bytes, out);
    }
    void StoreBuffer(const BiosRegs& r, const uint8_t* in, size_t bytes) override {
        door_.Write(map::Linear(r.es, r.bx), in, bytes);
    }
    uint8_t LastStatus() const override { return door_.Memory()[data_area::LastDiskStatus]; }
    void KeepLastStatus(uint8_t status) override { door_.Write(data_area::LastDiskStatus, &status, 1); }
    uint16_t ParameterTableSegment() const override { return map::BiosSegment; }
    uint16_t ParameterTableOffset() const override { return map::ParameterTableOffset; }
    void Transferring(uint8_t count) override { door_.Spend(sectorRead_ * count); }

private:
    MachineDoor& door_;
    int64_t sectorRead_;
};

}  // namespace

void FirmwareModel::handle_13(BiosRegs& r) {
    if (r.ah == function::Read || r.ah == function::Write) RecordDriveATransfer(r);
    PcDiskMachine machine(door_, timing_.sectorRead);
    disk::AnswerDiskService(drives_, machine, r);
}

// Every read and write asked of drive A:, by logical sector, also those it refuses.
void FirmwareModel::RecordDriveATransfer(const BiosRegs& r) {
    disk::DisketteDrive* drive = drives_.Drive(0);
    if (r.dl != 0 || !drive) return;
    disk::SectorAddress at = disk::TransferAddress(r);
    disk::Geometry g = drive->DriveGeometry();
    uint32_t logical = (uint32_t(at.cylinder) * g.heads + at.head) * g.sectorsPerTrack + at.sector - 1;
    (r.ah == function::Write ? events_.diskWrites : events_.diskReads).push_back(logical);
}

}  // namespace pc
