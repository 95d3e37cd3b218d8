// The terminal front end of the real executable, driven through tmux: what the screen shows
// and the keys that press, cancel and exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dos/machine.h"
#include "tests/support/command.h"

namespace {

using testsupport::Quoted;
using testsupport::RunCommand;

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::HaveTool("tmux")) GTEST_SKIP() << "tmux is not installed";
        directory_ = std::filesystem::path(::testing::TempDir()) / ("kestrin_terminal_" + std::to_string(getpid()));
        std::filesystem::create_directories(directory_);
        image_ = (directory_ / "a.img").string();
        ASSERT_TRUE(dos::FormatDiskette(image_, 1474560));
        Prepare();
        session_ = "kestrin_test_" + std::to_string(getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        socket_ = (directory_ / "tmux.sock").string();
        rcFile_ = (directory_ / "rc").string();
        std::string program =
            Environment() + Quoted(KESTRIN_PATH) + " --front-end terminal" + Options() + " " + DriveOptions();
        // The pane stays open after the program, to show what it printed last.
        std::string command = "sh -c " + Quoted(program + "; echo $? > " + Quoted(rcFile_) + "; sleep 60");
        testsupport::CommandResult started = RunCommand(Tmux() + " new-session -d -s " + Quoted(session_) +
                                                        " " + TerminalSize() + " " + Quoted(command));
        ASSERT_EQ(started.exitCode, 0) << started.output;
    }
    void TearDown() override {
        if (!socket_.empty()) RunCommand(Tmux() + " kill-server");
        if (!directory_.empty()) std::filesystem::remove_all(directory_);
    }
    virtual std::string TerminalSize() const { return "-x 100 -y 35"; }
    virtual std::string Environment() const { return ""; }
    virtual std::string DriveOptions() const { return "--drive-a " + Quoted(image_); }
    virtual std::string Options() const { return ""; }
    // Makes the blank image what the test starts from.
    virtual void Prepare() {}
    std::string Tmux() const { return "tmux -S " + Quoted(socket_); }
    std::string Screen() { return RunCommand(Tmux() + " capture-pane -p -t " + Quoted(session_) + " 2>/dev/null").output; }
    // Key names for tmux send-keys, as shell words.
    void Keys(const std::string& keys) { RunCommand(Tmux() + " send-keys -t " + Quoted(session_) + " " + keys); }
    // Waits (generously, for slow machines) until the screen shows the pattern.
    bool WaitFor(const std::string& pattern) {
        std::regex re(pattern);
        for (int i = 0; i < 200; ++i) {
            if (std::regex_search(Screen(), re)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The program's exit status once it has ended; -1 if it does not end.
    int WaitForExit() {
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(rcFile_);
            int rc;
            if (in >> rc) return rc;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    // A left click on the button face that shows the label.
    void Click(const std::string& label) {
        std::string screen = Screen();
        std::smatch face;
        ASSERT_TRUE(std::regex_search(screen, face, std::regex("[\\[<] *" + label + " *[\\]>]"))) << label;
        size_t at = size_t(face.position(0));
        int row = int(std::count(screen.begin(), screen.begin() + long(at), '\n'));
        int col = int(at - (screen.rfind('\n', at) + 1)) + int(label.size()) / 2;
        // The terminal's mouse report: ESC [ M, then button, column and row, each + 32, 1-based.
        for (char button : {' ', '#'}) {
            std::string report = std::string("\x1b[M") + button + char(33 + col) + char(33 + row);
            Keys("-l " + Quoted(report));
        }
    }

    std::filesystem::path directory_;
    std::string image_, session_, socket_, rcFile_;
};

// Where a window whose caption row shows the title is drawn: left and right border columns,
// or {-1, -1} when its caption is not inside a complete top border.
std::pair<int, int> WindowAround(const std::string& screen, const std::string& title) {
    std::vector<std::string> rows;
    for (size_t at = 0, end; at < screen.size(); at = end + 1) {
        end = screen.find('\n', at);
        if (end == std::string::npos) end = screen.size();
        rows.push_back(screen.substr(at, end - at));
    }
    for (size_t row = 1; row < rows.size(); ++row) {
        size_t at = rows[row].find(title);
        if (at == std::string::npos) continue;
        const std::string& caption = rows[row];
        const std::string& top = rows[row - 1];
        size_t left = caption.rfind('|', at), right = caption.find('|', at + title.size());
        if (left == std::string::npos || right == std::string::npos || right >= top.size()) return {-1, -1};
        bool edge = top[left] == '+' && top[right] == '+' &&
                    top.find_first_not_of('-', left + 1) == right;
        return edge ? std::pair<int, int>{int(left), int(right)} : std::pair<int, int>{-1, -1};
    }
    return {-1, -1};
}

TEST_F(TerminalTest, ShowsTheDialogAndEnterMakesTheDiskAndEscapeEnds) {
    ASSERT_TRUE(WaitFor("Make Brimwaldeck BIOS Test Disk \\(Retail Version 1\\.0\\.0\\)")) << Screen();
    std::string screen = Screen();
    EXPECT_NE(screen.find("This program will make a BIOS Test disk to"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Note:  The disk must not be write protected."), std::string::npos) << screen;
    EXPECT_TRUE(std::regex_search(screen, std::regex("\\[\\.{20,}\\]"))) << "empty gauge\n" << screen;
    EXPECT_TRUE(std::regex_search(screen, std::regex("<\\s*Make A:\\s*>.*\\[\\s*Make B:\\s*\\].*\\[\\s*Exit\\s*\\]")))
        << "Make A: is the default button\n" << screen;
    EXPECT_NE(WindowAround(screen, "Make Brimwaldeck BIOS Test Disk (Retail Version 1.0.0)").first, -1)
        << "the frame's title bar inside a whole border\n" << screen;

    Keys("Enter");
    ASSERT_TRUE(WaitFor("The BIOS Test Disk is now ready for use")) << Screen();
    auto [left, right] = WindowAround(Screen(), "Instructions");
    ASSERT_NE(left, -1) << "the box's title bar inside a whole border\n" << Screen();
    EXPECT_NEAR(left + right, 80 - 1, 1) << "the box is centred on the 80-column screen";
    Keys("Enter");  // OK
    ASSERT_TRUE(WaitFor("Verification Complete")) << Screen();
    EXPECT_TRUE(std::regex_search(Screen(), std::regex("\\[#{10,}Verification Complete#{10,}\\]"))) << "full gauge\n" << Screen();
    EXPECT_EQ(Screen().find("now ready"), std::string::npos) << "the box has gone";

    Keys("Escape");
    EXPECT_EQ(WaitForExit(), 0);
    // Once the dialog has gone, where the disk is and how to boot it.
    EXPECT_TRUE(WaitFor("The test disk is " + std::filesystem::canonical(image_).string())) << Screen();
    EXPECT_TRUE(WaitFor("pcemu --live ")) << Screen();
}

TEST_F(TerminalTest, DriveLinesNameEachPathAndWhyAButtonIsGrey) {
    ASSERT_TRUE(WaitFor("Make Brimwaldeck")) << Screen();
    std::string screen = Screen();
    EXPECT_NE(screen.find("\nA: (" + image_ + ")\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\nB: (none): \"Make B:\" is greyed out: no drive B:; give one with --drive-b PATH"),
              std::string::npos)
        << screen;
    Keys("Escape");
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_TRUE(WaitFor("No test disk was made. Drive A: is ")) << Screen();
}

TEST_F(TerminalTest, ArrowKeysMoveBetweenTheButtons) {
    ASSERT_TRUE(WaitFor("Make Brimwaldeck")) << Screen();
    // Make B: is greyed out, so Right goes from Make A: to Exit and Left back again.
    Keys("Right");
    ASSERT_TRUE(WaitFor("\\[\\s*Make A:\\s*\\].*<\\s*Exit\\s*>")) << Screen();
    Keys("Left");
    ASSERT_TRUE(WaitFor("<\\s*Make A:\\s*>.*\\[\\s*Exit\\s*\\]")) << Screen();
    Keys("Down");
    ASSERT_TRUE(WaitFor("<\\s*Exit\\s*>")) << Screen();
    Keys("Enter");
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(std::filesystem::file_size(image_), 1474560u);
    EXPECT_EQ(Screen().find("The test disk is"), std::string::npos) << "Enter pressed Exit, not Make A:\n" << Screen();
}

TEST_F(TerminalTest, TabToExitAndEnterEndsTheApplication) {
    ASSERT_TRUE(WaitFor("Make Brimwaldeck")) << Screen();
    // Make B: is greyed out (no drive B:), so one Tab reaches Exit, which then is the default.
    Keys("Tab");
    ASSERT_TRUE(WaitFor("\\[\\s*Make A:\\s*\\].*<\\s*Exit\\s*>")) << Screen();
    Keys("Enter");
    EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(TerminalTest, ClicksPressEnabledButtonsOnly) {
    ASSERT_TRUE(WaitFor("Make Brimwaldeck")) << Screen();
    Click("Make B:");  // greyed: no drive B:
    Click("Exit");
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(std::filesystem::file_size(image_), 1474560u);
}

// Drive A: is a folder whose time changes while the dialog is open, drive B: an image: only
// the disk that the make made is named once the dialog has gone.
class FolderInDriveATest : public TerminalTest {
protected:
    std::string Folder() const { return (directory_ / "folder").string(); }
    std::string DriveOptions() const override {
        std::filesystem::create_directories(Folder());
        return "--drive-a " + Quoted(Folder()) + " --drive-b " + Quoted(image_);
    }
};

TEST_F(FolderInDriveATest, NamesTheDiskThatWasMadeAndNotAFolderThatChanged) {
    ASSERT_TRUE(WaitFor("Make Brimwaldeck")) << Screen();
    Click("Make B:");
    ASSERT_TRUE(WaitFor("The BIOS Test Disk is now ready for use")) << Screen();
    Keys("Enter");
    ASSERT_TRUE(WaitFor("Verification Complete")) << Screen();
    std::ofstream(Folder() + "/new-file") << "the folder's time changes\n";
    Keys("Escape");
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_TRUE(WaitFor("The test disk is " + std::filesystem::canonical(image_).string())) << Screen();
    std::string screen = Screen();
    EXPECT_EQ(screen.find("The test disk is " + Folder()), std::string::npos) << screen;
    EXPECT_EQ(screen.find("--live " + Folder()), std::string::npos) << screen;
}

// A standard 80 x 24 terminal is six rows short of the 80 x 30 screen: the view moves so that
// the whole window, its title and its buttons stay in sight, and clicks still find them.
class StandardTerminalTest : public TerminalTest {
protected:
    std::string TerminalSize() const override { return "-x 80 -y 24"; }
};

TEST_F(StandardTerminalTest, ShowsTheWholeWindowAndItsButtonsWork) {
    ASSERT_TRUE(WaitFor("Make Brimwaldeck")) << Screen();
    std::string screen = Screen();
    EXPECT_NE(WindowAround(screen, "Make Brimwaldeck BIOS Test Disk (Retail Version 1.0.0)").first, -1) << screen;
    EXPECT_TRUE(std::regex_search(screen, std::regex("<\\s*Make A:\\s*>.*\\[\\s*Exit\\s*\\]"))) << screen;
    EXPECT_TRUE(std::regex_search(screen, std::regex("\\+-{20,}\\+\\s*\\nA: \\(.*\\n(    .*\\n)*B: \\(none\\)")))
        << "bottom border, then the drive lines\n" << screen;
    Click("Exit");
    EXPECT_EQ(WaitForExit(), 0);
}

// Too small for the dialog: said plainly until the terminal grows, and Esc still quits.
class SmallTerminalTest : public TerminalTest {
protected:
    std::string TerminalSize() const override { return "-x 60 -y 18"; }
};

TEST_F(SmallTerminalTest, SaysSoUntilTheTerminalGrows) {
    ASSERT_TRUE(WaitFor("This terminal is 60 x 18; the dialog needs at least 58 x")) << Screen();
    EXPECT_NE(Screen().find("press Esc to quit"), std::string::npos) << Screen();
    Keys("Enter");  // presses nothing the user cannot see
    RunCommand(Tmux() + " resize-window -t " + Quoted(session_) + " -x 80 -y 24");
    ASSERT_TRUE(WaitFor("Make Brimwaldeck BIOS Test Disk")) << Screen();
    EXPECT_EQ(std::filesystem::file_size(image_), 1474560u);
    EXPECT_TRUE(std::regex_search(Screen(), std::regex("<\\s*Make A:\\s*>"))) << Screen();
    RunCommand(Tmux() + " resize-window -t " + Quoted(session_) + " -x 60 -y 18");
    ASSERT_TRUE(WaitFor("This terminal is 60 x 18")) << Screen();
    Keys("Escape");
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_TRUE(WaitFor("No test disk was made")) << Screen();
}

// A terminal that cannot place the cursor is refused as an unknown one is.
class DumbTerminalTest : public TerminalTest {
protected:
    std::string Environment() const override { return "TERM=dumb "; }
};

TEST_F(DumbTerminalTest, IsRefusedWithAClearMessage) {
    EXPECT_EQ(WaitForExit(), 2);
    EXPECT_TRUE(WaitFor("kestrin: cannot draw the dialog on this terminal \\(TERM=dumb\\); use --batch A\\|B")) << Screen();
}

// --format on a finished disk: the dialog cannot show the result it held, so it comes once the
// dialog has gone, before where the new disk is.
// The heading, wrapped where the path makes it wrap.
const char HeldResultHeading[] = "holds\\s+this\\s+result,\\s+printed\\s+before\\s+the\\s+make\\s+formats\\s+it:";

class FormattingTerminalTest : public TerminalTest {
protected:
    std::string Options() const override { return " --format"; }
    void Prepare() override {
        ASSERT_EQ(RunCommand(Quoted(KESTRIN_PATH) + " --batch A --drive-a " + Quoted(image_)).exitCode, 0);
        std::fstream disk(image_, std::ios::binary | std::ios::in | std::ios::out);
        disk.seekp(19 * 512);  // the label, root entry 0 of a 1.44 MB diskette
        disk.write("BIOSTEST33 ", 11);
    }
};

TEST_F(FormattingTerminalTest, PrintsTheResultTheDiskHeldOnceTheDialogHasGone) {
    ASSERT_TRUE(WaitFor("a finished test disk: RECOMMENDATION:\\s+Replace the BIOS\\.\\s+A\\s+make\\s+formats")) << Screen();
    Keys("Enter");
    ASSERT_TRUE(WaitFor("The BIOS Test Disk is now ready for use")) << Screen();
    EXPECT_TRUE(WaitFor("formatted for the make:[\\s\\S]*the\\s+result\\s+it\\s+held\\s+is\\s+printed")) << Screen();
    Keys("Enter");
    Keys("Escape");
    EXPECT_EQ(WaitForExit(), 0);
    ASSERT_TRUE(WaitFor("The test disk is ")) << Screen();
    std::string screen = Screen();
    std::smatch heading;
    ASSERT_TRUE(std::regex_search(screen, heading, std::regex(HeldResultHeading))) << screen;
    EXPECT_LT(size_t(heading.position(0)), screen.find("Label: \"BIOSTEST33 \"")) << screen;
    EXPECT_LT(screen.find("RECOMMENDATION:  Replace the BIOS."), screen.find("The test disk is ")) << screen;
}

// SIGTERM once the disk is made, before the dialog has gone: the result is printed all the same.
TEST_F(FormattingTerminalTest, ASignalAfterTheMakeStillPrintsTheResult) {
    ASSERT_TRUE(WaitFor("a finished test disk")) << Screen();
    Keys("Enter");
    ASSERT_TRUE(WaitFor("The BIOS Test Disk is now ready for use")) << Screen();
    std::string shell = RunCommand(Tmux() + " display -p -t " + Quoted(session_) + " '#{pane_pid}'").output;
    std::string child = RunCommand("pgrep -P " + shell.substr(0, shell.find('\n')) + " -x kestrin").output;
    ASSERT_FALSE(child.empty()) << "no kestrin under the pane's shell";
    RunCommand("kill -TERM " + child.substr(0, child.find('\n')));
    EXPECT_EQ(WaitForExit(), 128 + SIGTERM);
    EXPECT_TRUE(WaitFor(HeldResultHeading)) << Screen();
    EXPECT_TRUE(WaitFor("RECOMMENDATION:  Replace the BIOS\\.")) << Screen();
}

}  // namespace
