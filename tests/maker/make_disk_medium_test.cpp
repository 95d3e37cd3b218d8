// What a make leaves on the medium: the read-back reads the diskette itself, not what the
// kernel still holds of the writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/dos/machine.h"
#include "testdisk/layout.h"
#include "tests/maker/kestrin_harness.h"

namespace kestrin_test {
namespace {

constexpr int MakeA = 102, Exit = 2;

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

}  // namespace
}  // namespace kestrin_test
