// The whole boot-time test on the emulated PC: a run cut into short Run calls (as the live
// command runs it) must end exactly as one long Run does.
#include <filesystem>

#include "report/disk_state.h"
#include "tests/platform/pc/pc_test_machine.h"
#include "tests/support/test_disk.h"

namespace pc::testing {
namespace {

struct RunResult {
    StopReason reason;
    std::string screen;
    int boots;
    std::vector<uint32_t> writes;
    double seconds;
};

class TestProgramRunTest : public MachineTest {
protected:
    void SetUp() override {
        std::string program = std::string(IMAGES_DIR) + "/BIOSTEST.SYS";
        if (!std::filesystem::exists(program)) GTEST_SKIP() << "no " << program;
        testsupport::TestDisk disk;
        disk.Program(testsupport::ReadFileBytes(program));
        image_ = disk.Build();
    }

    RunResult RunTest(double slice) {
        PcConfig config;
        config.driveA = Scratch("test.img");
        testsupport::WriteFileBytes(config.driveA, image_);
        pc = std::make_unique<EmulatedPc>(config);
        pc->TypeText("y");  // yes to the leap-year test
        StopReason reason;
        do reason = pc->Run({.maxSeconds = slice});
        while (reason == StopReason::TimeLimit && pc->ElapsedSeconds() < 600);
        return {reason, pc->ScreenText(), pc->events().boots, pc->events().diskWrites, pc->ElapsedSeconds()};
    }

    testsupport::Bytes image_;
};

TEST_F(TestProgramRunTest, SlicedRunEndsAsOneRunDoes) {
    RunResult sliced = RunTest(0.25);
    ASSERT_TRUE(StoppedWith(StopReason::KeyWait, sliced.reason, *pc));
    RunResult whole = RunTest(600);
    EXPECT_EQ(whole.reason, StopReason::KeyWait);
    EXPECT_EQ(sliced.screen, whole.screen);
    EXPECT_EQ(sliced.boots, whole.boots);
    EXPECT_EQ(sliced.writes, whole.writes);
    EXPECT_DOUBLE_EQ(sliced.seconds, whole.seconds);
}

// The drives take every format of test disk, 2.88 MB included: the whole test runs to its end
// and records the verdict and the leap years on the diskette.
TEST_F(TestProgramRunTest, AWholeRunOnEveryDisketteFormat) {
    using testsupport::DisketteFormat;
    const std::pair<const char*, DisketteFormat> formats[] = {
        {"360 KB", DisketteFormat::Kb360}, {"720 KB", DisketteFormat::Kb720}, {"1.2 MB", DisketteFormat::Mb120},
        {"1.44 MB", DisketteFormat::Mb144}, {"2.88 MB", DisketteFormat::Mb288}};
    for (const auto& [name, format] : formats) {
        SCOPED_TRACE(name);
        PcConfig config;
        config.driveA = Scratch("format.img");
        testsupport::TestDisk disk;
        disk.Format(format).Program(testsupport::ReadFileBytes(std::string(IMAGES_DIR) + "/BIOSTEST.SYS"));
        disk.WriteTo(config.driveA);
        pc = std::make_unique<EmulatedPc>(config);
        pc->TypeText("y");
        ASSERT_TRUE(StoppedWith(StopReason::KeyWait, pc->Run({.maxSeconds = 600}), *pc));
        EXPECT_NE(pc->ScreenText().find("The leap year calculation for the years 2000 to 2015 is correct."),
                  std::string::npos)
            << pc->ScreenText();
        EXPECT_EQ(testdisk::ReadDiskState(config.driveA).name, "BIOSTEST11+");
    }
}

// pcemu stops a program that makes no firmware call for 5 s of machine time as hung; the test
// program calls the firmware every few milliseconds on every kind of clock, all through its run.
TEST_F(TestProgramRunTest, TheProgramCallsTheFirmwareEveryFewMilliseconds) {
    for (const char* model : {"y2k", "keeps19+century20", "bincentury+1980", "nodate", "flaky", "frozen"}) {
        SCOPED_TRACE(model);
        PcConfig config;
        config.driveA = Scratch("test.img");
        config.clockModel = model;
        testsupport::WriteFileBytes(config.driveA, image_);
        pc = std::make_unique<EmulatedPc>(config);
        double lastReturn = 0, longest = 0;  // machine time at the end of the last call
        int boots = 0;
        pc->OnInterrupt([&](uint8_t, const firmware::BiosRegs&) {
            if (pc->events().boots == boots) longest = std::max(longest, pc->ElapsedSeconds() - lastReturn);
        });
        RunLimits limits{.maxSeconds = 600, .hangSeconds = 0.1};
        limits.until = [&](const EmulatedPc& machine) {
            boots = machine.events().boots;  // the self-test before a boot is no silence of the program
            lastReturn = machine.ElapsedSeconds();
            return false;
        };
        pc->TypeText("y");
        ASSERT_TRUE(StoppedWith(StopReason::KeyWait, pc->Run(limits), *pc));
        EXPECT_LT(longest, 0.05);
    }
}

}  // namespace
}  // namespace pc::testing
