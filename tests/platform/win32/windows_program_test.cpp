// Each Windows program under Wine says what the Linux kestrin says: the same report on the
// same disks, the same version and help; and it carries the dialog resource the dialog is made
// from.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "tests/platform/win32/windows_builds.h"
#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_disk.h"
#include "tests/support/wine_session.h"

namespace {

using testsupport::CommandResult;
using testsupport::Quoted;
using testsupport::RunCommand;

const std::string LinuxKestrin = std::string(BUILD_DIR) + "/maker/kestrin";

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// One prefix for the whole suite, both programs: making one takes several seconds.
class WindowsProgram : public testing::TestWithParam<WindowsBuild> {
protected:
    static void SetUpTestSuite() {
        auto runs = [](const WindowsBuild& build) { return WhyNotRunnable(build).empty(); };
        if (std::none_of(std::begin(WindowsBuilds), std::end(WindowsBuilds), runs)) return;
        scratch_ = new testsupport::ScratchDir;
        wine_ = new WineSession(scratch_->Path());
        MakeDisks(scratch_->Path());
    }
    static void TearDownTestSuite() {
        delete wine_;
        delete scratch_;
        wine_ = nullptr;
        scratch_ = nullptr;
    }
    void SetUp() override {
        if (std::string why = WhyNotRunnable(GetParam()); !why.empty()) GTEST_SKIP() << why;
    }
    testsupport::WineResult OnWindows(const std::vector<std::string>& arguments) const {
        return wine_->Run(PathOf(GetParam()), arguments, scratch_->Path());
    }

    // Disks of each kind the report tells apart; the made one by the Linux kestrin itself.
    static void MakeDisks(const std::string& folder) {
        CommandResult made = RunCommand("cd " + Quoted(folder) + " && " + Quoted(LinuxKestrin) + " --batch A made.img");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        Bytes program = testsupport::ReadFileBytes(IMAGES_DIR "/BIOSTEST.SYS");
        testsupport::WriteFileBytes(folder + "/finished.img", TestDisk().Program(program).Label("BIOSTEST21-").Build());
        testsupport::WriteFileBytes(folder + "/leap-failed.img", TestDisk().Program(program).Label("BIOSTEST12B").Build());
        testsupport::WriteFileBytes(folder + "/no-label.img", TestDisk().NoLabel().Build());
        testsupport::WriteFileBytes(folder + "/short.img", Bytes(100, 0xF6));
        ::mkdir((folder + "/folder").c_str(), 0755);
    }

    static CommandResult OnLinux(const std::vector<std::string>& arguments) {
        std::string command = "cd " + Quoted(scratch_->Path()) + " && " + Quoted(LinuxKestrin);
        for (const std::string& a : arguments) command += " " + Quoted(a);
        return RunCommand(command + " 2>/dev/null");
    }

    using Bytes = testsupport::Bytes;
    using TestDisk = testsupport::TestDisk;
    using WineSession = testsupport::WineSession;
    static testsupport::ScratchDir* scratch_;
    static WineSession* wine_;
};

testsupport::ScratchDir* WindowsProgram::scratch_ = nullptr;
testsupport::WineSession* WindowsProgram::wine_ = nullptr;

// Standard output and the exit status, each command run by both programs in the disks' folder.
TEST_P(WindowsProgram, SaysWhatTheLinuxProgramSays) {
    const std::vector<std::vector<std::string>> commands = {
        {"--version"},
        {"--report", "made.img"},
        {"--report", "--json", "made.img"},
        {"--report", "finished.img", "leap-failed.img", "made.img"},
        {"--report", "--json", "finished.img", "leap-failed.img"},
        {"--report", "no-label.img", "short.img", "folder", "missing.img"},
        {"--report", "--json", "no-label.img", "short.img", "folder", "missing.img"},
        {"--report", "--help"},
        {"--report"},
    };
    for (const std::vector<std::string>& arguments : commands) {
        std::string shown;
        for (const std::string& a : arguments) shown += " " + a;
        SCOPED_TRACE("kestrin" + shown);
        CommandResult onLinux = OnLinux(arguments);
        testsupport::WineResult windows = OnWindows(arguments);
        EXPECT_EQ(windows.output, onLinux.output);
        EXPECT_EQ(windows.exitCode, onLinux.exitCode) << windows.errors;
    }
}

// The help is Linux's but for the front ends: the window is the only one, and the terminal,
// which Windows has not, is neither offered nor taken.
TEST_P(WindowsProgram, OffersOnlyTheWindowAsItsFrontEnd) {
    CommandResult onLinux = OnLinux({"--help"});
    testsupport::WineResult windows = OnWindows({"--help"});
    EXPECT_EQ(windows.exitCode, 0);
    const std::string frontEnds = "  --front-end window";
    ASSERT_NE(windows.output.find(frontEnds), std::string::npos) << windows.output;
    EXPECT_EQ(windows.output.substr(0, windows.output.find(frontEnds)), onLinux.output.substr(0, onLinux.output.find(frontEnds)));
    EXPECT_EQ(windows.output.find("terminal"), std::string::npos) << windows.output;
    EXPECT_NE(windows.output.find("--version"), std::string::npos) << windows.output;
    testsupport::WineResult terminal = OnWindows({"--front-end", "terminal"});
    EXPECT_EQ(terminal.exitCode, 2);
    EXPECT_NE(terminal.errors.find("the Windows build has the window only"), std::string::npos) << terminal.errors;
}

// The errors on standard error name the path and the cause as on Linux.
TEST_P(WindowsProgram, RefusesWhatIsNoDiskette) {
    testsupport::WineResult windows = OnWindows({"--report", "missing.img", "folder"});
    EXPECT_EQ(windows.exitCode, 1);
    EXPECT_NE(windows.errors.find("kestrin: missing.img: not a diskette: cannot open it: No such file or directory"),
              std::string::npos)
        << windows.errors;
    EXPECT_NE(windows.errors.find("kestrin: folder: not a diskette: a directory"), std::string::npos) << windows.errors;
}

// The disks are only read.
TEST_P(WindowsProgram, LeavesTheDisksAsTheyWere) {
    Bytes before = testsupport::ReadFileBytes(scratch_->File("made.img"));
    OnWindows({"--report", "made.img"});
    EXPECT_EQ(testsupport::ReadFileBytes(scratch_->File("made.img")), before);
}

// What windres made of the resource file, read back from the program: DIALOG 100 and its
// controls with their exact style words, in tab order.
INSTANTIATE_TEST_SUITE_P(Windows, WindowsProgram, testing::ValuesIn(WindowsBuilds), TestNameOf);

class WindowsProgramResources : public testing::TestWithParam<WindowsBuild> {};

TEST_P(WindowsProgramResources, HoldTheMainDialog) {
    const WindowsBuild& build = GetParam();
    std::string windres = std::string(build.processor) + "-w64-mingw32-windres";
    if (!testsupport::HaveTool(windres))
        GTEST_SKIP() << windres << " is needed (Debian package binutils-mingw-w64-" << build.processor << ")";
    if (!Exists(PathOf(build))) GTEST_SKIP() << PathOf(build) << " is missing: run bash tools/build-windows";
    CommandResult dump = RunCommand(windres + " -i " + Quoted(PathOf(build)) + " -O rc");
    ASSERT_EQ(dump.exitCode, 0) << dump.output;
    EXPECT_NE(dump.output.find("100 DIALOG 35, 25, 200, 150\n"
                               "STYLE 0x90c00080\n"
                               "BEGIN\n"
                               "  CONTROL \"Make A:\", 102, \"BUTTON\", 0x50010001, 12, 129, 50, 15\n"
                               "  CONTROL \"Make B:\", 103, \"BUTTON\", 0x50010000, 75, 129, 50, 15\n"
                               "  CONTROL \"Exit\", 2, \"BUTTON\", 0x50010000, 138, 129, 50, 15\n"
                               "  CONTROL \"\", 104, \"STATIC\", 0x50020000, 12, 6, 176, 96\n"
                               "END\n"),
              std::string::npos)
        << dump.output.substr(dump.output.find("DIALOG") == std::string::npos ? 0 : dump.output.find("DIALOG") - 4, 600);
    for (const char* image : {"10000 \"UDATA\"", "10001 \"UDATA\""})
        EXPECT_NE(dump.output.find(image), std::string::npos) << image;
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsProgramResources, testing::ValuesIn(WindowsBuilds), TestNameOf);

}  // namespace
