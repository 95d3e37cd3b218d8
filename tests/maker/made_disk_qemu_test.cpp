// A disk made by Kestrin boots on QEMU with its real firmware, to the rollover test's screen.
#include <gtest/gtest.h>

#include "tests/maker/kestrin_harness.h"
#include "tests/support/qemu_pc.h"

namespace kestrin_test {
namespace {

constexpr char RolloverScreen[] = "The real-time clock driver in the system BIOS is now being checked";

TEST(MadeDisk, BootsToTheRolloverScreenInQemu) {
    if (!testsupport::QemuPc::Available()) GTEST_SKIP() << "qemu-system-i386 is not installed";
    ScratchDir scratch;
    std::string image = MakeTestDisk(scratch);
    testsupport::QemuPc qemu(image);
    EXPECT_TRUE(qemu.WaitForText(RolloverScreen, 60)) << qemu.ScreenText() << "\n" << qemu.Log();
}

}  // namespace
}  // namespace kestrin_test
