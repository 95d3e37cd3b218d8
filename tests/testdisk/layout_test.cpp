// The built loader image byte by byte, the boot sector a maker builds from it, and the sector arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testdisk/layout.h"
#include "testdisk/loader_crc.h"
#include "testdisk/test_loader.h"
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

// CRC-16/ARC the long way round, to check the shipped routine against: every byte reflected and
// shifted in top bit first through 0x8005, the remainder reflected at the end.
uint32_t Reflected(uint32_t value, int bits) {
    uint32_t out = 0;
    for (int i = 0; i < bits; ++i)
        if (value & (1u << i)) out |= 1u << (bits - 1 - i);
    return out;
}
uint16_t ReferenceCrc16Arc(const uint8_t* data, size_t length) {
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint16_t(Reflected(data[i], 8) << 8);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x8005) : uint16_t(crc << 1);
    }
    return uint16_t(Reflected(crc, 16));
}

TEST(LoaderImage, FixedRangeIsTheJumpTargetToTheEndAndMatchesTheGeneratedCheckValue) {
    Bytes image = Loader();
    EXPECT_EQ(FixedRangeStart(image.data()), 0x5Cu);
    // Bytes 0x5C to 0x1FF, boot signature included, by a routine of the test's own.
    EXPECT_EQ(ReferenceCrc16Arc(&image[0x5C], 420), LoaderFixedRangeCrc) << "loader_crc.h is stale";
    EXPECT_EQ(FixedRangeCrc(image.data()), LoaderFixedRangeCrc);
}

TEST(Crc16Arc, MatchesTheStandardCheckValueAndTheReferenceRoutine) {
    const char* check = "123456789";
    EXPECT_EQ(Crc16Arc(reinterpret_cast<const uint8_t*>(check), 9), 0xBB3D);
    EXPECT_EQ(ReferenceCrc16Arc(reinterpret_cast<const uint8_t*>(check), 9), 0xBB3D);
    Bytes image = Loader();
    for (size_t start : {size_t(0), size_t(0x5C), size_t(0x1FE)})
        EXPECT_EQ(Crc16Arc(&image[start], SectorSize - start), ReferenceCrc16Arc(&image[start], SectorSize - start))
            << "from 0x" << std::hex << start;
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

// A formatted 720 KB diskette's boot sector in an unusual but valid form: 3 reserved sectors, one
// FAT, one head, 6 hidden sectors, the total in the 32-bit field; every field differs from the
// loader image's. All else is 0xCC, which must not reach the finished sector.
const FieldCase UnusualBlock[] = {
    {0x0B, {0x00, 0x02}},              // bytes per sector
    {0x0D, {2}},                       // sectors per cluster
    {0x0E, {3, 0}},                    // reserved sectors
    {0x10, {1}},                       // FATs
    {0x11, {112, 0}},                  // root entries
    {0x13, {0, 0}},                    // total sectors: in the 32-bit field instead
    {0x15, {0xF9}},                    // media
    {0x16, {3, 0}},                    // sectors per FAT
    {0x18, {9, 0}},                    // sectors per track
    {0x1A, {1, 0}},                    // heads
    {0x1C, {6, 0, 0, 0}},              // hidden sectors
    {0x20, {0xA0, 0x05, 0, 0}},        // total sectors, 32 bits: 1440
    {0x27, {0x78, 0x56, 0x34, 0x12}},  // serial number
};

TEST(BuildBootSector, TakesEveryParameterBlockFieldAndTheSerialFromTheDisketteAndAllElseFromTheLoader) {
    Bytes loader = Loader();
    Bytes formatted(SectorSize, 0xCC), expected = loader;
    for (const FieldCase& f : UnusualBlock) {
        std::copy(f.bytes.begin(), f.bytes.end(), formatted.begin() + long(f.offset));
        std::copy(f.bytes.begin(), f.bytes.end(), expected.begin() + long(f.offset));
    }
    Bytes built(SectorSize);
    BuildBootSector(loader.data(), formatted.data(), built.data());
    for (size_t i = 0; i < SectorSize; ++i) EXPECT_EQ(built[i], expected[i]) << "byte 0x" << std::hex << i;
    // Root at 6 hidden + 3 reserved + 1 FAT of 3 = 12, 7 root sectors, data at 19.
    EXPECT_EQ(RootDirectoryStart(built.data()), 12u);
    EXPECT_EQ(DataAreaStart(built.data()), 19u);
    EXPECT_EQ(ClusterStart(DataAreaStart(built.data()), built[boot::SectorsPerCluster], 5), 25u);
}

// What the test program and the report take as a test disk's boot sector: the label field's
// stem, and the loader's jump and fixed range; the parameter block in between may be anything.
TEST(TestDiskMarks, StemAndIntactLoader) {
    struct Case {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
        bool stem, loader;
    };
    const Case cases[] = {
        {"as built", 0, {}, true, true},
        {"another parameter block", boot::SectorsPerTrack, {36, 0}, true, true},
        {"another serial number", boot::SerialNumber, {1, 2, 3, 4}, true, true},
        {"a formatter's label", boot::VolumeLabel, Text("NO NAME    "), false, true},
        {"the stem with a letter after it", boot::VolumeLabel, Text("BIOSTESTA  "), false, true},
        {"a near jump", boot::Jump, {0xE9}, true, false},
        {"another jump target", boot::Jump + 1, {0x5B}, true, false},
        {"a changed code byte", boot::Code + 10, {0x90}, true, false},
        {"a changed signature", boot::Signature + 1, {0xAB}, true, false},
    };
    Bytes loader = Loader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes boot = loader;
        std::copy(c.bytes.begin(), c.bytes.end(), boot.begin() + long(c.offset));
        EXPECT_EQ(BootLabelHasStem(boot.data()), c.stem);
        EXPECT_EQ(HoldsTestLoader(boot.data()), c.loader);
    }
}

}  // namespace
