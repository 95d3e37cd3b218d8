// Thread hooks on the program's own windows: creation (to keep a hidden run hidden) and the
// message boxes' WM_INITDIALOG (to read and answer them); the windows as the script run sees
// them, read from the real ones.
#include "platform/win32/window_watch.h"

#include <commctrl.h>

#include "platform/win32/window_classes.h"

namespace win32 {
namespace {

WindowWatch* current = nullptr;

constexpr char BoxClass[] = "#32770";
constexpr int BoxTextId = 0xFFFF;  // the text of a message box
// A box's buttons in the order Windows lays them out (Cancel last).
constexpr int BoxButtons[] = {IDOK, IDYES, IDNO, IDABORT, IDRETRY, IDIGNORE, IDCANCEL};

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TextOf(HWND window) {
    std::string text(size_t(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(size_t(GetWindowTextA(window, text.data(), int(text.size()))));
    return text;
}

bool IsMessageBox(HWND window) { return ClassOf(window) == BoxClass && GetDlgItem(window, BoxTextId); }

bool OwnVisible(HWND window) { return GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE; }

std::vector<int> ButtonsOf(HWND box) {
    std::vector<int> ids;
    for (int id : BoxButtons) {
        HWND button = GetDlgItem(box, id);
        if (button && OwnVisible(button)) ids.push_back(id);
    }
    return ids;
}

win::ShownWindow::Kind KindOf(HWND window) {
    std::string name = ClassOf(window);
    if (name == FrameClass) return win::ShownWindow::Kind::Frame;
    if (name == BoxClass) return win::ShownWindow::Kind::Dialog;
    if (lstrcmpiA(name.c_str(), "BUTTON") == 0) return win::ShownWindow::Kind::Button;
    if (lstrcmpiA(name.c_str(), "STATIC") == 0) return win::ShownWindow::Kind::Static;
    if (name == GaugeClass) return win::ShownWindow::Kind::Gauge;
    return win::ShownWindow::Kind::Other;
}

// Shown as the application left it: a top-level window counts as shown, as a hidden run hides
// those from the user only.
bool ShownWithAncestors(HWND window) {
    for (HWND w = window; w && (GetWindowLongA(w, GWL_STYLE) & WS_CHILD); w = GetParent(w))
        if (!OwnVisible(w)) return false;
    return true;
}

bool IsDefaultButton(HWND button) {
    LRESULT defaultId = SendMessageA(GetParent(button), DM_GETDEFID, 0, 0);
    return HIWORD(defaultId) == DC_HASDEFID && LOWORD(defaultId) == GetDlgCtrlID(button);
}

win::ShownWindow Shown(HWND window) {
    win::ShownWindow shown;
    shown.handle = window;
    shown.kind = KindOf(window);
    shown.id = shown.kind == win::ShownWindow::Kind::Frame || shown.kind == win::ShownWindow::Kind::Dialog
                   ? 0 : GetDlgCtrlID(window);
    shown.text = TextOf(window);
    shown.enabled = !(GetWindowLongA(window, GWL_STYLE) & WS_DISABLED);
    bool enabled = true;
    for (HWND w = window; w; w = GetParent(w)) enabled = enabled && IsWindowEnabled(w);
    shown.usable = enabled && ShownWithAncestors(window);
    if (shown.kind == win::ShownWindow::Kind::Button) shown.isDefault = IsDefaultButton(window);
    if (shown.kind == win::ShownWindow::Kind::Gauge) {
        shown.gaugeValue = int(SendMessageA(window, PBM_GETPOS, 0, 0));
        shown.gaugeCaption = GaugeCaption(window);
    }
    return shown;
}

// The thread's own top-level windows that a user sees: frames and dialogs, not the boxes (the
// run reads those as they open).
BOOL CALLBACK CollectTopLevel(HWND window, LPARAM lParam) {
    auto kind = KindOf(window);
    if ((kind == win::ShownWindow::Kind::Frame || kind == win::ShownWindow::Kind::Dialog) && !IsMessageBox(window))
        reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(window);
    return TRUE;
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), CollectTopLevel, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// Each window before its children, the children in creation (tab) order.
void Collect(HWND window, bool shownOnly, bool buttonsOnly, std::vector<win::ShownWindow>& into) {
    if (shownOnly && (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) && !OwnVisible(window)) return;
    if (!buttonsOnly || KindOf(window) == win::ShownWindow::Kind::Button) into.push_back(Shown(window));
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        Collect(child, shownOnly, buttonsOnly, into);
}

void SetShift(bool down) {
    BYTE keys[256];
    if (!GetKeyboardState(keys)) return;
    keys[VK_SHIFT] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

}  // namespace

WindowWatch::WindowWatch(Mode mode) : mode_(mode), script_(static_cast<win::ScriptWindows&>(*this)) {
    current = this;
    if (mode_ != Mode::Hidden) return;
    creationHook_ = SetWindowsHookExA(WH_CBT, CreationHook, nullptr, GetCurrentThreadId());
    messageHook_ = SetWindowsHookExA(WH_CALLWNDPROCRET, MessageHook, nullptr, GetCurrentThreadId());
    OnWaitingForInput([this] { return FeedNextStep(); });
    OnQueueLook([this] { script_.FeedInput(false); });
}

WindowWatch::~WindowWatch() {
    OnQueueLook(nullptr);
    OnWaitingForInput(nullptr);
    if (creationHook_) UnhookWindowsHookEx(creationHook_);
    if (messageHook_) UnhookWindowsHookEx(messageHook_);
    current = nullptr;
}

LRESULT CALLBACK WindowWatch::CreationHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && current) {
        CREATESTRUCTA* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
        if (!(create->style & WS_CHILD)) create->style &= ~WS_VISIBLE;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK WindowWatch::MessageHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && current) {
        const CWPRETSTRUCT* message = reinterpret_cast<CWPRETSTRUCT*>(lParam);
        if (message->message == WM_INITDIALOG && IsMessageBox(message->hwnd)) current->BoxOpened(message->hwnd);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void WindowWatch::BoxOpened(HWND window) {
    win::ShownBox box{TextOf(window), TextOf(GetDlgItem(window, BoxTextId)), 0, ButtonsOf(window)};
    bool retry = std::find(box.buttons.begin(), box.buttons.end(), IDRETRY) != box.buttons.end();
    box.type = int(retry ? MB_RETRYCANCEL : MB_OK);
    PostMessageA(window, WM_COMMAND, WPARAM(script_.MessageBoxShown(box)), 0);
}

// The loop waits: the next step is fed, or at the end of the script the windows are closed
// as a user would close them (and the loop given up if they stay).
bool WindowWatch::FeedNextStep() {
    if (shiftHeld_) SetShift(shiftHeld_ = false);
    if (inputEnded_) {
        PostQuitMessage(1);
        return true;
    }
    if (script_.FeedInput(true)) return true;
    inputEnded_ = true;
    std::vector<HWND> windows = TopLevelWindows();
    for (HWND top : windows) PostMessageA(top, WM_CLOSE, 0, 0);
    if (windows.empty()) PostQuitMessage(1);
    return true;
}

std::vector<win::ShownWindow> WindowWatch::ShownWindows() const {
    std::vector<win::ShownWindow> shown;
    for (HWND top : TopLevelWindows()) Collect(top, true, false, shown);
    return shown;
}

std::vector<win::ShownWindow> WindowWatch::Buttons() const {
    std::vector<win::ShownWindow> buttons;
    for (HWND top : TopLevelWindows()) Collect(top, false, true, buttons);
    return buttons;
}

// The focus on a control; a frame holds it only for a moment while Windows gives the focus
// back after a box, and a box's own buttons are the box's.
bool WindowWatch::Focus(win::ShownWindow* focus) const {
    HWND window = GetFocus();
    if (!window || !(GetWindowLongA(window, GWL_STYLE) & WS_CHILD) || IsMessageBox(GetAncestor(window, GA_ROOT)))
        return false;
    *focus = Shown(window);
    return true;
}

// A press as a click gives it: the parent hears of it through the message loop.
void WindowWatch::Click(const win::ShownWindow& button) {
    HWND window = static_cast<HWND>(const_cast<void*>(button.handle));
    PostMessageA(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), BN_CLICKED), LPARAM(window));
}

// A key as the keyboard gives it, to the focus (else the active window), for the loop's
// dialog keys (IsDialogMessage) to take; Shift is held until the loop waits again.
void WindowWatch::PostKey(int virtualKey, bool shift) {
    HWND target = GetFocus();
    if (!target) target = GetActiveWindow();
    if (!target) return;
    if (shift) SetShift(shiftHeld_ = true);
    UINT scan = MapVirtualKeyA(UINT(virtualKey), 0);
    PostMessageA(target, WM_KEYDOWN, WPARAM(virtualKey), LPARAM(1 | (scan << 16)));
    PostMessageA(target, WM_KEYUP, WPARAM(virtualKey), LPARAM(1 | (scan << 16) | (3u << 30)));
}

}  // namespace win32
