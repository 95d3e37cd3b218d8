// A disk made by Kestrin runs a whole test on the emulated PC.
#include <gtest/gtest.h>

#include "platform/pc/emulated_pc.h"
#include "tests/maker/kestrin_harness.h"

namespace kestrin_test {
namespace {

constexpr char LeapQuestion[] = "Do you wish to test leap year calculation?";
constexpr char FinalPrompt[] = "Remove or replace disk, then press any key to reboot.";

// mkfs.fat options of the blank: the default format, and one whose root directory and clusters lie
// elsewhere than the loader image's own parameter block says.
class MadeDisk : public testing::TestWithParam<const char*> {};

TEST_P(MadeDisk, CompletesAWholeRunOnTheEmulatedPc) {
    ScratchDir scratch;
    std::string image = MakeTestDisk(scratch, GetParam());
    pc::PcConfig config;
    config.driveA = image;
    config.clockModel = "y2k";
    pc::EmulatedPc machine(config);

    bool answeredLeap = false, finished = false;
    for (int wait = 0; wait < 20 && !finished; ++wait) {
        pc::StopReason reason = machine.Run({0, 900, {}});
        ASSERT_EQ(reason, pc::StopReason::KeyWait)
            << pc::StopReasonName(reason) << " " << machine.LastError() << "\n" << machine.ScreenText();
        std::string screen = machine.ScreenText();
        if (screen.find(FinalPrompt) != std::string::npos && answeredLeap) {
            finished = true;
        } else if (!answeredLeap && screen.find(LeapQuestion) != std::string::npos) {
            machine.TypeText("Y");
            answeredLeap = true;
        } else {
            machine.TypeText("\r");  // a screen that waits for any key
        }
    }
    ASSERT_TRUE(finished) << machine.ScreenText();
    EXPECT_EQ(machine.events().boots, 2) << "the rollover step restarts the PC once";
    CommandResult label = RunCommand("mlabel -s -i " + Quoted(image) + " ::");
    EXPECT_EQ(label.output, " Volume label is BIOSTEST11+\n");
}

INSTANTIATE_TEST_SUITE_P(Blanks, MadeDisk, testing::Values("", "-R 3 -f 1 -s 2 -r 112"),
                         [](const auto& info) { return info.index == 0 ? std::string("Default") : std::string("ThreeReservedOneFatTwoSectorClusters"); });

}  // namespace
}  // namespace kestrin_test
