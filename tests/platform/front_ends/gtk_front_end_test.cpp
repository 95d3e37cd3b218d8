// The window front end in the test's own process, on a private X display: one look at the
// queue, as the make's message pumping takes, puts each change on the screen, and the
// controls are drawn in the colours their dialog answers.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/front_ends/window_front_end.h"
#include "tests/platform/classlib/make_dialog_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/command.h"
#include "tests/support/x_display.h"

namespace wintest {
namespace {

using testsupport::Box;
using testsupport::Picture;
using testsupport::Rgb;

constexpr Rgb Brush{192, 192, 192};  // the test dialog's background brush
constexpr Rgb Highlight{0, 0, 128};
constexpr Rgb White{255, 255, 255};
constexpr Rgb Grey{128, 128, 128};  // greyed text
constexpr Rgb Black{0, 0, 0};  // the screen around the window, and the dialog's border
constexpr Box GaugeRect{24, 216, 376, 246};
constexpr Box TextRect{24, 12, 376, 204};
constexpr Box MakeARect{24, 258, 124, 288};

bool IsBrush(Rgb c) { return c == Brush; }
// The test dialog's navy text, smoothed into its grey ground.
bool IsNavyText(Rgb c) { return c.b - c.r > 40 && c.Brightness() < 160; }
bool IsGreyOrBlackText(Rgb c) { return c.Brightness() < 150 && c.b - c.r < 10; }
bool IsDarkText(Rgb c) { return c.Brightness() < 100; }
bool IsRed(Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }

class GtkFrontEndTest : public WindowTest {
protected:
    void SetUp() override {
        if (!testsupport::HaveTool("Xvfb")) GTEST_SKIP() << "Xvfb is needed";
        static std::unique_ptr<testsupport::XvfbDisplay> display = testsupport::XvfbDisplay::TryStart();
        ASSERT_TRUE(display) << "Xvfb did not start";
        ::setenv("DISPLAY", display->Name().c_str(), 1);
        WindowTest::SetUp();
        std::string whyNot;
        window_ = win::OpenWindowFrontEnd(&whyNot);
        ASSERT_TRUE(window_) << whyNot;
        win::UseFrontEnd(window_.get());
    }
    void TearDown() override {
        WindowTest::TearDown();
        window_.reset();
    }
    // What the make does between its steps: a look at the queue, which lets the front end in.
    void PumpOnce() {
        MSG message;
        PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
    struct Shot {
        Picture picture;
        Box dialog;
        Box At(Box r) const { return Box{dialog.left + r.left, dialog.top + r.top, dialog.left + r.right, dialog.top + r.bottom}; }
        Rgb GaugeAt(double fraction) const {
            Box g = At(GaugeRect);
            return picture.At(g.left + 2 + int((g.right - g.left - 4) * fraction), g.bottom - 4);
        }
    };
    Shot Screenshot(const std::string& name) {
        Shot shot{Picture::OfScreen(), {}};
        shot.dialog = shot.picture.BoundsOf(Brush);
        shot.picture.SavePng(std::string(BUILD_DIR) + "/window-test/" + name + ".png");
        return shot;
    }

    std::unique_ptr<win::FrontEnd> window_;
};

TEST_F(GtkFrontEndTest, OnePumpShowsTheGaugeAndTheButtonsAsTheyChange) {
    CreateFrame();
    auto* gauge = new TGauge(dialog, "", GaugeId, 24, 216, 352, 30, true, 2);
    gauge->Create();
    gauge->SetRange(0, 100);
    PumpOnce();
    Shot idle = Screenshot("pump-0");
    ASSERT_EQ(idle.dialog.right - idle.dialog.left, 400);
    EXPECT_EQ(idle.GaugeAt(0.1), White);

    const struct {
        int value;
        bool makeAEnabled;
        Rgb at25, at75;
    } steps[] = {{50, false, Highlight, White}, {100, true, Highlight, Highlight}, {0, true, White, White}};
    for (const auto& step : steps) {
        gauge->SetValue(step.value);
        dialog->makeA->EnableWindow(step.makeAEnabled);
        PumpOnce();
        Shot shot = Screenshot("pump-" + std::to_string(step.value));
        EXPECT_EQ(shot.GaugeAt(0.25), step.at25) << step.value;
        EXPECT_EQ(shot.GaugeAt(0.75), step.at75) << step.value;
        int label = shot.picture.Darkest(Box{shot.At(MakeARect).left + 6, shot.At(MakeARect).top + 6,
                                             shot.At(MakeARect).right - 6, shot.At(MakeARect).bottom - 6});
        if (step.makeAEnabled) EXPECT_LT(label, 100) << step.value;
        else EXPECT_GT(label, 100) << "greyed at " << step.value;
        // The default button's border, in the text colour or greyed, whole at once (no fading).
        Box makeA = shot.At(MakeARect);
        EXPECT_EQ(shot.picture.At(makeA.left, (makeA.top + makeA.bottom) / 2), step.makeAEnabled ? Highlight : Grey)
            << step.value;
    }

    // Steps faster than frames, as on an image: the last pump's change is still on the
    // screen when the application goes back to work.
    for (int value = 10; value <= 100; value += 10) {
        gauge->SetValue(value);
        PumpOnce();
    }
    EXPECT_EQ(Screenshot("pump-fast").GaugeAt(0.95), Highlight);
}

TEST_F(GtkFrontEndTest, ControlsTakeTheColoursTheirDialogAnswers) {
    // The system's button face turned red: nothing of it may show, as the dialog answers
    // every control with its own grey brush and navy text.
    int index = COLOR_BTNFACE;
    COLORREF face = GetSysColor(COLOR_BTNFACE), red = RGB(255, 0, 0);
    SetSysColors(1, &index, &red);
    CreateFrame();
    PumpOnce();
    Shot shot = Screenshot("colours");
    SetSysColors(1, &index, &face);
    ASSERT_EQ(shot.dialog.right - shot.dialog.left, 400);
    ASSERT_EQ(shot.dialog.bottom - shot.dialog.top, 300);
    EXPECT_EQ(shot.picture.CountWhere(shot.dialog, IsRed), 0);
    EXPECT_GT(shot.picture.CountWhere(shot.At(TextRect), IsNavyText), 50) << "\"Instructions go here.\" in navy";
    EXPECT_EQ(shot.picture.CountWhere(shot.At(TextRect), IsGreyOrBlackText), 0);
    EXPECT_GT(shot.picture.CountWhere(shot.At(MakeARect), IsNavyText), 20) << "the button's label in navy";
    EXPECT_GT(shot.picture.CountWhere(shot.At(Box{0, 210, 400, 250}), IsBrush), 400 * 30) << "the brush behind";
}

// The lines under the dialog: a row for each drive with its button, one for the notices;
// wrapped within the frame's width, and the window keeps one height whatever they say.
TEST_F(GtkFrontEndTest, LinesUnderTheDialogWrapWithinItsWidthAndKeepTheWindowsHeight) {
    std::vector<win::FooterLine> lines = {{"A: (a.img)", 0}};
    win::UseFrontEnd(nullptr);
    window_.reset();
    std::string whyNot;
    window_ = win::OpenWindowFrontEnd(&whyNot, [&] { return lines; });
    ASSERT_TRUE(window_) << whyNot;
    win::UseFrontEnd(window_.get());
    CreateFrame();
    PumpOnce();
    // From under the dialog's border down to the screen's black, beside the text's start.
    auto below = [](const Shot& shot) { return shot.picture.RunUntil(shot.dialog.left + 1, shot.dialog.bottom + 1, 0, 1, Black); };
    auto wider = [](const Shot& shot) {
        return shot.picture.RunUntil(shot.dialog.left - 2, (shot.dialog.top + shot.dialog.bottom) / 2, -1, 0, Black);
    };
    // The dark pixels of the text in the left part of the footer (the buttons are at the right).
    auto textIn = [&](const Shot& shot, int fromTop, int toTop) {
        return shot.picture.CountWhere(
            Box{shot.dialog.left, shot.dialog.bottom + 1 + fromTop, shot.dialog.left + 250, shot.dialog.bottom + 1 + toTop}, IsDarkText);
    };
    Shot one = Screenshot("footer-one-line");
    ASSERT_EQ(one.dialog.right - one.dialog.left, 400);
    int height = below(one);
    EXPECT_GE(height, 3 * 2 * 12) << "three rows of two lines";
    EXPECT_GT(textIn(one, 0, height / 3), 30) << "\"A: (a.img)\" in the first row";
    EXPECT_EQ(textIn(one, height / 3, height), 0) << "nothing in the other rows";

    // A line too long for the width wraps, one too long for its row is cut, a notice shows in
    // its own row: the window keeps its height and width.
    const std::string longPath(300, 'x');
    lines = {{"A: (/" + longPath + ".img)", 0},
             {"B: (none): \"Make B:\" is greyed out: no drive B:; give one with \"Choose B:\"", 1},
             {"A: (a.img): the make did not finish; the diskette was put back as it was", -1}};
    dialog->makeA->EnableWindow(false);
    PumpOnce();
    Shot all = Screenshot("footer-all-rows");
    EXPECT_EQ(below(all), height);
    EXPECT_EQ(wider(all), wider(one));
    for (int row = 0; row < 3; ++row)
        EXPECT_GT(textIn(all, row * height / 3, (row + 1) * height / 3), 30) << "row " << row;
}

GtkWindow* WindowTitled(const std::string& title) {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        const gchar* t = gtk_window_get_title(GTK_WINDOW(w->data));
        if (t && title == t) found = GTK_WINDOW(w->data);
    }
    g_list_free(windows);
    return found;
}

// The desktop's close of the frame acts as Esc: it ends the dialog only where "Exit" could.
TEST_F(GtkFrontEndTest, TheDesktopsCloseActsAsEsc) {
    for (bool exitGreyed : {true, false}) {
        CreateFrame();
        dialog->exitButton->EnableWindow(!exitGreyed);
        PumpOnce();
        GtkWindow* window = WindowTitled(FrameTitle);
        ASSERT_TRUE(window);
        gtk_window_close(window);
        PumpOnce();
        win::DispatchPending();
        EXPECT_EQ(frame->HWindow == nullptr, !exitGreyed) << "Exit greyed: " << exitGreyed;
        EXPECT_EQ(WindowTitled(FrameTitle) != nullptr, exitGreyed) << "Exit greyed: " << exitGreyed;
        frame.reset();
        win::ResetWindowSystem();
        PumpOnce();
    }
}

// What a message box showed, seen from inside the running box, and how it is then answered.
struct BoxSeen {
    int respondWith = 0;  // a button's answer, or 0 for Esc
    std::string title;
    std::vector<std::string> buttons;
    std::string icon;
    bool answered = false;
};

void Collect(GtkWidget* widget, gpointer data) {
    auto* seen = static_cast<BoxSeen*>(data);
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)))
        seen->buttons.push_back(gtk_button_get_label(GTK_BUTTON(widget)));
    if (GTK_IS_IMAGE(widget) && gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_ICON_NAME) {
        const gchar* name = nullptr;
        gtk_image_get_icon_name(GTK_IMAGE(widget), &name, nullptr);
        if (name && std::string(name).find("window-") != 0) seen->icon = name;
    }
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), Collect, data);
}

gboolean LookAtTheBoxAndAnswer(gpointer data) {
    auto* seen = static_cast<BoxSeen*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* box = nullptr;
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) box = GTK_WIDGET(w->data);
    g_list_free(windows);
    if (!box) return G_SOURCE_CONTINUE;
    seen->title = gtk_window_get_title(GTK_WINDOW(box));
    Collect(box, seen);
    if (seen->respondWith) gtk_dialog_response(GTK_DIALOG(box), seen->respondWith);
    else g_signal_emit_by_name(box, "close");
    seen->answered = true;
    return G_SOURCE_REMOVE;
}

TEST_F(GtkFrontEndTest, MessageBoxesShowTheirCaptionIconAndButtonsAndAnswer) {
    CreateFrame();
    const struct {
        UINT type;
        int respondWith;
        int answer;
        std::vector<std::string> buttons;
        const char* icon;
    } cases[] = {
        {MB_OK, 0, IDOK, {"OK"}, ""},  // Esc answers the only button
        {MB_OK | MB_ICONASTERISK, IDOK, IDOK, {"OK"}, "dialog-information"},
        {MB_RETRYCANCEL, IDRETRY, IDRETRY, {"Retry", "Cancel"}, ""},
        {MB_RETRYCANCEL | MB_ICONEXCLAMATION, 0, IDCANCEL, {"Retry", "Cancel"}, "dialog-warning"},
        {MB_YESNO | MB_ICONHAND, IDNO, IDNO, {"Yes", "No"}, "dialog-error"},
    };
    for (const auto& c : cases) {
        BoxSeen seen;
        seen.respondWith = c.respondWith;
        guint timer = g_timeout_add(20, LookAtTheBoxAndAnswer, &seen);
        int answer = MessageBox(dialog->HWindow, "Drive A: appears to be empty.", "Error", c.type);
        if (!seen.answered) g_source_remove(timer);
        EXPECT_TRUE(seen.answered) << c.type;
        EXPECT_EQ(answer, c.answer) << c.type;
        EXPECT_EQ(seen.title, "Error");
        EXPECT_EQ(seen.buttons, c.buttons) << c.type;
        EXPECT_EQ(seen.icon, c.icon) << c.type;
    }
}

}  // namespace
}  // namespace wintest
