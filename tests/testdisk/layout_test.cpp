// The built loader image byte by byte, the boot sector a maker builds from it, and the sector arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testdisk/layout.h"
#include "testdisk/loader_crc.h"
#include "tests/support/test_disk.h"

namespace {

using namespace testdisk;
using testsupport::Bytes;

Bytes Loader() { return testsupport::BuiltLoader(); }

std::string Hex(const uint8_t* bytes, size_t length) {
    std::string text;
    char cell[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(cell, sizeof cell, "%02X ", bytes[i]);
        text += cell;
    }
    return text;
}

struct FieldCase {
    size_t offset;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Text(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }
std::vector<uint8_t> Zeros(size_t count) { return std::vector<uint8_t>(count, 0); }

TEST(LoaderImage, IsOneSectorWithEveryFieldInPlace) {
    Bytes image = Loader();
    ASSERT_EQ(image.size(), LoaderSize);
    const FieldCase fields[] = {
        {boot::Jump, {0xEB, 0x5A, 0x90}},
        {boot::OemName, Text("Harbeck ")},
        {boot::BytesPerSector, {0x00, 0x02}},
        {boot::SectorsPerCluster, {1}},
        {boot::ReservedSectors, {1, 0}},
        {boot::FatCount, {2}},
        {boot::RootEntries, {224, 0}},
        {boot::TotalSectors16, {0x40, 0x0B}},  // 2880
        {boot::MediaDescriptor, {0xF0}},
        {boot::SectorsPerFat, {9, 0}},
        {boot::SectorsPerTrack, {18, 0}},
        {boot::HeadCount, {2, 0}},
        {boot::HiddenSectors, Zeros(4)},
        {boot::TotalSectors32, Zeros(4)},
        {boot::DriveNumber, {0}},
        {boot::Reserved, {0}},
        {boot::ExtendedSignature, {0x29}},
        {boot::SerialNumber, Zeros(4)},
        {boot::VolumeLabel, Text("BIOSTEST   ")},
        {boot::FileSystemType, Text("FAT12   ")},
        {boot::ParameterTableCopy, Zeros(11)},
        {boot::LoadFileName, Text("BIOSTESTSYS")},
        {boot::DataStart, Zeros(4)},
        {boot::RootStart, Zeros(4)},
        {boot::CodeEnd, Zeros(boot::Signature - boot::CodeEnd)},
        {boot::Signature, {0x55, 0xAA}},
    };
    for (const FieldCase& f : fields) {
        ASSERT_LE(f.offset + f.bytes.size(), image.size());
        EXPECT_EQ(Hex(&image[f.offset], f.bytes.size()), Hex(f.bytes.data(), f.bytes.size()))
            << "field at 0x" << std::hex << f.offset;
    }
    EXPECT_NE(image[boot::Code], 0) << "code starts at the jump target";
}

TEST(LoaderImage, FixedRangeIsTheJumpTargetToTheEndAndMatchesTheGeneratedCheckValue) {
    Bytes image = Loader();
    EXPECT_EQ(FixedRangeStart(image.data()), boot::Code);
    EXPECT_EQ(SectorSize - FixedRangeStart(image.data()), 420u);
    EXPECT_EQ(FixedRangeCrc(image.data()), LoaderFixedRangeCrc) << "loader_crc.h is stale";
}

TEST(Crc16Arc, MatchesTheStandardCheckValue) {
    const char* check = "123456789";
    EXPECT_EQ(Crc16Arc(reinterpret_cast<const uint8_t*>(check), 9), 0xBB3D);
}

TEST(SectorArithmetic, HighDensityParameterBlockOfTheImage) {
    Bytes image = Loader();
    EXPECT_EQ(RootDirectoryStart(image.data()), 19u);
    EXPECT_EQ(RootDirectorySectorsRoundedUp(LoadWord(&image[boot::RootEntries])), 14u);
    EXPECT_EQ(DataAreaStart(image.data()), 33u);
    EXPECT_EQ(ClusterStart(DataAreaStart(image.data()), image[boot::SectorsPerCluster], 2), 33u);
}

TEST(SectorArithmetic, HiddenSectorsCountInThirtyTwoBits) {
    Bytes image = Loader();
    StoreDword(&image[boot::HiddenSectors], 0x00010000);
    EXPECT_EQ(RootDirectoryStart(image.data()), 0x00010000u + 19u);
}

TEST(SectorArithmetic, RootLengthRoundingAgreesOnMultiplesOfSixteen) {
    for (uint16_t entries : {16, 112, 224, 240}) {
        SCOPED_TRACE(entries);
        EXPECT_EQ(RootDirectorySectorsRoundedUp(entries), RootDirectorySectorsRoundedDown(entries));
    }
    EXPECT_EQ(RootDirectorySectorsRoundedUp(17), 2u);
    EXPECT_EQ(RootDirectorySectorsRoundedDown(17), 1u);
}

struct ChsCase {
    uint32_t logical;
    uint16_t sectorsPerTrack, heads;
    bool addressable;
    uint16_t cylinder;
    uint8_t head, sector;
};

TEST(LogicalToChs, ConvertsOrRefuses) {
    const ChsCase cases[] = {
        {0, 18, 2, true, 0, 0, 1},
        {17, 18, 2, true, 0, 0, 18},
        {18, 18, 2, true, 0, 1, 1},
        {36, 18, 2, true, 1, 0, 1},
        {2879, 18, 2, true, 79, 1, 18},
        {9, 9, 2, true, 0, 1, 1},
        {1439, 9, 2, true, 79, 1, 9},
        {19, 18, 1, true, 1, 0, 2},
        {0x0011FFFF, 18, 2, true, 0x7FFF, 1, 18},  // high word 17: still below 18
        {0x00120000, 18, 2, false, 0, 0, 0},       // high word 18: the division would overflow
        {0xFFFFFFFF, 18, 2, false, 0, 0, 0},
        {5, 18, 0, false, 0, 0, 0},                // no heads
        {5, 0, 2, false, 0, 0, 0},                 // no sectors per track
    };
    for (const ChsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "L=" << c.logical << " spt=" << c.sectorsPerTrack << " heads=" << c.heads);
        Chs chs{};
        ASSERT_EQ(LogicalToChs(c.logical, c.sectorsPerTrack, c.heads, chs), c.addressable);
        if (!c.addressable) continue;
        EXPECT_EQ(chs.cylinder, c.cylinder);
        EXPECT_EQ(chs.head, c.head);
        EXPECT_EQ(chs.sector, c.sector);
    }
}

// A freshly formatted 720 KB diskette's boot sector: its own parameter block and serial, and
// bytes everywhere else that must not reach the finished sector.
Bytes Formatted720KbBootSector() {
    Bytes sector(SectorSize, 0xCC);
    const uint8_t block[] = {0x00, 0x02, 2, 1, 0, 2, 112, 0, 0xA0, 0x05, 0xF9, 3, 0, 9, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(&sector[boot::BytesPerSector], block, sizeof block);
    StoreDword(&sector[boot::SerialNumber], 0x12345678);
    return sector;
}

TEST(BuildBootSector, SevenTwentyKilobyteDisketteKeepsItsBlockAndGetsTheLoaderElsewhere) {
    Bytes loader = Loader();
    Bytes formatted = Formatted720KbBootSector();
    Bytes built(SectorSize);
    BuildBootSector(loader.data(), formatted.data(), built.data());

    EXPECT_EQ(LoadWord(&built[boot::SectorsPerTrack]), 9);
    EXPECT_EQ(LoadWord(&built[boot::RootEntries]), 112);
    EXPECT_EQ(LoadWord(&built[boot::TotalSectors16]), 1440);
    EXPECT_EQ(built[boot::MediaDescriptor], 0xF9);
    EXPECT_EQ(LoadDword(&built[boot::SerialNumber]), 0x12345678u);
    EXPECT_EQ(RootDirectoryStart(built.data()), 7u);
    EXPECT_EQ(DataAreaStart(built.data()), 14u);

    std::vector<bool> fromDiskette(SectorSize, false);
    for (const FieldSpan& f : DisketteFields)
        for (size_t i = 0; i < f.width; ++i) fromDiskette[f.offset + i] = true;
    for (size_t i = 0; i < SectorSize; ++i)
        EXPECT_EQ(built[i], fromDiskette[i] ? formatted[i] : loader[i]) << "byte 0x" << std::hex << i;
    EXPECT_EQ(FixedRangeCrc(built.data()), LoaderFixedRangeCrc);
}

}  // namespace
