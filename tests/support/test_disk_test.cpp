// The test-disk fixture makes volumes that other FAT tools accept, with the file where the loader looks.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "testdisk/layout.h"
#include "tests/support/command.h"
#include "tests/support/test_disk.h"

namespace {

using namespace testdisk;
using testsupport::Bytes;
using testsupport::DisketteFormat;
using testsupport::TempImage;
using testsupport::TestDisk;

using testsupport::CommandResult;
using testsupport::HaveTool;
using testsupport::Quoted;
using testsupport::RunCommand;

// What fsck.fat finds wrong, besides the boot sector's label field: that one differs from the
// state label on every test disk by design.
std::string FsckComplaints(const std::string& output) {
    // Works by exclusion: a line that matches no expected form is kept, so a message not foreseen
    // here fails the test. An empty result means that nothing unexpected was printed.
    std::string complaints;
    std::stringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        bool expected = line.empty() || line.rfind("fsck.fat ", 0) == 0 || line.rfind("Volume label '", 0) == 0 ||
                        line.find("Auto-copying volume label") != std::string::npos ||
                        line == "Leaving filesystem unchanged." || line.find(" files, ") != std::string::npos;
        if (!expected) complaints += line + "\n";
    }
    return complaints;
}

Bytes Pattern(size_t length) {
    Bytes bytes(length);
    // i * 7 repeats every 256 bytes, which alone would make all sectors equal. Adding the sector
    // number sets them apart (byte 0 is 0, byte 512 is 1), so a sector in the wrong place shows up
    // in a comparison.
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(i * 7 + i / 512);
    return bytes;
}

TEST(TestDisk, EveryFormatIsAConsistentVolumeHoldingTheProgram) {
    if (!HaveTool("fsck.fat") || !HaveTool("mcopy")) GTEST_SKIP() << "dosfstools or mtools missing";
    const Bytes program = Pattern(5000);  // several clusters on every format
    for (DisketteFormat format : {DisketteFormat::Kb360, DisketteFormat::Kb720, DisketteFormat::Mb120,
                                  DisketteFormat::Mb144, DisketteFormat::Mb288}) {
        SCOPED_TRACE(int(format));
        TempImage image(TestDisk().Format(format).Program(program).Build());
        // With -n fsck.fat only checks and leaves the image as built for the tools after it. The
        // verdict comes from its output, not from its exit code.
        CommandResult fsck = RunCommand("fsck.fat -n " + Quoted(image.Path()));
        EXPECT_EQ(FsckComplaints(fsck.output), "") << fsck.output;
        std::string copy = image.Path() + ".sys";
        // The variable turns off mtools' own consistency checks of the disk, and -n lets mcopy
        // overwrite an existing file without asking.
        CommandResult copied =
            RunCommand("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + Quoted(image.Path()) + " ::BIOSTEST.SYS " + Quoted(copy));
        ASSERT_EQ(copied.exitCode, 0) << copied.output;
        EXPECT_EQ(testsupport::ReadFileBytes(copy), program);
        // TempImage removes only its own file, so the copy beside it has to go here.
        std::remove(copy.c_str());
        CommandResult label = RunCommand("MTOOLS_SKIP_CHECK=1 mlabel -s -i " + Quoted(image.Path()) + " ::");
        EXPECT_EQ(label.exitCode, 0);
        EXPECT_NE(label.output.find("BIOSTESTA"), std::string::npos) << label.output;
    }
}

TEST(TestDisk, PlacesLabelAndProgramWhereTheReadersLook) {
    // 0x7400 is 29696 bytes, exactly 58 sectors, or 29 clusters of two sectors on this format.
    const Bytes program = Pattern(0x7400);
    TestDisk disk;
    disk.Format(DisketteFormat::Kb720).Program(program);
    Bytes image = disk.Build();
    const uint8_t* bootSector = image.data();
    EXPECT_EQ(LoadWord(bootSector + boot::SectorsPerTrack), 9);
    // The readers work from the boot sector in the image, the fixture from its format table; both
    // must arrive at the same sectors.
    EXPECT_EQ(RootDirectoryStart(bootSector), disk.RootDirectorySector());
    EXPECT_EQ(DataAreaStart(bootSector), disk.DataAreaSector());
    EXPECT_EQ(disk.ProgramSectorCount(), 58u);

    const uint8_t* root = &image[disk.RootDirectorySector() * SectorSize];
    EXPECT_EQ(FindStateLabel(root), 0);
    EXPECT_EQ(FindProgramEntry(root), 1);
    const uint8_t* entry = DirectoryEntry(root, 1);
    EXPECT_EQ(LoadDword(entry + dirent::FileSize), 0x7400u);
    // On 720 KB the root directory starts at 7 and takes 7 sectors, so cluster 2 should start at
    // sector 14.
    uint32_t first = ClusterStart(DataAreaStart(bootSector), bootSector[boot::SectorsPerCluster],
                                  LoadWord(entry + dirent::FirstCluster));
    EXPECT_EQ(Bytes(image.begin() + first * SectorSize, image.begin() + first * SectorSize + program.size()), program);
}

TEST(TestDisk, KnobsForBrokenDisks) {
    TestDisk disk;
    // One disk carries three independent faults: the program in the first entry of the second root
    // sector, a size of 65536 for 100 bytes of data, and a head count of 0.
    disk.Program(Pattern(100)).ProgramEntry(16).ProgramSizeField(0x10000).HeadsField(0);
    Bytes image = disk.Build();
    EXPECT_EQ(LoadWord(&image[boot::HeadCount]), 0);
    const uint8_t* root = &image[disk.RootDirectorySector() * SectorSize];
    EXPECT_EQ(FindProgramEntry(root), -1) << "entry 16 lies in the second root sector";
    const uint8_t* entry = DirectoryEntry(root, 16);
    EXPECT_EQ(std::string(entry, entry + 11), "BIOSTESTSYS");
    EXPECT_EQ(LoadDword(entry + dirent::FileSize), 0x10000u);
    // The fillers must occupy entries 1 to 15, so that the search misses the program because of
    // its sector and not because of a free entry before it.
    for (int i = 1; i < 16; ++i) EXPECT_NE(DirectoryEntry(root, i)[0], FreeEntryMark) << "entry " << i;

    Bytes unlabelled = TestDisk().NoLabel().Build();
    // Sector 19 is the root directory of the default 1.44 MB format, 1 + 2 * 9.
    EXPECT_EQ(FindStateLabel(&unlabelled[19 * SectorSize]), -1);
}

TEST(FailingDrive, FailsChosenSectorsAndRecordsEveryRequest) {
    TempImage image(TestDisk().Program(Pattern(1024)).Build());
    testsupport::FailingDrive drive(image.Path());
    // The 1024 bytes of program fill sectors 33 and 34, so the first half stays readable and the
    // second fails.
    drive.FailRead(34, 0x10);
    uint8_t buffer[512];
    EXPECT_EQ(drive.Reset(), 0);
    EXPECT_EQ(drive.ReadSectors(0, 1, 16, 1, buffer), 0);  // logical 33
    EXPECT_EQ(buffer[0], Pattern(1)[0]);
    EXPECT_EQ(drive.ReadSectors(0, 1, 17, 1, buffer), 0x10);  // logical 34
    EXPECT_EQ(drive.ReadsOf(34), 1);
    using testsupport::DriveRequest;
    // The failed read is on record too, and requests appear in the order they were made.
    EXPECT_EQ(drive.Requests(), (std::vector<DriveRequest>{{DriveRequest::Kind::Reset, 0},
                                                          {DriveRequest::Kind::Read, 33},
                                                          {DriveRequest::Kind::Read, 34}}));
    // Set only now, since the first Reset above has to succeed.
    drive.FailReset();
    EXPECT_EQ(drive.Reset(), 0x80);
}

}  // namespace
