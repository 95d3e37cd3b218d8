// What the diagnosis says of media that the command-line tests do not make: odd parameter
// blocks, files shorter than a sector, and drives that are fine.
#include "platform/disk/medium_diagnosis.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <vector>

#include "platform/dos/machine.h"
#include "testdisk/layout.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compares the exact wording that the disk diagnosis returns for image files made in a scratch
// directory, where an empty string means there is nothing to complain of. Table rows carry a
// function that makes the image, so it comes into being just before it is judged. Most of the
// spoilt ones start as a good blank with a single word overwritten, which leaves one reason for
// the complaint. The check of device paths works on text alone and needs no files.
class MediumDiagnosisTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs that go on at the same time out of each other's files.
        directory_ = std::filesystem::path(::testing::TempDir()) / ("medium_diagnosis_" + std::to_string(getpid()));
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }
    std::string File(const char* name) const { return (directory_ / name).string(); }
    // A blank 1.44 MB image with one word of its parameter block changed.
    std::string BlankWith(const char* name, size_t offset, uint16_t value) {
        std::string path = File(name);
        EXPECT_TRUE(dos::FormatDiskette(path, 1474560));
        // Opening with both in and out keeps the contents; out alone would cut the image to
        // nothing and leave only the two patched bytes.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(offset));
        // Low byte first, as the parameter block stores its words: 1440 is 0x05A0 and goes out as
        // A0 05.
        char word[2] = {char(value & 0xFF), char(value >> 8)};
        f.write(word, 2);
        return path;
    }
    std::filesystem::path directory_;
};

TEST_F(MediumDiagnosisTest, SaysWhatAMediumHoldsWhenItIsNoDiskette) {
    namespace boot = testdisk::boot;
    // The 1440 written as TotalSectors16 counts sectors: 1440 * 512 bytes are 720 KB, while the
    // medium has 1474560 / 1024 = 1440 KB. Both figures appear in the expected text.
    const struct {
        const char* name;
        std::function<std::string()> make;
        const char* said;  // empty: nothing to say
    } cases[] = {
        {"blank 1.44 MB", [&] { std::string p = File("blank"); dos::FormatDiskette(p, 1474560); return p; }, ""},
        {"blank 2.88 MB", [&] { std::string p = File("ed"); dos::FormatDiskette(p, 2949120); return p; }, ""},
        {"1024-byte sectors", [&] { return BlankWith("big", boot::BytesPerSector, 1024); },
         "not a diskette image: a FAT parameter block with 1024-byte sectors"},
        {"block for another size", [&] { return BlankWith("other", boot::TotalSectors16, 1440); },
         "not a diskette image: a FAT parameter block for 720 KB on a medium of 1440 KB; make a good blank with "
         "mformat -C -f 1440 -i IMAGE ::"},
        // The word over the media byte and the low byte of the sectors per FAT (9).
        {"media byte 0", [&] { return BlankWith("media", boot::MediaDescriptor, 0x0900); },
         "not a diskette image: a FAT parameter block with media byte 0x00, which no diskette has"},
        {"15 sectors a track", [&] { return BlankWith("spt", boot::SectorsPerTrack, 15); },
         "not a diskette image: a FAT parameter block with 15 sectors per track and 2 heads, where a 1440 KB "
         "diskette has 18 and 2; make a good blank with mformat -C -f 1440 -i IMAGE ::"},
        {"shorter than a sector",
         [&] {
             std::string p = File("short");
             // The unnamed stream closes at the end of this statement, so the four bytes are in
             // the file before its path is returned.
             std::ofstream(p) << "boot";
             return p;
         },
         "not a diskette image: 4 bytes, less than one sector"},
        {"empty file", [&] { std::string p = File("empty"); std::ofstream{p}; return p; },
         "not a diskette image: an empty file, which the drive takes for no diskette"},
        {"missing", [&] { return File("none"); }, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(disk::MediumProblem(c.make()), c.said) << c.name;
}

TEST(NamesADevice, OnlyPathsUnderDev) {
    struct Case {
        const char* path;
        bool device;
    };
    // The slash after "dev" decides: "/dev/" counts, while "/dev" and "/devices/fd0" do not.
    const Case cases[] = {
        {"/dev/fd0", true},  {"/dev/", true},      {"/dev", false},         {"/devices/fd0", false},
        {"dev/fd0", false},  {"./dev/fd0", false}, {"/tmp/dev/fd0", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(disk::NamesADevice(c.path), c.device) << c.path;
}

TEST_F(MediumDiagnosisTest, AUsableImageHasNoDriveProblem) {
    std::string image = File("a.img");
    ASSERT_TRUE(dos::FormatDiskette(image, 1474560));
    EXPECT_EQ(disk::DriveProblem(image), "");
    EXPECT_EQ(disk::DriveAndMediumProblem(image), "");
    EXPECT_EQ(disk::DriveProblem(""), "no drive");
    // a.img is the plain file made above, so a path that goes on through it cannot be resolved.
    EXPECT_EQ(disk::DriveProblem(File("a.img/x")), "no such file or folder: a part of the path is not a folder");
}

}  // namespace
