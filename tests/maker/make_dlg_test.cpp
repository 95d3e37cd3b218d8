// The main window and dialog: template, frame style, instruction text, gauge placement,
// centring, colours, drive gating and the dialog keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>

#include "maker/resources.h"
#include "platform/classlib/owl.h"
#include "platform/winapi/resources.h"
#include "platform/winapi/window_system.h"
#include <windows.h>
#include "tests/maker/kestrin_harness.h"

namespace kestrin_test {
namespace {

// Most tests here use the MainDialog fixture: they queue steps on a ScriptedUser, start the
// application through RunKestrin on a machine described by image paths, and examine the live
// windows from a callback run while the dialog is open. Inspect queues that callback and then
// Exit, so earlier steps and changes to the image paths must be in place before it is called. Once
// it returns, a test can still ask the user object what was shown and whether the script was used
// up. The template and embedded image tests read resources alone and start no application.
constexpr int MakeA = resource::MakeAButtonId, MakeB = resource::MakeBButtonId, Exit = resource::ExitButtonId,
              Text = resource::InstructionTextId, GaugeId = resource::GaugeId;

// The blank line it begins with is part of the match, so whatever precedes it in the control is
// the notice. Double spaces and line breaks must agree to the character.
const std::string InstructionTail =
    "\n\nThis program will make a BIOS Test disk to test your system for Year-2000 problems with the "
    "real-time clock.\n\nIf you wish to quit, press \"Exit\".  Otherwise, either insert a blank, formatted "
    "disk into drive A:, then press \"Make A:\", or insert a blank, formatted disk into drive B:, then press "
    "\"Make B:\".\n\nNote:  The disk must not be write protected.";

// Null while no dialog is open, so call it from a check that runs during the application, not
// after RunKestrin has returned.
HWND Frame() {
    HWND dialog = ScriptedUser::DialogWindow();
    return dialog ? dialog->parent : nullptr;
}

TEST(DialogTemplate, IsTheTableOfControlsInTabOrder) {
    const win::DialogTemplate* dialog = win::Resources().FindDialog(100);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Style, 0x90C00080u);
    EXPECT_EQ(std::tie(dialog->X, dialog->Y, dialog->W, dialog->H), std::make_tuple(35, 25, 200, 150));
    EXPECT_EQ(dialog->Caption, "");
    struct Row {
        const char* className;
        int id;
        const char* text;
        int x, y, w, h;
        DWORD style;
    };
    // Rows are matched to items by index, so their order is itself under test. Make A: differs
    // from the other two buttons only in the lowest style bit.
    const Row expected[] = {
        {"BUTTON", 102, "Make A:", 12, 129, 50, 15, 0x50010001},
        {"BUTTON", 103, "Make B:", 75, 129, 50, 15, 0x50010000},
        {"BUTTON", 2, "Exit", 138, 129, 50, 15, 0x50010000},
        {"STATIC", 104, "", 12, 6, 176, 96, 0x50020000},
    };
    // A wrong count must stop the test here: the loop runs to the number of rows and would index
    // past the end of a shorter item list.
    ASSERT_EQ(dialog->Items.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const win::DialogItem& item = dialog->Items[i];
        const Row& row = expected[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(item.ClassName, row.className);
        EXPECT_EQ(item.Id, row.id);
        EXPECT_EQ(item.Text, row.text);
        EXPECT_EQ(std::tie(item.X, item.Y, item.W, item.H), std::tie(row.x, row.y, row.w, row.h));
        EXPECT_EQ(item.Style, row.style);
    }
}

TEST(EmbeddedImages, AreTheBuiltOnes) {
    const auto* program = win::Resources().FindData(resource::ImageType, resource::TestProgramImageId);
    const auto* loader = win::Resources().FindData(resource::ImageType, resource::LoaderImageId);
    ASSERT_TRUE(program && loader);
    EXPECT_EQ(Bytes(program->bytes.begin(), program->bytes.end()), BuiltTestProgram());
    EXPECT_EQ(Bytes(loader->bytes.begin(), loader->bytes.end()), BuiltLoader());
}

class MainDialog : public testing::Test {
protected:
    // Drive A: starts as a formatted 1440 image. Tests that need something else there change the
    // path, or what lies at it, before the run.
    void SetUp() override {
        FormatImage(image, 1440);
    }
    // Runs Kestrin with the check done at the first idle moment, then Exit.
    void Inspect(std::function<void()> check, const std::string& driveB = {}) {
        // Steps are appended to those already queued. In GatingIsRedoneAfterAMake the order is
        // therefore Make B:, the check, Exit.
        user.Then(std::move(check)).Press(Exit);
        dos::MachineConfig machine;
        machine.driveA = image;
        machine.driveB = driveB;
        exitCode = RunKestrin(user, machine);
    }
    ScratchDir scratch;
    // The initialiser calls scratch, so scratch has to stay declared above it.
    std::string image = scratch.File("a.img");
    ScriptedUser user;
    int exitCode = -1;
};

TEST_F(MainDialog, FrameHasTitleAndFixedStyle) {
    Inspect([] {
        HWND frame = Frame();
        // A failed assertion leaves just this lambda, so the script still goes on to press Exit.
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->text, "Make Brimwaldeck BIOS Test Disk (Retail Version 1.0.0)");
        EXPECT_EQ(frame->style, 0x12C20000u);
    });
    // Guards against a run that ends early: the check would then not have run, and its
    // expectations could not fail.
    EXPECT_TRUE(user.ScriptDone());
}

TEST_F(MainDialog, InstructionTextOpensWithTwoNoticeLines) {
    Inspect([] {
        std::string text = GetDlgItem(ScriptedUser::DialogWindow(), Text)->text;
        // Strictly longer, so that the unsigned subtraction below cannot wrap and the notice has a
        // first and a last character to look at.
        ASSERT_GT(text.size(), InstructionTail.size());
        EXPECT_EQ(text.substr(text.size() - InstructionTail.size()), InstructionTail);
        std::string notice = text.substr(0, text.size() - InstructionTail.size());
        // One newline, with none at either end, means two non-empty lines.
        EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 1) << notice;
        EXPECT_NE(notice.front(), '\n');
        EXPECT_NE(notice.back(), '\n');
    });
}

TEST_F(MainDialog, GaugeSitsBetweenTextAndButtons) {
    Inspect([] {
        ControlState text = ScriptedUser::Control(Text), button = ScriptedUser::Control(MakeA);
        ControlState gauge = ScriptedUser::Control(GaugeId);
        ASSERT_TRUE(gauge.exists);
        // Text 12,6 176x96 and button 12,129 50x15 in dialog units, at 8 x 16 base units.
        EXPECT_EQ(text.rect.left, 24);
        // Down the screen a dialog unit is an eighth of the base height, so the bottom is (6 + 96)
        // * 16 / 8 = 204 and the button's top is 129 * 2 = 258.
        EXPECT_EQ(text.rect.bottom, 204);
        EXPECT_EQ(button.rect.top, 258);
        EXPECT_EQ(button.rect.bottom - button.rect.top, 30);
        // Y = (204 + 258 - 30) / 2: as tall as a button, as wide as the text.
        EXPECT_EQ(gauge.rect.left, 24);
        // This leaves 12 pixels on both sides: 216 - 204 above the gauge and 258 - 246 below it.
        EXPECT_EQ(gauge.rect.top, 216);
        EXPECT_EQ(gauge.rect.right, 24 + 352);
        EXPECT_EQ(gauge.rect.bottom, 216 + 30);
        HWND window = GetDlgItem(ScriptedUser::DialogWindow(), GaugeId);
        EXPECT_EQ(window->gaugeMin, 0);
        EXPECT_EQ(window->gaugeMax, 100);
        EXPECT_EQ(window->gaugeValue, 0);
        EXPECT_EQ(window->gaugeCaption, "");
    });
}

// The frame is moved to where the dialog's own rectangle would be centred; shrink-to-client
// then grows it around the dialog from that corner.
TEST_F(MainDialog, FrameIsPlacedToCentreTheDialog) {
    Inspect([] {
        RECT frame = win::ScreenRect(Frame());
        RECT dialog = win::ScreenRect(ScriptedUser::DialogWindow());
        // The tolerance of 1 absorbs integer halving: a width of 401 on a 640 screen gives 320 -
        // 200 = 120 here, but (640 - 401) / 2 = 119 when halved once.
        EXPECT_NEAR(frame.left, win::ScreenWidth / 2 - (dialog.right - dialog.left) / 2, 1);
        EXPECT_NEAR(frame.top, win::ScreenHeight / 2 - (dialog.bottom - dialog.top) / 2, 1);
    });
}

TEST_F(MainDialog, DialogAndControlsAreDrawnOnButtonFace) {
    Inspect([] {
        HWND dialog = ScriptedUser::DialogWindow();
        for (int id : {MakeA, Exit, Text}) {
            win::ControlColours colours = win::ColoursOf(GetDlgItem(dialog, id));
            EXPECT_EQ(colours.background, GetSysColor(COLOR_BTNFACE)) << id;
            EXPECT_EQ(colours.text, GetSysColor(COLOR_BTNTEXT)) << id;
            EXPECT_TRUE(colours.transparent) << id;
        }
    });
}

// ---- Drive gating -------------------------------------------------------------------------

struct GatingCase {
    const char* name;
    // A function rather than a path, because the table is built before any test has a scratch
    // directory to put the file in.
    std::function<std::string(const ScratchDir&)> driveB;
    bool makeBEnabled;
};

// A path with no file behind it still counts as a removable drive with the disk out, so Make B:
// stays enabled. A directory plays the fixed disk, and an empty path means no drive.
const GatingCase GatingCases[] = {
    {"RemovableImage", [](const ScratchDir& d) { FormatImage(d.File("b.img"), 720); return d.File("b.img"); }, true},
    {"ImageNotInsertedYet", [](const ScratchDir& d) { return d.File("none.img"); }, true},
    {"NoDrive", [](const ScratchDir&) { return std::string(); }, false},
    {"FixedDiskStandIn", [](const ScratchDir& d) {
         std::filesystem::create_directory(d.File("fixed"));
         return d.File("fixed");
     }, false},
};

class Gating : public MainDialog, public testing::WithParamInterface<GatingCase> {};

TEST_P(Gating, MakeBFollowsTheDriveType) {
    // Called before Inspect so that the image or directory already exists when the machine is set
    // up.
    std::string driveB = GetParam().driveB(scratch);
    Inspect([&] {
        EXPECT_TRUE(ScriptedUser::Control(MakeA).enabled);
        EXPECT_EQ(ScriptedUser::Control(MakeB).enabled, GetParam().makeBEnabled);
        EXPECT_TRUE(ScriptedUser::Control(Exit).enabled);
    }, driveB);
}

INSTANTIATE_TEST_SUITE_P(DriveB, Gating, testing::ValuesIn(GatingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainDialog, LoopDeviceIsNotAMakeTarget) {
    std::string loop;
    // When both devices exist the later one is used.
    for (const char* candidate : {"/dev/loop0", "/dev/loop1"})
        if (std::filesystem::exists(candidate)) loop = candidate;
    if (loop.empty()) GTEST_SKIP() << "no loop device here";
    image = loop;
    Inspect([] { EXPECT_FALSE(ScriptedUser::Control(MakeA).enabled); });
}

TEST_F(MainDialog, NeitherDriveRemovableLeavesOnlyExit) {
    std::filesystem::create_directory(scratch.File("fixed"));
    image = scratch.File("fixed");
    Inspect([] {
        EXPECT_FALSE(ScriptedUser::Control(MakeA).enabled);
        EXPECT_FALSE(ScriptedUser::Control(MakeB).enabled);
        EXPECT_TRUE(ScriptedUser::Control(Exit).enabled);
    });
    EXPECT_TRUE(user.Boxes().empty());
    EXPECT_TRUE(user.ScriptDone());
}

TEST_F(MainDialog, GatingIsRedoneAfterAMake) {
    std::string imageB = scratch.File("b.img");
    FormatImage(imageB, 1440);
    // The file has to go first, since a directory cannot be created over it. The path stays the
    // same, so Inspect still passes it as drive A:.
    std::filesystem::remove(image);
    std::filesystem::create_directory(image);  // drive A: a fixed disk stand-in
    user.Press(MakeB);
    Inspect([] {
        EXPECT_FALSE(ScriptedUser::Control(MakeA).enabled);
        EXPECT_TRUE(ScriptedUser::Control(MakeB).enabled);
        EXPECT_TRUE(ScriptedUser::Control(Exit).enabled);
        // The finished make hands the focus back to the button that started it.
        EXPECT_EQ(ScriptedUser::FocusedControl(), GetDlgItem(ScriptedUser::DialogWindow(), MakeB));
    }, imageB);
    EXPECT_EQ(user.TextsOf("Instructions").size(), 1u);
}

// ---- Keys and the way out -----------------------------------------------------------------

TEST_F(MainDialog, EnterPressesMakeA) {
    user.Key(VK_RETURN);
    // The check is empty because Inspect is needed only for its Exit; the evidence is the
    // instruction box that the make leaves behind.
    Inspect([] {});
    EXPECT_EQ(user.TextsOf("Instructions").size(), 1u);
}

struct WayOut {
    const char* name;
    std::function<void(ScriptedUser&)> leave;
};

const WayOut WaysOut[] = {
    {"Escape", [](ScriptedUser& u) { u.Key(VK_ESCAPE); }},
    {"ExitButton", [](ScriptedUser& u) { u.Press(Exit); }},
};

class Leaving : public MainDialog, public testing::WithParamInterface<WayOut> {};

TEST_P(Leaving, EndsTheApplication) {
    GetParam().leave(user);
    bool reached = false;
    // This step sits behind the one that leaves, so it runs only if the application keeps taking
    // input. Inspect is not used because its own Exit would end the run anyway.
    user.Then([&] { reached = true; });
    dos::MachineConfig machine;
    machine.driveA = image;
    RunKestrin(user, machine);
    EXPECT_FALSE(reached) << "the application went on after it was told to end";
    EXPECT_EQ(ScriptedUser::DialogWindow(), nullptr);
    EXPECT_TRUE(win::TopLevelWindows().empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, Leaving, testing::ValuesIn(WaysOut),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrin_test
