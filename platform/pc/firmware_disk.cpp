// Diskette services (INT 13h) for drives 0 and 1, answered by the drive model.
#include <optional>
#include <vector>

#include "platform/pc/firmware_model.h"
#include "testdisk/layout.h"

namespace pc {

using firmware::BiosRegs;
namespace status = firmware::disk_status;
namespace function = firmware::disk_function;
namespace map = firmware_map;

namespace {
// Each drive is of the kind that takes the diskette in it, as in a machine set up for that
// diskette: a 2.88 MB drive for 2.88 MB diskettes, a 1.2 MB drive for the 5.25" formats, and
// a 1.44 MB drive for 720 KB and 1.44 MB diskettes and when there is none. Function 08h
// reports the drive, not the medium in it (a firmware cannot tell a 720 KB diskette's format
// without reading it), and requests outside the drive's geometry are refused before the
// drive is asked, as SeaBIOS does.
struct DriveKind {
    uint8_t type;  // as function 08h gives it in BL
    disk::Geometry limits;
};
constexpr DriveKind Drive120{2, {80, 2, 15}};
constexpr DriveKind Drive144{4, disk::HighDensity144};
constexpr DriveKind Drive288{5, {80, 2, 36}};

DriveKind KindFor(disk::DisketteDrive& drive) {
    std::optional<disk::Geometry> medium = drive.MediumGeometry();
    if (!medium) return Drive144;
    if (medium->sectorsPerTrack > Drive144.limits.sectorsPerTrack) return Drive288;
    if (medium->cylinders <= 40 || medium->sectorsPerTrack == Drive120.limits.sectorsPerTrack) return Drive120;
    return Drive144;
}

bool WithinDrive(const DriveKind& kind, uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count) {
    return count > 0 && count <= 128 && sector > 0 && sector <= kind.limits.sectorsPerTrack &&
           head < kind.limits.heads && cylinder < kind.limits.cylinders;
}
}  // namespace

void FirmwareModel::handle_13(BiosRegs& r) {
    switch (r.ah) {
        case function::Reset: handle_1300(r); break;
        case 0x01: handle_1301(r); break;
        case function::Read: handle_1302(r); break;
        case function::Write: handle_1303(r); break;
        case function::GetParameters: handle_1308(r); break;
        case 0x15: handle_1315(r); break;
        default: DiskResult(r, status::BadCommand); break;
    }
}

void FirmwareModel::DiskResult(BiosRegs& r, uint8_t result) {
    PutByte(data_area::LastDiskStatus, result);
    if (result == status::Ok)
        SetSuccess(r);
    else
        SetFailure(r, result);
}

void FirmwareModel::handle_1300(BiosRegs& r) {
    disk::DisketteDrive* drive = drives_.Drive(r.dl);
    DiskResult(r, drive ? drive->Reset() : status::BadCommand);
}

void FirmwareModel::handle_1301(BiosRegs& r) {
    uint8_t last = Byte(data_area::LastDiskStatus);
    r.al = 0;
    if (last == status::Ok)
        SetSuccess(r);
    else
        SetFailure(r, last);
}

void FirmwareModel::handle_1302(BiosRegs& r) { DiskTransfer(r, false); }

void FirmwareModel::handle_1303(BiosRegs& r) { DiskTransfer(r, true); }

void FirmwareModel::DiskTransfer(BiosRegs& r, bool write) {
    disk::DisketteDrive* drive = drives_.Drive(r.dl);
    uint8_t count = r.al;
    uint16_t cylinder = uint16_t(r.ch | (r.cl & 0xC0) << 2);
    uint8_t sector = r.cl & 0x3F, head = r.dh;
    if (!drive) {
        r.al = 0;
        return DiskResult(r, status::BadCommand);
    }
    if (r.dl == 0) {
        disk::Geometry g = drive->DriveGeometry();
        uint32_t logical = (uint32_t(cylinder) * g.heads + head) * g.sectorsPerTrack + sector - 1;
        (write ? events_.diskWrites : events_.diskReads).push_back(logical);
    }
    if (!WithinDrive(KindFor(*drive), cylinder, head, sector, count)) {
        r.al = 0;
        return DiskResult(r, status::BadCommand);
    }
    uint32_t buffer = map::Linear(r.es, r.bx);
    size_t length = size_t(count) * testdisk::SectorSize;
    if (buffer + length > door_.MemorySize()) {
        r.al = 0;
        return DiskResult(r, status::BadCommand);
    }
    door_.Spend(timing_.sectorRead * count);
    std::vector<uint8_t> data(length);
    uint8_t result;
    if (write) {
        std::copy(door_.Memory() + buffer, door_.Memory() + buffer + length, data.begin());
        result = drive->WriteSectors(cylinder, head, sector, count, data.data());
    } else {
        result = drive->ReadSectors(cylinder, head, sector, count, data.data());
        if (result == status::Ok) door_.Write(buffer, data.data(), length);
    }
    r.al = result == status::Ok ? count : 0;
    DiskResult(r, result);
}

void FirmwareModel::handle_1308(BiosRegs& r) {
    disk::DisketteDrive* drive = drives_.Drive(r.dl);
    if (!drive) return DiskResult(r, status::BadCommand);
    DriveKind kind = KindFor(*drive);
    uint16_t lastCylinder = uint16_t(kind.limits.cylinders - 1);
    r.ax = 0;
    r.bx = kind.type;
    r.ch = uint8_t(lastCylinder);
    r.cl = uint8_t((lastCylinder >> 2 & 0xC0) | (kind.limits.sectorsPerTrack & 0x3F));
    r.dh = uint8_t(kind.limits.heads - 1);
    r.dl = uint8_t((drives_.Drive(0) ? 1 : 0) + (drives_.Drive(1) ? 1 : 0));
    r.es = map::BiosSegment;
    r.di = map::ParameterTableOffset;
    DiskResult(r, status::Ok);
}

// Drive type: 01h, a diskette drive without change-line support.
void FirmwareModel::handle_1315(BiosRegs& r) {
    if (!drives_.Drive(r.dl)) {
        r.ah = 0;
        r.flags &= uint16_t(~firmware::CarryFlag);
        return;
    }
    SetSuccess(r);
    r.ah = 0x01;
}

}  // namespace pc
