// The dialog made from its template inside a frame: placement, keys, commands, colours,
// the frame's life, the gauge.
#include <gtest/gtest.h>

#include "tests/platform/classlib/make_dialog_fixture.h"

namespace wintest {
namespace {

RECT ClientRectOf(HWND window) {
    RECT r = win::ScreenRect(window);
    POINT origin{r.left, r.top};
    ScreenToClient(GetParent(window), &origin);
    return RECT{origin.x, origin.y, origin.x + (r.right - r.left), origin.y + (r.bottom - r.top)};
}

TEST_F(WindowTest, ControlsArePlacedInPixelsOfTheSystemFont) {
    CreateFrame();
    struct Expected {
        int id;
        RECT rect;
    };
    // x * 8 / 4 and y * 16 / 8
    const Expected cases[] = {
        {MakeA, {24, 258, 124, 288}}, {MakeB, {150, 258, 250, 288}}, {ExitId, {276, 258, 376, 288}}, {TextId, {24, 12, 376, 204}}};
    for (const Expected& e : cases) {
        RECT r = ClientRectOf(GetDlgItem(dialog->HWindow, e.id));
        EXPECT_EQ(r.left, e.rect.left) << e.id;
        EXPECT_EQ(r.top, e.rect.top) << e.id;
        EXPECT_EQ(r.right, e.rect.right) << e.id;
        EXPECT_EQ(r.bottom, e.rect.bottom) << e.id;
    }
    // The objects know the same live figures.
    EXPECT_EQ(dialog->text->Attr.X, 24);
    EXPECT_EQ(dialog->text->Attr.Y, 12);
    EXPECT_EQ(dialog->text->Attr.W, 352);
    EXPECT_EQ(dialog->text->Attr.H, 192);
    RECT units{4, 8, 8, 16};
    MapDialogRect(dialog->HWindow, &units);
    EXPECT_EQ(units.left, 8);
    EXPECT_EQ(units.top, 16);
    EXPECT_EQ(units.right, 16);
    EXPECT_EQ(units.bottom, 32);
}

TEST_F(WindowTest, PopupClientBecomesABorderedChildAndTheFrameShrinksAroundIt) {
    CreateFrame();
    DWORD style = dialog->HWindow->style;
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_TRUE(style & WS_BORDER);
    EXPECT_FALSE(style & WS_POPUP);
    EXPECT_NE(style & WS_CAPTION, WS_CAPTION);
    EXPECT_EQ(frame->HWindow->style, 0x12C20000u);

    RECT frameClient, dialogRect;
    GetClientRect(frame->HWindow, &frameClient);
    GetWindowRect(dialog->HWindow, &dialogRect);
    EXPECT_EQ(frameClient.right, dialogRect.right - dialogRect.left);
    EXPECT_EQ(frameClient.bottom, dialogRect.bottom - dialogRect.top);
    // The dialog's client area is the template's 200 x 150 units.
    RECT dialogClient;
    GetClientRect(dialog->HWindow, &dialogClient);
    EXPECT_EQ(dialogClient.right, 400);
    EXPECT_EQ(dialogClient.bottom, 300);
    POINT origin{0, 0};
    ClientToScreen(frame->HWindow, &origin);
    EXPECT_EQ(origin.x, dialogRect.left);
    EXPECT_EQ(origin.y, dialogRect.top);
}

// A caption bar lies inside the window's border, so a captioned frame has a border above it.
TEST(NonClientArea, CaptionSitsInsideTheBorder) {
    struct Case {
        const char* name;
        DWORD style;
        RECT insets;
    };
    const Case cases[] = {
        {"frame", 0x12C20000u, {win::FrameBorderX, win::FrameBorderY + win::CaptionHeight, win::FrameBorderX, win::FrameBorderY}},
        {"modal dialog", 0x90C00080u, {win::FrameBorderX, win::FrameBorderY + win::CaptionHeight, win::FrameBorderX, win::FrameBorderY}},
        {"sizing frame without caption", WS_POPUP | WS_THICKFRAME, {win::FrameBorderX, win::FrameBorderY, win::FrameBorderX, win::FrameBorderY}},
        {"bordered child", WS_CHILD | WS_BORDER, {win::ThinBorder, win::ThinBorder, win::ThinBorder, win::ThinBorder}},
        {"plain child", WS_CHILD, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        RECT r = win::ClientAreaInsets(c.style);
        EXPECT_EQ(r.left, c.insets.left) << c.name;
        EXPECT_EQ(r.top, c.insets.top) << c.name;
        EXPECT_EQ(r.right, c.insets.right) << c.name;
        EXPECT_EQ(r.bottom, c.insets.bottom) << c.name;
    }
}

TEST_F(WindowTest, SetupRunsOnceWithTheControlsInPlace) {
    CreateFrame();
    EXPECT_EQ(dialog->setups, 1);
    EXPECT_TRUE(dialog->controlsExistedAtSetup);
    char text[64];
    GetWindowText(GetDlgItem(dialog->HWindow, TextId), text, sizeof text);
    EXPECT_STREQ(text, "Instructions go here.");
    EXPECT_EQ(FocusId(), MakeA);
}

TEST_F(WindowTest, TabShiftTabAndTheArrowsCycleThroughEnabledTabStops) {
    CreateFrame();
    struct Step {
        int key;
        bool shift;
        int focus;
    };
    const Step steps[] = {{VK_TAB, false, MakeB},  {VK_TAB, false, ExitId}, {VK_TAB, false, MakeA},
                          {VK_TAB, true, ExitId},  {VK_TAB, true, MakeB},  {VK_RIGHT, false, ExitId},
                          {VK_DOWN, false, MakeA}, {VK_LEFT, false, ExitId}, {VK_UP, false, MakeB}};
    for (const Step& s : steps) {
        Key(s.key, s.shift);
        EXPECT_EQ(FocusId(), s.focus);
    }
    dialog->makeA->EnableWindow(false);
    Key(VK_TAB);  // from Make B:
    EXPECT_EQ(FocusId(), ExitId);
    Key(VK_TAB);
    EXPECT_EQ(FocusId(), MakeB) << "the greyed Make A: is skipped";
    EXPECT_EQ(dialog->makeA->SetFocus(), GetDlgItem(dialog->HWindow, MakeB));
    EXPECT_EQ(FocusId(), MakeB) << "a greyed button cannot take the focus";
}

TEST_F(WindowTest, EnterPressesTheDefaultOrFocusedButtonAndSpaceTheFocusedOne) {
    CreateFrame();
    Key(VK_RETURN);
    Key(VK_TAB);
    Key(VK_RETURN);
    Key(VK_SPACE);
    EXPECT_EQ(dialog->commands, (std::vector<int>{MakeA, MakeB, MakeB}));

    // Enter with the focus on no button goes to the default push button; greyed, nothing.
    SetFocus(nullptr);
    Key(VK_RETURN);
    dialog->makeA->EnableWindow(false);
    Key(VK_RETURN);
    EXPECT_EQ(dialog->commands, (std::vector<int>{MakeA, MakeB, MakeB, MakeA}));
}

TEST_F(WindowTest, GreyedButtonsIgnoreClicks) {
    CreateFrame();
    dialog->makeB->EnableWindow(false);
    win::PostClickOn(dialog->makeB->HWindow);
    win::PostClickOn(dialog->makeA->HWindow);
    win::DispatchPending();
    EXPECT_EQ(dialog->commands, std::vector<int>{MakeA});
    EXPECT_FALSE(dialog->makeB->IsWindowEnabled());
}

TEST_F(WindowTest, EscapeCancelsTheDialogAndTheFrameClosesWithIt) {
    CreateFrame();
    Key(VK_ESCAPE);
    EXPECT_EQ(dialog->HWindow, nullptr);
    EXPECT_EQ(dialog->GetDestroyResult(), IDCANCEL);
    EXPECT_EQ(frame->HWindow, nullptr) << "the frame closes when its client is destroyed";
    EXPECT_TRUE(win::TopLevelWindows().empty());
}

TEST_F(WindowTest, EscapeDoesNothingWhileTheCancelButtonIsGreyed) {
    CreateFrame();
    dialog->exitButton->EnableWindow(false);
    Key(VK_ESCAPE);
    EXPECT_NE(dialog->HWindow, nullptr);
}

TEST_F(WindowTest, ResponseTablesChainToTheBaseAndRouteControlColours) {
    CreateFrame();
    SendMessage(dialog->HWindow, WM_COMMAND, MakeA, 0);
    SendMessage(dialog->HWindow, WM_COMMAND, MakeB, 0);
    SendMessage(dialog->HWindow, WM_COMMAND, 999, 0);  // nobody's: ignored
    EXPECT_EQ(dialog->commands, (std::vector<int>{MakeA, MakeB}));

    win::ControlColours colours = win::ColoursOf(dialog->text->HWindow);
    EXPECT_EQ(colours.background, RGB(192, 192, 192));
    EXPECT_EQ(colours.text, RGB(0, 0, 128));
    EXPECT_TRUE(colours.transparent);
}

TEST_F(WindowTest, CentringArithmeticSeesTheScreenAndMovesTheFrame) {
    CreateFrame();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    RECT r;
    GetWindowRect(dialog->HWindow, &r);
    int dx = 320 - (r.left + r.right) / 2, dy = 240 - (r.top + r.bottom) / 2;
    MoveWindow(frame->HWindow, r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top, FALSE);
    RECT moved;
    GetWindowRect(frame->HWindow, &moved);
    EXPECT_EQ(moved.left, r.left + dx);
    EXPECT_EQ(moved.top, r.top + dy);
    EXPECT_EQ(frame->Attr.X, moved.left) << "the object follows the live window";
}

TEST_F(WindowTest, DeletingTheFrameDeletesTheDialogAndItsControls) {
    CreateFrame();
    int before = TestDialog::destroyed;
    frame.reset();
    EXPECT_EQ(TestDialog::destroyed, before + 1);
    EXPECT_TRUE(win::TopLevelWindows().empty());
}

TEST_F(WindowTest, GaugeClampsAndRepaintsOnlyOnChange) {
    CreateFrame();
    auto* gauge = new TGauge(dialog, "", GaugeId, 24, 216, 352, 30, true, 2);
    ASSERT_TRUE(gauge->Create());
    gauge->SetRange(0, 100);
    HWND window = gauge->HWindow;
    struct Step {
        int set;
        int shown;
        bool repainted;
    };
    const Step steps[] = {{10, 10, true}, {10, 10, false}, {150, 100, true}, {100, 100, false},
                          {-5, 0, true},  {0, 0, false}};
    for (const Step& s : steps) {
        unsigned before = window->invalidations;
        gauge->SetValue(s.set);
        EXPECT_EQ(gauge->GetValue(), s.shown) << s.set;
        EXPECT_EQ(window->gaugeValue, s.shown) << s.set;
        EXPECT_EQ(window->invalidations != before, s.repainted) << s.set;
    }
    gauge->SetCaption("Checking Disk");
    EXPECT_EQ(window->gaugeCaption, "Checking Disk");
    gauge->SetValue(40);
    gauge->SetCaption("%d%%");
    EXPECT_EQ(window->gaugeCaption, "40%");
    gauge->SetCaption("%s text");  // no string to give: harmless
    EXPECT_EQ(window->gaugeCaption, " text");
}

TEST_F(WindowTest, MessageBoxesAreRecordedAndAnswered) {
    CreateFrame();
    frontEnd.Answer(IDRETRY);
    EXPECT_EQ(MessageBox(dialog->HWindow, "Drive A: appears\nto be empty.", "Error", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(MessageBox(dialog->HWindow, "again", "Error", MB_RETRYCANCEL), IDCANCEL) << "default answer";
    EXPECT_EQ(dialog->MessageBox("Ready.", "Instructions", MB_OK), IDOK);
    frontEnd.AnswerBoxesWith([](const win::MessageBoxInfo&) { return IDRETRY; });
    EXPECT_EQ(MessageBox(nullptr, "custom", "Error", MB_RETRYCANCEL), IDRETRY);
    frontEnd.Answer(IDRETRY);
    EXPECT_EQ(MessageBox(nullptr, "only OK", "Error", MB_OK), IDOK) << "an answer not offered is not given";
    std::string seen;
    frontEnd.AnswerNext([&](const win::MessageBoxInfo& box) {
        seen = box.caption + "/" + box.text;
        return IDCANCEL;
    });
    EXPECT_EQ(MessageBox(nullptr, "chosen", "Error", MB_RETRYCANCEL), IDCANCEL);
    EXPECT_EQ(seen, "Error/chosen");

    std::string record = frontEnd.RecordText();
    EXPECT_NE(record.find("message box \"Error\": \"Drive A: appears\\nto be empty.\" [Retry] [Cancel]\nanswer Retry\n"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("message box \"Instructions\": \"Ready.\" [OK]\nanswer OK\n"), std::string::npos) << record;
    EXPECT_EQ(frontEnd.Problems(), 1);
}

}  // namespace
}  // namespace wintest
