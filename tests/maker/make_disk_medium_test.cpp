// What a make leaves on the medium: all or nothing (a make that does not end verified puts
// the diskette back byte for byte), diskettes the DOS stand-in refuses before any write, and
// a read-back that reads the diskette itself, not what the kernel still holds of the writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "maker/resources.h"
#include "platform/dos/machine.h"
#include "testdisk/layout.h"
#include "tests/maker/kestrin_harness.h"

namespace kestrin_test {
namespace {

constexpr int MakeA = resource::MakeAButtonId, Exit = resource::ExitButtonId;

// The notices the drive gave, for the tests to read.
std::vector<disk::DriveNotice>& Notices() {
    static std::vector<disk::DriveNotice> notices;
    return notices;
}
void Collect(disk::DriveNotice notice, const std::string&) { Notices().push_back(notice); }

// A drive over an image (1.44 MB: 18 sectors a track) whose writes fail from the n-th write
// that reaches a given sector on, or whose first flush after a write fails.
class FaultyDrive : public disk::DisketteDrive {
public:
    using DisketteDrive::DisketteDrive;
    FaultyDrive& FailFrom(uint32_t sector, int nth = 1) {
        failingSector_ = sector;
        nth_ = nth;
        return *this;
    }
    FaultyDrive& FailFirstFlush() { failFlush_ = true; return *this; }
    uint8_t WriteSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                         const uint8_t* buffer) override {
        uint32_t first = (uint32_t(cylinder) * 2 + head) * 18 + sector - 1u;
        if (failingSector_ >= first && failingSector_ < first + count) --nth_;
        if (nth_ <= 0) return 0x04;
        ++writes_;
        return DisketteDrive::WriteSectors(cylinder, head, sector, count, buffer);
    }
    uint8_t Flush() override {
        if (failFlush_ && writes_ > 0) {
            failFlush_ = false;
            return 0x04;
        }
        return DisketteDrive::Flush();
    }

private:
    int writes_ = 0, nth_ = 1;
    uint32_t failingSector_ = ~0u;
    bool failFlush_ = false;
};

const std::string CannotWriteFile = "Cannot write file A:\\BIOSTEST.SYS\n\nEither reformat disk or use a different\ndisk.";
const std::string LabelFailed = "Unable to write volume label. (Error 0x%s)\n\nEither reformat disk or use a different\ndisk.";

std::string LabelFailedWith(const char* code) {
    std::string text = LabelFailed;
    return text.replace(text.find("%s"), 2, code);
}

struct UnfinishedCase {
    const char* name;
    std::function<void(const std::string& image)> prepare;
    // Null: a plain drive.
    std::function<std::unique_ptr<disk::DisketteDrive>(const std::string& image)> drive;
    std::string text;
    bool written;  // something had been changed, so the drive put it back
};

void Blank1440(const std::string& image) { FormatImage(image, 1440); }

// Writes of a make on a blank 1.44 MB diskette, in order: the write-protect probe of the boot
// sector (0), the label in the root's first sector (19), the boot sector, the file's directory
// entry as it is created (19), the file's sectors (33 to 65), then at its close the FAT copies
// (1, 10) and the file's directory entry (19).
FaultyDrive* Failing(const std::string& image) { return new FaultyDrive(image); }
std::unique_ptr<disk::DisketteDrive> Own(disk::DisketteDrive* drive) { return std::unique_ptr<disk::DisketteDrive>(drive); }

const UnfinishedCase UnfinishedCases[] = {
    {"TruncatedImage", [](const std::string& image) {
         FormatImage(image, 720, "-F 12");
         ASSERT_EQ(RunCommand("truncate -s 15872 " + Quoted(image)).exitCode, 0);
     }, nullptr, "Disk is not a diskette of a standard format:\nits size is that of no diskette.\n\n"
                 "Either reformat disk or use a different\ndisk.", false},
    {"LabelWriteFails", Blank1440, [](const std::string& image) { return Own(&Failing(image)->FailFrom(19)); },
     LabelFailedWith("1B"), false},
    {"BootSectorWriteFails", Blank1440, [](const std::string& image) { return Own(&Failing(image)->FailFrom(0, 2)); },
     "Unable to write boot sector. (Error 0x04)\n\nEither reformat disk or use a different\ndisk.", true},
    {"FileWriteFails", Blank1440, [](const std::string& image) { return Own(&Failing(image)->FailFrom(40)); },
     CannotWriteFile, true},
    {"FatWriteFails", Blank1440, [](const std::string& image) { return Own(&Failing(image)->FailFrom(10)); },
     CannotWriteFile, true},
    {"FileCreateFails", Blank1440, [](const std::string& image) { return Own(&Failing(image)->FailFrom(19, 2)); },
     "Cannot open file A:\\BIOSTEST.SYS\n\nEither reformat disk or use a different\ndisk.", true},
    {"DirectoryEntryWriteFails", Blank1440, [](const std::string& image) { return Own(&Failing(image)->FailFrom(19, 3)); },
     CannotWriteFile, true},
    {"FlushFails", Blank1440, [](const std::string& image) { return Own(&Failing(image)->FailFirstFlush()); },
     CannotWriteFile, true},
    {"VerificationFails", Blank1440, [](const std::string& image) {
         auto d = std::make_unique<TappedDrive>(image); d->CorruptWrites(33 + 20, 7); return std::unique_ptr<disk::DisketteDrive>(std::move(d)); },
     "Verification failed.\n\nFile BIOSTEST.SYS is corrupt.", true},
};

class Unfinished : public testing::TestWithParam<UnfinishedCase> {};

// The box is the one the make always gave; the diskette is byte for byte as before, from the
// moment the box is shown.
TEST_P(Unfinished, MakeLeavesTheDisketteAsItWas) {
    const UnfinishedCase& c = GetParam();
    ScratchDir scratch;
    std::string image = scratch.File("a.img");
    c.prepare(image);
    const Bytes before = ReadBytes(image);
    Notices().clear();
    disk::SetNoticeHandler(Collect);
    ScriptedUser user;
    Bytes whileBoxShown;
    user.Press(MakeA).Press(Exit).Answering([&](const win::MessageBoxInfo&) {
        whileBoxShown = ReadBytes(image);
        return IDOK;
    });
    RunKestrin(user, image, [&] {
        if (c.drive) dos::Drives().Attach(0, c.drive(image));
    });
    disk::SetNoticeHandler(nullptr);
    // Already while the box is up: a user told to use a different disk may take it out.
    EXPECT_TRUE(whileBoxShown == before) << "the diskette was half made while the box was shown";

    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].caption, "Error");
    if (!c.text.empty()) EXPECT_EQ(user.Boxes()[0].text, c.text);
    EXPECT_TRUE(ReadBytes(image) == before) << "the diskette was left changed";
    // A refused make says nothing of putting back: it changed nothing.
    EXPECT_EQ(Notices(), c.written ? std::vector<disk::DriveNotice>{disk::DriveNotice::PutBack}
                                   : std::vector<disk::DriveNotice>{});
    EXPECT_EQ(user.Gauge().back(), (GaugePosition{"", 0}));
}

INSTANTIATE_TEST_SUITE_P(Makes, Unfinished, testing::ValuesIn(UnfinishedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A drive that notes which flushes found writes to make durable, and writes after the last.
class FlushTap : public disk::DisketteDrive {
public:
    using DisketteDrive::DisketteDrive;
    uint8_t WriteSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                         const uint8_t* buffer) override {
        ++pending;
        return DisketteDrive::WriteSectors(cylinder, head, sector, count, buffer);
    }
    uint8_t Flush() override {
        if (pending > 0) ++flushesWithWrites;
        pending = 0;
        return DisketteDrive::Flush();
    }
    int pending = 0, flushesWithWrites = 0;
};

// Another diskette in the drive part way through a make: what was kept belongs to the one that
// went, so nothing is written back to the new one, and the user is told to reformat.
class SwappedMidMake : public FaultyDrive {
public:
    SwappedMidMake(const std::string& image, std::string other) : FaultyDrive(image), image_(image), other_(std::move(other)) {}
    uint8_t WriteSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                         const uint8_t* buffer) override {
        if (++writes_ == 4) std::filesystem::rename(other_, image_);
        return FaultyDrive::WriteSectors(cylinder, head, sector, count, buffer);
    }

private:
    std::string image_, other_;
    int writes_ = 0;
};

TEST(Unfinished, ADisketteChangedMidMakeIsNotWrittenBackAndTheUserIsToldToReformat) {
    ScratchDir scratch;
    std::string image = scratch.File("a.img"), other = scratch.File("other.img");
    FormatImage(image, 1440);
    FormatImage(other, 1440, "-n OTHER");
    const Bytes newcomer = ReadBytes(other);
    Notices().clear();
    disk::SetNoticeHandler(Collect);
    ScriptedUser user;
    user.Press(MakeA).Press(Exit);
    RunKestrin(user, image, [&] { dos::Drives().Attach(0, std::make_unique<SwappedMidMake>(image, other)); });
    disk::SetNoticeHandler(nullptr);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].caption, "Error");
    EXPECT_EQ(Notices(), std::vector<disk::DriveNotice>{disk::DriveNotice::PutBackFailed});
    EXPECT_TRUE(ReadBytes(image) == newcomer) << "the other diskette got sectors of the first";
}

// One flush for the whole make, after its last write, so the read-back reads durable sectors.
TEST(Durability, AMakeFlushesOnceAfterItsLastWrite) {
    ScratchDir scratch;
    std::string image = scratch.File("a.img");
    FormatImage(image, 1440);
    FlushTap* tap = nullptr;
    ScriptedUser user;
    user.Press(MakeA).Press(Exit);
    RunKestrin(user, image, [&] {
        auto drive = std::make_unique<FlushTap>(image);
        tap = drive.get();
        dos::Drives().Attach(0, std::move(drive));
    });
    ASSERT_EQ(user.TextsOf("Instructions").size(), 1u);
    EXPECT_EQ(tap->flushesWithWrites, 1);
    EXPECT_EQ(tap->pending, 0) << "writes after the flush";
}

// Diskettes the DOS stand-in will not write, as what it wrote there is not what mtools and
// fsck.fat would read: refused at the label, with nothing changed.
struct RefusedVolumeCase {
    const char* name;
    std::function<void(Bytes& disk)> damage;
    const char* code;
};

const RefusedVolumeCase RefusedVolumes[] = {
    {"FatCopiesDiffer", [](Bytes& disk) { disk[(1 + 9) * 512 + 3] ^= 0x40; }, "1F"},
    {"HiddenSectors", [](Bytes& disk) { testdisk::StoreDword(&disk[testdisk::boot::HiddenSectors], 1); }, "1A"},
};

class RefusedVolume : public testing::TestWithParam<RefusedVolumeCase> {};

TEST_P(RefusedVolume, AtTheLabelWithNothingChanged) {
    ScratchDir scratch;
    std::string image = scratch.File("a.img");
    FormatImage(image, 1440);
    Bytes disk = ReadBytes(image);
    GetParam().damage(disk);
    WriteBytes(image, disk);
    Notices().clear();
    disk::SetNoticeHandler(Collect);
    ScriptedUser user;
    user.Press(MakeA).Press(Exit);
    RunKestrin(user, image);
    disk::SetNoticeHandler(nullptr);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0], (ShownBox{"Error", LabelFailedWith(GetParam().code), MB_OK}));
    EXPECT_TRUE(ReadBytes(image) == disk);
    EXPECT_TRUE(Notices().empty()) << "a refused diskette was reported put back";
}

INSTANTIATE_TEST_SUITE_P(Diskettes, RefusedVolume, testing::ValuesIn(RefusedVolumes),
                         [](const auto& info) { return std::string(info.param.name); });

// A loop device over an image file, made for one test and detached again.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& backing) {
        if (::geteuid() != 0 || !std::filesystem::exists("/dev/loop-control") || !HaveTool("losetup")) return;
        CommandResult made = RunCommand("losetup -f --show " + Quoted(backing) + " 2>/dev/null");
        if (made.exitCode == 0 && made.output.rfind("/dev/loop", 0) == 0) device_ = made.output.substr(0, made.output.find('\n'));
    }
    ~LoopDevice() {
        if (!device_.empty()) RunCommand("losetup -d " + Quoted(device_));
    }
    const std::string& Device() const { return device_; }

private:
    std::string device_;
};

// The loop device stands in for a removable drive in this test only. At the reset that
// begins the verification, the backing file is changed behind the device's page cache, as a
// diskette that did not keep what it was given would be.
class ForgetfulDiskette : public disk::DisketteDrive {
public:
    ForgetfulDiskette(const std::string& device, std::string backing, uint32_t sector)
        : DisketteDrive(device), backing_(std::move(backing)), sector_(sector) {}
    bool IsRemovable() const override { return true; }
    uint8_t Reset() override {
        if (++resets_ == 2) Spoil();
        return DisketteDrive::Reset();
    }

private:
    void Spoil() {
        int fd = ::open(backing_.c_str(), O_WRONLY);
        uint8_t junk[testdisk::SectorSize];
        std::fill(std::begin(junk), std::end(junk), 0xE7);
        ASSERT_EQ(::pwrite(fd, junk, sizeof junk, off_t(sector_) * testdisk::SectorSize), ssize_t(sizeof junk));
        ::close(fd);
    }
    std::string backing_;
    uint32_t sector_;
    int resets_ = 0;
};

TEST(BlockDevice, ReadBackSeesWhatTheMediumHoldsNotThePageCache) {
    ScratchDir scratch;
    std::string backing = scratch.File("medium.img");
    FormatImage(backing, 1440);
    LoopDevice loop(backing);
    if (loop.Device().empty()) GTEST_SKIP() << "needs root and a free loop device";

    const uint32_t firstFileSector = 33;  // cluster 2 of a 1.44 MB diskette
    ScriptedUser user;
    user.Press(MakeA).Press(Exit);
    RunKestrin(user, loop.Device(), [&] {
        dos::Drives().Attach(0, std::make_unique<ForgetfulDiskette>(loop.Device(), backing, firstFileSector));
    });
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0], (ShownBox{"Error", "Verification failed.\n\nFile BIOSTEST.SYS is corrupt.", MB_OK}));
}

// ---- A make that formats first ------------------------------------------------------------

// A drive over an image that the kernel would not call removable, as a fixed disk.
class FixedDisk : public disk::DisketteDrive {
public:
    using DisketteDrive::DisketteDrive;
    bool IsRemovable() const override { return false; }
};

// The format is part of the make: a make that fails after it puts the old disk back too.
TEST(FormattingMake, ThatFailsLaterPutsTheOldDiskBack) {
    ScratchDir scratch;
    std::string image = MakeTestDisk(scratch);
    const Bytes before = ReadBytes(image);
    Notices().clear();
    disk::SetNoticeHandler(Collect);
    ScriptedUser user;
    user.Press(MakeA).Press(Exit);
    RunKestrin(user, image, [&] {
        auto drive = std::make_unique<TappedDrive>(image);
        drive->CorruptWrites(33 + 20, 7);
        dos::Drives().Attach(0, std::move(drive));
        dos::FormatWhenMakeBegins(0);
    });
    disk::SetNoticeHandler(nullptr);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0], (ShownBox{"Error", "Verification failed.\n\nFile BIOSTEST.SYS is corrupt.", MB_OK}));
    EXPECT_TRUE(ReadBytes(image) == before) << "the old disk was not put back";
    EXPECT_EQ(Notices(), (std::vector{disk::DriveNotice::Formatting, disk::DriveNotice::Formatted,
                                      disk::DriveNotice::PutBack}));
}

// What is no removable diskette is never formatted: the make does not begin.
TEST(FormattingMake, RefusesAFixedDiskOrALoopDeviceUnwritten) {
    ScratchDir scratch;
    std::string image = MakeTestDisk(scratch);
    const Bytes before = ReadBytes(image);
    LoopDevice loop(image);
    struct Case {
        const char* name;
        std::string path;
        std::function<std::unique_ptr<disk::DisketteDrive>()> drive;
    } cases[] = {
        {"a fixed disk", image, [&] { return std::make_unique<FixedDisk>(image); }},
        {"a loop device", loop.Device(), [&] { return std::make_unique<disk::DisketteDrive>(loop.Device()); }},
    };
    for (const Case& c : cases) {
        if (c.path.empty()) continue;  // no loop device without root
        ScriptedUser user;
        user.Press(MakeA).Press(Exit);
        RunKestrin(user, c.path, [&] {
            dos::Drives().Attach(0, c.drive());
            dos::FormatWhenMakeBegins(0);
        });
        EXPECT_FALSE(ScriptedUser::Control(MakeA).enabled) << c.name;
        EXPECT_TRUE(user.Boxes().empty()) << c.name;
        EXPECT_TRUE(ReadBytes(image) == before) << c.name;
    }
}

}  // namespace
}  // namespace kestrin_test
