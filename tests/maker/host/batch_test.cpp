// The platform start-up with a small application of its own: batch output and exit status,
// the default drive image, help and bad options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "maker/make_outcome.h"
#include "platform/dos/machine.h"
#include "maker/host/run_report.h"
#include "maker/host/startup.h"
#include "tests/platform/classlib/make_dialog_fixture.h"

namespace {

using wintest::TestDialog;

// What "Make A:" does in the application below.
std::function<void(TestDialog&)> makeAction;

// The action is copied when the dialog is constructed, so a test must set makeAction before it
// calls Run; a later change does not reach a dialog that exists.
class BatchDialog : public TestDialog {
public:
    BatchDialog() { onMakeA = makeAction; }
    void SetupWindow() override {
        TestDialog::SetupWindow();
        makeB->EnableWindow(false);  // as for a drive that is not removable
    }
};

class BatchApplication : public TApplication {
public:
    BatchApplication() : TApplication("Batch") {}
    // The dialog is the frame's client window, and the last argument shrinks the frame to fit it.
    void InitMainWindow() override { SetMainWindow(new TFrameWindow(nullptr, wintest::FrameTitle, new BatchDialog, true)); }
};

// The first call creates the gauge; later calls find it by its id and change only the caption. The
// pending messages are then handled here, because the make runs inside a button's handler and the
// application's own loop does not turn until it returns.
void ShowProgress(TestDialog& d, const char* caption) {
    if (!d.ChildWithId(wintest::GaugeId)) (new TGauge(&d, "", wintest::GaugeId, 24, 216, 352, 30, true, 2))->Create();
    static_cast<TGauge*>(d.ChildWithId(wintest::GaugeId))->SetCaption(caption);
    MSG msg;
    // PeekMessage only looks, and GetMessage takes the message out, so the loop ends on an empty
    // queue instead of waiting for more. GetMessage gives 0 for a quit message, which is then not
    // dispatched. A message that IsDialogMessage has handled must not be dispatched a second time.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (GetMessage(&msg, nullptr, 0, 0) && !IsDialogMessage(d.HWindow, &msg)) DispatchMessage(&msg);
    }
}

}  // namespace

// Stands outside the unnamed namespace so that code in other files can link to it. The dialog
// template is registered before the application runs, since the dialog is made from it.
int OwlMain(int, char*[]) {
    win::Resources().AddDialog(wintest::DialogId, wintest::MakeDialogTemplate());
    BatchApplication application;
    return application.Run();
}

namespace {

class BatchTest : public ::testing::Test {
protected:
    // The process id in the folder name keeps test programs that run at the same time apart.
    // 1474560 bytes are 2880 sectors of 512. If formatting fails, the test body is skipped but
    // TearDown still runs.
    void SetUp() override {
        directory_ = std::filesystem::path(::testing::TempDir()) / ("kestrin_batch_" + std::to_string(getpid()));
        std::filesystem::create_directories(directory_);
        image_ = (directory_ / "a.img").string();
        ASSERT_TRUE(dos::FormatDiskette(image_, 1474560));
    }
    // A run leaves its window system and machine configuration behind in the process, so both are
    // reset before the image's folder goes.
    void TearDown() override {
        win::ResetWindowSystem();
        dos::ConfigureMachine({});
        std::filesystem::remove_all(directory_);
    }
    // Runs the start-up in this process as if from a shell, with the program name as argument 0.
    // The pointers lead into the strings of args, so args must not change once they are collected.
    // Both streams are captured, and out_ and err_ hold the text of the latest run only.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "kestrin");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int rc = win::RunPlatform(int(argv.size()), argv.data());
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    std::filesystem::path directory_;
    std::string image_, out_, err_;
};

TEST_F(BatchTest, PrintsBoxesAndCaptionsAndSucceedsOnlyWhenTheMakeMadeTheDisk) {
    const struct {
        const char* name;
        std::function<void(TestDialog&)> make;
        const char* output;  // standard output, up to where a made disk is told
        const char* errors;  // standard error, without the drive's path
        int status;
    } cases[] = {
        {"success",
         [](TestDialog& d) {
             ShowProgress(d, "Checking Disk");
             ShowProgress(d, "Verification Complete");
             // The box goes to standard output as its caption, a colon and the text; the line
             // after the line break is indented by four spaces.
             d.MessageBox("The disk is ready.\nReboot.", "Instructions", MB_OK);
             TellMakeEnded('A', MakeOutcome::Made);
         },
         "Progress: Checking Disk\nProgress: Verification Complete\nInstructions: The disk is ready.\n    Reboot.\n"
         "The test disk is ", "", 0},
        {"error box",
         [](TestDialog& d) {
             ShowProgress(d, "Checking Disk");
             d.MessageBox("Cannot read root directory (Error 0x04)", "Error", MB_OK);
             ShowProgress(d, "");
             TellMakeEnded('A', MakeOutcome::Failed);
         },
         "Progress: Checking Disk\n", "Error: Cannot read root directory (Error 0x04)\n", 1},
        {"retry box is cancelled",
         [](TestDialog& d) {
             // Nobody is there to answer in batch mode, so the box must return Cancel at once. Any
             // other answer opens the "Wrong" box, whose text would then show in the output.
             int answer = d.MessageBox("Drive A: appears to be empty.", "Error", MB_RETRYCANCEL);
             if (answer != IDCANCEL) d.MessageBox("retried", "Wrong", MB_OK);
             TellMakeEnded('A', MakeOutcome::Aborted);
         },
         "", "Error: Drive A: appears to be empty.\n@batch mode answered Cancel", 1},
        {"application ends early", [](TestDialog& d) { d.Destroy(IDCANCEL); }, "", "", 1},
        // The make's outcome decides, not the caption of its box.
        {"made, under another caption",
         [](TestDialog& d) {
             d.MessageBox("Done.", "Fertig", MB_OK);
             TellMakeEnded('A', MakeOutcome::Made);
         },
         "Fertig: Done.\nThe test disk is ", "", 0},
        {"failed, under the caption of a made disk",
         [](TestDialog& d) {
             d.MessageBox("Not done.", "Instructions", MB_OK);
             TellMakeEnded('A', MakeOutcome::Failed);
         },
         "", "Instructions: Not done.\n", 1},
        {"made on the other drive", [](TestDialog&) { TellMakeEnded('B', MakeOutcome::Made); }, "", "", 1},
    };
    // Each case is a whole run of the platform on the same image. The actions only tell an outcome
    // and write nothing to the disk, so the order of the cases does not matter.
    for (const auto& c : cases) {
        makeAction = c.make;
        EXPECT_EQ(Run({"--batch", "A", "--drive-a", image_}), c.status) << c.name << "\n" << err_;
        // Only the beginning is compared, as long as the expected text. A made disk's text goes on
        // with its path after "The test disk is ", which the table cannot know.
        EXPECT_EQ(out_.substr(0, std::string(c.output).size()), c.output) << c.name << "\n" << out_;
        // Each error line names the drive and its path.
        std::string errors = c.errors, prefix = "kestrin: A: (" + image_ + "): ";
        // An @ in the table marks where a later line begins with the prefix; the first line gets
        // its own in the comparison below. For the retry case the expected text thus has the
        // prefix before "Error:" and again before "batch mode answered Cancel".
        for (size_t at = 0; (at = errors.find('@', at)) != std::string::npos;) errors.replace(at, 1, prefix);
        // Failing cases with no expected errors are judged by their status alone; a successful one
        // must leave standard error empty.
        if (!errors.empty()) EXPECT_EQ(err_.substr(0, prefix.size() + errors.size()), prefix + errors) << c.name;
        if (c.status == 0) EXPECT_EQ(err_, "") << c.name;
    }
}

TEST_F(BatchTest, AGreyedMakeButtonFailsTheBatch) {
    makeAction = [](TestDialog&) {};
    // BatchDialog disables the B button and no drive B: is given, so the make cannot be started.
    // The path in the message is then "(none)".
    EXPECT_EQ(Run({"--batch", "B", "--drive-a", image_}), 1);
    EXPECT_NE(err_.find("kestrin: B: (none): \"Make B:\" is greyed out: no drive B:"), std::string::npos) << err_;
}

// The default image is made when a make begins on it, never by the start itself.
TEST_F(BatchTest, MakesTheDefaultDriveImageOnlyWhenAMakeBegins) {
    // The default image has a relative path, so the runs take place in the scratch folder. The
    // working directory is restored before the statuses are checked, and the check between the
    // runs does not leave the test, so later tests start where this one did.
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    makeAction = [](TestDialog&) {};
    int rc = Run({"--batch", "A"});
    EXPECT_FALSE(std::filesystem::exists(directory_ / "BIOSTEST.IMG")) << "made by a run that began no make";
    makeAction = [](TestDialog&) {
        // Drive 0 is A:. The image is to appear through BeginMake, the one step here that the
        // first run lacked; TellMakeEnded then gives the batch its success.
        dos::BeginMake(0);
        dos::EndMake(0, true);
        TellMakeEnded('A', MakeOutcome::Made);
    };
    int madeRc = Run({"--batch", "A"});
    std::filesystem::current_path(previous);
    EXPECT_EQ(rc, 1) << "no disk was made\n" << err_;
    EXPECT_EQ(madeRc, 0) << err_;
    EXPECT_EQ(std::filesystem::file_size(directory_ / "BIOSTEST.IMG"), 1474560u);
}

// A command line that cannot be used gives 2, an unreadable script included, which keeps it apart
// from the 1 of a batch that made no disk.
TEST_F(BatchTest, HelpAndBadOptions) {
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out_.find("--batch A|B"), std::string::npos);
    EXPECT_EQ(Run({"--batch", "Q"}), 2);
    EXPECT_NE(err_.find("--batch: drive must be A or B, not Q"), std::string::npos) << err_;
    EXPECT_EQ(Run({"--script", (directory_ / "missing.txt").string(), "--drive-a", image_}), 2);
    EXPECT_NE(err_.find("cannot read script"), std::string::npos) << err_;
}

TEST_F(BatchTest, ScriptRecordsWhatTheUserSees) {
    std::string script = (directory_ / "steps.txt").string();
    { std::ofstream(script) << "press Make A:\nanswer Retry\nkey Esc\n"; }
    makeAction = [](TestDialog& d) { d.MessageBox("Drive A: appears to be empty.", "Error", MB_RETRYCANCEL); };
    // The action tells no outcome, and a batch would fail for that. A script succeeds when its
    // steps could be carried out, whatever the make did.
    EXPECT_EQ(Run({"--script", script, "--drive-a", image_}), 0) << err_;
    EXPECT_NE(out_.find("press button 102 \"Make A:\"\nmessage box \"Error\": \"Drive A: appears to be empty.\" "
                        "[Retry] [Cancel]\nanswer Retry\n"),
              std::string::npos)
        << out_;
    EXPECT_NE(out_.find("key Esc\nclosed frame\n"), std::string::npos) << out_;
}

}  // namespace

namespace {

// The suggested command names the disk so that the terminal shows every byte of the path and
// the shell, given the command back, opens the same path.
TEST(MadeDiskText, QuotesAPathSoThatTheTerminalAndTheShellTakeItAsItIs) {
    // The three ways of quoting: a plain path stays bare; a blank or quote puts it in single
    // quotes, with each inner quote as '\''; a control byte calls for bash's $'...' form, in which
    // backslash and quote are escaped too. In \x0Abreak the b is not taken as a hex digit, since
    // bash reads at most two after \x.
    const struct {
        std::string path, shown;
    } cases[] = {
        {"/tmp/plain.img", " --live /tmp/plain.img\n"},
        {"/tmp/it's here.img", " --live '/tmp/it'\\''s here.img'\n"},
        {"/tmp/\x1b[31mred\\'.img", " --live $'/tmp/\\x1B[31mred\\\\\\'.img'\n"},
        {"/tmp/line\nbreak.img", " --live $'/tmp/line\\x0Abreak.img'\n"},
    };
    for (const auto& c : cases) {
        std::string text = win::MadeDiskText(c.path);
        size_t at = text.find(" --live ");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.substr(at), c.shown) << c.path;
        // " --live " has 8 characters and the line break is one more, so 9 come off the size. For
        // the plain path 23 - 9 leaves the 14 of /tmp/plain.img.
        std::string word = c.shown.substr(8, c.shown.size() - 9);
        // Without the cast, a byte of 0x80 or more would be negative where char is signed and
        // would count as a control byte.
        EXPECT_FALSE(std::any_of(word.begin(), word.end(), [](char ch) { return uint8_t(ch) < 0x20; })) << word;
        // The shell's own reading of the word.
        std::string script = "printf %s " + word, quotedScript = "'";
        // popen hands its command to sh, while the $'...' form is for bash. The script is
        // therefore wrapped in single quotes as one word for sh, which passes it to bash
        // unchanged; the closing quote is added in the popen call.
        for (char ch : script) quotedScript += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        FILE* shell = ::popen(("bash -c " + quotedScript + "'").c_str(), "r");
        ASSERT_NE(shell, nullptr);
        std::string read;
        // The int keeps EOF apart from a byte 0xFF in the path.
        for (int ch; (ch = std::fgetc(shell)) != EOF;) read += char(ch);
        ::pclose(shell);
        // printf %s adds no line break, so the text must equal the path byte for byte, its own
        // line break included.
        EXPECT_EQ(read, c.path) << word;
    }
}

}  // namespace
