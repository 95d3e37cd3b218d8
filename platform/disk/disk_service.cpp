// INT 13h for diskette drives, answered by the drive model within the drive's limits.
#include "platform/disk/disk_service.h"

#include <optional>
#include <vector>

#include "testdisk/layout.h"

namespace disk {
namespace {

using firmware::BiosRegs;
namespace status = firmware::disk_status;
namespace function = firmware::disk_function;

constexpr uint8_t LastStatusFunction = 0x01;
constexpr uint8_t DriveTypeFunction = 0x15;
constexpr uint8_t MostSectorsPerTransfer = 128;
constexpr uint8_t DriveWithoutChangeLine = 0x01;  // function 15h in AH

// Handles one request held in r_: Answer picks a handler by AH, and the handler writes its outcome
// back into the same registers. Result also keeps the status for a later LastStatus call;
// LastStatus and DriveType bypass it and so leave the kept status as it was.
class Service {
public:
    Service(DriveBay& drives, DiskServiceMachine& machine, BiosRegs& r) : drives_(drives), machine_(machine), r_(r) {}

    void Answer() {
        switch (r_.ah) {
            case function::Reset: return Reset();
            case LastStatusFunction: return LastStatus();
            case function::Read: return Transfer(false);
            case function::Write: return Transfer(true);
            case function::GetParameters: return Parameters();
            case DriveTypeFunction: return DriveType();
            default: return Result(status::BadCommand);
        }
    }

private:
    DisketteDrive* Drive() const { return drives_.Drive(r_.dl); }

    void Result(uint8_t result) {
        machine_.KeepLastStatus(result);
        if (result == status::Ok) firmware::SetSuccess(r_);
        else firmware::SetFailure(r_, result);
    }

    void Reset() {
        DisketteDrive* drive = Drive();
        Result(drive ? drive->Reset() : status::BadCommand);
    }

    void LastStatus() {
        uint8_t last = machine_.LastStatus();
        r_.al = 0;
        if (last == status::Ok) firmware::SetSuccess(r_);
        else firmware::SetFailure(r_, last);
    }

    void Transfer(bool write) {
        DisketteDrive* drive = Drive();
        uint8_t count = r_.al;
        SectorAddress at = TransferAddress(r_);
        size_t length = size_t(count) * testdisk::SectorSize;
        // The null test must come first, as KindFor takes the drive by reference. A refused
        // request moves no data and reports 0 sectors.
        if (!drive || !WithinDrive(KindFor(*drive), at, count) || !machine_.HoldsBuffer(r_, length)) {
            r_.al = 0;
            return Result(status::BadCommand);
        }
        machine_.Transferring(count);
        uint8_t result;
        // Without a direct pointer to the guest's buffer, the data goes through a temporary
        // vector: loaded before a write, stored after a read.
        if (uint8_t* host = machine_.HostBuffer(r_, length)) {
            result = write ? drive->WriteSectors(at.cylinder, at.head, at.sector, count, host)
                           : drive->ReadSectors(at.cylinder, at.head, at.sector, count, host);
        } else if (write) {
            std::vector<uint8_t> data(length);
            machine_.LoadBuffer(r_, data.data(), length);
            result = drive->WriteSectors(at.cylinder, at.head, at.sector, count, data.data());
        } else {
            std::vector<uint8_t> data(length);
            result = drive->ReadSectors(at.cylinder, at.head, at.sector, count, data.data());
            // On this path a failed read leaves the guest's buffer untouched.
            if (result == status::Ok) machine_.StoreBuffer(r_, data.data(), length);
        }
        r_.al = result == status::Ok ? count : 0;
        Result(result);
    }

    // Sectors count from 1, heads and cylinders from 0. Only the starting address is compared with
    // the limits; count has just its own range of 1 to 128.
    static bool WithinDrive(const DriveKind& kind, const SectorAddress& at, uint8_t count) {
        return count > 0 && count <= MostSectorsPerTransfer && at.sector > 0 &&
               at.sector <= kind.limits.sectorsPerTrack && at.head < kind.limits.heads &&
               at.cylinder < kind.limits.cylinders;
    }

    void Parameters() {
        DisketteDrive* drive = Drive();
        if (!drive) return Result(status::BadCommand);
        DriveKind kind = KindFor(*drive);
        uint16_t lastCylinder = uint16_t(kind.limits.cylinders - 1);
        r_.ax = 0;
        r_.bx = kind.type;
        r_.ch = uint8_t(lastCylinder);
        // Packs the cylinder the way TransferAddress unpacks it. A last cylinder of 300 (0x12C)
        // puts 0x2C in CH; 300 >> 2 is 0x4B, of which 0xC0 keeps 0x40, so cylinder bit 8 lands in
        // bit 6 of CL.
        r_.cl = uint8_t((lastCylinder >> 2 & 0xC0) | (kind.limits.sectorsPerTrack & 0x3F));
        r_.dh = uint8_t(kind.limits.heads - 1);
        // DL selects the drive on entry and returns the number of drives present, so Drive() has
        // to be called before this.
        r_.dl = uint8_t((drives_.Drive(0) ? 1 : 0) + (drives_.Drive(1) ? 1 : 0));
        r_.es = machine_.ParameterTableSegment();
        r_.di = machine_.ParameterTableOffset();
        Result(status::Ok);
    }

    // A drive that is not there is no failure here: AH 0 says so.
    void DriveType() {
        // Comes before AH is set, so that the drive type is what the caller finds there.
        firmware::SetSuccess(r_);
        if (Drive()) r_.ah = DriveWithoutChangeLine;
    }

    DriveBay& drives_;
    DiskServiceMachine& machine_;
    BiosRegs& r_;
};

}  // namespace

// Derives the kind from the medium, so the limits can change with the diskette; an empty drive
// counts as Drive144. The sector test runs first: a 40-cylinder medium with more sectors per track
// than Drive144 allows is still Drive288.
DriveKind KindFor(DisketteDrive& drive) {
    std::optional<Geometry> medium = drive.MediumGeometry();
    if (!medium) return Drive144;
    if (medium->sectorsPerTrack > Drive144.limits.sectorsPerTrack) return Drive288;
    if (medium->cylinders <= 40 || medium->sectorsPerTrack == Drive120.limits.sectorsPerTrack) return Drive120;
    return Drive144;
}

// CL carries the sector in bits 0 to 5 and cylinder bits 8 and 9 in bits 6 and 7.
SectorAddress TransferAddress(const BiosRegs& r) {
    // CH 0x2C with CL 0x52 gives cylinder 0x2C | 0x40 << 2 = 0x12C, or 300, and sector 0x12, or
    // 18.
    return {uint16_t(r.ch | (r.cl & 0xC0) << 2), r.dh, uint8_t(r.cl & 0x3F)};
}

void AnswerDiskService(DriveBay& drives, DiskServiceMachine& machine, BiosRegs& r) {
    Service(drives, machine, r).Answer();
}

}  // namespace disk
