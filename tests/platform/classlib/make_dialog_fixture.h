// A dialog laid out like the maker's main dialog, with a frame around it, for the tests of
// the window stand-ins.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/owl.h"
#include "platform/front_ends/scripted_front_end.h"
#include "platform/winapi/resources.h"
#include "platform/winapi/window_system.h"

namespace wintest {

constexpr int DialogId = 100;
constexpr int MakeA = 102, MakeB = 103, ExitId = IDCANCEL, TextId = 104, GaugeId = 101;
inline const char* FrameTitle = "Make Brimwaldeck BIOS Test Disk (Retail Version 1.0.0)";

inline win::DialogTemplate MakeDialogTemplate() {
    win::DialogTemplate t;
    t.Style = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME;
    t.X = 35, t.Y = 25, t.W = 200, t.H = 150;
    t.Items = {
        {"BUTTON", MakeA, "Make A:", 12, 129, 50, 15, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
        {"BUTTON", MakeB, "Make B:", 75, 129, 50, 15, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
        {"BUTTON", ExitId, "Exit", 138, 129, 50, 15, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
        {"STATIC", TextId, "", 12, 6, 176, 96, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT},
    };
    return t;
}

// Records the commands it receives; the base class maps 103, the derived one 102.
class BaseDialog : public TDialog {
public:
    BaseDialog(TWindow* parent, int id) : TDialog(parent, id), brush(RGB(192, 192, 192)) {}
    void CmMakeB() { commands.push_back(MakeB); }
    HBRUSH EvCtlColor(HDC dc, HWND child, UINT type) override {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 128));
        (void)child;
        (void)type;
        return brush;
    }
    std::vector<int> commands;
    TBrush brush;
    DECLARE_RESPONSE_TABLE(BaseDialog);
};

class TestDialog : public BaseDialog {
public:
    explicit TestDialog(TWindow* parent = nullptr) : BaseDialog(parent, DialogId) {
        makeA = new TButton(this, MakeA);
        makeB = new TButton(this, MakeB);
        exitButton = new TButton(this, ExitId);
        text = new TStatic(this, TextId, 0);
    }
    ~TestDialog() override { ++destroyed; }
    void SetupWindow() override {
        BaseDialog::SetupWindow();
        ++setups;
        controlsExistedAtSetup = makeA->HWindow && text->HWindow;
        text->SetText("Instructions go here.");
    }
    void CmMakeA() {
        commands.push_back(MakeA);
        if (onMakeA) onMakeA(*this);
    }
    TButton* makeA;
    TButton* makeB;
    TButton* exitButton;
    TStatic* text;
    int setups = 0;
    bool controlsExistedAtSetup = false;
    std::function<void(TestDialog&)> onMakeA;
    static inline int destroyed = 0;
    DECLARE_RESPONSE_TABLE(TestDialog);
};

class TestApplication : public TApplication {
public:
    TestApplication() : TApplication("Test") {}
    void InitMainWindow() override {
        dialog = new TestDialog(nullptr);
        auto* frame = new TFrameWindow(nullptr, FrameTitle, dialog, true);
        SetMainWindow(frame);
        frame->Attr.Style &= ~(WS_MAXIMIZEBOX | WS_THICKFRAME | WS_SYSMENU);
    }
    TestDialog* dialog = nullptr;
};

// Fresh window system and resources, and a scripted front end in use.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        win::ResetWindowSystem();
        win::Resources().Clear();
        win::Resources().AddDialog(DialogId, MakeDialogTemplate());
        win::UseFrontEnd(&frontEnd);
    }
    void TearDown() override {
        win::UseFrontEnd(nullptr);
        win::ResetWindowSystem();
    }
    // Creates frame and dialog as the application does, without running its loop.
    void CreateFrame() {
        dialog = new TestDialog(nullptr);
        frame = std::make_unique<TFrameWindow>(nullptr, FrameTitle, dialog, true);
        frame->Attr.Style &= ~(WS_MAXIMIZEBOX | WS_THICKFRAME | WS_SYSMENU);
        ASSERT_TRUE(frame->Create());
    }
    void Key(int virtualKey, bool shift = false) {
        win::PostKey(virtualKey, shift);
        win::DispatchPending();
    }
    int FocusId() const { return GetFocus() ? GetDlgCtrlID(GetFocus()) : 0; }

    win::ScriptedFrontEnd frontEnd;
    std::unique_ptr<TFrameWindow> frame;
    TestDialog* dialog = nullptr;
};

}  // namespace wintest
