// Each Windows program makes disks under Wine as the Linux kestrin does: in batch mode the same
// disk in every byte but the serial number and the time stamps, the same lines and refusals; in
// its window, Enter makes a verified disk and the boxes of a write-protected and an empty drive
// take Retry and Cancel. The window's screenshots are kept in the build folder, in wine-test/
// and a folder per program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/dos/machine.h"
#include "tests/platform/dos/image_tools.h"
#include "tests/platform/win32/windows_builds.h"
#include "tests/support/child_process.h"
#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_disk.h"
#include "tests/support/wine_session.h"

namespace {

using testsupport::Bytes;
using testsupport::CommandResult;
using testsupport::Quoted;
using testsupport::RunCommand;
using testsupport::WineSession;

const std::string LinuxKestrin = std::string(BUILD_DIR) + "/maker/kestrin";
const std::string Title = "Make Brimwaldeck BIOS Test Disk (Retail Version 1.0.0)";

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The bytes a make may give differently each time: the volume serial number and the time
// stamps of the label's and the program's directory entries.
Bytes WithoutSerialAndTimes(Bytes disk) {
    constexpr size_t Serial = 0x27, RootDirectory = 0x2600, EntrySize = 32;
    for (size_t i = 0; i < 4; ++i) disk.at(Serial + i) = 0;
    for (size_t entry = 0; entry < 2; ++entry) {
        size_t at = RootDirectory + entry * EntrySize;
        for (size_t field = 13; field < 20; ++field) disk.at(at + field) = 0;  // creation and access
        for (size_t field = 22; field < 26; ++field) disk.at(at + field) = 0;  // last write
    }
    return disk;
}

// A blank 1.44 MB image, the one kestrin makes for a missing drive A: when a make begins.
void MakeBlank(const std::string& folder, const std::string& name) {
    ASSERT_TRUE(dos::FormatDiskette(folder + "/" + name, dos::MissingImageBytes)) << folder << "/" << name;
}

// A name as a regular expression that matches only itself.
std::string Literally(const std::string& name) {
    std::string pattern = "^";
    for (char c : name) pattern += std::string(std::strchr("\\^$.|?*+()[]{}", c) ? "\\" : "") + c;
    return pattern + "$";
}

std::string UpTo(const std::string& text, const std::string& marker) { return text.substr(0, text.find(marker)); }

class WindowsBatch : public testing::TestWithParam<WindowsBuild> {
protected:
    void SetUp() override {
        if (std::string why = WhyNotRunnable(GetParam()); !why.empty()) GTEST_SKIP() << why;
        wine_ = std::make_unique<WineSession>(scratch_.Path());
    }
    testsupport::WineResult OnWindows(const std::vector<std::string>& arguments) {
        return wine_->Run(PathOf(GetParam()), arguments, scratch_.Path());
    }
    CommandResult OnLinux(const std::vector<std::string>& arguments, const std::string& errors) {
        std::string command = "cd " + Quoted(scratch_.Path()) + " && " + Quoted(LinuxKestrin);
        for (const std::string& a : arguments) command += " " + Quoted(a);
        return RunCommand(command + " 2>" + Quoted(errors));
    }

    testsupport::ScratchDir scratch_;
    std::unique_ptr<WineSession> wine_;
};

TEST_P(WindowsBatch, MakesTheLinuxDiskThatTheToolsAndTheReportRead) {
    testsupport::WineResult windows = OnWindows({"--batch", "A", "windows.img"});
    ASSERT_EQ(windows.exitCode, 0) << windows.output << windows.errors;
    CommandResult onLinux = OnLinux({"--batch", "A", "linux.img"}, scratch_.File("linux-errors"));
    ASSERT_EQ(onLinux.exitCode, 0) << onLinux.output;
    // The lines before where the disk is, whose path is the host's own.
    EXPECT_EQ(UpTo(windows.output, "The test disk is "), UpTo(onLinux.output, "The test disk is "));
    EXPECT_NE(windows.output.find("The test disk is Z:"), std::string::npos) << windows.output;
    // What to do with it names what the Windows zip holds, not the Linux manual or emulator.
    EXPECT_NE(windows.output.find("README.txt"), std::string::npos) << windows.output;
    EXPECT_EQ(windows.output.find("man "), std::string::npos) << windows.output;
    // What each says of the image it made for the missing drive A:, by the name given.
    Bytes linuxSaid = testsupport::ReadFileBytes(scratch_.File("linux-errors"));
    std::string linuxErrors(linuxSaid.begin(), linuxSaid.end());
    for (size_t at; (at = linuxErrors.find("linux.img")) != std::string::npos;) linuxErrors.replace(at, 9, "windows.img");
    EXPECT_EQ(windows.errors, linuxErrors);

    Bytes made = testsupport::ReadFileBytes(scratch_.File("windows.img"));
    EXPECT_TRUE(WithoutSerialAndTimes(made) == WithoutSerialAndTimes(testsupport::ReadFileBytes(scratch_.File("linux.img"))));

    // fsck.fat says of both what it says of the layout (the label of the boot sector is the
    // blank's, the directory's the made one's), and nothing else.
    if (testsupport::HaveTool("fsck.fat")) {
        CommandResult onWindows = image_tools::CheckFilesystem(scratch_.File("windows.img"));
        CommandResult ofLinux = image_tools::CheckFilesystem(scratch_.File("linux.img"));
        EXPECT_EQ(onWindows.exitCode, ofLinux.exitCode);
        EXPECT_EQ(UpTo(onWindows.output, scratch_.Path()), UpTo(ofLinux.output, scratch_.Path()));
        EXPECT_NE(onWindows.output.find(" 2 files, 33/2847 clusters"), std::string::npos) << onWindows.output;
    }
    if (testsupport::HaveTool("mtype")) {
        CommandResult program = image_tools::Mtools("mtype", scratch_.File("windows.img"), "::BIOSTEST.SYS");
        Bytes built = testsupport::ReadFileBytes(IMAGES_DIR "/BIOSTEST.SYS");
        EXPECT_TRUE(program.output == std::string(built.begin(), built.end()));
        CommandResult dir = image_tools::Mtools("mdir", scratch_.File("windows.img"), "::");
        EXPECT_NE(dir.output.find("Volume in drive : is BIOSTESTA"), std::string::npos) << dir.output;
    }

    // Each program reads the other's disk as its own.
    const std::vector<std::string> report = {"--report", "--json", "linux.img", "windows.img"};
    CommandResult linuxReport = OnLinux(report, "/dev/null");
    testsupport::WineResult windowsReport = OnWindows(report);
    EXPECT_EQ(windowsReport.output, linuxReport.output);
    EXPECT_EQ(windowsReport.exitCode, linuxReport.exitCode);
    EXPECT_EQ(OnWindows({"--report", "linux.img", "windows.img"}).output,
              OnLinux({"--report", "linux.img", "windows.img"}, "/dev/null").output);
}

// A drive letter that Wine maps to an image (dosdevices a:: and the drive type floppy):
// \\.\A: is opened, locked and made as a device, and read back by the report.
TEST_P(WindowsBatch, MakesTheDiskThroughADriveLetter) {
    ASSERT_NO_FATAL_FAILURE(MakeBlank(scratch_.Path(), "drive.img"));
    wine_->MapDrive('a', scratch_.File("drive.img"));
    testsupport::WineResult windows = OnWindows({"--batch", "A", "--drive-a", "\\\\.\\A:"});
    ASSERT_EQ(windows.exitCode, 0) << windows.output << windows.errors;
    EXPECT_NE(windows.output.find("The test disk is \\\\.\\A:.\n"), std::string::npos) << windows.output;
    CommandResult onLinux = OnLinux({"--batch", "A", "linux.img"}, "/dev/null");
    ASSERT_EQ(onLinux.exitCode, 0);
    EXPECT_TRUE(WithoutSerialAndTimes(testsupport::ReadFileBytes(scratch_.File("drive.img"))) ==
                WithoutSerialAndTimes(testsupport::ReadFileBytes(scratch_.File("linux.img"))));
    testsupport::WineResult report = OnWindows({"--report", "\\\\.\\A:"});
    EXPECT_EQ(report.exitCode, 0) << report.errors;
    EXPECT_NE(report.output.find("State: made, not yet run"), std::string::npos) << report.output;
}

// A drive letter whose image is not there: Wine then answers a fixed disk's geometry and fails
// every read. The make is refused, and the diagnosis names the failed read, not the size.
TEST_P(WindowsBatch, ADriveLetterThatCannotBeReadIsRefused) {
    wine_->MapDrive('a', scratch_.File("absent.img"));
    testsupport::WineResult windows = OnWindows({"--batch", "A", "--drive-a", "\\\\.\\A:"});
    EXPECT_EQ(windows.exitCode, 1) << windows.output << windows.errors;
    EXPECT_NE(windows.errors.find("\\\\.\\A:): its first sector cannot be read: "), std::string::npos) << windows.errors;
    EXPECT_EQ(windows.errors.find("less than one"), std::string::npos) << windows.errors;
    EXPECT_FALSE(Exists(scratch_.File("absent.img")));
}

// A path longer than Windows takes (260 characters) is refused by that cause, nothing made.
TEST_P(WindowsBatch, APathLongerThanWindowsTakesIsRefusedAsSuch) {
    std::string path = scratch_.Path();
    for (int depth = 0; depth < 3; ++depth) ::mkdir((path += "/" + std::string(100, 'd')).c_str(), 0755);
    path += "/disk.img";
    testsupport::WineResult windows = OnWindows({"--batch", "A", path});
    EXPECT_EQ(windows.exitCode, 1) << windows.output << windows.errors;
    EXPECT_NE(windows.errors.find("File name too long"), std::string::npos) << windows.errors;
    EXPECT_FALSE(Exists(path));
}

// Refused makes say what the Linux program says (Windows may add what is wrong with the
// drive) and leave the diskette as it was.
TEST_P(WindowsBatch, RefusesAsTheLinuxProgramDoes) {
    ASSERT_NO_FATAL_FAILURE(MakeBlank(scratch_.Path(), "blank.img"));
    RunCommand("cd " + Quoted(scratch_.Path()) + " && cp blank.img protected.img && chmod 444 protected.img && " +
               Quoted(LinuxKestrin) + " --batch A made.img >/dev/null 2>&1");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* image;   // unchanged afterwards; null for none
        const char* shown;   // on standard error
    };
    const Case cases[] = {
        {"write protected", {"--batch", "A", "protected.img"}, "protected.img", "Error: The disk is write protected."},
        {"empty drive", {"--batch", "A", "--drive-a", "missing.img"}, nullptr, "Error: Drive A: appears to be empty."},
        {"not blank", {"--batch", "A", "made.img"}, "made.img", "Error: Disk contains one or more active or"},
        {"no drive B:", {"--batch", "B", "blank.img"}, "blank.img", "\"Make B:\" is greyed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes before = c.image ? testsupport::ReadFileBytes(scratch_.File(c.image)) : Bytes();
        testsupport::WineResult windows = OnWindows(c.arguments);
        std::string linuxErrors = scratch_.File("linux-errors");
        CommandResult onLinux = OnLinux(c.arguments, linuxErrors);
        EXPECT_EQ(windows.exitCode, 1);
        EXPECT_EQ(windows.exitCode, onLinux.exitCode);
        EXPECT_EQ(windows.output, onLinux.output);
        EXPECT_NE(windows.errors.find(c.shown), std::string::npos) << windows.errors;
        std::ifstream errors(linuxErrors);
        for (std::string line; std::getline(errors, line);)
            EXPECT_NE(windows.errors.find(line + "\n"), std::string::npos) << line << "\n---\n" << windows.errors;
        if (c.image) EXPECT_TRUE(testsupport::ReadFileBytes(scratch_.File(c.image)) == before);
        EXPECT_FALSE(Exists(scratch_.File("missing.img")));
    }
}

// Scripts run over the hidden windows print the Linux program's record line for line, end
// with its status, and leave the disk the Linux program leaves (but serial and time stamps).
TEST_P(WindowsBatch, ScriptsRunAsOnLinux) {
    ASSERT_NO_FATAL_FAILURE(MakeBlank(scratch_.Path(), "blank.img"));
    struct Case {
        const char* name;
        const char* script;
        const char* disk;   // copied for each program from this; null: no disk in drive A:
        bool protect;       // the copies read-only
        int exitCode;
    };
    const Case cases[] = {
        {"make by pressing", "press Make A:\npress Exit\n", "blank.img", false, 0},
        {"keys", "key Tab\nkey Shift-Tab\nkey Space\nkey Tab\nkey Enter\n", "blank.img", false, 0},
        {"write protected, Retry then Cancel", "press Make A:\nanswer Retry\nanswer Cancel\npress Exit\n", "blank.img",
         true, 0},
        {"empty drive, Esc closes", "press 102\nanswer Cancel\nkey Esc\n", nullptr, false, 0},
        {"the script ends first", "press Make A:\n", "blank.img", false, 0},
        {"steps that cannot be done", "answer OK\npress Make B:\npress 7\npress Exit\n", "blank.img", false, 1},
        {"the application ends first", "press Exit\npress Make A:\n", "blank.img", false, 0},
        {"a bad line", "press Make A:\n# fine\njump A:\n", "blank.img", false, 2},
        {"a bad key", "key F1\n", "blank.img", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFileBytes(scratch_.File("steps"), Bytes(c.script, c.script + std::strlen(c.script)));
        std::string forWindows = scratch_.File("windows.img"), forLinux = scratch_.File("linux.img");
        RunCommand("rm -f " + Quoted(forWindows) + " " + Quoted(forLinux));
        if (c.disk) {
            RunCommand("cd " + Quoted(scratch_.Path()) + " && cp " + c.disk + " windows.img && cp " + c.disk + " linux.img" +
                       (c.protect ? " && chmod 444 windows.img linux.img" : ""));
        }
        testsupport::WineResult windows = OnWindows({"--script", "steps", "--drive-a", "windows.img"});
        CommandResult onLinux = OnLinux({"--script", "steps", "--drive-a", "linux.img"}, scratch_.File("linux-errors"));
        EXPECT_EQ(windows.exitCode, c.exitCode) << windows.output << windows.errors;
        EXPECT_EQ(windows.exitCode, onLinux.exitCode);
        EXPECT_EQ(windows.output, onLinux.output);
        if (c.exitCode == 2) {
            Bytes said = testsupport::ReadFileBytes(scratch_.File("linux-errors"));
            EXPECT_EQ(windows.errors, std::string(said.begin(), said.end()));
        }
        if (c.disk) {
            EXPECT_TRUE(WithoutSerialAndTimes(testsupport::ReadFileBytes(forWindows)) ==
                        WithoutSerialAndTimes(testsupport::ReadFileBytes(forLinux)));
        } else {
            EXPECT_FALSE(Exists(forWindows));
        }
    }
}

// What the drive says around a make, with its causes, as the Linux program says it: a finished
// disk's result printed before --format takes it (batch and script alike), a format of a
// write-protected disk and an image that cannot be made.
TEST_P(WindowsBatch, TellsTheDrivesNoticesAsOnLinux) {
    CommandResult made = OnLinux({"--batch", "A", "finished.img"}, "/dev/null");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Bytes finished = testsupport::ReadFileBytes(scratch_.File("finished.img"));
    constexpr size_t Label = 0x2600;  // the label's entry, the first of the root directory
    std::memcpy(&finished.at(Label), "BIOSTEST12B", 11);
    testsupport::WriteFileBytes(scratch_.File("finished.img"), finished);
    const char* steps = "press Make A:\npress Exit\n";
    testsupport::WriteFileBytes(scratch_.File("steps"), Bytes(steps, steps + std::strlen(steps)));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool protect;       // disk.img read-only
        int exitCode;
        const char* shown;  // on standard error, its wrapping undone
    };
    const Case cases[] = {
        {"batch format of a finished disk", {"--batch", "A", "--format", "disk.img"}, false, 0,
         "formatted for the make: a fresh, empty volume of its size: the result it held was printed first"},
        {"script format of a finished disk", {"--script", "steps", "--format", "--drive-a", "disk.img"}, false, 0, nullptr},
        {"format of a write-protected disk", {"--batch", "A", "--format", "disk.img"}, true, 1,
         "cannot format the diskette, which is as it was: it is write protected"},
        {"image in a missing folder", {"--batch", "A", "gone/fresh.img"}, false, 1,
         "cannot make a blank diskette image: no such file or folder: the folder gone does not exist"},
    };
    auto unwrapped = [](std::string text) {
        for (size_t at; (at = text.find("\n    ")) != std::string::npos;) text.replace(at, 5, " ");
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto putDisk = [&] {
            RunCommand("cd " + Quoted(scratch_.Path()) + " && rm -f disk.img && cp finished.img disk.img" +
                       (c.protect ? " && chmod 444 disk.img" : ""));
        };
        putDisk();
        testsupport::WineResult windows = OnWindows(c.arguments);
        Bytes windowsDisk = testsupport::ReadFileBytes(scratch_.File("disk.img"));
        putDisk();
        CommandResult onLinux = OnLinux(c.arguments, scratch_.File("linux-errors"));
        Bytes said = testsupport::ReadFileBytes(scratch_.File("linux-errors"));
        std::string linuxErrors(said.begin(), said.end());

        EXPECT_EQ(onLinux.exitCode, c.exitCode) << onLinux.output << linuxErrors;
        EXPECT_EQ(windows.exitCode, onLinux.exitCode) << windows.output << windows.errors;
        EXPECT_EQ(UpTo(windows.output, "The test disk is "), UpTo(onLinux.output, "The test disk is "));
        if (c.exitCode == 0) EXPECT_NE(windows.output.find("RECOMMENDATION"), std::string::npos) << windows.output;
        // A refused make ends with what is wrong with the drive, which each host sees its own way
        // (root on Linux may write a read-only file): there the notice's line is looked for.
        if (c.exitCode == 0) EXPECT_EQ(windows.errors, linuxErrors);
        if (c.shown) {
            EXPECT_NE(unwrapped(linuxErrors).find(c.shown), std::string::npos) << linuxErrors;
            EXPECT_NE(unwrapped(windows.errors).find(c.shown), std::string::npos) << windows.errors;
        }
        EXPECT_TRUE(WithoutSerialAndTimes(windowsDisk) ==
                    WithoutSerialAndTimes(testsupport::ReadFileBytes(scratch_.File("disk.img"))));
        EXPECT_FALSE(Exists(scratch_.File("gone")));
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsBatch, testing::ValuesIn(WindowsBuilds), TestNameOf);

// ---- The window ------------------------------------------------------------------------

class WindowsWindow : public testing::TestWithParam<WindowsBuild> {
protected:
    void SetUp() override {
        if (std::string why = WhyNotRunnable(GetParam()); !why.empty()) GTEST_SKIP() << why;
        if (!testsupport::HaveTool("xdotool") || !testsupport::HaveTool("import"))
            GTEST_SKIP() << "xdotool and ImageMagick's import are needed";
        display_ = testsupport::XvfbDisplay::TryStart();
        if (!display_) GTEST_SKIP() << "Xvfb is needed";
        wine_ = std::make_unique<WineSession>(scratch_.Path());
        wine_->UseDisplay(display_->Name());
    }
    void TearDown() override {
        kestrin_.reset();
        wine_.reset();
    }
    void Start(const std::vector<std::string>& arguments) {
        kestrin_ = wine_->Start(PathOf(GetParam()), arguments, scratch_.Path(), scratch_.File("output"));
    }
    std::string X(const std::string& command) const {
        return RunCommand("DISPLAY=" + display_->Name() + " " + command + " 2>/dev/null").output;
    }
    // The X window with that name, waited for (Wine names it by the window's caption).
    std::string WindowNamed(const std::string& name, int seconds = 30) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds); std::chrono::steady_clock::now() < end;) {
            std::string found = X("xdotool search --onlyvisible --name " + Quoted(Literally(name)));
            if (!found.empty()) return found.substr(0, found.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }
    bool Gone(const std::string& window, int seconds = 10) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds); std::chrono::steady_clock::now() < end;) {
            if (X("xdotool search --onlyvisible --name " + Quoted(Literally(window))).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void Key(const std::string& window, const std::string& key) {
        X("xdotool windowfocus --sync " + window + " key " + key);
    }
    // Kept for a person to look at, in a folder of the program's name; drawn a moment after
    // the window appears.
    void Screenshot(const std::string& name) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        std::string folder = std::string(BUILD_DIR) + "/wine-test";
        ::mkdir(folder.c_str(), 0755);
        folder += "/" + ShortName(GetParam());
        ::mkdir(folder.c_str(), 0755);
        X("import -window root " + Quoted(folder + "/" + name + ".png"));
    }
    std::string Output() {
        EXPECT_EQ(kestrin_->WaitForExit(20000), 0);
        return testsupport::WithUnixLineEnds(RunCommand("cat " + Quoted(scratch_.File("output"))).output);
    }

    testsupport::ScratchDir scratch_;
    std::unique_ptr<testsupport::XvfbDisplay> display_;
    std::unique_ptr<WineSession> wine_;
    std::unique_ptr<testsupport::ChildProcess> kestrin_;
};

TEST_P(WindowsWindow, OpensWithItsTitleAndEnterMakesAVerifiedDisk) {
    ASSERT_NO_FATAL_FAILURE(MakeBlank(scratch_.Path(), "a.img"));
    Start({"a.img"});
    std::string frame = WindowNamed(Title);
    ASSERT_FALSE(frame.empty()) << "no window titled " << Title;
    Screenshot("dialog");
    Key(frame, "Return");
    std::string box = WindowNamed("Instructions");
    ASSERT_FALSE(box.empty()) << "no Instructions box";
    Screenshot("instructions");
    Key(box, "Return");
    ASSERT_TRUE(Gone("Instructions"));
    Key(frame, "Escape");
    std::string output = Output();
    EXPECT_NE(output.find("The test disk is Z:"), std::string::npos) << output;
    if (testsupport::HaveTool("fsck.fat")) {
        std::string fsck = image_tools::CheckFilesystem(scratch_.File("a.img")).output;
        EXPECT_NE(fsck.find(" 2 files, 33/2847 clusters"), std::string::npos) << fsck;
    }
    CommandResult report = RunCommand(Quoted(LinuxKestrin) + " --report " + Quoted(scratch_.File("a.img")));
    EXPECT_EQ(report.exitCode, 0) << report.output;
}

// Retry asks again while the disk stays protected; Cancel ends the make with nothing written.
TEST_P(WindowsWindow, AWriteProtectedDiskAsksUntilCancelled) {
    ASSERT_NO_FATAL_FAILURE(MakeBlank(scratch_.Path(), "a.img"));
    ::chmod(scratch_.File("a.img").c_str(), 0444);
    Bytes before = testsupport::ReadFileBytes(scratch_.File("a.img"));
    Start({"a.img"});
    std::string frame = WindowNamed(Title);
    ASSERT_FALSE(frame.empty());
    Key(frame, "Return");
    std::string box = WindowNamed("Error");
    ASSERT_FALSE(box.empty()) << "no Error box";
    Screenshot("write-protected");
    Key(box, "Return");  // Retry, the default button
    std::string again;
    for (int i = 0; i < 50 && (again.empty() || again == box); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        again = WindowNamed("Error", 1);
    }
    ASSERT_FALSE(again.empty() || again == box) << "Retry should ask again in a new box";
    Key(again, "Escape");  // Cancel
    ASSERT_TRUE(Gone("Error"));
    EXPECT_TRUE(WindowNamed("Instructions", 2).empty());
    Key(frame, "Escape");
    std::string output = Output();
    EXPECT_NE(output.find("No test disk was made."), std::string::npos) << output;
    EXPECT_TRUE(testsupport::ReadFileBytes(scratch_.File("a.img")) == before);
}

// A diskette put in at the empty drive's box and Retry: the make goes on to a verified disk.
TEST_P(WindowsWindow, AnEmptyDriveTakesTheDisketteGivenAtRetry) {
    ASSERT_NO_FATAL_FAILURE(MakeBlank(scratch_.Path(), "blank.img"));
    Start({"--drive-a", "a.img"});
    std::string frame = WindowNamed(Title);
    ASSERT_FALSE(frame.empty());
    Key(frame, "Return");
    std::string box = WindowNamed("Error");
    ASSERT_FALSE(box.empty()) << "no Error box";
    Screenshot("empty-drive");
    RunCommand("cp " + Quoted(scratch_.File("blank.img")) + " " + Quoted(scratch_.File("a.img")));
    Key(box, "Return");  // Retry
    std::string ready = WindowNamed("Instructions");
    ASSERT_FALSE(ready.empty()) << "the make should go on after Retry";
    Key(ready, "Return");
    ASSERT_TRUE(Gone("Instructions"));
    Key(frame, "Escape");
    EXPECT_NE(Output().find("The test disk is Z:"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsWindow, testing::ValuesIn(WindowsBuilds), TestNameOf);

}  // namespace
