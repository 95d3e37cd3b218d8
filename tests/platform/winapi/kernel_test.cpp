// KERNEL stand-ins: the resource registry behind handles, drive types, the version word.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/machine.h"
#include "platform/winapi/resources.h"
#include <windows.h>

namespace {

// Checks resource loading, locking and freeing, drive types and the version word through the
// Windows calls themselves. The resource tests share one registry, which the fixture clears and
// refills before each test with two blocks of different size and fill byte, so either tells which
// block a handle leads to. The drive and version tests set the machine's configuration instead,
// and put the default back when done, as it outlives a test.
class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        win::Resources().Clear();
        win::Resources().AddData("UDATA", 10000, std::vector<uint8_t>(16896, 0xAA));
        win::Resources().AddData("UDATA", 10001, std::vector<uint8_t>(512, 0x55));
    }
    HGLOBAL Load(int id, const char* type = "UDATA") {
        return LoadResource(nullptr, FindResource(nullptr, MAKEINTRESOURCE(WORD(id)), type));
    }
};

TEST_F(ResourceTest, FoundResourcesLockToTheirBytes) {
    // The second type is in lower case yet finds its entry: type names match without regard to
    // case.
    HGLOBAL program = Load(10000), loader = Load(10001, "udata");
    ASSERT_NE(program, 0);
    ASSERT_NE(loader, 0);
    EXPECT_NE(program, loader);
    EXPECT_EQ(GlobalSize(program), 16896u);
    EXPECT_EQ(GlobalSize(loader), 512u);
    auto* bytes = static_cast<const uint8_t*>(LockResource(loader));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 0x55);
    EXPECT_EQ(bytes[511], 0x55);
    // FALSE is the good result twice here: GlobalUnlock gives it when the lock count reaches zero,
    // FreeResource when the block is freed.
    EXPECT_FALSE(GlobalUnlock(loader)) << "no lock left";
    EXPECT_FALSE(FreeResource(loader));
    EXPECT_EQ(GlobalSize(loader), 0u) << "freed";
    EXPECT_EQ(LockResource(loader), nullptr);
}

TEST_F(ResourceTest, MissingResourcesHaveHandleZeroAndNothingBehindIt) {
    // The first and last ids are not registered; the middle one is, but under another type, so
    // both must match.
    const struct {
        int id;
        const char* type;
    } missing[] = {{10002, "UDATA"}, {10000, "RCDATA"}, {100, "UDATA"}};
    for (const auto& m : missing) {
        EXPECT_EQ(FindResource(nullptr, MAKEINTRESOURCE(WORD(m.id)), m.type), 0) << m.id << m.type;
        EXPECT_EQ(Load(m.id, m.type), 0);
    }
    EXPECT_EQ(LoadResource(nullptr, 0), 0);
    EXPECT_EQ(LockResource(0), nullptr);
    EXPECT_EQ(GlobalSize(0), 0u);
    EXPECT_FALSE(GlobalUnlock(0));
    win::Resources().RemoveData("UDATA", 10000);
    EXPECT_EQ(Load(10000), 0) << "a test can take a resource away";
}

TEST_F(ResourceTest, ReplacingAnEntryLeavesLoadedBlocksAlone) {
    HGLOBAL before = Load(10001);
    auto* locked = static_cast<const uint8_t*>(LockResource(before));
    // The pointer was taken before the replacement and is read after it, so a loaded block must
    // not depend on the entry it came from.
    win::Resources().AddData("UDATA", 10001, std::vector<uint8_t>(100, 0x11));
    EXPECT_EQ(locked[0], 0x55);
    EXPECT_EQ(GlobalSize(before), 512u);
    HGLOBAL after = Load(10001);
    EXPECT_EQ(GlobalSize(after), 100u);
}

TEST_F(ResourceTest, TheProgramsOwnBytesAreLentWhereTheyLie) {
    // Static because the registry lends out this very address, as the pointer comparison below
    // shows, so the array must outlive its entry.
    static const uint8_t image[] = {1, 2, 3};
    win::Resources().AddStaticData("UDATA", 10002, image, sizeof image);
    HGLOBAL own = Load(10002);
    EXPECT_EQ(LockResource(own), image);
    EXPECT_EQ(GlobalSize(own), 3u);
    // Over a copy the registry holds: a block loaded before keeps the copy.
    HGLOBAL held = Load(10001);
    auto* locked = static_cast<const uint8_t*>(LockResource(held));
    win::Resources().AddStaticData("UDATA", 10001, image, sizeof image);
    EXPECT_EQ(locked[511], 0x55);
    EXPECT_EQ(GlobalSize(held), 512u);
    EXPECT_EQ(LockResource(Load(10001)), image);
}

class DriveTypeTest : public ::testing::Test {
protected:
    void TearDown() override { dos::ConfigureMachine({}); }
    static UINT TypeOf(const std::string& path) {
        dos::MachineConfig config;
        config.driveA = path;
        dos::ConfigureMachine(config);
        return GetDriveType(0);
    }
};

TEST_F(DriveTypeTest, OnlyDisketteImagesAndRemovableDevicesAreRemovable) {
    // 1474560 bytes are a 1.44 MB diskette: 80 tracks x 2 sides x 18 sectors x 512. The file is
    // closed, and so complete, before its type is asked.
    std::string image = std::string(::testing::TempDir()) + "/drive_type_test.img";
    { std::ofstream(image, std::ios::binary) << std::string(1474560, '\0'); }
    std::string directory = ::testing::TempDir();
    struct Case {
        std::string path;
        UINT expected;
    };
    std::vector<Case> cases = {{image, DRIVE_REMOVABLE}, {directory, DRIVE_FIXED}};
    // Devices that exist only on some machines.
    struct stat st {};
    if (::stat("/dev/vda", &st) == 0 && S_ISBLK(st.st_mode)) cases.push_back({"/dev/vda", DRIVE_FIXED});
    if (::stat("/dev/loop0", &st) == 0 && S_ISBLK(st.st_mode)) cases.push_back({"/dev/loop0", DRIVE_FIXED});
    for (const Case& c : cases) EXPECT_EQ(TypeOf(c.path), c.expected) << c.path;
    std::remove(image.c_str());
}

TEST_F(DriveTypeTest, AMissingDriveIsZero) {
    dos::ConfigureMachine({});
    EXPECT_EQ(GetDriveType(0), 0u);
    EXPECT_EQ(GetDriveType(1), 0u);
    EXPECT_EQ(GetDriveType(2), 0u);
    EXPECT_EQ(GetDriveType(-1), 0u);
}

TEST(Version, DosVersionIsInTheHighWord) {
    dos::MachineConfig config;
    config.dosVersion = 0x0616;
    dos::ConfigureMachine(config);
    // In the DOS word the major version is the high byte, in the Windows word the low one: 0x0616
    // is 6.22 and 0x0A03 is 3.10, together 0x06160A03.
    EXPECT_EQ(HIWORD(GetVersion()), 0x0616);
    EXPECT_EQ(LOWORD(GetVersion()), 0x0A03) << "Windows 3.10";
    dos::ConfigureMachine({});
}

}  // namespace
