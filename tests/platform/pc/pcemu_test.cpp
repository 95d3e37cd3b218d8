// The pcemu command: exit codes, the printed screen and the refusal of bad options.
#include <sstream>

#include "tests/platform/pc/pc_test_machine.h"
#include "tests/support/command.h"

namespace pc::testing {
namespace {

using Outcome = testsupport::CommandResult;

const std::string Pcemu = std::string(BUILD_DIR) + "/platform/pc/pcemu";

// Never waits for ever: a run that does not end by itself shows as exit status 124.
Outcome RunPcemu(const std::string& arguments) {
    return testsupport::RunCommand("timeout 60 " + testsupport::Quoted(Pcemu) + " " + arguments);
}

class PcemuTest : public MachineTest {};

TEST_F(PcemuTest, ExitCodesTellHowTheRunEnded) {
    WriteImage(Scratch("echo.img"), FixtureSector("key_echo"));
    WriteImage(Scratch("loop.img"), BootSectorWith({0xEB, 0xFE}));  // jmp $
    WriteImage(Scratch("ud2.img"), BootSectorWith({0x0F, 0x0B}));
    WriteImage(Scratch("blank.img"), std::vector<uint8_t>(512, 0));
    WriteImage(Scratch("reset.img"), FixtureSector("warm_reset"));
    auto image = [&](const char* name) { return testsupport::Quoted(Scratch(name).string()); };
    struct Case {
        const char* name;
        std::string arguments;
        int exitCode;
        std::string output;  // part of what it prints
    };
    const Case cases[] = {
        {"keys typed, then a key wait", "--print-screen --keys 'Hi{enter}' " + image("echo.img"), 0, "Hi"},
        {"boot limit", "--max-boots 2 --keys w " + image("reset.img"), 0, ""},
        {"time limit", "--max-seconds 3 " + image("loop.img"), 1, ""},
        {"no bootable diskette", "--print-screen " + image("blank.img"), 3, "No bootable device."},
        {"processor fault", image("ud2.img"), 4, "processor stopped"},
        {"help", "--help", 0, "keeps19+century20"},
        {"version", "--version", 0, "pcemu (Brimwaldeck BIOS Test Disk) 1.0.0\n"},
        {"unknown option", "--fast " + image("echo.img"), 2, "unknown option --fast\nTry '" + Pcemu + " --help'.\n"},
        {"live with no terminal", "--live " + image("echo.img") + " </dev/null", 2,
         "pcemu: --live needs a terminal: standard input is not a terminal\n"},
        {"no image", "--keys x", 2, "no IMAGE"},
        {"missing image", image("nothing.img"), 2, "cannot read image"},
        {"unknown clock", "--clock y2k+century21 " + image("echo.img"), 2, "known: y2k"},
        {"bad start", "--start '1999-13-01 00:00:00' " + image("echo.img"), 2, "YYYY-MM-DD"},
        {"bad key script", "--keys '{nokey}' " + image("echo.img"), 2, "{nokey}"},
    };
    for (const Case& c : cases) {
        Outcome outcome = RunPcemu(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find(c.output), std::string::npos) << c.name << "\n" << outcome.output;
    }
}

TEST_F(PcemuTest, HelpFitsEightyColumns) {
    Outcome outcome = RunPcemu("--help");
    ASSERT_EQ(outcome.exitCode, 0);
    std::istringstream lines(outcome.output);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(PcemuTest, PrintedScreenIsUtf8) {
    WriteImage(Scratch("echo.img"), FixtureSector("key_echo"));
    Outcome outcome = RunPcemu("--print-screen --keys '\xC9\xCD\xBB' " + testsupport::Quoted(Scratch("echo.img").string()));
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.output.find("╔═╗"), std::string::npos) << outcome.output;
}

}  // namespace
}  // namespace pc::testing
