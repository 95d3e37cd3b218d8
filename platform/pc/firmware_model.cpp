// The firmware's dispatch, power-on self-test, data area and bootstrap.
#include "platform/pc/firmware_model.h"

#include <cstring>
#include <vector>

#include "testdisk/layout.h"

namespace pc {

using firmware::BiosRegs;
namespace map = firmware_map;

namespace {

// The standard table for a 1.44 MB drive: step rate, head load, motor off, 512-byte sectors,
// 18 sectors a track, gap, data length, format gap, fill byte, head settle 15 ms, motor start.
constexpr uint8_t DisketteParameterTable[11] = {0xAF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08};

constexpr uint16_t DefaultCursorShape = 0x0607;

}  // namespace

// Keeps references to the door, the drives and the events, so these must outlive the model.
// Nothing is written to memory here: the vectors and the data area exist only after
// PowerOnSelfTest.
FirmwareModel::FirmwareModel(MachineDoor& door, disk::DriveBay& drives, const ClockModel& clock, Events& events)
    : door_(door), drives_(drives), chip_(clock.chip), startup_(clock.startup), firmwareDate_(clock.firmware),
      timing_(clock.timing), events_(events) {}

void FirmwareModel::PutWord(uint32_t linear, uint16_t value) {
    uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    door_.Write(linear, bytes, 2);
}

// Low word first, as the processor stores it: 0x001800B0 becomes the bytes B0 00 18 00.
void FirmwareModel::PutDword(uint32_t linear, uint32_t value) {
    PutWord(linear, uint16_t(value));
    PutWord(linear + 2, uint16_t(value >> 16));
}

void FirmwareModel::Dispatch(uint8_t vector, BiosRegs& r) {
    // The cost is charged before the handler runs, so a clock or key service already sees the
    // later time.
    door_.Spend(firmware_cost::Call);
    namespace clock = firmware::clock_function;
    bool clockRead = vector == firmware::vector::Clock &&
                     (r.ah == clock::ReadTicks || r.ah == clock::ReadTime || r.ah == clock::ReadDate);
    // Anything but a clock read, setting the clock included, shows that the program is doing more
    // than waiting, so the run of unchanged reads starts over.
    if (!clockRead) ForgetRepeatedReads();
    switch (vector) {
        case firmware::vector::Video: handle_10(r); break;
        case firmware::vector::Equipment: r.ax = Word(data_area::Equipment); break;
        case firmware::vector::MemorySize: r.ax = Word(data_area::MemoryKilobytes); break;
        case firmware::vector::Disk: handle_13(r); break;
        case firmware::vector::Keyboard: handle_16(r); break;
        case firmware::vector::Bootstrap: handle_19(r); break;
        case firmware::vector::Clock: handle_1a(r); break;
        default: SetFailure(r, firmware::UnsupportedStatus); break;
    }
}

void FirmwareModel::SetupVectors() {
    std::vector<uint8_t> table(256 * 4);
    for (int vector = 0; vector < 256; ++vector) {
        // Vector 13h, for example, gets offset 0xC000 + 0x13 * 8 = 0xC098.
        uint16_t offset = uint16_t(map::StubsOffset + vector * map::StubSize);
        testdisk::StoreWord(&table[vector * 4], offset);
        testdisk::StoreWord(&table[vector * 4 + 2], map::BiosSegment);
        // int n; retf 2 -- a far call through the vector gets the flags of the answer back.
        uint8_t stub[map::StubSize] = {0xCD, uint8_t(vector), 0xCA, 0x02, 0x00, 0x90, 0x90, 0x90};
        door_.Write(map::Linear(map::BiosSegment, offset), stub, sizeof stub);
    }
    // Vector 1Eh is a pointer to data, not code. This must follow the loop, which gave it a stub
    // address; the segment half is already right.
    testdisk::StoreWord(&table[firmware::vector::DisketteParameters * 4], map::ParameterTableOffset);
    door_.Write(0, table.data(), table.size());
    door_.Write(map::Linear(map::BiosSegment, map::ParameterTableOffset), DisketteParameterTable,
                sizeof DisketteParameterTable);
    events_.firmwareVector1E = uint32_t(map::BiosSegment) << 16 | map::ParameterTableOffset;
    // The reset entry and the self-test entry; the machine catches execution there.
    const uint8_t toPost[5] = {0xEA, uint8_t(map::PostEntryOffset), uint8_t(map::PostEntryOffset >> 8), 0x00, 0xF0};
    door_.Write(map::Linear(map::BiosSegment, firmware::ResetOffset), toPost, sizeof toPost);
    // A short jump to itself, two bytes back.
    const uint8_t haltHere[2] = {0xEB, 0xFE};
    door_.Write(map::Linear(map::BiosSegment, map::PostEntryOffset), haltHere, sizeof haltHere);
}

// Builds the whole block from zeros and writes it in one go, so fields not set here, such as the
// cursor positions and shift flags, end up zero.
void FirmwareModel::SetupDataArea() {
    std::vector<uint8_t> area(map::DataAreaSize, 0);
    int driveCount = (drives_.Drive(0) ? 1 : 0) + (drives_.Drive(1) ? 1 : 0);
    uint16_t equipment = 0x0020;  // 80 x 25 colour
    // Bit 0 says that there are drives, bits 6 and 7 hold their number less one: 0x0021 for one
    // drive, 0x0061 for two.
    if (driveCount > 0) equipment |= uint16_t(0x0001 | (driveCount - 1) << 6);
    auto at = [&](uint32_t address) { return &area[address - map::DataArea]; };
    testdisk::StoreWord(at(data_area::Equipment), equipment);
    testdisk::StoreWord(at(data_area::MemoryKilobytes), 640);
    // Head equal to tail marks an empty buffer. The keyboard services here take their keys from
    // keys_ instead.
    testdisk::StoreWord(at(data_area::KeyboardHead), 0x1E);
    testdisk::StoreWord(at(data_area::KeyboardTail), 0x1E);
    *at(data_area::VideoMode) = 0x03;
    testdisk::StoreWord(at(data_area::VideoColumns), ScreenColumns);
    testdisk::StoreWord(at(data_area::VideoPageSize), 0x1000);
    testdisk::StoreWord(at(data_area::CursorShape), DefaultCursorShape);
    testdisk::StoreWord(at(data_area::CrtcPort), 0x3D4);
    *at(data_area::VideoRowsMinusOne) = ScreenRows - 1;
    testdisk::StoreWord(at(data_area::CharacterHeight), 16);
    door_.Write(map::DataArea, area.data(), area.size());
}

void FirmwareModel::PowerOnSelfTest() {
    // Must be read before SetupDataArea wipes it.
    bool warm = Word(firmware::WarmBootFlagAddress) == firmware::WarmBootMagic;
    if (warm) ++events_.warmResets;
    SetupVectors();
    SetupDataArea();  // also clears the warm-boot flag
    ClearScreen(0x07);
    // The boot sector's read is the last part of the start.
    door_.Spend((warm ? timing_.warmStart : timing_.coldStart) - timing_.sectorRead);
    // The policy works on the chip, so the century and the tick count are taken from it only
    // afterwards.
    ApplyStartupPolicy(startup_, chip_);
    ramCentury_ = chip_.Read(rtc_register::Century);
    RtcRegisters now = chip_.Registers();
    int seconds = (BcdToBinary(now.hours) * 60 + BcdToBinary(now.minutes)) * 60 + BcdToBinary(now.seconds);
    // At 10:20:31, 37231 seconds give 677846 ticks. The remainder keeps the count below a full day
    // even when the chip holds an impossible hour.
    StartTickCount(uint32_t(int64_t(seconds) * PitHertz / PitDivisor) % TicksPerDay);
    ForgetRepeatedReads();
    // A key read cut off by the restart is over, so the next one counts as a new wait. Queued keys
    // stay.
    keyReadPending_ = false;
}

bool FirmwareModel::LoadBootSector() {
    Print("Booting from Floppy...\r\n");
    disk::DisketteDrive* drive = drives_.Drive(0);
    // Read into a local buffer first, so memory at 0000:7C00 changes only when the sector is
    // readable and carries the 55 AA signature.
    uint8_t sector[testdisk::SectorSize];
    // Spent even without a drive, which completes the start-up time that PowerOnSelfTest left
    // short by this amount.
    door_.Spend(timing_.sectorRead);
    if (!drive || drive->ReadSectors(0, 0, 1, 1, sector) != firmware::disk_status::Ok) {
        Print("Boot failed: could not read the boot disk\r\n\r\n");
    } else if (sector[510] != 0x55 || sector[511] != 0xAA) {
        Print("Boot failed: not a bootable disk\r\n\r\n");
    } else {
        door_.Write(map::BootSectorAddress, sector, sizeof sector);
        return true;
    }
    Print("No bootable device.\r\n");
    return false;
}

void FirmwareModel::Print(const char* text) {
    for (; *text; ++text) Teletype(uint8_t(*text));
}

void FirmwareModel::handle_19(BiosRegs&) {
    ++events_.bootstraps;
    // Noted now, while the program's own value still stands, since a self-test rewrites the
    // vector. Packed as segment and offset like firmwareVector1E, so the two can be compared:
    // 0xF000EFC7 means unchanged.
    events_.vector1EAtBootstrap = uint32_t(Word(firmware::vector::DisketteParameters * 4 + 2)) << 16 |
                                  Word(firmware::vector::DisketteParameters * 4);
    door_.RequestBootstrap();
}

}  // namespace pc
