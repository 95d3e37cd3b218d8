// The maker's disk access on diskette images through the DOS machine, checked by fsck.fat and mtools.
#include "maker/disk_access.h"
#include "tests/maker/disk_result_print.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/dos/machine.h"
#include "tests/platform/dos/image_tools.h"
#include "testdisk/layout.h"

namespace {

using namespace image_tools;
constexpr size_t SectorBytes = testdisk::SectorSize;

// The machine configuration outlives a test object, so TearDown puts the default one back;
// otherwise the next test would start with this test's drive and label rule.
class DiskAccessTest : public ::testing::Test {
protected:
    // Every call writes the same disk.img in the test's scratch folder, so a test has one diskette
    // at a time. MakeFat12Image answers with an empty string on success; a null label leaves the
    // volume without one.
    std::string Diskette(const char* label = nullptr) {
        std::string image = dir.File("disk.img");
        EXPECT_EQ(MakeFat12Image(image, MkfsFormats[3], label), "");
        return image;
    }
    // Builds the configuration from defaults on each call, so nothing carries over from an earlier
    // one and drive B: stays as the default has it. The windowsNt flag changes only whether a
    // label may be created.
    void Configure(const std::string& driveA, bool windowsNt = false) {
        dos::MachineConfig config;
        config.driveA = driveA;
        config.labelCreateForbidden = windowsNt;
        dos::ConfigureMachine(config);
    }
    void TearDown() override { dos::ConfigureMachine({}); }
    ScratchDir dir;
};

TEST_F(DiskAccessTest, LabelOnABlankDisketteIsCreatedInTheFirstRootEntry) {
    std::string image = Diskette();
    Configure(image);
    EXPECT_EQ(WriteVolumeLabel(0, "BIOSTESTA"), DiskResult::Success());
    std::vector<uint8_t> root = RootSector(ReadAll(image));
    // A directory entry holds 11 name bytes padded with spaces: the nine letters of BIOSTESTA and
    // two blanks.
    EXPECT_EQ(EntryName(root, 0), "BIOSTESTA  ");
    EXPECT_EQ(root[testdisk::dirent::Attribute], testdisk::AttributeVolumeLabel);
    // Entries are 32 bytes long, so this is the first byte of the second one. Zero there ends the
    // directory: exactly one entry was added.
    EXPECT_EQ(root[32], 0);
    EXPECT_NE(Mtools("mdir", image, "::").output.find("Volume in drive : is BIOSTESTA"), std::string::npos);
    CommandResult fsck = CheckFilesystem(image);
    // fsck.fat exits with 0 for no errors and 1 for recoverable ones, so both pass here.
    EXPECT_LE(fsck.exitCode, 1) << fsck.output;
}

TEST_F(DiskAccessTest, AnExistingLabelIsRenamedInPlace) {
    std::string image = Diskette("OLDLABEL");
    CommandResult copy = RunCommand("echo hello > " + Quoted(dir.File("hello.txt")) + " && MTOOLS_SKIP_CHECK=1 mcopy -i " +
                                     Quoted(image) + " " + Quoted(dir.File("hello.txt")) + " ::HELLO.TXT");
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
    std::vector<uint8_t> before = RootSector(ReadAll(image));
    // The comparison below starts at byte 11, just past the first entry's name, so it means
    // something only if the label is entry 0.
    ASSERT_EQ(EntryName(before, 0), "OLDLABEL   ");
    Configure(image);
    EXPECT_EQ(WriteVolumeLabel(0, "BIOSTESTA"), DiskResult::Success());
    std::vector<uint8_t> after = RootSector(ReadAll(image));
    EXPECT_EQ(EntryName(after, 0), "BIOSTESTA  ");
    // Only the name changed: the rest of the entry and the other entries are as they were.
    EXPECT_TRUE(std::equal(before.begin() + 11, before.end(), after.begin() + 11));
    EXPECT_EQ(Mtools("mtype", image, "::HELLO.TXT").output, "hello\n");
}

TEST_F(DiskAccessTest, ASystemThatForbidsLabelCreationGivesAccessDenied) {
    std::string image = Diskette();
    std::vector<uint8_t> before = ReadAll(image);
    Configure(image, true);
    EXPECT_EQ(WriteVolumeLabel(0, "BIOSTESTA"), DiskResult::Dos(5));
    // The whole image is compared, so a refused label may not leave a change in any sector.
    EXPECT_EQ(ReadAll(image), before);
}

TEST_F(DiskAccessTest, SectorsGoThroughTheDriveModelUnderAReleasedLock) {
    std::string image = Diskette();
    Configure(image);
    EXPECT_EQ(ResetDrive(0), DiskResult::Success());
    // One head and one sector per track are enough to reach logical sector 0, which is cylinder 0,
    // head 0, sector 1 in any geometry. The real counts come from the boot sector just read.
    DriveGeometry geometry{0, 1, 1};
    uint8_t boot[SectorBytes];
    ASSERT_EQ(ReadLogicalSector(geometry, 0, boot), DiskResult::Success());
    geometry.HeadCount = testdisk::LoadWord(boot + testdisk::boot::HeadCount);
    geometry.SectorsPerTrack = testdisk::LoadWord(boot + testdisk::boot::SectorsPerTrack);
    uint8_t sector[SectorBytes];
    std::memset(sector, 0xA5, sizeof sector);
    // With 2 heads and 18 sectors per track a cylinder has 36 sectors, so 2000 is cylinder 55 with
    // 20 left over: head 1, sector 3. A wrong head or track count would put the bytes elsewhere in
    // the image.
    ASSERT_EQ(WriteLogicalSector(geometry, 2000, sector), DiskResult::Success());
    EXPECT_EQ(ReadAll(image)[2000 * SectorBytes], 0xA5);
    uint8_t back[SectorBytes] = {};
    ASSERT_EQ(ReadLogicalSector(geometry, 2000, back), DiskResult::Success());
    EXPECT_EQ(std::memcmp(back, sector, SectorBytes), 0);

    // A second drive object on the same image plays another program. It gets the lock only if the
    // reads and writes above gave theirs back.
    disk::DisketteDrive otherMaker(image);
    ASSERT_TRUE(otherMaker.Lock()) << "no lock is held between operations";
    std::memset(sector, 0x11, sizeof sector);
    // DOS error 0x21 is a lock violation. The buffer now holds 0x11, so finding 0xA5 in the image
    // shows that the refused write changed nothing.
    EXPECT_EQ(WriteLogicalSector(geometry, 2000, sector), DiskResult::Dos(0x21));
    EXPECT_EQ(ReadAll(image)[2000 * SectorBytes], 0xA5);
    otherMaker.Unlock();
    // Sectors count from 0, so 2879 is the last of 2880. The lock is released first, so that the
    // refusal comes from the address and not from the other maker.
    EXPECT_EQ(WriteLogicalSector(geometry, 2880, sector), DiskResult::Firmware(0x01)) << "beyond the drive: refused by the firmware";
}

TEST_F(DiskAccessTest, MissingOrUnusableMediaGiveFirmwareStatuses) {
    std::string folder = dir.File("folder");
    std::filesystem::create_directory(folder);
    uint8_t sector[SectorBytes] = {};
    struct Case {
        const char* what;
        std::string path;
        DiskResult read, write;
    };
    std::string locked = Diskette();
    ::chmod(locked.c_str(), 0444);
    const DiskResult NotReady = DiskResult::Firmware(0x80);
    const Case cases[] = {
        {"a directory", folder, NotReady, NotReady},
        {"no image", dir.File("absent.img"), NotReady, NotReady},
        {"write protected", locked, DiskResult::Success(), DiskResult::Firmware(0x03)},
    };
    // The geometry is given outright because a directory or an absent image has no boot sector to
    // take it from.
    for (const Case& c : cases) {
        Configure(c.path);
        EXPECT_EQ(ReadLogicalSector({0, 2, 18}, 0, sector), c.read) << c.what;
        EXPECT_EQ(WriteLogicalSector({0, 2, 18}, 0, sector), c.write) << c.what;
    }
    EXPECT_EQ(ResetDrive(1), DiskResult::Firmware(0x01)) << "no drive B:";
}

}  // namespace
