// The window front end of the real executable on a private X display: what the window shows,
// checked by its pixels at the controls' rectangles, and clicks and keys sent with xdotool.
// The screenshots are kept in the build folder (window-test/) for a person to look at.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/dos/machine.h"
#include "tests/support/child_process.h"
#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/x_display.h"

namespace {

using testsupport::ChildProcess;
using testsupport::Box;
using testsupport::Picture;
using testsupport::Quoted;
using testsupport::Rgb;
using testsupport::RunCommand;

const std::string Title = "Make Brimwaldeck BIOS Test Disk (Retail Version 1.0.0)";

// The dialog's client area is 200 x 150 dialog units; the controls in it, in pixels.
constexpr int DialogWidth = 400, DialogHeight = 300;
constexpr Box TextBox{24, 12, 376, 204};
constexpr Box GaugeBox{24, 216, 376, 246};
constexpr Box MakeABox{24, 258, 124, 288};
constexpr Box MakeBBox{150, 258, 250, 288};
constexpr Box ExitBox{276, 258, 376, 288};

constexpr Rgb Face{192, 192, 192};  // the dialog's background brush
constexpr Rgb Highlight{0, 0, 128};
constexpr Rgb White{255, 255, 255};
constexpr Rgb Black{0, 0, 0};  // the screen around the window, and the dialog's border

bool IsFace(Rgb c) { return c == Face; }
bool IsDark(Rgb c) { return c.Brightness() < 80; }
bool IsHighlight(Rgb c) { return c == Highlight; }
bool IsWhite(Rgb c) { return c == White; }
bool NotWhite(Rgb c) { return !(c == White); }

Box Inset(Box b, int by) { return Box{b.left + by, b.top + by, b.right - by, b.bottom - by}; }

// The part of xdotool's --name pattern that matches the text exactly.
std::string ExactName(const std::string& text) {
    std::string pattern = "^";
    for (char c : text) {
        if (std::string("().[]*+?^$|\\{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

// A screenshot with the dialog found in it: where the dialog's background colour is.
struct Screen {
    Picture picture;
    Box dialog{};

    bool Found() const { return dialog.right - dialog.left == DialogWidth && dialog.bottom - dialog.top == DialogHeight; }
    Box At(Box control) const {
        return Box{dialog.left + control.left, dialog.top + control.top, dialog.left + control.right,
                   dialog.top + control.bottom};
    }
    // The label area inside a button's border and focus ring.
    int LabelDarkness(Box button) const { return picture.Darkest(Inset(At(button), 6)); }
    bool Enabled(Box button) const { return LabelDarkness(button) < 60; }
    bool Greyed(Box button) const { return LabelDarkness(button) > 100; }
    // The default button's border is two pixels of the text colour, a plain one's one grey pixel.
    bool IsDefault(Box button) const {
        Box b = At(button);
        return picture.At(b.left + 1, (b.top + b.bottom) / 2).Brightness() < 60;
    }
    // How far the window reaches beyond the dialog's one-pixel border, to the screen's black,
    // at the dialog's middle height; step -1 looks left, +1 right.
    int WindowBeyondDialog(int step) const {
        int x = step < 0 ? dialog.left - 2 : dialog.right + 1;
        return picture.RunUntil(x, (dialog.top + dialog.bottom) / 2, step, 0, Black);
    }
    // The bar's colour at a fraction of its length, below the centred caption.
    Rgb GaugeAt(double fraction) const {
        Box g = At(GaugeBox);
        return picture.At(g.left + 2 + int((g.right - g.left - 4) * fraction), g.bottom - 4);
    }
    bool GaugeEmpty() const { return picture.CountWhere(Inset(At(GaugeBox), 2), NotWhite) == 0; }
    // The bar's left end (the caption is centred, away from it) is filled.
    bool GaugeFilledAtLeft() const {
        Box g = At(GaugeBox);
        return picture.CountWhere(Box{g.left + 2, g.bottom - 8, g.left + 80, g.bottom - 2}, IsHighlight) == 78 * 6;
    }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::HaveTool("Xvfb") || !testsupport::HaveTool("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are needed";
        // One display for the whole run: the screenshots' connection stays open to it.
        static std::unique_ptr<testsupport::XvfbDisplay> display = testsupport::XvfbDisplay::TryStart();
        ASSERT_TRUE(display) << "Xvfb did not start";
        ::setenv("DISPLAY", display->Name().c_str(), 1);
    }
    void TearDown() override { kestrin_.reset(); }

    void Start(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {KESTRIN_PATH};
        argv.insert(argv.end(), options.begin(), options.end());
        testsupport::ChildOptions output;
        output.outputFile = scratch_.File("kestrin.log");
        output.environment["HOME"] = scratch_.Path();  // where the file chooser opens and keeps its settings
        kestrin_ = std::make_unique<ChildProcess>(argv, output);
    }
    std::string Log() const {
        std::ifstream in(scratch_.File("kestrin.log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The id of the mapped window with exactly that title, other than `except`; "" when none
    // appears in time. A window is named before it is mapped, and keys sent to it then are lost.
    std::string WaitForWindow(const std::string& title, const std::string& except = "") {
        std::string id;
        Poll([&] {
            id = FirstOther(RunCommand("xdotool search --onlyvisible --name " + Quoted(ExactName(title)) + " 2>/dev/null"),
                            except);
            return !id.empty();
        });
        return id;
    }
    bool IsShown(const std::string& title) {
        return RunCommand("xdotool search --onlyvisible --name " + Quoted(ExactName(title))).exitCode == 0;
    }
    bool WaitUntilGone(const std::string& title, std::chrono::seconds patience = std::chrono::seconds(20)) {
        return Poll([&] { return !IsShown(title); }, patience);
    }
    // The program's mapped window other than `except`: a menu it popped up. It holds the
    // keyboard from the moment it is mapped.
    std::string WaitForPopup(const std::string& except) {
        std::string id;
        Poll([&] {
            id = FirstOther(RunCommand("xdotool search --onlyvisible --classname '^kestrin$' 2>/dev/null"), except);
            return !id.empty();
        });
        return id;
    }
    // Screenshots until the dialog shows the state (the window may still be drawing); the
    // last one is saved under the name.
    Screen WaitForScreen(const std::string& name, const std::function<bool(const Screen&)>& state) {
        Screen screen;
        Poll([&] {
            screen.picture = Picture::OfScreen();
            screen.dialog = screen.picture.BoundsOf(Face);
            return screen.Found() && state(screen);
        });
        Save(screen.picture, name);
        return screen;
    }
    // What the screen shows now, for a person to look at.
    void Shoot(const std::string& name) { Save(Picture::OfScreen(), name); }
    void Click(const Screen& screen, Box control) {
        Box b = screen.At(control);
        RunCommand("xdotool mousemove " + std::to_string((b.left + b.right) / 2) + " " +
                   std::to_string((b.top + b.bottom) / 2) + " click 1");
    }
    // The keys once the window has the focus: a key sent before is lost.
    void Key(const std::string& window, const std::string& keys) { Focus(window) && Send(window, "key " + keys); }
    void Type(const std::string& window, const std::string& text) { Focus(window) && Send(window, "type --delay 5 " + Quoted(text)); }

    testsupport::ScratchDir scratch_;
    std::unique_ptr<ChildProcess> kestrin_;

private:
    // Until the condition holds; the time only matters when it never does.
    static bool Poll(const std::function<bool()>& condition, std::chrono::seconds patience = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + patience;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    static std::string FirstOther(const testsupport::CommandResult& found, const std::string& except) {
        std::istringstream ids(found.output);
        for (std::string id; std::getline(ids, id);)
            if (!id.empty() && id != except) return id;
        return "";
    }
    static void Save(const Picture& picture, const std::string& name) {
        std::string path = std::string(BUILD_DIR) + "/window-test/" + name + ".png";
        EXPECT_TRUE(picture.SavePng(path)) << path;
    }
    bool Focus(const std::string& window) {
        bool focused = Poll([&] { return RunCommand("xdotool windowfocus --sync " + window + " 2>/dev/null").exitCode == 0; });
        EXPECT_TRUE(focused) << "window " << window << " never took the focus";
        return focused;
    }
    bool Send(const std::string& window, const std::string& command) {
        bool sent = RunCommand("xdotool " + command).exitCode == 0;
        EXPECT_TRUE(sent) << "xdotool " << command << " to window " << window;
        return sent;
    }
};

bool Idle(const Screen& s) { return s.Enabled(MakeABox) && s.Enabled(ExitBox) && s.GaugeEmpty(); }

TEST_F(WindowTest, OpensTheDialogAndAClickOnMakeAMakesAVerifiedDisk) {
    std::string image = scratch_.File("a.img");
    ASSERT_TRUE(dos::FormatDiskette(image, 1474560));
    Start({"--drive-a", image});  // a display is there, so the window is chosen
    std::string main = WaitForWindow(Title);
    ASSERT_FALSE(main.empty()) << "no window titled " << Title << "\n" << Log();

    auto byClass = RunCommand("xdotool search --classname '^kestrin$'");
    EXPECT_NE(byClass.output.find(main), std::string::npos) << "the window's class names the desktop entry";

    Screen idle = WaitForScreen("1-idle", Idle);
    ASSERT_TRUE(idle.Found()) << "no 400 x 300 dialog background";
    Box d = idle.dialog;
    EXPECT_LT(idle.picture.Darkest(Box{d.left, d.top - 36, d.right, d.top - 8}), 80) << "the title in the caption bar";
    // The caption bar fits the title into the frame the application sized: no wider window.
    EXPECT_LE(idle.WindowBeyondDialog(-1), 6);
    EXPECT_LE(idle.WindowBeyondDialog(+1), 6);
    EXPECT_GT(idle.picture.CountWhere(Box{d.left, d.bottom + 1, d.right, d.bottom + 40}, IsDark), 200)
        << "the drive lines under the dialog";
    EXPECT_GT(idle.picture.CountWhere(idle.At(TextBox), IsDark), 1000) << "the instruction text";
    EXPECT_EQ(idle.picture.CountWhere(idle.At(Box{0, 204, DialogWidth, 215}), IsFace), DialogWidth * 11)
        << "nothing between the text and the gauge";
    EXPECT_EQ(idle.picture.CountWhere(idle.At(Box{TextBox.right, 0, DialogWidth, 204}), IsFace), (DialogWidth - 376) * 204)
        << "the text stays within its rectangle";
    EXPECT_TRUE(idle.GaugeEmpty());
    Box gauge = idle.At(GaugeBox);
    EXPECT_TRUE(IsDark(idle.picture.At(gauge.left, (gauge.top + gauge.bottom) / 2))) << "the gauge's border";
    EXPECT_TRUE(IsFace(idle.picture.At(gauge.left - 1, (gauge.top + gauge.bottom) / 2)));
    for (Box button : {MakeABox, MakeBBox, ExitBox}) {
        Box b = idle.At(button);
        int middle = (b.top + b.bottom) / 2;
        EXPECT_FALSE(IsFace(idle.picture.At(b.left, middle))) << "a button's left edge at " << button.left;
        EXPECT_FALSE(IsFace(idle.picture.At(b.right - 1, middle))) << "a button's right edge at " << button.left;
        EXPECT_TRUE(IsFace(idle.picture.At(b.left - 1, middle))) << "nothing left of the button at " << button.left;
    }
    EXPECT_TRUE(idle.IsDefault(MakeABox));
    EXPECT_FALSE(idle.IsDefault(ExitBox));
    EXPECT_TRUE(idle.Greyed(MakeBBox)) << "no drive B:";

    Click(idle, MakeABox);
    std::string box = WaitForWindow("Instructions");
    ASSERT_FALSE(box.empty()) << Log();
    Screen shown = WaitForScreen("2-instructions", [](const Screen& s) { return s.GaugeFilledAtLeft(); });
    EXPECT_TRUE(shown.GaugeFilledAtLeft()) << "the gauge moved to its end";
    EXPECT_EQ(shown.GaugeAt(0.95), Highlight) << "the box leaves the whole gauge in sight";
    for (Box button : {MakeABox, MakeBBox, ExitBox}) EXPECT_TRUE(shown.Greyed(button)) << button.left;

    Key(box, "Return");
    ASSERT_TRUE(WaitUntilGone("Instructions"));
    Screen made = WaitForScreen("3-made", [](const Screen& s) { return s.Enabled(MakeABox) && s.GaugeFilledAtLeft(); });
    EXPECT_TRUE(made.Enabled(MakeABox));
    EXPECT_TRUE(made.Enabled(ExitBox));
    EXPECT_TRUE(made.GaugeFilledAtLeft()) << "\"Verification Complete\" on a full bar";

    Key(main, "Escape");
    EXPECT_EQ(kestrin_->WaitForExit(10000), 0) << Log();
    EXPECT_EQ(Log().find("CRITICAL"), std::string::npos) << Log();
    EXPECT_NE(Log().find("The test disk is " + image + ".\n"), std::string::npos) << "said once the window closed\n" << Log();
    std::string copy = scratch_.File("BIOSTEST.SYS");
    ASSERT_EQ(RunCommand("mcopy -n -i " + Quoted(image) + " ::BIOSTEST.SYS " + Quoted(copy)).exitCode, 0);
    EXPECT_EQ(RunCommand("cmp " + Quoted(copy) + " " + Quoted(std::string(IMAGES_DIR) + "/BIOSTEST.SYS")).exitCode, 0);
}

// A write-protected diskette holds the make at its Retry box with the gauge part way; with
// the tab cleared, Retry carries the gauge on to its end.
TEST_F(WindowTest, TheGaugeStopsAtAWriteProtectedDiskAndRetryCarriesItToTheEnd) {
    std::string image = scratch_.File("locked.img");
    ASSERT_TRUE(dos::FormatDiskette(image, 1474560));
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    Start({"--front-end", "window", image});
    ASSERT_FALSE(WaitForWindow(Title).empty()) << Log();
    Screen idle = WaitForScreen("12-locked-idle", Idle);
    ASSERT_TRUE(idle.Found());

    Click(idle, MakeABox);
    std::string box = WaitForWindow("Error");
    ASSERT_FALSE(box.empty()) << Log();
    auto partWay = [](const Screen& s) { return s.GaugeAt(0.1) == Highlight && s.GaugeAt(0.5) == White; };
    Screen held = WaitForScreen("13-write-protected", partWay);
    EXPECT_TRUE(partWay(held)) << "the gauge part way: " << held.GaugeAt(0.1) << " " << held.GaugeAt(0.5);
    EXPECT_EQ(held.GaugeAt(0.95), White);

    ASSERT_EQ(::chmod(image.c_str(), 0644), 0);
    Key(box, "Return");  // Retry
    std::string done = WaitForWindow("Instructions");
    ASSERT_FALSE(done.empty()) << Log();
    Screen finished = WaitForScreen("14-retried-to-the-end", [](const Screen& s) { return s.GaugeAt(0.95) == Highlight; });
    EXPECT_EQ(finished.GaugeAt(0.5), Highlight);
    EXPECT_EQ(finished.GaugeAt(0.95), Highlight);

    Key(done, "Return");
    ASSERT_TRUE(WaitUntilGone("Instructions"));
    Click(WaitForScreen("15-locked-made", [](const Screen& s) { return s.Enabled(ExitBox); }), ExitBox);
    EXPECT_EQ(kestrin_->WaitForExit(10000), 0) << Log();
    EXPECT_NE(Log().find("The test disk is " + image + ".\n"), std::string::npos) << Log();
}

TEST_F(WindowTest, AnEmptyDriveOffersRetryAndCancelReturnsToIdle) {
    std::string image = scratch_.File("none.img");
    Start({"--front-end", "window", "--drive-a", image});
    ASSERT_FALSE(WaitForWindow(Title).empty()) << Log();
    Screen idle = WaitForScreen("4-empty-idle", Idle);
    ASSERT_TRUE(idle.Found());

    Click(idle, MakeABox);
    std::string first = WaitForWindow("Error");
    ASSERT_FALSE(first.empty()) << Log();
    Screen asking = WaitForScreen("5-retry-box", [](const Screen& s) { return s.Greyed(MakeABox); });
    for (Box button : {MakeABox, MakeBBox, ExitBox}) EXPECT_TRUE(asking.Greyed(button)) << button.left;
    Box gauge = asking.At(GaugeBox);
    EXPECT_LT(asking.picture.Darkest(Box{gauge.left + 120, gauge.top + 4, gauge.right - 120, gauge.bottom - 4}), 80)
        << "\"Checking Disk\" over the empty bar";

    Key(first, "Return");  // Retry: the drive is still empty
    std::string second = WaitForWindow("Error", first);
    ASSERT_FALSE(second.empty()) << "the box comes back after Retry";
    Key(second, "Escape");  // Cancel
    ASSERT_TRUE(WaitUntilGone("Error"));
    Screen back = WaitForScreen("6-cancelled", Idle);
    EXPECT_TRUE(Idle(back)) << "buttons enabled, gauge empty again";

    Click(back, ExitBox);
    EXPECT_EQ(kestrin_->WaitForExit(10000), 0) << Log();
    EXPECT_EQ(Log().find("CRITICAL"), std::string::npos) << Log();
    EXPECT_FALSE(std::filesystem::exists(image));
}

// ---- Choosing a drive with the button beside its line -------------------------------------

// The rows under the dialog, each a third of the footer: A:, B:, then the notices. A drive's
// button is at the row's right end.
Box ChooseButton(const Screen& s, int drive) {
    int height = s.picture.RunUntil(s.dialog.left + 1, s.dialog.bottom + 1, 0, 1, Black);
    int middle = s.dialog.bottom + 1 + (2 * drive + 1) * height / 6;
    return Box{s.dialog.right - 60, middle - 6, s.dialog.right - 20, middle + 6};
}

class DriveChoiceTest : public WindowTest {
protected:
    // Opens drive B:'s menu and picks its item (1 the first) with the keys.
    void PickFromMenu(const Screen& s, int item, const std::string& shot) {
        std::string main = WaitForWindow(Title);
        Box b = ChooseButton(s, 1);  // on the screen
        RunCommand("xdotool mousemove " + std::to_string((b.left + b.right) / 2) + " " + std::to_string((b.top + b.bottom) / 2) +
                   " click 1");
        std::string menu = WaitForPopup(main);
        ASSERT_FALSE(menu.empty()) << "no menu\n" << Log();
        Shoot(shot);
        std::string keys;
        for (int n = 0; n < item; ++n) keys += "Down ";
        ASSERT_EQ(RunCommand("xdotool key " + keys + "Return").exitCode, 0);
    }
    // Types the path into GTK's file chooser and takes it.
    void GiveFile(const std::string& title, const std::string& path, bool newFile, const std::string& shot) {
        std::string chooser = WaitForWindow(title);
        ASSERT_FALSE(chooser.empty()) << "no file chooser titled " << title << "\n" << Log();
        Key(chooser, newFile ? "ctrl+a" : "ctrl+l");
        Type(chooser, path);
        Shoot(shot);
        // The chooser completes the name once it has read the folder, and a Return that meets
        // its list of completions may only close the list: Return again while it stays.
        bool gone = false;
        for (int press = 0; press < 5 && !gone; ++press) {
            if (!IsShown(title)) break;
            Key(chooser, "Return");
            gone = WaitUntilGone(title, std::chrono::seconds(press < 4 ? 2 : 20));
        }
        ASSERT_TRUE(gone || !IsShown(title)) << Log();
    }
    void MakeBAndExit(const std::string& shot) {
        Screen chosen = WaitForScreen(shot, [](const Screen& s) { return s.Enabled(MakeBBox); });
        ASSERT_TRUE(chosen.Enabled(MakeBBox)) << "drive B: is there now\n" << Log();
        Click(chosen, MakeBBox);
        std::string box = WaitForWindow("Instructions");
        ASSERT_FALSE(box.empty()) << Log();
        Key(box, "Return");
        ASSERT_TRUE(WaitUntilGone("Instructions"));
        Click(WaitForScreen(shot + "-made", [](const Screen& s) { return s.Enabled(ExitBox); }), ExitBox);
    }
    bool HoldsTheTestProgram(const std::string& image) {
        std::string copy = scratch_.File("copy.sys");
        std::filesystem::remove(copy);
        return RunCommand("mcopy -n -i " + Quoted(image) + " ::BIOSTEST.SYS " + Quoted(copy)).exitCode == 0 &&
               RunCommand("cmp " + Quoted(copy) + " " + Quoted(std::string(IMAGES_DIR) + "/BIOSTEST.SYS")).exitCode == 0;
    }
};

// An image for drive B:, existing or new, chosen in the window: Make B: makes the disk on it,
// and drive A: is left alone.
TEST_F(DriveChoiceTest, AnImageChosenForBIsWhereMakeBMakesTheDisk) {
    const struct {
        const char* name;
        int menuItem;
        const char* chooserTitle;
        bool exists;
    } cases[] = {
        {"existing", 1, "Image File for Drive B:", true},
        {"new", 2, "New Image File for Drive B:", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string a = scratch_.File(std::string(c.name) + "-a.img"), b = scratch_.File(std::string(c.name) + "-b.img");
        ASSERT_TRUE(dos::FormatDiskette(a, 1474560));
        if (c.exists) ASSERT_TRUE(dos::FormatDiskette(b, 1474560));
        Start({"--front-end", "window", "--drive-a", a});
        ASSERT_FALSE(WaitForWindow(Title).empty()) << Log();
        std::string prefix = std::string("20-") + c.name;
        Screen idle = WaitForScreen(prefix + "-idle", Idle);
        ASSERT_TRUE(idle.Greyed(MakeBBox)) << "no drive B: yet";

        PickFromMenu(idle, c.menuItem, prefix + "-menu");
        GiveFile(c.chooserTitle, b, !c.exists, prefix + "-chooser");
        if (!c.exists) {
            std::string made = WaitForWindow("Drive B:");
            ASSERT_FALSE(made.empty()) << "the box that says a blank image was made\n" << Log();
            Shoot(prefix + "-made-blank-box");
            Key(made, "Return");
            ASSERT_TRUE(WaitUntilGone("Drive B:"));
        }
        MakeBAndExit(prefix + "-chosen");
        EXPECT_EQ(kestrin_->WaitForExit(10000), 0) << Log();
        EXPECT_NE(Log().find("The test disk is " + b + ".\n"), std::string::npos) << Log();
        EXPECT_TRUE(HoldsTheTestProgram(b));
        EXPECT_FALSE(HoldsTheTestProgram(a)) << "drive A: untouched";
        kestrin_.reset();
    }
}

// What cannot go in a drive is refused with a stop box and a file already there is asked
// about, never written over: drive B: stays without a drive.
TEST_F(DriveChoiceTest, ARefusedOrDeclinedChoiceLeavesTheDriveAsItWas) {
    std::string a = scratch_.File("a.img"), taken = scratch_.File("taken.img");
    ASSERT_TRUE(dos::FormatDiskette(a, 1474560));
    { std::ofstream(taken) << "someone's notes"; }
    const struct {
        const char* name;
        int menuItem;
        const char* chooserTitle;
        std::string path;
        const char* answer;  // the key that answers the box
    } cases[] = {
        {"stop", 1, "Image File for Drive B:", "/dev/null", "Return"},
        {"question", 2, "New Image File for Drive B:", taken, "Tab Return"},  // No
    };
    Start({"--front-end", "window", "--drive-a", a});
    ASSERT_FALSE(WaitForWindow(Title).empty()) << Log();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string prefix = std::string("21-") + c.name;
        Screen idle = WaitForScreen(prefix + "-idle", Idle);
        PickFromMenu(idle, c.menuItem, prefix + "-menu");
        GiveFile(c.chooserTitle, c.path, c.menuItem == 2, prefix + "-chooser");
        std::string box = WaitForWindow("Drive B:");
        ASSERT_FALSE(box.empty()) << Log();
        Shoot(prefix + "-box");
        Key(box, c.answer);
        ASSERT_TRUE(WaitUntilGone("Drive B:"));
        EXPECT_TRUE(WaitForScreen(prefix + "-after", Idle).Greyed(MakeBBox)) << "still no drive B:";
    }
    std::ifstream in(taken);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone's notes");
    Click(WaitForScreen("21-exit", Idle), ExitBox);
    EXPECT_EQ(kestrin_->WaitForExit(10000), 0) << Log();
    EXPECT_NE(Log().find("No test disk was made. Drive A: is " + a + "."), std::string::npos) << Log();
}

TEST_F(WindowTest, TabShiftTabEnterEscAndSpaceWorkAsInTheDialog) {
    Start({"--front-end", "window", "--drive-a", scratch_.File("none.img")});
    std::string main = WaitForWindow(Title);
    ASSERT_FALSE(main.empty()) << Log();
    ASSERT_TRUE(WaitForScreen("7-keys", Idle).IsDefault(MakeABox));

    // Make B: is greyed out, so Tab goes on to Exit, which Enter then presses.
    Key(main, "Tab");
    Screen tabbed = WaitForScreen("8-tab", [](const Screen& s) { return s.IsDefault(ExitBox); });
    EXPECT_TRUE(tabbed.IsDefault(ExitBox));
    EXPECT_FALSE(tabbed.IsDefault(MakeABox));
    Key(main, "shift+Tab");
    EXPECT_TRUE(WaitForScreen("9-shift-tab", [](const Screen& s) { return s.IsDefault(MakeABox); }).IsDefault(MakeABox));
    // The arrows step as on the terminal.
    Key(main, "Down");
    EXPECT_TRUE(WaitForScreen("9-down", [](const Screen& s) { return s.IsDefault(ExitBox); }).IsDefault(ExitBox));
    Key(main, "Left");
    EXPECT_TRUE(WaitForScreen("9-left", [](const Screen& s) { return s.IsDefault(MakeABox); }).IsDefault(MakeABox));

    Key(main, "Return");
    std::string box = WaitForWindow("Error");
    ASSERT_FALSE(box.empty()) << "Enter pressed Make A:";
    Key(box, "Escape");
    ASSERT_TRUE(WaitUntilGone("Error"));
    EXPECT_TRUE(WaitForScreen("10-after-box", Idle).IsDefault(MakeABox));

    Key(main, "Tab");
    WaitForScreen("11-tab-to-exit", [](const Screen& s) { return s.IsDefault(ExitBox); });
    Key(main, "space");
    EXPECT_EQ(kestrin_->WaitForExit(10000), 0) << Log();
    EXPECT_EQ(Log().find("CRITICAL"), std::string::npos) << Log();
}

// Without a display the window is not chosen, and asking for it says why.
TEST(WindowChoice, WithoutADisplayTheTerminalIsChosenAndAWindowIsRefused) {
    const struct {
        const char* display;
        const char* options;
        int exitCode;
        const char* message;
    } cases[] = {
        {"", "", 2, "not on a terminal"},
        {"", "--front-end window", 2, "cannot open a window: no display: DISPLAY is not set"},
        {":999999", "--front-end window", 2, "cannot open a window: cannot open the display :999999"},
        // Chosen by itself and off a terminal, the window's failure is said before the terminal's.
        {":999999", "", 2, "cannot open a window: cannot open the display :999999\nkestrin: not on a terminal"},
    };
    testsupport::ScratchDir scratch;
    for (const auto& c : cases) {
        std::string command = "cd " + Quoted(scratch.Path()) + " && env -u WAYLAND_DISPLAY DISPLAY=" + c.display + " " +
                              Quoted(KESTRIN_PATH) + " " + c.options + " </dev/null";
        auto result = RunCommand(command);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.options << "\n" << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.options << "\n" << result.output;
    }
}

}  // namespace
