// The drive model answers as a firmware would: status bytes, geometry, locking.
#include "platform/disk/diskette_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/firmware/bios_regs.h"

namespace {

namespace fs = std::filesystem;
namespace status = firmware::disk_status;

class DriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("drive_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // An image of the given size whose every sector holds its own logical number.
    std::string NumberedImage(uint64_t bytes) {
        std::string path = (dir_ / "disk.img").string();
        std::ofstream out(path, std::ios::binary);
        for (uint64_t lba = 0; lba < bytes / 512; ++lba) {
            std::vector<char> sector(512, 0);
            std::snprintf(sector.data(), 16, "%llu", static_cast<unsigned long long>(lba));
            out.write(sector.data(), 512);
        }
        return path;
    }
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static uint64_t SectorNumber(const uint8_t* buffer) { return std::stoull(reinterpret_cast<const char*>(buffer)); }

    fs::path dir_;
};

TEST_F(DriveTest, StandardSizesGiveTheirGeometry) {
    struct Case {
        uint64_t bytes;
        disk::Geometry geometry;
    } cases[] = {{368640, {40, 2, 9}}, {737280, {80, 2, 9}}, {1228800, {80, 2, 15}},
                 {1474560, {80, 2, 18}}, {2949120, {80, 2, 36}}};
    for (const Case& c : cases) {
        auto g = disk::StandardGeometry(c.bytes);
        ASSERT_TRUE(g) << c.bytes;
        EXPECT_EQ(g->sectorsPerTrack, c.geometry.sectorsPerTrack) << c.bytes;
        EXPECT_EQ(g->Sectors() * 512ull, c.bytes);
    }
    EXPECT_FALSE(disk::StandardGeometry(1474559));
}

TEST_F(DriveTest, CylinderHeadSectorAddressesTheImageTrackByTrack) {
    struct Case {
        uint64_t bytes;
        uint16_t cylinder;
        uint8_t head, sector;
        uint64_t lba;
    } cases[] = {{1474560, 0, 0, 1, 0},  {1474560, 0, 1, 2, 19}, {1474560, 1, 0, 1, 36},
                 {1474560, 79, 1, 18, 2879}, {737280, 0, 1, 1, 9}, {737280, 1, 0, 9, 26}};
    for (const Case& c : cases) {
        disk::DisketteDrive drive(NumberedImage(c.bytes));
        uint8_t buffer[512];
        ASSERT_EQ(drive.ReadSectors(c.cylinder, c.head, c.sector, 1, buffer), status::Ok) << c.lba;
        EXPECT_EQ(SectorNumber(buffer), c.lba);
    }
}

TEST_F(DriveTest, StatusBytesForMissingProtectedAndOutOfRange) {
    uint8_t buffer[512] = {};
    disk::DisketteDrive missing((dir_ / "none.img").string());
    EXPECT_EQ(missing.ReadSectors(0, 0, 1, 1, buffer), status::NotReady);
    EXPECT_EQ(missing.WriteSectors(0, 0, 1, 1, buffer), status::NotReady);

    std::string path = NumberedImage(1474560);
    disk::DisketteDrive drive(path);
    EXPECT_EQ(drive.ReadSectors(80, 0, 1, 1, buffer), status::SectorNotFound);
    EXPECT_EQ(drive.ReadSectors(0, 2, 1, 1, buffer), status::SectorNotFound);
    EXPECT_EQ(drive.ReadSectors(0, 0, 19, 1, buffer), status::SectorNotFound);
    EXPECT_EQ(drive.ReadSectors(0, 0, 0, 1, buffer), status::SectorNotFound);

    ::chmod(path.c_str(), 0444);
    EXPECT_EQ(drive.WriteSectors(0, 0, 1, 1, buffer), status::WriteProtected);
    EXPECT_EQ(drive.ReadSectors(0, 0, 1, 1, buffer), status::Ok);
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(drive.WriteSectors(0, 0, 1, 1, buffer), status::Ok);
}

TEST_F(DriveTest, TruncatedImageReadsUpToItsEnd) {
    for (bool inMake : {false, true}) {
        std::string path = NumberedImage(1474560);
        fs::resize_file(path, 40 * 512);
        disk::DisketteDrive drive(path);
        if (inMake) drive.BeginMake();  // which reads whole tracks
        uint8_t buffer[512];
        EXPECT_EQ(drive.ReadSectors(1, 0, 4, 1, buffer), status::Ok) << inMake;  // sector 39, the last
        EXPECT_EQ(SectorNumber(buffer), 39u) << inMake;
        EXPECT_EQ(drive.ReadSectors(1, 0, 5, 1, buffer), status::SectorNotFound) << inMake;
        EXPECT_EQ(drive.ReadSectors(1, 1, 1, 1, buffer), status::SectorNotFound) << inMake;
    }
}

// A make reads a track once; its reads see its own writes, and after a Reset the medium itself.
TEST_F(DriveTest, AMakeReadsWhatItWroteAndAfterAResetTheMedium) {
    std::string path = NumberedImage(1474560);
    std::string before = ReadAll(path);
    disk::DisketteDrive drive(path);
    drive.BeginMake();
    uint8_t buffer[1024], junk[512];
    std::fill(std::begin(junk), std::end(junk), 0x6C);
    ASSERT_EQ(drive.ReadSectors(1, 0, 1, 2, buffer), status::Ok);  // sectors 36 and 37
    EXPECT_EQ(SectorNumber(buffer + 512), 37u);
    ASSERT_EQ(drive.WriteSectors(1, 0, 2, 1, junk), status::Ok);
    ASSERT_EQ(drive.ReadSectors(1, 0, 1, 2, buffer), status::Ok);
    EXPECT_EQ(SectorNumber(buffer), 36u);
    EXPECT_TRUE(std::equal(junk, junk + 512, buffer + 512)) << "the read saw the sector before the write";

    {  // another program changes sector 38 in place
        std::fstream other(path, std::ios::in | std::ios::out | std::ios::binary);
        other.seekp(38 * 512);
        other.write("1038", 5);
    }
    ASSERT_EQ(drive.Reset(), status::Ok);
    ASSERT_EQ(drive.ReadSectors(1, 0, 3, 1, buffer), status::Ok);
    EXPECT_EQ(SectorNumber(buffer), 1038u) << "a read after a Reset must read the medium";
    ASSERT_EQ(drive.ReadSectors(1, 0, 2, 1, buffer), status::Ok);
    EXPECT_TRUE(std::equal(junk, junk + 512, buffer));

    EXPECT_TRUE(drive.UndoMake());
    before.replace(38 * 512, 5, std::string("1038", 5));
    EXPECT_EQ(ReadAll(path), before) << "the undo puts back what sector 37 held before the make";
}

// A make keeps only a few tracks: whichever it let go or never read, every read sees the
// writes before it, and the undo puts back every sector.
TEST_F(DriveTest, AMakeOverManyTracksReadsItsOwnWrites) {
    std::string path = NumberedImage(1474560);
    std::string before = ReadAll(path);
    std::string expected = before;
    disk::DisketteDrive drive(path);
    drive.BeginMake();
    const struct {
        bool write;
        uint8_t cylinder, head, sector, count;
    } steps[] = {
        {false, 0, 0, 1, 1},  {false, 0, 1, 2, 1},  {true, 1, 0, 1, 18}, {false, 1, 0, 5, 2},
        {true, 0, 0, 3, 2},   {false, 1, 1, 1, 18}, {false, 0, 0, 1, 18}, {true, 0, 1, 18, 1},
        {true, 1, 1, 9, 3},   {false, 0, 1, 17, 2}, {false, 1, 1, 8, 5},  {false, 1, 0, 1, 18},
    };
    uint8_t fill = 0x40;
    for (const auto& step : steps) {
        size_t at = ((size_t(step.cylinder) * 2 + step.head) * 18 + step.sector - 1) * 512;
        size_t length = size_t(step.count) * 512;
        std::vector<uint8_t> buffer(length, ++fill);
        SCOPED_TRACE(::testing::Message() << (step.write ? "write " : "read ") << int(step.cylinder) << "/"
                                          << int(step.head) << "/" << int(step.sector));
        if (step.write) {
            ASSERT_EQ(drive.WriteSectors(step.cylinder, step.head, step.sector, step.count, buffer.data()), status::Ok);
            expected.replace(at, length, std::string(buffer.begin(), buffer.end()));
        } else {
            ASSERT_EQ(drive.ReadSectors(step.cylinder, step.head, step.sector, step.count, buffer.data()), status::Ok);
            EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected.substr(at, length));
        }
    }
    EXPECT_EQ(ReadAll(path), expected);
    EXPECT_TRUE(drive.UndoMake());
    EXPECT_EQ(ReadAll(path), before);
}

TEST_F(DriveTest, OnlyImagesAndRemovableDevicesAreRemovable) {
    EXPECT_FALSE(disk::DisketteDrive().IsRemovable());
    EXPECT_TRUE(disk::DisketteDrive(NumberedImage(368640)).IsRemovable());
    EXPECT_TRUE(disk::DisketteDrive((dir_ / "later.img").string()).IsRemovable());  // an empty drive
    if (!fs::exists("/dev/fd7")) EXPECT_FALSE(disk::DisketteDrive("/dev/fd7").IsRemovable());  // no such device
    EXPECT_FALSE(disk::DisketteDrive(dir_.string()).IsRemovable());
    if (fs::exists("/dev/loop0")) EXPECT_FALSE(disk::DisketteDrive("/dev/loop0").IsRemovable());
    if (fs::exists("/dev/vda")) EXPECT_FALSE(disk::DisketteDrive("/dev/vda").IsRemovable());
}

TEST_F(DriveTest, LockIsExclusiveBetweenDrivesOnOneMedium) {
    std::string path = NumberedImage(368640);
    disk::DisketteDrive first(path), second(path);
    ASSERT_TRUE(first.Lock());
    EXPECT_FALSE(second.Lock());
    first.Unlock();
    EXPECT_TRUE(second.Lock());
    EXPECT_FALSE(disk::DisketteDrive((dir_ / "none.img").string()).Lock());
}

// One descriptor stays open between requests; each request still sees the diskette that the
// path names now, whether the first request after the change reads or writes.
TEST_F(DriveTest, ChangesToTheMediumBetweenRequestsAreNoticed) {
    constexpr uint64_t NotChecked = UINT64_MAX;
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
        uint8_t readStatus, writeStatus;
        uint64_t sectorRead;  // what cylinder 1, head 0, sector 1 holds after the change
    } cases[] = {
        {"removed", [](const std::string& path) { fs::remove(path); }, status::NotReady, status::NotReady, NotChecked},
        {"truncated", [](const std::string& path) { fs::resize_file(path, 36 * 512); }, status::SectorNotFound,
         status::SectorNotFound, NotChecked},
        {"write protected", [](const std::string& path) { ::chmod(path.c_str(), 0444); }, status::Ok,
         status::WriteProtected, 36},
        // A 720 KB diskette has 9 sectors a track.
        {"another diskette", [this](const std::string& path) {
             fs::rename(NumberedImage(737280), path + ".new");
             fs::rename(path + ".new", path);
         }, status::Ok, status::Ok, 18},
        {"shrunk to 720 KB in place", [](const std::string& path) { fs::resize_file(path, 737280); }, status::Ok,
         status::Ok, 18},
    };
    // In a make, at the next step's first request; its first write looks again at the medium.
    for (bool inMake : {false, true})
        for (bool writeFirst : {false, true})
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message() << c.name << (inMake ? ", in a make" : "")
                                                  << (writeFirst ? ", written first" : ", read first"));
                std::string path = NumberedImage(1474560);
                disk::DisketteDrive drive(path);
                if (inMake) drive.BeginMake();
                uint8_t buffer[512], written[512];
                ASSERT_EQ(drive.ReadSectors(1, 0, 1, 1, buffer), status::Ok);  // sector 36
                std::copy(std::begin(buffer), std::end(buffer), written);
                c.change(path);
                drive.NextMakeStep();
                if (writeFirst) EXPECT_EQ(drive.WriteSectors(1, 0, 1, 1, written), c.writeStatus);
                EXPECT_EQ(drive.ReadSectors(1, 0, 1, 1, buffer), c.readStatus);
                if (!writeFirst && c.sectorRead != NotChecked) EXPECT_EQ(SectorNumber(buffer), c.sectorRead);
                if (!writeFirst) EXPECT_EQ(drive.WriteSectors(1, 0, 1, 1, written), c.writeStatus);
                if (inMake) drive.FinishMake();
                fs::remove(path);
            }
}

// Within a make step the path is looked at once, but the step's first write still sees a
// write protection set since its reads.
TEST_F(DriveTest, AStepsFirstWriteSeesTheWriteProtection) {
    std::string path = NumberedImage(1474560);
    disk::DisketteDrive drive(path);
    drive.BeginMake();
    uint8_t buffer[512];
    ASSERT_EQ(drive.ReadSectors(0, 0, 1, 1, buffer), status::Ok);
    ::chmod(path.c_str(), 0444);
    EXPECT_EQ(drive.WriteSectors(0, 0, 1, 1, buffer), status::WriteProtected);
    ::chmod(path.c_str(), 0644);
    drive.NextMakeStep();
    EXPECT_EQ(drive.WriteSectors(0, 0, 1, 1, buffer), status::Ok);
}

// A make's tracks are not the next make's: what another program wrote between the two is
// what the next make reads, keeps and puts back.
TEST_F(DriveTest, ANewMakeReadsTheMediumNotTheLastMakesTracks) {
    std::string path = NumberedImage(368640);
    disk::DisketteDrive drive(path);
    uint8_t buffer[1024], junk[512];
    std::fill(std::begin(junk), std::end(junk), 0x6C);
    drive.BeginMake();
    ASSERT_EQ(drive.ReadSectors(0, 0, 1, 2, buffer), status::Ok);  // holds track 0
    drive.FinishMake();
    {
        std::fstream other(path, std::ios::in | std::ios::out | std::ios::binary);
        other.seekp(512);
        other.write("1001", 5);
    }
    const std::string between = ReadAll(path);
    drive.BeginMake();
    ASSERT_EQ(drive.ReadSectors(0, 0, 2, 1, buffer), status::Ok);
    EXPECT_EQ(SectorNumber(buffer), 1001u);
    ASSERT_EQ(drive.WriteSectors(0, 0, 2, 1, junk), status::Ok);
    EXPECT_TRUE(drive.UndoMake());
    EXPECT_EQ(ReadAll(path), between);
}

// A volume lock tells a medium it cannot hold from a drive with nothing in it to hold.
TEST_F(DriveTest, AVolumeLockTellsARefusalFromAnEmptyDrive) {
    using Lock = disk::DisketteDrive::VolumeLock;
    std::string path = NumberedImage(368640);
    disk::DisketteDrive holder(path);
    ASSERT_TRUE(holder.Lock());
    EXPECT_EQ(disk::DisketteDrive(path).LockVolume(), Lock::Refused);
    EXPECT_EQ(disk::DisketteDrive((dir_ / "none.img").string()).LockVolume(), Lock::NoMedium);
    EXPECT_EQ(disk::DisketteDrive(dir_.string()).LockVolume(), Lock::NoMedium);
    holder.Unlock();
    disk::DisketteDrive drive(path);
    EXPECT_EQ(drive.LockVolume(), Lock::Taken);
    EXPECT_TRUE(drive.Locked());
}

// A make keeps every sector before its first change; undone, the medium is as it was.
TEST_F(DriveTest, AnUndoneMakeLeavesTheMediumAsItWas) {
    std::string path = NumberedImage(368640);
    const std::string before = ReadAll(path);
    disk::DisketteDrive drive(path);
    drive.BeginMake();
    uint8_t junk[1024];
    std::fill(std::begin(junk), std::end(junk), 0x6C);
    ASSERT_EQ(drive.WriteSectors(0, 0, 1, 2, junk), status::Ok);
    ASSERT_EQ(drive.WriteSectors(0, 0, 2, 1, junk), status::Ok);  // kept once, as first found
    ASSERT_EQ(drive.WriteSectors(1, 1, 9, 1, junk), status::Ok);
    EXPECT_EQ(drive.Flush(), status::Ok);
    ASSERT_NE(ReadAll(path), before);
    EXPECT_TRUE(drive.UndoMake());
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_FALSE(drive.MakeInProgress());

    // A finished make keeps what it wrote.
    drive.BeginMake();
    ASSERT_EQ(drive.WriteSectors(0, 0, 1, 1, junk), status::Ok);
    drive.FinishMake();
    EXPECT_NE(ReadAll(path), before);
}

TEST_F(DriveTest, AMakeHoldsTheMediumAgainstOtherLocks) {
    std::string path = NumberedImage(368640);
    disk::DisketteDrive maker(path), other(path);
    maker.BeginMake();
    uint8_t buffer[512];
    ASSERT_EQ(maker.ReadSectors(0, 0, 1, 1, buffer), status::Ok);
    EXPECT_FALSE(other.Lock());
    EXPECT_TRUE(maker.Lock()) << "the make's own volume lock nests in its hold";
    maker.Unlock();
    EXPECT_FALSE(other.Lock()) << "the volume unlock does not end the make's hold";
    maker.FinishMake();
    EXPECT_TRUE(other.Lock());
}

// ---- A make that formats first --------------------------------------------------------------

std::vector<disk::DriveNotice>& FormatNotices() {
    static std::vector<disk::DriveNotice> notices;
    return notices;
}
void CollectFormatNotice(disk::DriveNotice notice, const std::string&) { FormatNotices().push_back(notice); }

// A "volume" of 40 sectors, each filled with 0xF6, for a 360 KB medium only.
std::vector<uint8_t> TestVolume(uint64_t bytes) {
    return bytes == 368640 ? std::vector<uint8_t>(40 * 512, 0xF6) : std::vector<uint8_t>();
}

// A drive whose write of the given logical sector fails, as a bad spot on a diskette does.
class FailingWriteDrive : public disk::DisketteDrive {
public:
    FailingWriteDrive(std::string path, uint16_t cylinder, uint8_t head)
        : DisketteDrive(std::move(path)), cylinder_(cylinder), head_(head) {}
    uint8_t WriteSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count, const uint8_t* buffer) override {
        if (cylinder == cylinder_ && head == head_) return status::SectorNotFound;
        return DisketteDrive::WriteSectors(cylinder, head, sector, count, buffer);
    }

private:
    uint16_t cylinder_;
    uint8_t head_;
};

class FormatTest : public DriveTest {
protected:
    void SetUp() override {
        DriveTest::SetUp();
        FormatNotices().clear();
        disk::SetNoticeHandler(CollectFormatNotice);
    }
    void TearDown() override {
        disk::SetNoticeHandler(nullptr);
        DriveTest::TearDown();
    }
};

TEST_F(FormatTest, TheVolumeIsWrittenInTheMakeAndAnUndoneMakePutsTheOldOneBack) {
    std::string path = NumberedImage(368640);
    const std::string before = ReadAll(path);
    disk::DisketteDrive drive(path), other(path);
    drive.FormatWhenMakeBegins(TestVolume);
    drive.BeginMake();
    EXPECT_FALSE(other.Lock()) << "the format ran without the make's lock";
    std::string formatted = ReadAll(path);
    // 40 sectors over 9-sector tracks: the fifth track is written in part.
    EXPECT_EQ(formatted.substr(0, 40 * 512), std::string(40 * 512, char(0xF6)));
    EXPECT_EQ(formatted.substr(40 * 512), before.substr(40 * 512));
    EXPECT_EQ(FormatNotices(), (std::vector{disk::DriveNotice::Formatting, disk::DriveNotice::Formatted}));
    EXPECT_TRUE(drive.UndoMake());
    EXPECT_EQ(ReadAll(path), before);

    // A finished make keeps it.
    drive.BeginMake();
    drive.FinishMake();
    EXPECT_EQ(ReadAll(path).substr(0, 40 * 512), std::string(40 * 512, char(0xF6)));
}

// A make that began on an empty drive formats the diskette put in before the first request
// that reaches it, as a user's Retry does.
TEST_F(FormatTest, AnEmptyDriveIsFormattedOnceADisketteIsIn) {
    std::string path = (dir_ / "later.img").string();
    disk::DisketteDrive drive(path);
    drive.FormatWhenMakeBegins(TestVolume);
    drive.BeginMake();
    uint8_t buffer[512];
    EXPECT_EQ(drive.ReadSectors(0, 0, 1, 1, buffer), status::NotReady);
    EXPECT_TRUE(FormatNotices().empty());
    fs::copy_file(NumberedImage(368640), path);
    const std::string before = ReadAll(path);
    ASSERT_EQ(drive.ReadSectors(0, 0, 1, 1, buffer), status::Ok);
    EXPECT_EQ(buffer[0], 0xF6) << "the request read the diskette before its format";
    EXPECT_TRUE(drive.UndoMake());
    EXPECT_EQ(ReadAll(path), before);
}

TEST_F(FormatTest, AMediumItDoesNotFormatIsLeftToTheMake) {
    for (uint64_t bytes : {uint64_t(737280), uint64_t(10 * 1024 * 1024)}) {
        std::string path = NumberedImage(bytes);
        const std::string before = ReadAll(path);
        disk::DisketteDrive drive(path);
        drive.FormatWhenMakeBegins(TestVolume);
        drive.BeginMake();
        EXPECT_TRUE(drive.MakeInProgress());
        EXPECT_FALSE(drive.MakeChangedSomething()) << bytes;
        drive.FinishMake();
        EXPECT_EQ(ReadAll(path), before) << bytes;
        EXPECT_TRUE(FormatNotices().empty()) << bytes;
    }
}

// A format that cannot be written whole leaves the medium as it was and the make going on.
TEST_F(FormatTest, AFailedFormatPutsBackWhatItWrote) {
    struct Case {
        const char* name;
        bool writeProtected;
        uint16_t failingCylinder;
        uint8_t failingHead;
        uint8_t error;
    } cases[] = {
        {"write protected", true, 99, 0, status::WriteProtected},
        {"a write fails after two tracks", false, 1, 0, status::SectorNotFound},
    };
    for (const Case& c : cases) {
        FormatNotices().clear();
        std::string path = NumberedImage(368640);
        const std::string before = ReadAll(path);
        if (c.writeProtected) ::chmod(path.c_str(), 0444);
        FailingWriteDrive drive(path, c.failingCylinder, c.failingHead);
        drive.FormatWhenMakeBegins(TestVolume);
        drive.BeginMake();
        EXPECT_EQ(ReadAll(path), before) << c.name;
        EXPECT_EQ(drive.FormatError(), c.error) << c.name;
        EXPECT_EQ(FormatNotices(), (std::vector{disk::DriveNotice::Formatting, disk::DriveNotice::FormatFailed})) << c.name;
        ASSERT_TRUE(drive.MakeInProgress()) << c.name;
        EXPECT_FALSE(drive.MakeChangedSomething()) << c.name;
        drive.FinishMake();
        ::chmod(path.c_str(), 0644);
    }
}

}  // namespace
