// INT 13h: reads, writes and drive parameters of drives 0 and 1, and the status bytes.
#include <sys/stat.h>

#include <fstream>

#include "platform/firmware/bios_regs.h"
#include "tests/platform/pc/pc_test_machine.h"

namespace pc::testing {
namespace {

namespace status = firmware::disk_status;
// With ES = 0 the offset in BX is also the linear address, so the tests can pass this same value
// to ReadMemory and WriteMemory.
constexpr uint32_t Buffer = 0x2000;

firmware::BiosRegs Transfer(uint8_t function, uint8_t drive, int cylinder, int head, int sector, uint8_t count = 1) {
    firmware::BiosRegs r = Function(function, count);
    r.ch = uint8_t(cylinder);
    // CL holds the sector in its low six bits and cylinder bits 8 and 9 in its top two. Cylinder
    // 257, sector 1 gives CH 01h and CL 41h: 257 >> 2 is 40h, and the mask keeps bit 6. The sector
    // must stay below 64 or it would spill into the cylinder bits.
    r.cl = uint8_t(sector | (cylinder >> 2 & 0xC0));
    r.dh = uint8_t(head);
    r.dl = drive;
    r.es = 0;
    r.bx = Buffer;
    return r;
}

// Reads the image file on the host, not through the emulated drive, so a write is checked where it
// must end up. Bytes past the end of the file stay zero.
std::vector<uint8_t> FileBytes(const std::filesystem::path& path, uint32_t offset, size_t length) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::vector<uint8_t> bytes(length);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(length));
    return bytes;
}

// The one packing of a cylinder and sector into CH and CL, both ways.
TEST(ChsRegisters, PackAndUnpackTheTenBitCylinder) {
    struct Case {
        uint16_t cylinder;
        uint8_t sector, ch, cl;
    };
    // 255 to 256 is the step where CH wraps to 0 and CL gains bit 6. 0x2AA is binary 10 1010 1010:
    // the low eight bits give AAh, and the top two give 80h, which with sector 5 makes 85h.
    const Case cases[] = {
        {0, 1, 0x00, 0x01},    {79, 18, 0x4F, 0x12},   {255, 63, 0xFF, 0x3F},
        {256, 1, 0x00, 0x41},  {0x2AA, 5, 0xAA, 0x85}, {1023, 63, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cylinder);
        EXPECT_EQ(firmware::ChOf(c.cylinder), c.ch);
        EXPECT_EQ(firmware::ClOf(c.cylinder, c.sector), c.cl);
        EXPECT_EQ(firmware::ChClCylinder(c.ch, c.cl), c.cylinder);
        EXPECT_EQ(firmware::ClSector(c.cl), c.sector);
    }
}

class DiskTest : public MachineTest {};

TEST_F(DiskTest, ReadTakesSectorsByCylinderHeadAndSector) {
    Boot("service_call");
    firmware::BiosRegs out = Call(0x13, Transfer(0x02, 0, 1, 1, 3, 2));
    EXPECT_FALSE(Carry(out));
    EXPECT_EQ(out.ah, status::Ok);
    EXPECT_EQ(out.al, 2);
    EXPECT_EQ(pc->ReadMemory(Buffer, 512), PatternSector(56));  // (1 * 2 + 1) * 18 + 3 - 1
    EXPECT_EQ(pc->ReadMemory(Buffer + 512, 512), PatternSector(57));
    // The assertion stops the test first if nothing was recorded, since back() on an empty vector
    // is undefined. A transfer of two sectors is recorded by its first, 56.
    ASSERT_FALSE(pc->events().diskReads.empty());
    EXPECT_EQ(pc->events().diskReads.back(), 56u);
}

TEST_F(DiskTest, ReadTakesTheCylinderHighBitsFromCl) {
    // Cylinder 257 is beyond the drive; with the high bits dropped the read would find cylinder 1.
    Boot("service_call");
    firmware::BiosRegs out = Call(0x13, Transfer(0x02, 0, 256 + 1, 0, 1));
    EXPECT_TRUE(Carry(out));
    EXPECT_EQ(out.ah, status::BadCommand);
}

TEST_F(DiskTest, WriteStoresTheBufferAndIsRecorded) {
    Boot("service_call");
    pc->WriteMemory(Buffer, std::vector<uint8_t>(512, 0xA5));
    firmware::BiosRegs out = Call(0x13, Transfer(0x03, 0, 2, 1, 11));  // logical (2 * 2 + 1) * 18 + 10 = 100
    EXPECT_FALSE(Carry(out));
    EXPECT_EQ(out.ah, status::Ok);
    // Logical sector 100 starts at byte 51200 of the image. The machine still exists here, so the
    // write must reach the file without waiting for its destruction.
    EXPECT_EQ(FileBytes(Scratch("a.img"), 100 * 512, 512), std::vector<uint8_t>(512, 0xA5));
    ASSERT_FALSE(pc->events().diskWrites.empty());
    EXPECT_EQ(pc->events().diskWrites.back(), 100u);
}

// Each drive is the kind that takes its diskette; function 08h then gives that drive.
TEST_F(DiskTest, DriveParametersAreTheDrivesWhateverTheMedium) {
    struct Case {
        const char* name;
        bool imageExists;
        uint32_t imageBytes;
        uint8_t sectors, lastCylinder, lastHead, driveType;
    };
    // The 360 KB medium has 40 cylinders of 9 sectors, yet the answer is 15 sectors and last
    // cylinder 79, those of the 1.2 MB drive around it. The cylinder and head are the highest
    // numbers, not counts.
    const Case cases[] = {
        {"1.44 MB medium", true, ImageBytes144, 18, 79, 1, 4},
        {"720 KB medium in the 1.44 MB drive", true, ImageBytes720, 18, 79, 1, 4},
        {"2.88 MB medium in the 2.88 MB drive", true, 2949120, 36, 79, 1, 5},
        {"1.2 MB medium in the 1.2 MB drive", true, 1228800, 15, 79, 1, 2},
        {"360 KB medium in the 1.2 MB drive", true, 368640, 15, 79, 1, 2},
        {"160 KB medium in the 1.2 MB drive", true, 163840, 15, 79, 1, 2},
        {"empty drive", false, 0, 18, 79, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcConfig config;
        config.driveB = Scratch("b.img");
        // The cases share one path, so the image of the case before must go, or the empty drive
        // would find a diskette. The path stays in the configuration: the drive is there, only its
        // medium is missing.
        std::filesystem::remove(config.driveB);
        if (c.imageExists) WriteImage(config.driveB, PatternSector(0), c.imageBytes);
        Boot("service_call", config);
        firmware::BiosRegs in = Function(0x08);
        in.dl = 1;
        firmware::BiosRegs out = Call(0x13, in);
        EXPECT_FALSE(Carry(out));
        EXPECT_EQ(out.ah, 0);
        // The mask drops the top two bits of CL, which belong to the cylinder.
        EXPECT_EQ(out.cl & 0x3F, c.sectors);
        EXPECT_EQ(out.ch, c.lastCylinder);
        EXPECT_EQ(out.dh, c.lastHead);
        EXPECT_EQ(out.bx, c.driveType) << "BH cleared";
        EXPECT_EQ(out.dl, 2) << "drives installed";
        // ES:DI is a real-mode pointer: the segment times 16 plus the offset. Byte 4 of the table,
        // the sectors per track, stays 18 even for the drives with 15 or 36, so the table does not
        // follow the drive as CL does.
        std::vector<uint8_t> table = pc->ReadMemory((uint32_t(out.es) << 4) + out.di, 11);
        EXPECT_EQ(table[4], 18) << "the firmware's own table";
        EXPECT_EQ(table[9], 15);
    }
}

TEST_F(DiskTest, VectorOneEPointsToTheParameterTable) {
    Boot("service_call");
    // Each interrupt vector takes four bytes, so vector 1Eh lies at 0x1E * 4 = 0x78, offset first
    // and then segment, both low byte first. The packed value keeps the segment in its high word;
    // it is compared as a segment and offset pair, not as a linear address.
    std::vector<uint8_t> vector = pc->ReadMemory(0x78, 4);
    uint32_t pointer = uint32_t(vector[3] << 24 | vector[2] << 16 | vector[1] << 8 | vector[0]);
    EXPECT_EQ(pointer, pc->events().firmwareVector1E);
    firmware::BiosRegs out = Call(0x13, Function(0x08));
    EXPECT_EQ(uint32_t(out.es) << 16 | out.di, pointer);
}

TEST_F(DiskTest, FailuresGiveTheStatusByteWithCarry) {
    enum class Medium { Missing, ReadOnly, Normal, Small, Large, NoDrive };
    struct Case {
        const char* name;
        Medium medium;
        uint8_t function;
        int cylinder, sector;
        uint8_t expected;
    };
    // The drive's limits and the medium's give different errors. Sector 19 is beyond an 18-sector
    // drive and so a bad command; sector 10 suits that drive but not the 9-sector tracks of a 720
    // KB medium, so it is not found.
    const Case cases[] = {
        {"missing image", Medium::Missing, 0x02, 0, 1, status::NotReady},
        {"write to a read-only image", Medium::ReadOnly, 0x03, 0, 1, status::WriteProtected},
        {"cylinder beyond the drive", Medium::Normal, 0x02, 80, 1, status::BadCommand},
        {"sector beyond the drive's track", Medium::Normal, 0x02, 0, 19, status::BadCommand},
        {"sector 0", Medium::Normal, 0x02, 0, 0, status::BadCommand},
        {"sector beyond a 720 KB medium's track", Medium::Small, 0x02, 0, 10, status::SectorNotFound},
        {"sector beyond a 2.88 MB drive's track", Medium::Large, 0x02, 0, 37, status::BadCommand},
        {"no drive B:", Medium::NoDrive, 0x02, 0, 1, status::BadCommand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcConfig config;
        std::filesystem::path image = Scratch("b.img");
        // Also clears away the read-only image of an earlier case, which could otherwise block
        // writing the next one; deleting a file depends on its folder's permissions, not its own.
        std::filesystem::remove(image);
        if (c.medium != Medium::NoDrive) config.driveB = image;
        if (c.medium == Medium::ReadOnly || c.medium == Medium::Normal) WriteImage(image, PatternSector(0));
        if (c.medium == Medium::Small) WriteImage(image, PatternSector(0), ImageBytes720);
        if (c.medium == Medium::Large) WriteImage(image, PatternSector(0), 2949120);
        // Must come after WriteImage, which needs to write the file, and before the boot.
        if (c.medium == Medium::ReadOnly) ::chmod(image.c_str(), 0444);
        Boot("service_call", config);
        firmware::BiosRegs out = Call(0x13, Transfer(c.function, 1, c.cylinder, 0, c.sector));
        EXPECT_TRUE(Carry(out));
        EXPECT_EQ(out.ah, c.expected);
        EXPECT_EQ(out.al, 0);
        // Function 01h gives the status of the last disk operation, so it and the byte at 0x441
        // are read before the reset, itself a disk call.
        firmware::BiosRegs last = Function(0x01);
        last.dl = 1;
        EXPECT_EQ(Call(0x13, last).ah, c.expected) << "last status";
        EXPECT_EQ(pc->ReadMemory(0x441, 1)[0], c.expected);
        firmware::BiosRegs reset = Function(0x00);
        reset.dl = 1;
        // A reset needs the drive but no medium: it succeeds for a missing image and fails only
        // where there is no drive B:.
        EXPECT_EQ(Carry(Call(0x13, reset)), c.medium == Medium::NoDrive);
    }
}

}  // namespace
}  // namespace pc::testing
