// pcemu --live on a terminal, through tmux: the quit keys, what stays on the terminal after
// quitting, terminals too small for the PC's screen, and terminals that cannot show it.
#include "tests/platform/pc/pc_test_machine.h"
#include "tests/support/command.h"
#include "tests/support/test_disk.h"
#include "tests/support/tmux_session.h"

namespace pc::testing {
namespace {

using testsupport::Quoted;
using testsupport::TmuxSession;

// Each test runs pcemu as a separate process inside tmux. It waits for text to appear before it
// sends a key, because nothing else tells it that the program is ready.
class PcemuLiveTest : public MachineTest {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests need no check of
        // their own.
        if (!testsupport::HaveTool("tmux")) GTEST_SKIP() << "tmux is not installed";
        WriteImage(Scratch("echo.img"), FixtureSector("key_echo"));
    }
    // pcemu --live on the echoing fixture, after the shell words in front (an environment).
    std::string LiveCommand(const std::string& before = {}) const {
        // The words in front go to the shell unquoted, so that TERM=dumb acts as an assignment;
        // they must end with a space.
        return before + Quoted(std::string(BUILD_DIR) + "/platform/pc/pcemu") + " --live " +
               Quoted(Scratch("echo.img").string());
    }
    // Sessions of one test need different names to get a directory each, so the loops pass the
    // quit key, the terminal size or the terminal type.
    std::string SessionDirectory(const std::string& name) const {
        std::filesystem::create_directories(Scratch(name));
        return Scratch(name).string();
    }
};

TEST_F(PcemuLiveTest, QuitKeysEndTheViewAndLeaveTheLastScreen) {
    for (const char* quitKey : {"C-c", "C-]"}) {
        TmuxSession terminal(SessionDirectory(quitKey), LiveCommand(), 100, 30);
        ASSERT_TRUE(terminal.Started()) << quitKey;
        // The text is a pattern, hence the escaped bracket. Once the status row shows, the view is
        // up and typing can begin.
        ASSERT_TRUE(terminal.WaitFor("Ctrl-C or Ctrl-\\] quits")) << quitKey << "\n" << terminal.Screen();
        // The -l makes tmux send the word as literal characters instead of looking it up as a key
        // name.
        terminal.Keys("-l Hello");
        ASSERT_TRUE(terminal.WaitFor("Hello")) << quitKey << "\n" << terminal.Screen();

        terminal.Keys(quitKey);
        EXPECT_EQ(terminal.WaitForExit(), 0) << quitKey << " ends pcemu\n" << terminal.Screen();
        // Read after the exit, so this is what pcemu left behind on the terminal, not its live
        // view.
        std::string after = terminal.Screen();
        EXPECT_NE(after.find("Hello"), std::string::npos) << quitKey << ": the last screen stays\n" << after;
        EXPECT_EQ(after.find("quits"), std::string::npos) << quitKey << ": the status row goes\n" << after;
        // The fixture echoes every key it reads; a quit key typed on the PC would show as a glyph.
        EXPECT_EQ(after.find("Hello\xE2\x99\xA5"), std::string::npos) << "Ctrl-C reached the PC\n" << after;
        // In the PC's character set code 0x03 is a heart and code 0x1D a left-right arrow, the
        // codes that Ctrl-C and Ctrl-] send. These bytes are the UTF-8 form of the arrow, looked
        // for right behind the echoed word.
        EXPECT_EQ(after.find("Hello\xE2\x86\x94"), std::string::npos) << "Ctrl-] reached the PC\n" << after;
    }
}

TEST_F(PcemuLiveTest, QuittingAtTheLeapYearQuestionSaysTheResultIsNotOnTheDisketteYet) {
    std::string disk = Scratch("disk.img").string();
    testsupport::TestDisk().Program(testsupport::ReadFileBytes(IMAGES_DIR "/BIOSTEST.SYS")).WriteTo(disk);
    TmuxSession terminal(SessionDirectory("leap"), Quoted(std::string(BUILD_DIR) + "/platform/pc/pcemu") +
                                                       " --live " + Quoted(disk), 100, 40);
    ASSERT_TRUE(terminal.Started());
    // The key must not go out earlier: the messages checked below belong to a run that is left at
    // this question.
    ASSERT_TRUE(terminal.WaitFor("test leap year calculation")) << terminal.Screen();
    terminal.Keys("C-c");
    EXPECT_EQ(terminal.WaitForExit(), 0) << terminal.Screen();
    std::string after = terminal.Screen();
    EXPECT_NE(after.find("not on the diskette yet"), std::string::npos) << after;
    EXPECT_NE(after.find("answer the question before you quit"), std::string::npos) << after;
}

TEST_F(PcemuLiveTest, StatusRowSaysWhenTheTerminalIsTooSmall) {
    struct Case {
        int columns, rows;
        const char* status;
    };
    // The status row takes one row, and the PC's 25 rows share the rest. 26 rows hold everything;
    // 24 leave 23, which are rows 3 to 25; 18 leave 17, which are rows 9 to 25. The bottom of the
    // screen is what stays visible.
    const Case cases[] = {
        {80, 26, "Ctrl-C or Ctrl-\\] quits *\\n"},
        {80, 24, "Ctrl-C quits \\| 80x24 too small \\| rows 3-25, cols 1-80 shown"},
        {60, 18, "Ctrl-C quits \\| 60x18 too small \\| rows 9-25, cols 1-60 shown"},
    };
    for (const Case& c : cases) {
        std::string size = std::to_string(c.columns) + "x" + std::to_string(c.rows);
        TmuxSession terminal(SessionDirectory(size), LiveCommand(), c.columns, c.rows);
        ASSERT_TRUE(terminal.Started()) << size;
        // The prefix ties the status to the start of a row, with at most one blank before it.
        EXPECT_TRUE(terminal.WaitFor(std::string("\\n ?") + c.status)) << size << "\n" << terminal.Screen();
        terminal.Keys("C-c");
        EXPECT_EQ(terminal.WaitForExit(), 0) << size;
    }
}

TEST_F(PcemuLiveTest, TerminalsThatCannotShowTheScreenAreRefused) {
    struct Case {
        const char* term;
        const char* message;
    };
    const Case cases[] = {
        {"dumb", "pcemu: --live needs a terminal: the terminal type 'dumb' cannot place the cursor"},
        {"no-such-terminal", "pcemu: --live needs a terminal: unknown terminal type 'no-such-terminal'"},
    };
    for (const Case& c : cases) {
        TmuxSession terminal(SessionDirectory(c.term), LiveCommand(std::string("TERM=") + c.term + " "), 100, 30);
        ASSERT_TRUE(terminal.Started()) << c.term;
        // No key is sent here: pcemu has to end by itself, with the status it also gives for bad
        // options.
        EXPECT_EQ(terminal.WaitForExit(), 2) << c.term << "\n" << terminal.Screen();
        // The longer message has 80 characters, so at 100 columns it stays on one row and a plain
        // search finds it.
        EXPECT_NE(terminal.Screen().find(c.message), std::string::npos) << c.term << "\n" << terminal.Screen();
    }
}

}  // namespace
}  // namespace pc::testing
