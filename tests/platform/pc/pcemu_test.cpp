// The pcemu command: exit codes, the printed screen and the refusal of bad options.
#include <sys/wait.h>

#include <cstdio>

#include "tests/platform/pc/pc_test_machine.h"

namespace pc::testing {
namespace {

struct Outcome {
    int exitCode;
    std::string output;
};

Outcome RunPcemu(const std::string& arguments) {
    std::string command = std::string(BUILD_DIR) + "/platform/pc/pcemu " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    Outcome outcome{-1, ""};
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
    int status = ::pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

class PcemuTest : public MachineTest {};

TEST_F(PcemuTest, ExitCodesTellHowTheRunEnded) {
    WriteImage(Scratch("echo.img"), FixtureSector("key_echo"));
    WriteImage(Scratch("loop.img"), BootSectorWith({0xEB, 0xFE}));  // jmp $
    WriteImage(Scratch("ud2.img"), BootSectorWith({0x0F, 0x0B}));
    WriteImage(Scratch("blank.img"), std::vector<uint8_t>(512, 0));
    WriteImage(Scratch("reset.img"), FixtureSector("warm_reset"));
    const std::string dir = Scratch("").string();
    struct Case {
        const char* name;
        std::string arguments;
        int exitCode;
        const char* output;  // part of what it prints
    };
    const Case cases[] = {
        {"keys typed, then a key wait", "--print-screen --keys 'Hi{enter}' " + dir + "echo.img", 0, "Hi"},
        {"boot limit", "--max-boots 2 --keys w " + dir + "reset.img", 0, ""},
        {"time limit", "--max-seconds 3 " + dir + "loop.img", 1, ""},
        {"no bootable diskette", "--print-screen " + dir + "blank.img", 3, "No bootable device."},
        {"processor fault", dir + "ud2.img", 4, "processor stopped"},
        {"help", "--help", 0, "keeps19+century20"},
        {"unknown option", "--fast " + dir + "echo.img", 2, "unknown option --fast"},
        {"no image", "--keys x", 2, "no IMAGE"},
        {"missing image", dir + "nothing.img", 2, "cannot read image"},
        {"unknown clock", "--clock y2k+century21 " + dir + "echo.img", 2, "known: y2k"},
        {"bad start", "--start '1999-13-01 00:00:00' " + dir + "echo.img", 2, "YYYY-MM-DD"},
        {"bad key script", "--keys '{nokey}' " + dir + "echo.img", 2, "{nokey}"},
    };
    for (const Case& c : cases) {
        Outcome outcome = RunPcemu(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find(c.output), std::string::npos) << c.name << "\n" << outcome.output;
    }
}

TEST_F(PcemuTest, PrintedScreenIsUtf8) {
    WriteImage(Scratch("echo.img"), FixtureSector("key_echo"));
    Outcome outcome = RunPcemu("--print-screen --keys '\xC9\xCD\xBB' " + Scratch("echo.img").string());
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.output.find("╔═╗"), std::string::npos) << outcome.output;
}

}  // namespace
}  // namespace pc::testing
