// The loader on the emulated PC: what it reads, where it loads, how it calls, and every way it fails.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/emulated_pc.h"
#include "testdisk/layout.h"
#include "tests/support/laid_out_disk.h"
#include "tests/support/qemu_pc.h"
#include "tests/support/test_disk.h"

namespace {

using testsupport::Bytes;
using testsupport::DisketteFormat;
using testsupport::DriveRequest;
using testsupport::FailingDrive;
using testsupport::TempImage;
using testsupport::TestDisk;

constexpr char RebootPrompt[] = "Remove disk & press a key to reboot";
constexpr uint32_t ProbeRecord = 0x7E00;  // where the probe program notes how it was entered
constexpr uint32_t TableCopy = 0x7C00 + testdisk::boot::ParameterTableCopy;
constexpr uint32_t Vector1E = 0x1E * 4;

Bytes Probe() { return testsupport::ReadFileBytes(PROBE_PROGRAM); }

// The probe followed by a pattern, so that every loaded byte can be checked.
Bytes PaddedProbe(size_t size) {
    Bytes image = Probe();
    for (size_t i = image.size(); i < size; ++i) image.push_back(uint8_t(i ^ (i >> 9)));
    image.resize(size);
    return image;
}

// A PC with the disk in drive A:, behind a drive that can fail sectors and records requests.
class LoaderOnPc {
public:
    explicit LoaderOnPc(const TestDisk& disk) : LoaderOnPc(disk.Build()) {}
    explicit LoaderOnPc(const Bytes& image) : image_(image), pc_(pc::PcConfig{image_.Path()}) {
        auto drive = std::make_unique<FailingDrive>(image_.Path());
        drive_ = drive.get();
        pc_.AttachDrive(0, std::move(drive));
    }

    pc::EmulatedPc& Pc() { return pc_; }
    FailingDrive& Drive() { return *drive_; }

    // From power-on (the first boot) until the probe program has been entered (its first
    // firmware call), or a second boot begins.
    pc::StopReason RunUntilProgramEntered() {
        return pc_.Run(Limits(2, [](const pc::EmulatedPc& machine) { return ProbeEntries(machine) > 0; }));
    }
    // From power-on until the loader waits for its key, or a second boot begins.
    pc::StopReason RunUntilKeyWait() { return pc_.Run(Limits(2)); }
    // Goes on until the firmware starts the next boot.
    pc::StopReason RunToNextBoot() { return pc_.Run(Limits(1)); }

    static int ProbeEntries(const pc::EmulatedPc& machine) {
        std::vector<uint8_t> record = machine.ReadMemory(ProbeRecord, 12);
        if (std::string(record.begin(), record.begin() + 4) != "RAN!") return 0;
        return testdisk::LoadWord(&record[10]);
    }
    uint16_t ProbeWord(size_t offset) const {
        return testdisk::LoadWord(pc_.ReadMemory(ProbeRecord + uint32_t(offset), 2).data());
    }
    uint32_t MemoryFarPointer(uint32_t linear) const {
        std::vector<uint8_t> p = pc_.ReadMemory(linear, 4);
        return uint32_t(testdisk::LoadWord(&p[2])) << 16 | testdisk::LoadWord(&p[0]);
    }

    // Logical sectors read during the first boot, after its boot sector, in order.
    std::vector<uint32_t> LoaderReads() const {
        std::vector<uint32_t> reads;
        int bootSectors = 0;
        for (const DriveRequest& r : drive_->Requests()) {
            if (r.kind != DriveRequest::Kind::Read) continue;
            if (r.logical == 0 && ++bootSectors == 2) break;
            if (r.logical != 0) reads.push_back(r.logical);
        }
        return reads;
    }
    size_t Requests() const { return drive_->Requests().size(); }
    int Resets() const {
        int resets = 0;
        for (const DriveRequest& r : drive_->Requests()) resets += r.kind == DriveRequest::Kind::Reset;
        return resets;
    }

private:
    static pc::RunLimits Limits(int boots, std::function<bool(const pc::EmulatedPc&)> until = {}) {
        pc::RunLimits limits;
        limits.maxBoots = boots;
        limits.maxSeconds = 60;
        limits.until = std::move(until);
        return limits;
    }

    TempImage image_;
    pc::EmulatedPc pc_;
    FailingDrive* drive_;
};

std::vector<uint32_t> Sectors(uint32_t first, uint32_t count) {
    std::vector<uint32_t> sectors;
    for (uint32_t i = 0; i < count; ++i) sectors.push_back(first + i);
    return sectors;
}

std::vector<uint32_t> Concat(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- successful loads

TEST(Loader, LoadsTheProgramBehindTheLabelAndFarCallsIt) {
    TestDisk disk;
    disk.Program(Probe());
    LoaderOnPc run(disk);
    // The firmware's own table holds what the loader sets (18 sectors, 15 ms): give it other
    // values before the loader copies it, so that the copy shows what the loader changed.
    ASSERT_EQ(run.RunToNextBoot(), pc::StopReason::BootLimit) << run.Pc().LastError();  // the first boot sector
    const uint32_t firmwareTable = run.Pc().events().firmwareVector1E;
    const uint32_t firmwareTableAt = (firmwareTable >> 16) * 16 + (firmwareTable & 0xFFFF);
    const std::vector<uint8_t> original = {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A, 0xFF, 0x50, 0xF6, 0x01, 0x04};
    run.Pc().WriteMemory(firmwareTableAt, original);
    ASSERT_TRUE(run.Pc().ReadMemory(firmwareTableAt, 11) == original);
    ASSERT_EQ(run.RunUntilProgramEntered(), pc::StopReason::Condition) << run.Pc().LastError() << run.Pc().ScreenText();

    EXPECT_EQ(run.ProbeWord(4), 0x0070) << "CS at entry";
    EXPECT_EQ(run.ProbeWord(8), 0x0000) << "SS at entry";
    EXPECT_EQ(run.ProbeWord(6), 0x7C00 - 8 - 4) << "SP: the saved vector, then the far return address";
    EXPECT_TRUE(run.Pc().ReadMemory(testdisk::ProgramLoadAddress, Probe().size()) == Probe());
    EXPECT_EQ(run.LoaderReads(), (std::vector<uint32_t>{19, 33}));
    EXPECT_EQ(run.Resets(), 1);

    // Table copy: byte 4 the sectors per track, byte 9 the head settle time; the vector points at it.
    std::vector<uint8_t> copy = run.Pc().ReadMemory(TableCopy, 11);
    EXPECT_EQ(copy[4], 18);
    EXPECT_EQ(copy[9], 15);
    EXPECT_EQ(run.MemoryFarPointer(Vector1E), TableCopy);
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8, 10}) EXPECT_EQ(copy[i], original[i]) << "table byte " << i;
    // Computed sector numbers in the boot sector.
    EXPECT_EQ(testdisk::LoadDword(run.Pc().ReadMemory(0x7C00 + testdisk::boot::RootStart, 4).data()), 19u);
    EXPECT_EQ(testdisk::LoadDword(run.Pc().ReadMemory(0x7C00 + testdisk::boot::DataStart, 4).data()), 33u);
}

TEST(Loader, FarReturnRestoresTheVectorAndBootsAgain) {
    TestDisk disk;
    disk.Program(Probe());
    LoaderOnPc run(disk);
    ASSERT_EQ(run.RunUntilProgramEntered(), pc::StopReason::Condition) << run.Pc().LastError();
    ASSERT_EQ(run.RunToNextBoot(), pc::StopReason::BootLimit) << run.Pc().LastError();
    const pc::Events& events = run.Pc().events();
    EXPECT_EQ(events.bootstraps, 1);
    EXPECT_EQ(events.vector1EAtBootstrap, events.firmwareVector1E);
    EXPECT_EQ(events.keyWaits, 0);
    EXPECT_NE(run.Pc().ScreenText().find("Test program ran"), std::string::npos);
}

TEST(Loader, LoadsTheLargestProgramWholeAndNothingBeyond) {
    const Bytes program = PaddedProbe(testdisk::MaxProgramSize);
    TestDisk disk;
    disk.Program(program);
    LoaderOnPc run(disk);
    ASSERT_EQ(run.RunUntilProgramEntered(), pc::StopReason::Condition) << run.Pc().LastError();
    EXPECT_EQ(run.LoaderReads(), Concat({19}, Sectors(33, 58)));
    std::vector<uint8_t> loaded = run.Pc().ReadMemory(testdisk::ProgramLoadAddress, program.size());
    EXPECT_TRUE(loaded == program) << "0000:0700 to 0000:7AFF hold the file";
}

TEST(Loader, PartlyUsedLastSectorIsLoadedWhole) {
    TestDisk disk;
    disk.Program(PaddedProbe(2 * 512 + 1));
    LoaderOnPc run(disk);
    ASSERT_EQ(run.RunUntilProgramEntered(), pc::StopReason::Condition) << run.Pc().LastError();
    EXPECT_EQ(run.LoaderReads(), Concat({19}, Sectors(33, 3)));
}

TEST(Loader, LastEntryOfTheFirstRootSectorIsFound) {
    TestDisk disk;
    disk.Program(Probe()).ProgramEntry(15);
    LoaderOnPc run(disk);
    EXPECT_EQ(run.RunUntilProgramEntered(), pc::StopReason::Condition) << run.Pc().ScreenText();
}

TEST(Loader, SevenTwentyKilobyteDiskIsAddressedWithNineSectorsPerTrack) {
    // 20 sectors from sector 14 on: they cross two track boundaries.
    const Bytes program = PaddedProbe(20 * 512);
    TestDisk disk;
    disk.Format(DisketteFormat::Kb720).Program(program);
    LoaderOnPc run(disk);
    ASSERT_EQ(run.RunUntilProgramEntered(), pc::StopReason::Condition) << run.Pc().LastError();
    EXPECT_EQ(run.Pc().ReadMemory(TableCopy + 4, 1)[0], 9);
    EXPECT_EQ(run.LoaderReads(), Concat({7}, Sectors(14, 20)));
    EXPECT_TRUE(run.Pc().ReadMemory(testdisk::ProgramLoadAddress, program.size()) == program);
}

// ---- other layouts, made by mkfs.fat and mtools

struct LayoutCase {
    testsupport::DiskLayout layout;
    uint32_t rootSector, firstProgramSector;  // worked out by hand from the options
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.layout.name; }

class LoaderLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LoaderLayout, FindsAndLoadsTheProgramWhereTheParameterBlockSays) {
    const LayoutCase& c = GetParam();
    const Bytes program = PaddedProbe(20 * 512);
    LoaderOnPc run(testsupport::LaidOutTestDisk(c.layout, program));
    ASSERT_EQ(run.RunUntilProgramEntered(), pc::StopReason::Condition) << run.Pc().LastError() << run.Pc().ScreenText();
    EXPECT_EQ(run.LoaderReads(), Concat({c.rootSector}, Sectors(c.firstProgramSector, 20)));
    EXPECT_TRUE(run.Pc().ReadMemory(testdisk::ProgramLoadAddress, program.size()) == program);
}

// Behind a deleted file of two clusters the program starts at cluster 4, in root entry 2.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LoaderLayout,
    ::testing::Values(
        // Root: 3 reserved + 1 FAT of 5 = 8; 112 entries take 7 sectors: data at 15; cluster 4 at 15 + 2 * 2.
        LayoutCase{{"ThreeReservedOneFatTwoSectorClusters", "-R 3 -f 1 -s 2 -r 112", 0, 1500}, 8, 19},
        // Root: 6 hidden + 2 reserved + 2 FATs of 3 = 14; 64 entries take 4: data at 18; cluster 4 at 18 + 2 * 4.
        LayoutCase{{"SixHiddenSectorsFourSectorClusters", "-R 2 -s 4 -r 64", 6, 3000}, 14, 26}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.layout.name); });

// ---- errors

struct ErrorCase {
    const char* name;
    TestDisk disk;
    uint32_t failingRead;  // 0: none
    bool failingReset;
    char digit;
    std::vector<uint32_t> reads;  // after the boot sector, in order: each once, no retry
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class LoaderError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(LoaderError, ShowsTheDigitWaitsForAKeyAndBootsAgainWithTheVectorRestored) {
    const ErrorCase& c = GetParam();
    LoaderOnPc run(c.disk);
    if (c.failingRead) run.Drive().FailRead(c.failingRead, firmware::disk_status::SectorNotFound);
    if (c.failingReset) run.Drive().FailReset(firmware::disk_status::NotReady);

    ASSERT_EQ(run.RunUntilKeyWait(), pc::StopReason::KeyWait) << run.Pc().LastError() << run.Pc().ScreenText();
    std::string screen = run.Pc().ScreenText();
    EXPECT_NE(screen.find(std::string("\nError ") + c.digit + "\n" + RebootPrompt + "\n"), std::string::npos)
        << screen;
    EXPECT_EQ(LoaderOnPc::ProbeEntries(run.Pc()), 0) << "the program must not run";
    EXPECT_EQ(run.LoaderReads(), c.reads);
    EXPECT_EQ(run.Resets(), 1);
    EXPECT_EQ(run.Pc().events().bootstraps, 0) << "no reboot before the key";

    size_t requestsBeforeKey = run.Requests();
    run.Pc().TypeText(" ");
    ASSERT_EQ(run.RunToNextBoot(), pc::StopReason::BootLimit) << run.Pc().LastError();
    const pc::Events& events = run.Pc().events();
    EXPECT_EQ(events.bootstraps, 1);
    EXPECT_EQ(events.vector1EAtBootstrap, events.firmwareVector1E);
    EXPECT_EQ(run.Requests(), requestsBeforeKey + 1) << "only the next boot sector is read after the key";
}

std::vector<ErrorCase> ErrorCases() {
    const Bytes probe = Probe();
    return {
        {"ResetFails", TestDisk().Program(probe), 0, true, '1', {}},
        {"RootSectorUnreadable", TestDisk().Program(probe), 19, false, '2', {19}},
        {"NoHeads", TestDisk().Program(probe).HeadsField(0), 0, false, '2', {}},
        {"NoSectorsPerTrack", TestDisk().Program(probe).SectorsPerTrackField(0), 0, false, '2', {}},
        {"NoProgram", TestDisk(), 0, false, '3', {19}},
        {"NoProgramNorLabel", TestDisk().NoLabel(), 0, false, '3', {19}},
        {"ProgramInEntry16", TestDisk().Program(probe).ProgramEntry(16), 0, false, '3', {19}},
        {"OneByteTooLarge", TestDisk().Program(PaddedProbe(testdisk::MaxProgramSize + 1)), 0, false, '4', {19}},
        {"SizeField64K", TestDisk().Program(probe).ProgramSizeField(0x10000), 0, false, '4', {19}},
        {"SizeFieldSmallLowWordHighSet", TestDisk().Program(probe).ProgramSizeField(0x00050200), 0, false, '4', {19}},
        {"SizeFieldAllOnes", TestDisk().Program(probe).ProgramSizeField(0xFFFFFFFF), 0, false, '4', {19}},
        {"SizeZero", TestDisk().Program(probe).ProgramSizeField(0), 0, false, '4', {19}},
        {"FirstFileSectorUnreadable", TestDisk().Program(PaddedProbe(4 * 512)), 33, false, '5', {19, 33}},
        {"LastFileSectorUnreadable", TestDisk().Program(PaddedProbe(4 * 512)), 36, false, '5', {19, 33, 34, 35, 36}},
    };
}

INSTANTIATE_TEST_SUITE_P(Causes, LoaderError, ::testing::ValuesIn(ErrorCases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// ---- the same screen as a real firmware gives

TEST(LoaderScreen, MissingProgramShowsTheSameMessageRowsAsQemu) {
    if (!testsupport::QemuPc::Available()) GTEST_SKIP() << "qemu-system-i386 is not installed";
    TestDisk disk;  // loader and label, no BIOSTEST.SYS
    LoaderOnPc run(disk);
    ASSERT_EQ(run.RunUntilKeyWait(), pc::StopReason::KeyWait) << run.Pc().LastError();

    TempImage image(disk.Build());
    testsupport::QemuPc qemu(image.Path());
    ASSERT_TRUE(qemu.WaitForText(RebootPrompt, 20)) << qemu.ScreenText();
    std::vector<std::string> qemuRows = qemu.ScreenRows();

    auto messageRow = [](const std::vector<std::string>& rows) {
        for (size_t r = 0; r < rows.size(); ++r)
            if (testsupport::TrimmedRow(rows[r]) == "Error 3") return int(r);
        return -1;
    };
    std::vector<std::string> pcRows;
    for (int r = 0; r < testsupport::QemuPc::Rows; ++r) pcRows.push_back(run.Pc().RowText(r));
    int pcRow = messageRow(pcRows), qemuRow = messageRow(qemuRows);
    ASSERT_GE(pcRow, 1) << run.Pc().ScreenText();
    ASSERT_GE(qemuRow, 1) << qemu.ScreenText();
    // From the blank row the leading CR LF leaves through the rows after the message.
    for (int k = -1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(testsupport::TrimmedRow(pcRows[pcRow + k]), testsupport::TrimmedRow(qemuRows[qemuRow + k]));
    }
    EXPECT_EQ(run.Pc().CursorRow() - pcRow, 2) << "the cursor stands below the message";
}

}  // namespace
