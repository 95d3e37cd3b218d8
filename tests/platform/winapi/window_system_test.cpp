// The window model's own rules, which every front end leaves to it: a message box's keys,
// labels with mnemonics, what greys a control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/winapi/window_system.h"

namespace {

// Tests the window model without a screen: message box keys, label mnemonics, greying, tab order
// and which window a click hits. MessageBox hands its box to the front end in use; the one here
// feeds scripted keys back to win::MessageBoxKey while the box shows, so the answer is the model's
// own. The window system and its front end are shared between tests, so the fixture resets the one
// and installs the other each time.
struct Key {
    int virtualKey;
    bool shift = false;
};

// A front end whose user presses the given keys in the box.
class KeyPressingFrontEnd : public win::FrontEnd {
public:
    std::vector<Key> keys;
    int answer = 0;  // the answer the keys gave; 0 when the box stayed

    bool FeedInput(bool) override { return false; }
    // Stops at the first key that answers; later ones are not sent. If none does, the first button
    // is returned just to end the call, and answer stays 0 to tell the two apart. The box must
    // have a button.
    int RunMessageBox(const win::MessageBoxInfo& box) override {
        for (const Key& k : keys)
            if ((answer = win::MessageBoxKey(k.virtualKey, k.shift)) != 0) break;
        return answer ? answer : box.buttons.front();
    }
};

class WindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        win::ResetWindowSystem();
        win::UseFrontEnd(&frontEnd);
    }
    // The window system has only a pointer to frontEnd, which dies with the fixture, so it must be
    // let go here.
    void TearDown() override {
        win::UseFrontEnd(nullptr);
        win::ResetWindowSystem();
    }
    KeyPressingFrontEnd frontEnd;
};

TEST_F(WindowSystemTest, MessageBoxKeysMoveItsFocusAndAnswer) {
    const Key Tab{VK_TAB}, ShiftTab{VK_TAB, true}, Enter{VK_RETURN}, Space{VK_SPACE}, Esc{VK_ESCAPE};
    const Key Left{VK_LEFT}, Right{VK_RIGHT}, Up{VK_UP}, Down{VK_DOWN};
    // Focus starts on the first button. Three Rights on Abort, Retry, Ignore go Retry, Ignore,
    // Abort; Tab, Tab, Left on Yes, No, Cancel go No, Cancel, No. A letter key's virtual code is
    // its capital's character code.
    const struct {
        const char* name;
        UINT type;
        std::vector<Key> keys;
        int answer;  // 0: the keys left the box open
    } cases[] = {
        {"Enter answers with the first button", MB_RETRYCANCEL, {Enter}, IDRETRY},
        {"Esc is Cancel where there is one", MB_RETRYCANCEL, {Esc}, IDCANCEL},
        {"Esc is the only button", MB_OK, {Esc}, IDOK},
        {"Esc leaves a box without Cancel open", MB_YESNO, {Esc}, 0},
        {"Tab moves on", MB_ABORTRETRYIGNORE, {Tab, Space}, IDRETRY},
        {"Shift-Tab goes round to the last", MB_ABORTRETRYIGNORE, {ShiftTab, Enter}, IDIGNORE},
        {"Right goes round to the first", MB_ABORTRETRYIGNORE, {Right, Right, Right, Enter}, IDABORT},
        {"Left moves back", MB_YESNOCANCEL, {Tab, Tab, Left, Enter}, IDNO},
        {"Up and Down move nothing", MB_YESNO, {Down, Up, Enter}, IDYES},
        {"a button's first letter", MB_RETRYCANCEL, {Key{'C'}}, IDCANCEL},
        {"a letter no button starts with", MB_YESNO, {Key{'X'}}, 0},
    };
    for (const auto& c : cases) {
        frontEnd.keys = c.keys;
        frontEnd.answer = 0;
        // The return value is not checked: for a box left open it would be the first button, IDYES
        // for MB_YESNO, and look like an answer.
        MessageBox(nullptr, "text", "caption", c.type);
        EXPECT_EQ(frontEnd.answer, c.answer) << c.name;
    }
    EXPECT_EQ(win::ActiveMessageBox(), nullptr);
    EXPECT_EQ(win::MessageBoxKey(VK_RETURN), 0) << "no box showing";
}

TEST(MessageBoxes, EscapeAnswers) {
    const struct {
        UINT type;
        int escape;
    } cases[] = {{MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_RETRYCANCEL, IDCANCEL}, {MB_YESNOCANCEL, IDCANCEL},
                 {MB_YESNO, 0}, {MB_ABORTRETRYIGNORE, 0}};
    // Cancel wins, then a sole button; two or more without Cancel give 0. The box is built by hand
    // and never shown, so no front end is needed.
    for (const auto& c : cases) {
        win::MessageBoxInfo box{nullptr, "", "", c.type, win::MessageBoxButtons(c.type)};
        EXPECT_EQ(win::EscapeAnswer(box), c.escape) << c.type;
    }
}

TEST(Labels, AnAmpersandMarksTheMnemonicAndTwoShowOne) {
    const size_t None = std::string::npos;
    // The mnemonic is an index into the shown text, not the source. In "&&&Go" the first two make
    // one shown ampersand and the third marks the G, at 4 in the source but 1 as shown. Only the
    // first mark counts, and a trailing one is dropped.
    const struct {
        const char* text;
        const char* shown;
        size_t mnemonic;
    } cases[] = {{"&Retry", "Retry", 0}, {"Make &B:", "Make B:", 5}, {"Save && Exit", "Save & Exit", None},
                 {"&&&Go", "&Go", 1},    {"&One &Two", "One Two", 0}, {"End&", "End", None},
                 {"Plain", "Plain", None}};
    for (const auto& c : cases) {
        win::ShownLabel label = win::LabelOf(c.text);
        EXPECT_EQ(label.text, c.shown) << c.text;
        EXPECT_EQ(label.mnemonic, c.mnemonic) << c.text;
    }
}

TEST_F(WindowSystemTest, AControlIsGreyedByItsOwnOrAnAncestorsDisabledStateNotByBeingHidden) {
    HWND parent = CreateWindowEx(0, "STATIC", "", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND button = CreateWindowEx(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    EXPECT_TRUE(win::IsEnabledWithAncestors(button));
    EXPECT_TRUE(win::IsEnabledAndVisible(button));

    ShowWindow(parent, SW_HIDE);
    EXPECT_TRUE(win::IsEnabledWithAncestors(button));
    EXPECT_FALSE(win::IsEnabledAndVisible(button));

    ShowWindow(parent, SW_SHOW);
    EnableWindow(parent, FALSE);
    EXPECT_TRUE(IsWindowEnabled(button)) << "its own state";
    EXPECT_FALSE(win::IsEnabledWithAncestors(button));
    EXPECT_FALSE(win::IsEnabledAndVisible(button));

    // Destroying the parent destroys its child too, so button is now a stale handle, which must
    // read as not enabled.
    DestroyWindow(parent);
    EXPECT_FALSE(win::IsEnabledWithAncestors(button)) << "a destroyed window";
}

// A dialog of tab stops and others: Tab goes to the next stop round the ends, Shift-Tab back;
// from no stop (none focused, a greyed or hidden one, a control without WS_TABSTOP) it starts
// at the first, or backwards at the last.
TEST_F(WindowSystemTest, TheNextTabItemIsTheNextUsableTabStopRoundTheEnds) {
    HWND dialog = CreateWindowEx(0, "STATIC", "", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    auto child = [&](DWORD style) {
        return CreateWindowEx(0, "BUTTON", "", WS_CHILD | style, 0, 0, 10, 10, dialog, nullptr, nullptr, nullptr);
    };
    // Tab order is creation order. The unusable children stand between the usable ones, so each
    // step has one to pass over: greyed from a to b, hidden from b to c, label from c round to a.
    HWND label = child(WS_VISIBLE);
    HWND a = child(WS_VISIBLE | WS_TABSTOP);
    HWND greyed = child(WS_VISIBLE | WS_TABSTOP | WS_DISABLED);
    HWND b = child(WS_VISIBLE | WS_TABSTOP);
    HWND hidden = child(WS_TABSTOP);
    HWND c = child(WS_VISIBLE | WS_TABSTOP);
    struct Case {
        HWND from;
        bool previous;
        HWND next;
    };
    // Starting from greyed gives a, not its neighbour b: an unusable start loses its place.
    const Case cases[] = {
        {nullptr, false, a}, {nullptr, true, c}, {a, false, b},      {b, false, c},      {c, false, a},
        {a, true, c},        {c, true, b},       {greyed, false, a}, {greyed, true, c},  {hidden, false, a},
        {label, true, c},    {dialog, false, a},
    };
    for (const Case& k : cases)
        EXPECT_EQ(GetNextDlgTabItem(dialog, k.from, k.previous), k.next)
            << "case " << &k - cases;

    // With a greyed and b hidden, c is its own neighbour both ways, not null.
    EnableWindow(a, FALSE);
    ShowWindow(b, SW_HIDE);
    EXPECT_EQ(GetNextDlgTabItem(dialog, c, FALSE), c) << "the only stop left";
    EXPECT_EQ(GetNextDlgTabItem(dialog, c, TRUE), c);
    EnableWindow(c, FALSE);
    EXPECT_EQ(GetNextDlgTabItem(dialog, nullptr, FALSE), nullptr) << "no stop at all";
    EXPECT_EQ(GetNextDlgTabItem(label, nullptr, TRUE), nullptr) << "no children";
}

// A click lands in the deepest shown window under it, in the top-level window made last.
TEST_F(WindowSystemTest, AClickFindsTheDeepestShownWindowInTheTopmostWindow) {
    // A child's position counts from its parent's client area, so offsets add up down the tree.
    auto make = [](HWND parent, DWORD style, int x, int y, int w, int h) {
        return CreateWindowEx(0, "STATIC", "", (parent ? WS_CHILD : 0) | style, x, y, w, h, parent, nullptr, nullptr,
                              nullptr);
    };
    HWND below = make(nullptr, WS_VISIBLE, 0, 0, 100, 100);
    HWND belowChild = make(below, WS_VISIBLE, 0, 0, 20, 20);
    HWND above = make(nullptr, WS_VISIBLE | WS_BORDER, 50, 50, 100, 100);  // its client area from 51, 51
    HWND inner = make(above, WS_VISIBLE, 10, 10, 50, 50);
    HWND innermost = make(inner, WS_VISIBLE, 0, 0, 10, 10);
    make(above, 0, 0, 0, 100, 100);  // a hidden child over all of it
    make(nullptr, 0, 0, 0, 640, 480);  // hidden over everything
    struct Case {
        POINT at;
        HWND hit;
    };
    // The border puts inner at 51 + 10 = 61, so 61,61 reaches innermost while 60,60 is still
    // above. Innermost ends at 70, leaving 75,75 to inner. At 55,55 both top-level windows lie
    // under the point and the later one wins. The right and bottom edges are exclusive: above
    // covers 50 to 149, so 150,150 hits nothing.
    const Case cases[] = {
        {{5, 5}, belowChild}, {{30, 30}, below},   {{61, 61}, innermost}, {{60, 60}, above},
        {{75, 75}, inner},    {{55, 55}, above},   {{149, 149}, above},   {{150, 150}, nullptr},
        {{99, 40}, below},
    };
    for (const Case& k : cases)
        EXPECT_EQ(win::WindowAt(k.at), k.hit) << "at " << k.at.x << "," << k.at.y;
}

}  // namespace
