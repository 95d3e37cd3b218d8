// The loader on a real PC firmware (SeaBIOS in QEMU): messages, load, key wait and reboot.
#include <gtest/gtest.h>

#include <string>

#include "testdisk/layout.h"
#include "tests/support/qemu_pc.h"
#include "tests/support/test_disk.h"

namespace {

using testsupport::Bytes;
using testsupport::QemuPc;
using testsupport::TempImage;
using testsupport::TestDisk;

constexpr char RebootPrompt[] = "Remove disk & press a key to reboot";
constexpr double BootTimeout = 20;

Bytes Probe() { return testsupport::ReadFileBytes(PROBE_PROGRAM); }

// Goes on one character after each match, so overlapping ones count too: "aa" is found twice in
// "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A skip in SetUp keeps the test body from running, so no test here has to ask for QEMU itself.
class LoaderInQemu : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QemuPc::Available()) GTEST_SKIP() << "qemu-system-i386 is not installed";
    }
};

struct ErrorCase {
    const char* name;
    TestDisk disk;
    const char* message;
};

TEST_F(LoaderInQemu, BrokenDisksShowTheirErrorDigit) {
    // A file in entry 16 is expected to get the same digit as a missing one.
    const ErrorCase cases[] = {
        {"no BIOSTEST.SYS", TestDisk(), "Error 3"},
        {"file in entry 16", TestDisk().Program(Probe()).ProgramEntry(16), "Error 3"},
        {"one byte over the limit", TestDisk().Program(Bytes(testdisk::MaxProgramSize + 1, 0x90)), "Error 4"},
        {"no heads", TestDisk().Program(Probe()).HeadsField(0), "Error 2"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the machine, so it is destroyed after it and outlives its use as the
        // disk.
        TempImage image(c.disk.Build());
        QemuPc qemu(image.Path());
        ASSERT_TRUE(qemu.WaitForText(RebootPrompt, BootTimeout)) << qemu.ScreenText();
        std::string screen = qemu.ScreenText();
        // The line break in the searched text requires the digit directly above the prompt.
        EXPECT_NE(screen.find(std::string(c.message) + "\n" + RebootPrompt), std::string::npos) << screen;
    }
}

TEST_F(LoaderInQemu, KeyAfterAnErrorBootsAgain) {
    TempImage image(TestDisk().Build());
    QemuPc qemu(image.Path());
    ASSERT_TRUE(qemu.WaitForText(RebootPrompt, BootTimeout)) << qemu.ScreenText();
    EXPECT_EQ(Occurrences(qemu.ScreenText(), "Error 3"), 1u);
    qemu.SendKey("spc");
    // The first message stays on the screen, so a second one proves the new boot. The wait's
    // result is not used: the check below decides, and prints the screen.
    qemu.WaitForScreen([](const std::string& screen) { return Occurrences(screen, "Error 3") >= 2; }, BootTimeout);
    EXPECT_EQ(Occurrences(qemu.ScreenText(), "Error 3"), 2u) << qemu.ScreenText();
}

TEST_F(LoaderInQemu, LoadsAndFarCallsTheProgram) {
    TempImage image(TestDisk().Program(Probe()).Build());
    QemuPc qemu(image.Path());
    ASSERT_TRUE(qemu.WaitForText("Test program ran", BootTimeout)) << qemu.ScreenText();
    // The probe's record at 0000:7E00: "RAN!", then CS at entry.
    std::string record = qemu.Monitor("xp /3hx 0x7e00");
    // The monitor shows little-endian words: "RA" is 52 41, read as 0x4152, and "N!" is 4E 21,
    // read as 0x214e. The third is the code segment, 0x0070.
    EXPECT_NE(record.find("0x4152 0x214e 0x0070"), std::string::npos) << record;
}

}  // namespace
