// The pcemu command: exit codes, the printed screen and the refusal of bad options.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/platform/pc/pc_test_machine.h"
#include "tests/support/command.h"
#include "tests/support/test_disk.h"

namespace pc::testing {
namespace {

using Outcome = testsupport::CommandResult;

// Kept unquoted; RunPcemu quotes it for the shell.
const std::string Pcemu = std::string(BUILD_DIR) + "/platform/pc/pcemu";

// Never waits for ever: a run that does not end by itself shows as exit status 124.
Outcome RunPcemu(const std::string& arguments) {
    // The arguments reach the shell as they are, so callers quote paths and key scripts
    // themselves, and a case can add a redirection such as </dev/null.
    return testsupport::RunCommand("timeout 60 " + testsupport::Quoted(Pcemu) + " " + arguments);
}

// Only the scratch directory of MachineTest is used here. The machine lives inside the pcemu
// process, so pc stays null in these tests.
class PcemuTest : public MachineTest {};

TEST_F(PcemuTest, ExitCodesTellHowTheRunEnded) {
    WriteImage(Scratch("echo.img"), FixtureSector("key_echo"));
    WriteImage(Scratch("loop.img"), BootSectorWith({0xEB, 0xFE}));  // jmp $
    // These two bytes are the ud2 instruction, which raises an invalid-opcode exception on
    // purpose.
    WriteImage(Scratch("ud2.img"), BootSectorWith({0x0F, 0x0B}));
    // mov ah, 0; int 1Ah; jmp back: a program that keeps calling the firmware.
    WriteImage(Scratch("poll.img"), BootSectorWith({0xB4, 0x00, 0xCD, 0x1A, 0xEB, 0xFA}));
    // A first sector of zeros lacks the 55 AA signature, so the firmware finds nothing to start.
    WriteImage(Scratch("blank.img"), std::vector<uint8_t>(512, 0));
    WriteImage(Scratch("reset.img"), FixtureSector("warm_reset"));
    // The temporary stream creates the file and closes it at the end of the statement, which
    // leaves a file of length zero.
    std::ofstream(Scratch("empty.img"));
    std::vector<uint8_t> noise(1474560);
    // The product is shifted first and then cut to its low byte: i = 1 gives 2654435761 >> 13 =
    // 324027, which is 0xBB as a byte. The noise is the same in every run, so a failure can be
    // repeated.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 2654435761u >> 13);
    WriteImage(Scratch("noise.img"), noise);
    std::filesystem::create_directories(Scratch("folder"));
    auto image = [&](const char* name) { return testsupport::Quoted(Scratch(name).string()); };
    struct Case {
        const char* name;
        std::string arguments;
        int exitCode;
        std::string output;  // part of what it prints
    };
    // The statuses are 0 for a run that ended at a key wait or boot limit, 1 for a time limit, 2
    // for bad usage, 3 for nothing to boot, 4 for a processor fault and 6 for a hang. The wall
    // time case uses a program that keeps calling the firmware and a machine time limit of 1000000
    // s, so the one second of wall time runs out first.
    const Case cases[] = {
        {"keys typed, then a key wait", "--print-screen --keys 'Hi{enter}' " + image("echo.img"), 0, "Hi"},
        {"boot limit", "--max-boots 2 --keys w " + image("reset.img"), 0, ""},
        {"time limit", "--max-seconds 3 " + image("loop.img"), 1, ""},
        {"no firmware call for the time given", "--hang-seconds 1 " + image("loop.img"), 6,
         "the program hangs: no firmware call for 1.0 s of machine time (at 0000:7C00)"},
        {"wall time", "--max-seconds 1000000 --max-wall-seconds 1 " + image("poll.img"), 1,
         "pcemu: stopped after 1 s of wall time, at "},
        {"bad wall time", "--max-wall-seconds -1 " + image("echo.img"), 2, "--max-wall-seconds wants a number"},
        {"no bootable diskette", "--print-screen " + image("blank.img"), 3, "No bootable device."},
        {"a directory", image("folder"), 3, "folder: nothing to boot: a directory"},
        {"an empty file", image("empty.img"), 3, "empty.img: nothing to boot: not a diskette image: an empty file"},
        {"random bytes", image("noise.img"), 3, "noise.img: nothing to boot: not a diskette image: no FAT"},
        {"processor fault", image("ud2.img"), 4, "processor stopped"},
        {"help", "--help", 0, "keeps19+century20"},
        {"version", "--version", 0, "pcemu 1.0.0\n"},
        {"unknown option", "--fast " + image("echo.img"), 2, "unknown option --fast\nTry 'pcemu --help'.\n"},
        {"live with no terminal", "--live " + image("echo.img") + " </dev/null", 2,
         "pcemu: --live needs a terminal: standard input is not a terminal\n"},
        {"no image", "--keys x", 2, "no IMAGE"},
        {"missing image", image("nothing.img"), 2, "cannot read image"},
        {"unknown clock", "--clock y2k+century21 " + image("echo.img"), 2, "known: y2k"},
        {"bad start", "--start '1999-13-01 00:00:00' " + image("echo.img"), 2, "YYYY-MM-DD"},
        {"bad key script", "--keys '{nokey}' " + image("echo.img"), 2, "{nokey}"},
        {"bad hang time", "--hang-seconds soon " + image("echo.img"), 2, "--hang-seconds wants a number"},
        {"screens of a live run", "--screens --live " + image("echo.img"), 2, "not of --live"},
    };
    for (const Case& c : cases) {
        Outcome outcome = RunPcemu(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name << "\n" << outcome.output;
        std::string unwrapped = outcome.output;  // long messages go on in lines indented by two
        // Each pass joins one continuation line to the line before it, so "a\n  b" becomes "a b".
        // Every replacement removes a line break, so the loop ends. Without it an expected text
        // could be split by the wrapping.
        for (size_t at; (at = unwrapped.find("\n  ")) != std::string::npos;) unwrapped.replace(at, 3, " ");
        EXPECT_NE(unwrapped.find(c.output), std::string::npos) << c.name << "\n" << outcome.output;
    }
}

TEST_F(PcemuTest, HelpFitsEightyColumns) {
    Outcome outcome = RunPcemu("--help");
    // The width check means nothing unless the help was really printed, so a failure stops the
    // test here.
    ASSERT_EQ(outcome.exitCode, 0);
    std::istringstream lines(outcome.output);
    // size() counts bytes. For plain ASCII that equals columns; a character of several bytes would
    // count more than once, so the check can only be too strict.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(PcemuTest, PrintedScreenIsUtf8) {
    WriteImage(Scratch("echo.img"), FixtureSector("key_echo"));
    // The three bytes are the PC's own codes for the double-line corner, bar and corner. They go
    // in raw, the fixture echoes them, and the printed screen must show the same characters in
    // UTF-8.
    Outcome outcome = RunPcemu("--print-screen --keys '\xC9\xCD\xBB' " + testsupport::Quoted(Scratch("echo.img").string()));
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.output.find("╔═╗"), std::string::npos) << outcome.output;
}

// A fresh test disk with the built program, as the maker leaves it.
std::string TestDiskImage(const std::filesystem::path& path) {
    testsupport::TestDisk disk;
    // Writing the image anew replaces whatever an earlier run recorded on a disk at the same path.
    disk.Program(testsupport::ReadFileBytes(IMAGES_DIR "/BIOSTEST.SYS")).WriteTo(path.string());
    // The result is already quoted for the shell: it belongs in the arguments of RunPcemu, not in
    // a file call.
    return testsupport::Quoted(path.string());
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each part found after the one before it.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
    // The search goes on behind the last match, so a part listed twice must occur twice. In "ab a"
    // the parts "a", "a" are found at 0 and, searching from 1, at 3.
    size_t at = 0;
    for (const std::string& part : parts) {
        size_t found = text.find(part, at);
        // Reports the first part that fails and leaves only this function; the calling test
        // carries on.
        ASSERT_NE(found, std::string::npos) << "\"" << part << "\" missing or out of order in\n" << text;
        at = found + part.size();
    }
}

TEST_F(PcemuTest, WithoutKeysItSaysWhereItWaitsAndStopsWithItsOwnStatus) {
    Outcome outcome = RunPcemu(TestDiskImage(Scratch("disk.img")));
    // Status 5 sets this apart from a scripted run that ends at a key wait, which gives 0. The
    // help text has to list the same number, as checked below.
    EXPECT_EQ(outcome.exitCode, 5) << outcome.output;
    ExpectInOrder(outcome.output, {"pcemu: waiting for a key: Do you wish to test leap year calculation? (Y/N)\n",
                                   "--keys TEXT or --keys-file FILE, or answer with --live"});
    EXPECT_TRUE(Contains(RunPcemu("--help").output, "5 no --keys and no --live"));
}

// The verdict reaches the label only after the leap-year question: a run that stops there says
// so and how to finish; a run that got the result onto the diskette says nothing of the kind.
TEST_F(PcemuTest, ARunStoppedBeforeTheResultIsWrittenSaysHowToFinish) {
    const std::string NotSaved = "not on the diskette yet";
    std::string disk = TestDiskImage(Scratch("disk.img"));
    // Without keys the run stops at the leap-year question, before the verdict is on the label.
    Outcome stopped = RunPcemu(disk);
    EXPECT_TRUE(Contains(stopped.output, NotSaved)) << stopped.output;
    // The suggested command shows the path without shell quotes, so the expected text is built
    // from Scratch and not from the quoted disk.
    EXPECT_TRUE(Contains(stopped.output, "pcemu --keys y " + Scratch("disk.img").string())) << stopped.output;

    // The diskette was put back to "not yet run", so the run again does the whole test.
    Outcome again = RunPcemu("--keys y --report " + disk);
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_TRUE(Contains(again.output, "Label: \"BIOSTEST11+\"")) << again.output;
    EXPECT_FALSE(Contains(again.output, NotSaved)) << again.output;
}

// A damaged loader (the jump back from its message routine aimed at empty memory) runs away
// through memory that it rewrites as it goes. It must end as a hang with pcemu's own status,
// not in the processor engine: it crashed there, or ran on for the whole time limit.
TEST_F(PcemuTest, ALoaderThatRunsAwayEndsAsAHang) {
    constexpr size_t MessageReturnJump = 470;  // the high byte of the address jumped through
    struct Case {
        const char* what;
        testsupport::DisketteFormat format;
        bool program;
    } cases[] = {
        {"1.44 MB, no program: the loader's error message", testsupport::DisketteFormat::Mb144, false},
        {"2.88 MB test disk", testsupport::DisketteFormat::Mb288, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TestDisk disk;
        disk.Format(c.format);
        if (c.program) disk.Program(testsupport::ReadFileBytes(IMAGES_DIR "/BIOSTEST.SYS"));
        testsupport::Bytes image = disk.Build();
        // Makes sure offset 470 still holds the high byte of that address. If the loader's layout
        // moves, the test stops here instead of damaging some other byte.
        ASSERT_EQ(image[MessageReturnJump], 0x7D);
        // An address 7Dxx lies in the boot sector loaded at 7C00 to 7DFF; 6Dxx lies 0x1000 below
        // it, outside the loader.
        image[MessageReturnJump] = 0x6D;
        testsupport::WriteFileBytes(Scratch("damaged.img").string(), image);
        // The hang limit of 1 s lies far below the time limit of 60 s, so a silent program shows
        // as status 6 and not as 1.
        Outcome outcome = RunPcemu("--max-seconds 60 --hang-seconds 1 --keys y " +
                                   testsupport::Quoted(Scratch("damaged.img").string()));
        if (!c.program) {
            EXPECT_EQ(outcome.exitCode, 6) << outcome.output;
            EXPECT_TRUE(Contains(outcome.output, "pcemu: the program hangs: no firmware call for 1.0 s"))
                << outcome.output;
        } else {
            // With the program on the disk, a normal end and a hang both pass. A processor fault
            // (4), the time limit (1) or the outer timeout (124) still fails.
            EXPECT_TRUE(outcome.exitCode == 0 || outcome.exitCode == 6) << outcome.exitCode << "\n" << outcome.output;
        }
    }
}

TEST_F(PcemuTest, ScreensShowTheVerdictAndThenTheLeapResult) {
    // The single y answers the leap-year question. No key is left for the reboot prompt after it,
    // so the run ends there with status 0.
    Outcome outcome = RunPcemu("--screens --keys y " + TestDiskImage(Scratch("disk.img")));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    ExpectInOrder(outcome.output,
                  {"--- screen 1: restarting the PC", "for Year-2000 problems.", "Status: Updating diskette",
                   "--- screen 2: waiting for a key", "║  RECOMMENDATION:  This system fully supports the century change and  ║",
                   "Do you wish to test leap year calculation? (Y/N)", "--- screen 3: waiting for a key",
                   "║  The leap year calculation for the years 2000 to 2015 is correct.", "Remove or replace disk"});
    // Together with the list above this fixes the count at three screens: one kept at the restart,
    // two at key waits.
    EXPECT_FALSE(Contains(outcome.output, "--- screen 4")) << outcome.output;
}

TEST_F(PcemuTest, ScriptedKeysNameThePromptTheyAnsweredAndTheKeysLeftOver) {
    struct Case {
        const char* what;
        std::string arguments;
        std::vector<std::string> stderrLines;
    } cases[] = {
        {"an n for a leap question that the verdict did not offer", "--clock y2k+1980 --keys n",
         {"pcemu: key n answered: Remove or replace disk, then press any key to reboot.\n",
          "pcemu: waiting for a key: Do you wish to run the test again? (Y/N)\n"}},
        {"keys typed into a beep, then taken", "--keys 'x{enter}y'",
         {"pcemu: key x answered: Do you wish to test leap year calculation? (Y/N)\n",
          "pcemu: key {enter} answered: Do you wish to test leap year calculation? (Y/N)\n",
          "pcemu: key y answered: Do you wish to test leap year calculation? (Y/N)\n"}},
        {"keys left when the boot limit stops the run", "--max-boots 2 --keys 'y{wait 5}n'",
         {"pcemu: keys left over: y n\n"}},
    };
    // A disk remembers the run before it, so each case gets a fresh image. In the second case x
    // and {enter} do not settle the question, which is why all three keys name the same prompt.
    for (const Case& c : cases) {
        Outcome outcome = RunPcemu(c.arguments + " " + TestDiskImage(Scratch("disk.img")));
        EXPECT_EQ(outcome.exitCode, 0) << c.what << "\n" << outcome.output;
        // The messages are searched for in the captured output, other text between them being
        // allowed, but their order counts.
        ExpectInOrder(outcome.output, c.stderrLines);
    }
}

TEST_F(PcemuTest, ReportTellsWhatTheDiskInDriveARecords) {
    Outcome outcome = RunPcemu("--report --keys y " + TestDiskImage(Scratch("disk.img")));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    // The time is cut after "10:2", so any minute from 10:20 to 10:29 passes and a small change in
    // the run's length does no harm. The two boots are the power-on and the restart after the
    // verdict. The machine time itself is left open.
    ExpectInOrder(outcome.output, {"disk.img\n  State: finished; the run ended 1998-07-03 10:2",
                                   "    RECOMMENDATION:  This system fully supports the century change and\n",
                                   "  Leap years: correct for 2000 to 2015.\n", "Boots seen: 2; machine time: "});
}

}  // namespace
}  // namespace pc::testing
