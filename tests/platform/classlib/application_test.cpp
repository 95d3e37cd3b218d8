// The application's message loop under the scripted front end: presses, pumping inside a
// command, the record of what the user sees, and the end of the loop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/platform/classlib/make_dialog_fixture.h"

namespace wintest {
namespace {

// These tests put scripted steps through the real message loop and judge the result by the text
// record the front end keeps. The loop, or a pump inside a command, asks the current front end for
// input; a press then travels as messages to the dialog, and changes in the windows come back as
// record lines. UseFrontEnd decides which front end is asked, so a test that installs its own must
// do so before the windows it wants to observe are made. Some tests skip the application and call
// FeedInput themselves on a bare frame, and the parsing test needs no windows.
class ApplicationTest : public WindowTest {};

// Pumps the queue as the maker does between its steps.
void PumpMessages(HWND dialog) {
    // Peeking first keeps the pump from blocking, since GetMessage waits when the queue is empty.
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        // IsDialogMessage gets the first chance, for keys such as Tab and Enter. What it has
        // handled must not be dispatched a second time.
        if (GetMessage(&msg, nullptr, 0, 0) && !IsDialogMessage(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
}

// The application with a Make A: that shows a gauge, greys its button, pumps and shows a box;
// the times Make A: ran in runs.
int RunWithAMake(int& runs) {
    struct Probe : TestApplication {
        std::function<void(TestDialog&)> hook;
        void InitMainWindow() override {
            // The base call has to come first: it creates the dialog that the hook is then
            // attached to.
            TestApplication::InitMainWindow();
            dialog->onMakeA = hook;
        }
    } probe;
    // Set before Run, because InitMainWindow copies the hook into the dialog during start-up.
    probe.hook = [&](TestDialog& d) {
        ++runs;
        auto* gauge = new TGauge(&d, "", GaugeId, 24, 216, 352, 30, true, 2);
        gauge->Create();
        gauge->SetCaption("Checking Disk");
        d.makeA->EnableWindow(false);
        // The front end looks at the windows while messages are pumped, so both gauge calls and
        // the greying show up together. The record lists the button before the gauge although the
        // code changed it last, and the focus becomes none because the greyed button held it.
        PumpMessages(d.HWindow);
        gauge->SetValue(10);
        PumpMessages(d.HWindow);
        // No answer is scripted for this box, yet the record shows OK: the front end answers by
        // itself when the next step is not an answer.
        d.MessageBox("Done.", "Instructions", MB_OK);
        d.makeA->EnableWindow(true);
        d.makeB->SetFocus();
    };
    return probe.Run();
}

TEST_F(ApplicationTest, PressesRunCommandsAndExitEndsTheLoop) {
    frontEnd.Press("Make A:");
    frontEnd.Press("Exit");
    int runs = 0;
    EXPECT_EQ(RunWithAMake(runs), 0);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(frontEnd.StepsLeft());
    EXPECT_EQ(frontEnd.Problems(), 0);

    const std::string expected =
        "frame: title \"Make Brimwaldeck BIOS Test Disk (Retail Version 1.0.0)\"\n"
        "dialog: open\n"
        "button 102: text \"Make A:\"\n"
        "button 102: enabled, default\n"
        "button 103: text \"Make B:\"\n"
        "button 103: enabled\n"
        "button 2: text \"Exit\"\n"
        "button 2: enabled\n"
        "static 104: text \"Instructions go here.\"\n"
        "focus: button 102 \"Make A:\"\n"
        "press button 102 \"Make A:\"\n"
        "button 102: disabled, default\n"
        "gauge 101: value 0\n"
        "gauge 101: caption \"Checking Disk\"\n"
        "focus: none\n"
        "gauge 101: value 10\n"
        "message box \"Instructions\": \"Done.\" [OK]\n"
        "answer OK\n"
        "button 102: enabled, default\n"
        "focus: button 103 \"Make B:\"\n"
        "press button 2 \"Exit\"\n"
        "closed frame\n"
        "closed dialog\n"
        "closed button 102\n"
        "closed button 103\n"
        "closed button 2\n"
        "closed static 104\n"
        "closed gauge 101\n"
        "focus: none\n";
    // Only the beginning is compared, so lines after the final focus change are free to vary. A
    // record that is too short still fails.
    EXPECT_EQ(frontEnd.RecordText().substr(0, expected.size()), expected) << frontEnd.RecordText();
}

// A run with a listener hands it every line the record would have kept, in order, and keeps none.
TEST_F(ApplicationTest, AListenerHearsEveryLineARecordKeeps) {
    frontEnd.Press("Make A:");
    frontEnd.Press("Exit");
    int runs = 0;
    RunWithAMake(runs);
    // Copied now as the reference for the second run.
    const std::string kept = frontEnd.RecordText();

    // Gives the second run a fresh window system, so that both records can be compared line for
    // line.
    win::ResetWindowSystem();
    win::ScriptedFrontEnd listened;
    listened.Press("Make A:");
    listened.Press("Exit");
    std::string heard;
    listened.OnRecord([&](const win::RecordLine& r) { heard += r.line + "\n"; });
    win::UseFrontEnd(&listened);
    RunWithAMake(runs);
    // The listening front end is local to this test, so the fixture's is put back before it goes
    // out of scope.
    win::UseFrontEnd(&frontEnd);
    EXPECT_EQ(runs, 2);
    // Shows that the reference holds real content; two empty strings would also compare equal.
    EXPECT_NE(kept.find("message box \"Instructions\""), std::string::npos) << kept;
    EXPECT_EQ(heard, kept);
    EXPECT_TRUE(listened.Record().empty());
}

TEST_F(ApplicationTest, AGreyedButtonCannotBePressedAndARunOutScriptClosesTheApplication) {
    TestApplication app;
    // The first three steps each fail for a different reason, which accounts for the three
    // problems counted below. Tab succeeds and moves from Make A: past the greyed Make B: to Exit.
    frontEnd.Press(MakeB);
    frontEnd.Press(12345);
    frontEnd.Answer(IDOK);
    frontEnd.Key(VK_TAB);
    // Grey out Make B: once the dialog exists, as drive gating does.
    struct Gate : win::FrontEnd {
        win::ScriptedFrontEnd* inner;
        bool done = false;
        bool FeedInput(bool wait) override {
            // The first request for input comes from the running loop, when the dialog already
            // exists. The flag keeps the greying to that one time.
            if (!done) {
                EnableWindow(FindDlgItem(MakeB), FALSE);
                done = true;
            }
            return inner->FeedInput(wait);
        }
        int RunMessageBox(const win::MessageBoxInfo& box) override { return inner->RunMessageBox(box); }
        static HWND FindDlgItem(int id) {
            // GetDlgItem searches direct children only, and the buttons lie two levels down: the
            // frame holds the dialog, which holds them. Hence the walk over each top window's
            // children.
            for (HWND top : win::TopLevelWindows())
                for (HWND child : top->children)
                    if (HWND item = GetDlgItem(child, id)) return item;
            return nullptr;
        }
    } gate;
    gate.inner = &frontEnd;
    win::UseFrontEnd(&gate);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_TRUE(app.dialog->commands.empty());
    EXPECT_EQ(frontEnd.Problems(), 3);
    std::string record = frontEnd.RecordText();
    EXPECT_NE(record.find("problem: press button 103 \"Make B:\": greyed out\n"), std::string::npos) << record;
    EXPECT_NE(record.find("problem: press 12345: no such button\n"), std::string::npos) << record;
    EXPECT_NE(record.find("problem: answer OK: no message box to answer\n"), std::string::npos) << record;
    EXPECT_NE(record.find("key Tab\nfocus: button 2 \"Exit\"\n"), std::string::npos) << record;
    EXPECT_NE(record.find("end of script\n"), std::string::npos) << record;
}

// A batch run looks at the gauges only when the window system says they may have changed:
// every change of what the shown gauges say, or of which gauges show, must still be seen.
TEST_F(ApplicationTest, AGaugesOnlyLookSeesEveryChangeOfTheShownGauges) {
    frontEnd.FollowGaugeCaptionsOnly();
    CreateFrame();
    // Shared by reference among the steps, which build on one another: each starts from the gauge
    // the previous one left, so they cannot be reordered freely.
    TGauge* gauge = nullptr;
    auto makeGauge = [&](const char* caption) {
        gauge = new TGauge(dialog, caption, GaugeId, 24, 216, 352, 30, true, 2);
        ASSERT_TRUE(gauge->Create());
    };
    // Created without WS_VISIBLE, so a gauge moved into it is no longer shown although its own
    // style is unchanged.
    HWND hidden = CreateWindowEx(0, "STATIC", "", WS_CHILD, 0, 0, 10, 10, dialog->HWindow, nullptr, nullptr, nullptr);
    // With the caption "%d%%" a value of 10 reads "10%". Narrowing the range to 0..10 pulls the
    // value 20 down to 10, so "10%" is told again. A gauge that comes back into view repeats its
    // caption even if the text never changed.
    const struct {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> told;  // the captions recorded at the next look
    } steps[] = {
        {"a gauge appears", [&] { makeGauge(""); }, {""}},
        {"its caption is set", [&] { gauge->SetCaption("Checking Disk"); }, {"Checking Disk"}},
        {"a value moves a caption without a directive", [&] { gauge->SetValue(10); }, {}},
        {"a caption with a directive", [&] { gauge->SetCaption("%d%%"); }, {"10%"}},
        {"a value moves it", [&] { gauge->SetValue(20); }, {"20%"}},
        {"the range moves the value", [&] { gauge->SetRange(0, 10); }, {"10%"}},
        {"the window's own text", [&] { SetWindowText(gauge->HWindow, "Writing"); }, {"Writing"}},
        {"the gauge is hidden", [&] { ShowWindow(gauge->HWindow, SW_HIDE); }, {}},
        {"and shown again", [&] { ShowWindow(gauge->HWindow, SW_SHOW); }, {"Writing"}},
        {"the dialog is hidden by its style",
         [&] { SetWindowLong(dialog->HWindow, GWL_STYLE, GetWindowLong(dialog->HWindow, GWL_STYLE) & ~WS_VISIBLE); },
         {}},
        {"and shown by it",
         [&] { SetWindowLong(dialog->HWindow, GWL_STYLE, GetWindowLong(dialog->HWindow, GWL_STYLE) | WS_VISIBLE); },
         {"Writing"}},
        {"the gauge goes into a hidden window", [&] { SetParent(gauge->HWindow, hidden); }, {}},
        {"and comes out", [&] { SetParent(gauge->HWindow, dialog->HWindow); }, {"Writing"}},
        {"it takes another id", [&] { SetWindowLongPtr(gauge->HWindow, GWLP_ID, GaugeId + 10); }, {"Writing"}},
        {"and its own back", [&] { SetWindowLongPtr(gauge->HWindow, GWLP_ID, GaugeId); }, {"Writing"}},
        {"the gauge is destroyed", [&] { gauge->Destroy(); }, {}},
        {"one alike takes its place", [&] { makeGauge("Writing"); }, {"Writing"}},
        {"that one is destroyed too", [&] { gauge->Destroy(); }, {}},
        {"one without a caption appears", [&] { makeGauge(""); }, {""}},
        {"a focus, a greyed button, a repaint say nothing of it",
         [&] {
             dialog->makeB->SetFocus();
             dialog->makeA->EnableWindow(false);
             gauge->Invalidate();
         },
         {}},
    };
    for (const auto& step : steps) {
        // Remembers where the record ended, so that only lines added by this step's look are
        // compared.
        size_t seen = frontEnd.Record().size();
        step.change();
        // The script is empty, so this call serves purely as the look at the gauges, without
        // waiting for input.
        frontEnd.FeedInput(false);
        std::vector<std::string> told;
        for (size_t i = seen; i < frontEnd.Record().size(); ++i) {
            const win::RecordLine& line = frontEnd.Record()[i];
            EXPECT_EQ(line.kind, win::RecordKind::GaugeCaption) << step.what;
            told.push_back(line.text);
        }
        EXPECT_EQ(told, step.told) << step.what;
    }
}

// A button is pressed only while it and every window it lies in are enabled and shown.
TEST_F(ApplicationTest, APressFindsAButtonGreyedByAnyWindowItLiesIn) {
    const struct {
        const char* what;
        std::function<void(TestDialog&, HWND frame)> change;
        bool greyed;
    } cases[] = {
        {"nothing greys it", [](TestDialog&, HWND) {}, false},
        {"the button is disabled", [](TestDialog& d, HWND) { d.makeA->EnableWindow(false); }, true},
        {"the button is hidden", [](TestDialog& d, HWND) { ShowWindow(d.makeA->HWindow, SW_HIDE); }, true},
        {"its dialog is disabled", [](TestDialog& d, HWND) { d.EnableWindow(false); }, true},
        {"its dialog is hidden", [](TestDialog& d, HWND) { ShowWindow(d.HWindow, SW_HIDE); }, true},
        {"the frame is disabled", [](TestDialog&, HWND frame) { EnableWindow(frame, FALSE); }, true},
        {"another button is disabled", [](TestDialog& d, HWND) { d.makeB->EnableWindow(false); }, false},
    };
    for (const auto& c : cases) {
        // A fresh script for each case keeps an earlier case's problem line out of the record
        // searched below.
        win::ScriptedFrontEnd script;
        win::UseFrontEnd(&script);
        CreateFrame();
        c.change(*dialog, frame->HWindow);
        script.Press(MakeA);
        // FeedInput must return the opposite of greyed: true when the press went through, false
        // when it was refused and nothing was left to feed.
        EXPECT_TRUE(script.FeedInput(true) != c.greyed) << c.what;
        std::string record = script.RecordText();
        EXPECT_EQ(record.find("problem: press button 102 \"Make A:\": greyed out\n") != std::string::npos, c.greyed)
            << c.what << "\n" << record;
        // The windows go while this case's script is still alive and installed; only then does the
        // fixture's front end take over.
        frame.reset();
        win::UseFrontEnd(&frontEnd);
    }
}

TEST(ScriptParsing, ReadsStepsAndNamesTheBadLine) {
    win::ScriptedFrontEnd frontEnd;
    std::string error;
    EXPECT_TRUE(frontEnd.LoadScript("# make and leave\npress Make A:\nanswer retry\nkey Shift-Tab\npress 2\n", &error))
        << error;
    EXPECT_TRUE(frontEnd.StepsLeft());
    const struct {
        const char* script;
        const char* error;
    } bad[] = {
        {"press Exit\njump 3\n", "line 2: unknown step: jump 3"},
        {"key F1", "line 1: unknown key: key F1"},
        {"answer maybe", "line 1: unknown answer: answer maybe"},
        {"\n\npress\n", "line 3: missing argument: press"},
    };
    for (const auto& b : bad) {
        win::ScriptedFrontEnd fresh;
        EXPECT_FALSE(fresh.LoadScript(b.script, &error)) << b.script;
        EXPECT_EQ(error, b.error);
        // The first script has a valid press before its bad line, and even that step must not
        // remain.
        EXPECT_FALSE(fresh.StepsLeft()) << "a bad script loads nothing";
    }
}

}  // namespace
}  // namespace wintest
