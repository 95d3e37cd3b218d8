// The window tree, focus, message queue and dialog keys behind the USER stand-ins.
#include "platform/winapi/window_system.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <list>
#include <functional>
#include <strings.h>
#include <memory>

#include <commctrl.h>

#include "platform/winapi/resources.h"
#include "platform/winapi/wsprintf.h"

namespace win {
namespace {

// The Shift state travels with the message, so GetKeyState answers for the key being handled, not
// for the one posted last. PostKey passes the caller's state; the other senders queue false.
struct QueuedMessage {
    MSG msg;
    bool shift;
};

// The windows list alone owns the windows; focus, queue entries and the parent and child links are
// bare pointers that DestroyWindowTree must clear. The list stays in creation order, which the hit
// tests use as stacking order, with the last made on top.
struct WindowSystem {
    std::vector<std::unique_ptr<HWND__>> windows;
    HWND focus = nullptr;
    std::vector<QueuedMessage> queue;  // a few at a time
    bool quitPosted = false;
    int quitCode = 0;
    bool shiftDown = false;
    unsigned changes = 0;
    unsigned gaugeChanges = 0;  // the part of the changes that bears on the shown gauges
    FrontEnd* frontEnd = nullptr;
    std::list<MessageBoxInfo> boxes;  // the modal boxes showing, innermost last (each stays in place)
    // Goes up by one for each queued message and stamps it, so message times give the order of
    // posting, not real time.
    DWORD clock = 0;
    bool inputEnded = false;  // the front end said no more input will come
};

// Made on first use, so that it outlives whatever is made before it and still calls in at exit.
WindowSystem& MadeSystem() {
    static WindowSystem system;
    return system;
}

// Constant-initialized to null, so it can already be tested while static objects of other files
// are being built. ResetWindowSystem assigns into the same object and so never makes this pointer
// stale.
WindowSystem* madeSystem = nullptr;  // the same, once made: most calls ask for it

inline WindowSystem& System() {
    if (!madeSystem) [[unlikely]]
        madeSystem = &MadeSystem();
    return *madeSystem;
}

// A window contains itself, so a filter on a dialog also takes messages sent to the dialog proper.
// A null window is contained in nothing.
bool Contains(HWND ancestor, HWND window) {
    for (HWND w = window; w; w = w->parent)
        if (w == ancestor) return true;
    return false;
}

bool IsPushButton(HWND w) { return w && w->kind == WindowKind::Button; }

// Tab stops of a dialog that can take the focus, in tab order.
bool IsTabStop(HWND w) { return (w->style & WS_TABSTOP) && IsEnabledAndVisible(w); }

// The dialog's tab stop after (or before) control in tab order, round at the ends; the first
// (or last) when control is none of them; null when the dialog has none.
HWND NextTabStop(HWND dialog, HWND control, bool previous) {
    const std::vector<HWND>& children = dialog->children;
    size_t count = children.size();
    auto at = std::find(children.begin(), children.end(), control);
    // Without a usable control the start is set one step outside the range, so that the first step
    // lands on the end wanted. With 4 children, forward starts at 3 and tries (3 + 1) % 4 = 0;
    // backward starts at 0 and tries (0 + 4 - 1) % 4 = 3. With no children, count - 1 wraps, but
    // the loop then does not run.
    size_t from = at != children.end() && IsTabStop(*at) ? size_t(at - children.begin()) : previous ? 0 : count - 1;
    // Runs to count inclusive, so the last child tried is the starting one: a sole tab stop is its
    // own successor.
    for (size_t step = 1; step <= count; ++step) {
        HWND child = children[previous ? (from + count - step) % count : (from + step) % count];
        if (IsTabStop(child)) return child;
    }
    return nullptr;
}

void MoveFocusByTab(HWND dialog, bool backwards) {
    // With no tab stop to go to, the focus stays where it is rather than being cleared.
    if (HWND next = GetNextDlgTabItem(dialog, System().focus, backwards)) SetFocus(next);
}

void ClickButton(HWND button) {
    if (!IsEnabledAndVisible(button)) return;
    SetFocus(button);
    // Comes last because the parent's handler may destroy the dialog and this button with it;
    // nothing may read button afterwards.
    if (button->parent) SendMessage(button->parent, WM_COMMAND, WPARAM(button->id), LPARAM(BN_CLICKED));
}

// Escape sends IDCANCEL, unless the dialog's IDCANCEL control is greyed out.
void SendCancel(HWND dialog) {
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    // A dialog without an IDCANCEL control still gets the command, so Escape can close it too.
    if (cancel && !IsWindowEnabled(cancel)) return;
    SendMessage(dialog, WM_COMMAND, WPARAM(IDCANCEL), 0);
}

// A click needs both halves: the press sets pressed and the release acts only if it is still set.
// Disabling the button in between clears it, so that the release then does nothing.
LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        if (IsEnabledAndVisible(window)) {
            window->pressed = true;
            SetFocus(window);
        }
        return 0;
    case WM_LBUTTONUP:
        if (window->pressed) {
            // Cleared before the click, since the command handler may run a nested message loop or
            // destroy this window.
            window->pressed = false;
            ClickButton(window);
        }
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// Raises both counters, so whatever counts as a gauge change also shows up in ChangeCount.
void NoteGaugeChange() {
    ++System().gaugeChanges;
    NoteChange();
}

// The gauge's caption is its text as a format, given the value.
void ShowGaugeCaption(HWND gauge) {
    // Counts only when SetFormatWithValue returns true; otherwise a new position raises just the
    // general count in GaugeProc.
    if (SetFormatWithValue(gauge->gaugeCaption, gauge->text, gauge->gaugeValue)) NoteGaugeChange();
}

LRESULT CALLBACK GaugeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case PBM_SETRANGE32:
        // The range takes its lower end from wParam and its upper end from lParam. The caption
        // depends on the text and the value alone, so it is not made again here.
        window->gaugeMin = int(wParam);
        window->gaugeMax = int(lParam);
        NoteChange();
        return 0;
    case PBM_SETPOS:
        window->gaugeValue = int(wParam);
        ShowGaugeCaption(window);
        NoteChange();
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// A dialog's own procedure answers first; what it leaves goes on as for any window.
LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A nonzero result means the message is dealt with; the sender gets 0 and not that result.
    if (window->dialogProcedure && window->dialogProcedure(window, message, wParam, lParam)) return 0;
    return DefWindowProc(window, message, wParam, lParam);
}

// Gives a new window its first procedure. SetWindowLongPtr with GWLP_WNDPROC can replace it later,
// and the new one can pass messages on to the old through CallWindowProc.
WNDPROC ProcedureOf(WindowKind kind) {
    switch (kind) {
    case WindowKind::Button: return ButtonProc;
    case WindowKind::Gauge: return GaugeProc;
    case WindowKind::Dialog: return DialogProc;
    default: return DefWindowProc;
    }
}

}  // namespace

// The mask drops the icon and other flags: MB_YESNO with MB_ICONQUESTION is 0x24, which leaves 4,
// MB_YESNO. The list is never empty, and its first entry matters: MessageBox falls back to it when
// there is no usable answer.
std::vector<int> MessageBoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

int EscapeAnswer(const MessageBoxInfo& box) { return EscapeAnswer(box.buttons); }

// Works on the innermost box and returns the answer the key gives, or 0 when it gives none. It
// does not close the box: MessageBox removes it once the front end has returned an answer.
int MessageBoxKey(int virtualKey, bool shift) {
    auto& boxes = System().boxes;
    if (boxes.empty()) return 0;
    MessageBoxInfo& box = boxes.back();
    size_t count = box.buttons.size();
    switch (virtualKey) {
    case VK_TAB:
    case VK_RIGHT:
    case VK_LEFT: {
        bool backwards = virtualKey == VK_LEFT || (virtualKey == VK_TAB && shift);
        // Adding count - 1 steps back by one without going below zero: with 3 buttons and the
        // focus on 0, (0 + 2) % 3 = 2, the last button.
        box.focus = (box.focus + (backwards ? count - 1 : 1)) % count;
        NoteChange();
        return 0;
    }
    case VK_RETURN:
    case VK_SPACE: return box.buttons[box.focus];
    case VK_ESCAPE: return EscapeAnswer(box);
    default:
        // A letter picks the first button, in display order, whose name begins with it. Virtual
        // key codes of letters equal their capitals, so they compare directly.
        for (int answer : box.buttons)
            if (virtualKey >= 'A' && virtualKey <= 'Z' && virtualKey == AnswerName(answer)[0]) return answer;
        return 0;
    }
}

void UseFrontEnd(FrontEnd* frontEnd) {
    System().frontEnd = frontEnd;
    // A new front end may have input again, so GetMessage must be willing to ask it.
    System().inputEnded = false;
}
FrontEnd* CurrentFrontEnd() { return System().frontEnd; }

// Windows are destroyed while the rest of the state still stands, because their procedures run on
// WM_NCDESTROY and may call back in here. The list of top-level windows is asked for afresh on
// each pass, since one window's end may bring about another's.
void ResetWindowSystem() {
    WindowSystem& s = System();
    // Whoever owns a window hears of its end as always.
    while (!s.windows.empty()) DestroyWindowTree(TopLevelWindows().front());
    FrontEnd* frontEnd = s.frontEnd;
    unsigned changes = s.changes, gaugeChanges = s.gaugeChanges;
    // Drops the queue, a posted quit, the clock and the input-ended mark in one go. The front end
    // is not owned here, so its pointer is carried across.
    s = WindowSystem{};
    s.frontEnd = frontEnd;
    // The counts go on, so that whoever looked before the reset sees it as a change.
    s.changes = changes + 1;
    s.gaugeChanges = gaugeChanges + 1;
}

// Ignores case, as Windows does for class names, so "Button" and "BUTTON" give the same kind.
// Unknown names become Other, whose procedure does nothing.
WindowKind KindOfClass(const std::string& className) {
    if (strcasecmp(className.c_str(), "BUTTON") == 0) return WindowKind::Button;
    if (strcasecmp(className.c_str(), "STATIC") == 0) return WindowKind::Static;
    if (strcasecmp(className.c_str(), PROGRESS_CLASS) == 0) return WindowKind::Gauge;
    if (strcasecmp(className.c_str(), "FRAME") == 0) return WindowKind::Frame;
    if (strcasecmp(className.c_str(), "DIALOG") == 0) return WindowKind::Dialog;
    return WindowKind::Other;
}

// Does no checks of its own: parent must be null or a live window, which CreateWindowEx and
// CreateDialogParam see to. No message goes to the new window.
HWND CreateWindowOf(WindowKind kind, const std::string& className, const std::string& text, DWORD style,
                    const RECT& rect, HWND parent, int id) {
    auto window = std::make_unique<HWND__>();
    window->kind = kind;
    window->className = className;
    window->text = text;
    window->style = style;
    window->rect = rect;
    window->parent = parent;
    window->id = id;
    window->procedure = ProcedureOf(kind);
    if (kind == WindowKind::Gauge) ShowGaugeCaption(window.get());
    // Taken before the move below, which leaves the unique_ptr empty.
    HWND handle = window.get();
    System().windows.push_back(std::move(window));
    if (parent) parent->children.push_back(handle);
    NoteGaugeChange();
    return handle;
}

// The destroying mark stops a second run for the same window, for instance when its procedure
// calls DestroyWindow on itself during WM_NCDESTROY.
void DestroyWindowTree(HWND window) {
    if (!IsWindow(window) || window->destroying) return;
    window->destroying = true;
    // Children go first, last made first, so each parent still exists when it hears, from
    // its owner, of the child's end.
    while (!window->children.empty()) DestroyWindowTree(window->children.back());
    WindowSystem& s = System();
    if (s.focus == window) s.focus = nullptr;
    // Messages still waiting for the window go with it, or they would later be handed out with a
    // dangling handle.
    std::erase_if(s.queue, [&](const QueuedMessage& q) { return q.msg.hwnd == window; });
    HWND parent = window->parent;
    if (parent) std::erase(parent->children, window);
    // Sent while the window is still in the list, as SendMessage ignores handles that IsWindow
    // does not find there. By now it has left its parent's children and lost the focus.
    SendMessage(window, WM_NCDESTROY, 0, 0);
    // This frees the window; the handle may no longer be followed.
    std::erase_if(s.windows, [&](const std::unique_ptr<HWND__>& w) { return w.get() == window; });
    NoteGaugeChange();
}

// Gives a snapshot, so the caller may create or destroy windows while going through the result.
std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> result;
    VisitTopLevelWindows([&](HWND top) {
        result.push_back(top);
        return false;
    });
    return result;
}

// A visitor that returns true ends the walk. It must not create or destroy windows, as the loop
// runs over the live list; use TopLevelWindows for that.
void VisitTopLevelWindows(const std::function<bool(HWND)>& visit) {
    for (auto& w : System().windows)
        if (!w->parent && visit(w.get())) return;
}

bool IsEnabledWithAncestors(HWND window) {
    for (HWND w = window; w; w = w->parent)
        if (!IsWindow(w) || (w->style & WS_DISABLED)) return false;
    return window != nullptr;
}

// IsWindowVisible and IsEnabledWithAncestors in one walk.
bool IsEnabledAndVisible(HWND window) {
    for (HWND w = window; w; w = w->parent)
        if (!IsWindow(w) || !(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) return false;
    return window != nullptr;
}

// Gives the thickness taken from each side, not a rectangle. ScreenRect, GetClientRect and
// AdjustWindowRect share it and so agree on where a client area lies.
RECT ClientAreaInsets(DWORD style) {
    RECT insets{0, 0, 0, 0};
    bool framed = (style & (WS_THICKFRAME | DS_MODALFRAME | WS_DLGFRAME)) ||
                  ((style & WS_CAPTION) == WS_CAPTION && !(style & WS_CHILD));
    if (framed) {
        // The caption bar lies inside the border, below its top edge.
        insets = {FrameBorderX, FrameBorderY, FrameBorderX, FrameBorderY};
        // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so the whole value is compared: a
        // plain bit test would also find a caption on a window with just one of the two.
        if ((style & WS_CAPTION) == WS_CAPTION) insets.top += CaptionHeight;
    } else if (style & WS_BORDER) {
        insets = {ThinBorder, ThinBorder, ThinBorder, ThinBorder};
        if ((style & WS_CAPTION) == WS_CAPTION) insets.top += CaptionHeight;
    }
    return insets;
}

// A window's rect is relative to its parent's client area, so each ancestor adds its own position
// and its left and top insets. A child at 10 in a top-level parent at 100 with a left inset of 3
// begins at 113.
RECT ScreenRect(HWND window) {
    RECT r = window->rect;
    for (HWND p = window->parent; p; p = p->parent) {
        RECT insets = ClientAreaInsets(p->style);
        LONG dx = p->rect.left + insets.left, dy = p->rect.top + insets.top;
        r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
    }
    return r;
}

HWND DialogOf(HWND window) {
    HWND dialog = nullptr;
    // Goes on to the top after a match, so of nested dialogs the outermost one is returned. A
    // window that is itself a dialog counts.
    for (HWND w = window; w; w = w->parent)
        if (w->kind == WindowKind::Dialog) dialog = w;
    return dialog;
}

// A button with the focus takes precedence over the one styled as default. The result may be
// disabled or hidden; ClickButton then ignores it.
HWND DefaultButton(HWND dialog) {
    if (!dialog) return nullptr;
    HWND focus = System().focus;
    if (IsPushButton(focus) && focus->parent == dialog) return focus;
    for (HWND child : dialog->children)
        if (IsPushButton(child) && (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return child;
    return nullptr;
}

namespace {

// The deepest visible window under the point within w (the last made first); null for none.
// origin: the screen position of w's parent's client area, so that no window's screen
// rectangle is worked out from the top again.
HWND DeepestAt(HWND w, POINT p, POINT origin = {0, 0}) {
    if (!(w->style & WS_VISIBLE)) return nullptr;
    RECT r = w->rect;
    r.left += origin.x, r.right += origin.x, r.top += origin.y, r.bottom += origin.y;
    // Right and bottom are outside the window: one from 10 to 20 is hit at 10 but not at 20. As
    // this comes before the children, a part of a child that sticks out of its parent cannot be
    // hit.
    if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) return nullptr;
    RECT insets = ClientAreaInsets(w->style);
    POINT client{r.left + insets.left, r.top + insets.top};
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
        if (HWND hit = DeepestAt(*it, p, client)) return hit;
    return w;
}

// The top-level window made last; null for none.
HWND LastTopLevelWindow() {
    auto& windows = System().windows;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (!(*it)->parent) return it->get();
    return nullptr;
}

}  // namespace

// Only top-level windows start a search; the others are reached through their parents, which hide
// or clip them. Disabled windows are still found, so a click on one does not fall through to what
// lies behind.
HWND WindowAt(POINT p) {
    auto& windows = System().windows;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (HWND hit = (*it)->parent ? nullptr : DeepestAt(it->get(), p)) return hit;
    return nullptr;
}

// The target is fixed when the key is posted: the focused window, else the top-level window made
// last. With neither, the key is dropped.
void PostKey(int virtualKey, bool shift) {
    WindowSystem& s = System();
    HWND target = s.focus;
    if (!target) target = LastTopLevelWindow();
    if (!target) return;
    // A dialog without a focused control still takes its keys.
    if (target->kind == WindowKind::Frame) {
        // The loop keeps to the frame's own children although target changes inside it, as the
        // range is bound once at the start. With several dialogs the last one takes the key.
        for (HWND child : target->children)
            if (child->kind == WindowKind::Dialog) target = child;
    }
    s.queue.push_back({MSG{target, WM_KEYDOWN, WPARAM(virtualKey), 1, ++s.clock, {}}, shift});
}

void PostClick(POINT point) {
    HWND target = WindowAt(point);
    if (!target) return;
    WindowSystem& s = System();
    LPARAM where = LPARAM(MAKELONG(WORD(point.x), WORD(point.y)));
    // Press and release are queued together for the same window, so a layout change during the
    // press cannot send the release elsewhere.
    s.queue.push_back({MSG{target, WM_LBUTTONDOWN, 0, where, ++s.clock, point}, false});
    s.queue.push_back({MSG{target, WM_LBUTTONUP, 0, where, ++s.clock, point}, false});
}

// The window must be live. The click goes to whatever is on top at its centre, so a child or a
// covering window can receive it instead. Edges 10 and 30 give 20.
void PostClickOn(HWND window) {
    RECT r = ScreenRect(window);
    PostClick(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// The pointer holds only until that box is answered, when MessageBox removes it from the list.
const MessageBoxInfo* ActiveMessageBox() {
    const auto& boxes = System().boxes;
    return boxes.empty() ? nullptr : &boxes.back();
}

unsigned ChangeCount() { return System().changes; }
void NoteChange() { ++System().changes; }
unsigned GaugeChangeCount() { return System().gaugeChanges; }

// Leaves the posted quit in place. The exit code is written even when the result is false.
bool QuitPosted(int* exitCode) {
    if (exitCode) *exitCode = System().quitCode;
    return System().quitPosted;
}

void DispatchPending() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Left for the application's loop to see.
            PostQuitMessage(int(msg.wParam));
            // PeekMessage has just cleared the quit flag, and the line above sets it again; going
            // on with the loop would fetch the same quit for ever.
            return;
        }
        HWND dialog = DialogOf(msg.hwnd);
        // A key the dialog uses up is not translated, so no WM_CHAR follows from it.
        if (dialog && IsDialogMessage(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

}  // namespace win

using win::System;

BOOL PeekMessage(MSG* message, HWND window, UINT, UINT, UINT remove) {
    auto& s = System();
    // The front end is asked only when the queue has run dry, so messages already posted come
    // before new input.
    if (s.queue.empty() && s.frontEnd) s.frontEnd->FeedInput(false);
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        // A filter on a window also lets through messages for its descendants.
        if (window && !win::Contains(window, it->msg.hwnd)) continue;
        *message = it->msg;
        if (remove & PM_REMOVE) {
            // Shift changes only as a message is removed; just looking at it leaves GetKeyState as
            // it was.
            s.shiftDown = it->shift;
            s.queue.erase(it);
        }
        return TRUE;
    }
    // Reached without a filter only when the queue is empty, so a quit waits until the messages
    // before it are handled. A call with a window filter does not see it.
    if (s.quitPosted && !window) {
        *message = MSG{nullptr, WM_QUIT, WPARAM(s.quitCode), 0, s.clock, {}};
        if (remove & PM_REMOVE) s.quitPosted = false;
        return TRUE;
    }
    return FALSE;
}

BOOL GetMessage(MSG* message, HWND window, UINT first, UINT last) {
    auto& s = System();
    while (!PeekMessage(message, window, first, last, PM_REMOVE)) {
        if (!s.inputEnded && s.frontEnd && s.frontEnd->FeedInput(true)) continue;
        if (!s.inputEnded) {
            // No input will ever come: close, as the user closing the application would.
            s.inputEnded = true;
            // DefWindowProc does not act on WM_CLOSE, so only windows whose own procedure handles
            // it will close. With two top-level windows that ignore it, the next unfiltered calls
            // hand out the two messages, and the one after that ends the loop with code 1.
            for (HWND top : win::TopLevelWindows()) PostMessage(top, WM_CLOSE, 0, 0);
            if (win::TopLevelWindows().empty()) PostQuitMessage(1);
            continue;
        }
        // The windows did not close either: give up the loop.
        *message = MSG{nullptr, WM_QUIT, WPARAM(1), 0, s.clock, {}};
        return FALSE;
    }
    // FALSE on WM_QUIT is what ends the usual message loop.
    return message->message != WM_QUIT;
}

// Returns TRUE when the message is used up and must not be dispatched. It relies on shiftDown,
// which PeekMessage set on removing this very message, so it must be called before another one is
// fetched.
BOOL IsDialogMessage(HWND dialog, MSG* message) {
    if (!IsWindow(dialog) || !win::Contains(dialog, message->hwnd)) return FALSE;
    if (message->message == WM_CHAR) {
        // The character twins of the dialog keys (each has its key's code) are consumed with them.
        int c = int(message->wParam);
        return c == VK_TAB || c == VK_RETURN || c == VK_ESCAPE;
    }
    if (message->message != WM_KEYDOWN) return FALSE;
    HWND focus = System().focus;
    switch (int(message->wParam)) {
    case VK_TAB:
        win::MoveFocusByTab(dialog, System().shiftDown);
        return TRUE;
    case VK_RIGHT:
    case VK_DOWN:
        win::MoveFocusByTab(dialog, false);
        return TRUE;
    case VK_LEFT:
    case VK_UP:
        win::MoveFocusByTab(dialog, true);
        return TRUE;
    case VK_RETURN: {
        HWND button = win::DefaultButton(dialog);
        if (button) win::ClickButton(button);
        // Used up even with no default button, so Return does not reach the control.
        return TRUE;
    }
    case VK_ESCAPE:
        win::SendCancel(dialog);
        return TRUE;
    case VK_SPACE:
        if (win::IsPushButton(focus) && win::Contains(dialog, focus)) {
            win::ClickButton(focus);
            return TRUE;
        }
        // Space outside a button is left to the caller, whose TranslateMessage turns it into a
        // character.
        return FALSE;
    default:
        return FALSE;
    }
}

BOOL TranslateMessage(const MSG* message) {
    if (message->message != WM_KEYDOWN) return FALSE;
    int key = int(message->wParam);
    // These virtual key codes equal their ASCII characters, so the code itself serves as the
    // character. Letters thus arrive as capitals whatever Shift says.
    bool printable = key == VK_SPACE || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z');
    if (!printable) return FALSE;
    PostMessage(message->hwnd, WM_CHAR, WPARAM(key), message->lParam);
    return TRUE;
}

LRESULT DispatchMessage(const MSG* message) {
    if (!IsWindow(message->hwnd)) return 0;
    return SendMessage(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(window)) return FALSE;
    auto& s = System();
    s.queue.push_back({MSG{window, message, wParam, lParam, ++s.clock, {}}, false});
    return TRUE;
}

// Runs the procedure at once, past the queue. The window may be gone on return, so callers must
// check it again before following the handle.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(window)) return 0;
    return window->procedure ? window->procedure(window, message, wParam, lParam) : 0;
}

// A quit is a flag and not a queue entry: a second call only replaces the code.
void PostQuitMessage(int exitCode) {
    System().quitPosted = true;
    System().quitCode = exitCode;
}

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    auto& s = System();
    // The list keeps this reference valid while further boxes open on top. Nested boxes end before
    // this one does, so the pop_back below removes the right entry.
    const win::MessageBoxInfo& box = s.boxes.emplace_back(
        win::MessageBoxInfo{owner, caption ? caption : "Error", text ? text : "", type, win::MessageBoxButtons(type)});
    win::NoteChange();
    int answer = s.frontEnd ? s.frontEnd->RunMessageBox(box) : box.buttons.front();
    // An answer that is not among the buttons, such as 0, becomes the first button, so the caller
    // gets only values its box type offers.
    if (std::find(box.buttons.begin(), box.buttons.end(), answer) == box.buttons.end()) answer = box.buttons.front();
    s.boxes.pop_back();
    win::NoteChange();
    return answer;
}

BOOL SetWindowText(HWND window, LPCSTR text) {
    if (!IsWindow(window)) return FALSE;
    window->text = text ? text : "";
    // The text of a gauge is a format, so its shown caption has to be made again from the present
    // value.
    if (window->kind == win::WindowKind::Gauge) win::ShowGaugeCaption(window);
    win::NoteChange();
    return TRUE;
}

int GetWindowText(HWND window, LPSTR buffer, int size) {
    if (!IsWindow(window) || !buffer || size <= 0) return 0;
    // size counts the terminator: "Setup" with size 4 copies "Set" and returns 3. Sizes of 0 and
    // below were turned away above, so size - 1 cannot wrap.
    size_t count = std::min(window->text.size(), size_t(size - 1));
    std::memcpy(buffer, window->text.data(), count);
    buffer[count] = '\0';
    return int(count);
}

int GetWindowTextLength(HWND window) { return IsWindow(window) ? int(window->text.size()) : 0; }

void InvalidateRect(HWND window, const RECT*, BOOL) {
    if (!IsWindow(window)) return;
    // The rectangle is ignored: the window counts as invalid as a whole, and no paint message is
    // sent.
    ++window->invalidations;
    win::NoteChange();
}

void UpdateWindow(HWND) {}

HWND SetFocus(HWND window) {
    auto& s = System();
    HWND previous = s.focus;
    // A disabled or hidden window is refused, and the result is the same as on success. Null
    // passes and clears the focus.
    if (window && !win::IsEnabledAndVisible(window)) return previous;
    s.focus = window;
    if (previous != window) win::NoteChange();
    return previous;
}

HWND GetFocus() { return System().focus; }

BOOL EnableWindow(HWND window, BOOL enable) {
    if (!IsWindow(window)) return FALSE;
    BOOL wasDisabled = (window->style & WS_DISABLED) != 0;
    if (enable) window->style &= ~WS_DISABLED;
    else window->style |= WS_DISABLED;
    if (!enable) {
        // Forgets a press under way, so that its release does not click a button that has been
        // disabled and enabled again.
        window->pressed = false;
        // A greyed window cannot keep the focus.
        auto& s = System();
        // Also covers a focused control deeper inside the disabled window.
        if (s.focus && win::Contains(window, s.focus)) s.focus = nullptr;
    }
    // Equal values mean a real change: it was disabled and is being enabled, or it was enabled and
    // is being disabled.
    if (bool(wasDisabled) == bool(enable)) win::NoteChange();
    return wasDisabled;
}

// Looks at the window's own style only; IsEnabledWithAncestors takes its parents into account.
BOOL IsWindowEnabled(HWND window) { return IsWindow(window) && !(window->style & WS_DISABLED); }

// Compares addresses without following the handle, so it can be asked about a window that has
// already been freed. Nearly every call here relies on that before it touches a handle.
BOOL IsWindow(HWND window) {
    if (!window) return FALSE;
    // The last made first: the gauge and the controls are asked after most.
    auto& windows = System().windows;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (it->get() == window) return TRUE;
    return FALSE;
}

BOOL IsWindowVisible(HWND window) {
    for (HWND w = window; w; w = w->parent)
        if (!IsWindow(w) || !(w->style & WS_VISIBLE)) return FALSE;
    return window != nullptr;
}

BOOL ShowWindow(HWND window, int command) {
    if (!IsWindow(window)) return FALSE;
    BOOL wasVisible = (window->style & WS_VISIBLE) != 0;
    // SW_HIDE is 0; all other commands just make the window visible.
    if (command) window->style |= WS_VISIBLE;
    else window->style &= ~WS_VISIBLE;
    win::NoteGaugeChange();
    return wasVisible;
}

BOOL DestroyWindow(HWND window) {
    if (!IsWindow(window)) return FALSE;
    win::DestroyWindowTree(window);
    return TRUE;
}

HWND GetParent(HWND window) { return IsWindow(window) ? window->parent : nullptr; }

// Looks at direct children only; if ids repeat, the one first in the children list is found.
HWND GetDlgItem(HWND dialog, int id) {
    if (!IsWindow(dialog)) return nullptr;
    for (HWND child : dialog->children)
        if (child->id == id) return child;
    return nullptr;
}

int GetDlgCtrlID(HWND window) { return IsWindow(window) ? window->id : 0; }

short GetKeyState(int virtualKey) {
    // A key that is down has the high bit set, so callers test for a negative value. Keys other
    // than Shift always read as up.
    return virtualKey == VK_SHIFT && System().shiftDown ? short(-128) : short(0);
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN: return win::ScreenWidth;
    case SM_CYSCREEN: return win::ScreenHeight;
    default: return 0;
    }
}

LONG GetDialogBaseUnits() { return LONG(MAKELONG(win::BaseUnitX, win::BaseUnitY)); }

BOOL MapDialogRect(HWND, RECT* rect) {
    if (!rect) return FALSE;
    rect->left = win::DialogUnitsToPixelsX(rect->left);
    rect->right = win::DialogUnitsToPixelsX(rect->right);
    rect->top = win::DialogUnitsToPixelsY(rect->top);
    rect->bottom = win::DialogUnitsToPixelsY(rect->bottom);
    return TRUE;
}

void GetWindowRect(HWND window, RECT* rect) {
    if (!rect) return;
    *rect = IsWindow(window) ? win::ScreenRect(window) : RECT{};
}

void GetClientRect(HWND window, RECT* rect) {
    if (!rect) return;
    *rect = RECT{};
    if (!IsWindow(window)) return;
    RECT insets = win::ClientAreaInsets(window->style);
    // A window narrower than its borders gets an empty client area: width 4 with insets of 3 and 3
    // gives -2, raised to 0.
    rect->right = std::max<LONG>(0, window->rect.right - window->rect.left - insets.left - insets.right);
    rect->bottom = std::max<LONG>(0, window->rect.bottom - window->rect.top - insets.top - insets.bottom);
}

BOOL ClientToScreen(HWND window, POINT* point) {
    if (!IsWindow(window) || !point) return FALSE;
    RECT r = win::ScreenRect(window);
    RECT insets = win::ClientAreaInsets(window->style);
    point->x += r.left + insets.left;
    point->y += r.top + insets.top;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    if (!IsWindow(window) || !point) return FALSE;
    POINT origin{0, 0};
    // Converting (0, 0) gives the client area's corner on the screen. With a corner at 103, the
    // screen position 110 becomes 7.
    ClientToScreen(window, &origin);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    if (!IsWindow(window)) return FALSE;
    // Stored before WM_SIZE goes out, so a handler that asks for the client area gets the new one.
    // Negative sizes become 0.
    window->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    win::NoteChange();
    SendMessage(window, WM_SIZE, 0, LPARAM(MAKELONG(WORD(width), WORD(height))));
    return TRUE;
}

// Does nothing for every message; behaviour such as closing on WM_CLOSE must come from the
// window's own procedure.
LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure && IsWindow(window) ? procedure(window, message, wParam, lParam) : 0;
}

HWND CreateWindowEx(DWORD, LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width, int height,
                    HWND parent, HMENU menu, HINSTANCE, LPVOID) {
    if (!className) return nullptr;
    // A child needs a live parent. For other windows the parent is dropped, so they are top-level
    // and do not go when that window is destroyed.
    if (style & WS_CHILD) {
        if (!IsWindow(parent)) return nullptr;
    } else {
        parent = nullptr;
    }
    RECT rect{x, y, x + std::max(0, width), y + std::max(0, height)};
    // For a child window the menu argument carries its control id, as on Windows.
    return win::CreateWindowOf(win::KindOfClass(className), className, text ? text : "", style, rect, parent,
                               int(reinterpret_cast<intptr_t>(menu)));
}

HWND CreateDialogParam(HINSTANCE, LPCSTR templateName, HWND parent, DLGPROC procedure, LPARAM param) {
    using namespace win;
    // Only integer templates can be found; a template given by name yields null.
    const DialogTemplate* dialog =
        templateName && IS_INTRESOURCE(templateName) ? Resources().FindDialog(int(reinterpret_cast<uintptr_t>(templateName))) : nullptr;
    if (!dialog) return nullptr;
    DWORD style = dialog->Style;
    int x = DialogUnitsToPixelsX(dialog->X), y = DialogUnitsToPixelsY(dialog->Y);
    HWND within = nullptr;
    if (style & WS_CHILD) {
        if (!IsWindow(parent)) return nullptr;
        within = parent;
    } else if (IsWindow(parent)) {
        // A dialog that is no child gets a screen position, worked out from the client area of the
        // window passed in, but is not linked to that window.
        POINT origin{0, 0};
        ClientToScreen(parent, &origin);
        x += origin.x, y += origin.y;
    }
    // The template gives the client area; the window adds its borders and caption.
    RECT rect{x, y, x + DialogUnitsToPixelsX(dialog->W), y + DialogUnitsToPixelsY(dialog->H)};
    AdjustWindowRect(&rect, style, FALSE);
    // AdjustWindowRect moves the left and top edges outwards; only the new size is kept and the
    // corner goes back to x, y. With x 50, width 200 and insets of 3, 47 to 253 becomes 50 to 256.
    rect = RECT{x, y, x + (rect.right - rect.left), y + (rect.bottom - rect.top)};
    HWND window = CreateWindowOf(WindowKind::Dialog, "DIALOG", dialog->Caption, style, rect, within, 0);
    window->dialogProcedure = procedure;
    for (const DialogItem& item : dialog->Items) {
        // The right and bottom edges are converted from the sums, not from the sizes, so controls
        // that touch in dialog units also touch in pixels whatever the rounding.
        RECT r{DialogUnitsToPixelsX(item.X), DialogUnitsToPixelsY(item.Y), DialogUnitsToPixelsX(item.X + item.W),
               DialogUnitsToPixelsY(item.Y + item.H)};
        CreateWindowOf(KindOfClass(item.ClassName), item.ClassName, item.Text, item.Style, r, window, item.Id);
    }
    // Sent once all controls exist, so the procedure can look them up by id. Its result is not
    // used, and no focus is set here.
    if (procedure) procedure(window, WM_INITDIALOG, 0, param);
    return window;
}

namespace {

LONG_PTR LongOf(HWND window, int index) {
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWLP_ID: return window->id;
    // Goes through the signed LONG, so a style with the top bit set, such as WS_POPUP, comes out
    // negative, as on 32-bit Windows.
    case GWL_STYLE: return LONG_PTR(LONG(window->style));
    case GWLP_USERDATA: return window->userData;
    default: return 0;
    }
}

}  // namespace

LONG_PTR GetWindowLongPtr(HWND window, int index) { return IsWindow(window) ? LongOf(window, index) : 0; }

// Returns the value before the change. A 0 can mean a bad handle, an unknown index or simply an
// old value of 0.
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
    if (!IsWindow(window)) return 0;
    LONG_PTR before = LongOf(window, index);
    switch (index) {
    case GWLP_WNDPROC: window->procedure = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_ID:
        window->id = int(value);
        win::NoteGaugeChange();
        break;
    case GWL_STYLE:
        // Takes effect at once, as the visibility, enabled and inset tests read the style afresh
        // each time.
        window->style = DWORD(value);
        win::NoteGaugeChange();
        break;
    case GWLP_USERDATA: window->userData = value; break;
    default: return 0;
    }
    return before;
}

// These two cut values to 32 bits; a procedure address on a 64-bit build needs the Ptr forms.
LONG GetWindowLong(HWND window, int index) { return LONG(GetWindowLongPtr(window, index)); }
LONG SetWindowLong(HWND window, int index, LONG value) { return LONG(SetWindowLongPtr(window, index, value)); }

HWND SetParent(HWND window, HWND parent) {
    if (!IsWindow(window) || (parent && !IsWindow(parent)) || window == parent) return nullptr;
    HWND before = window->parent;
    if (before) std::erase(before->children, window);
    window->parent = parent;
    // The window goes to the end of the new parent's children, so it comes last in tab order and
    // on top in hit tests. Its rect keeps its numbers, which now count from the new parent's
    // client area.
    if (parent) parent->children.push_back(window);
    win::NoteGaugeChange();
    return before;
}

BOOL IsChild(HWND parent, HWND window) {
    // Covers any depth. The window itself is ruled out separately because Contains counts it.
    return IsWindow(parent) && IsWindow(window) && window != parent && win::Contains(parent, window);
}

HWND GetWindow(HWND window, UINT relation) {
    if (!IsWindow(window)) return nullptr;
    // GW_CHILD followed by repeated GW_HWNDNEXT goes through the children in tab order until null.
    // Top-level windows have no next one here.
    if (relation == GW_CHILD) return window->children.empty() ? nullptr : window->children.front();
    if (relation != GW_HWNDNEXT || !window->parent) return nullptr;
    const auto& siblings = window->parent->children;
    auto at = std::find(siblings.begin(), siblings.end(), window);
    return at == siblings.end() || at + 1 == siblings.end() ? nullptr : *(at + 1);
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog)) return nullptr;
    return win::NextTabStop(dialog, control, previous != FALSE);
}

// Turns a client rectangle into the window rectangle around it: 0 to 100 with insets of 3 becomes
// -3 to 103. The menu flag is ignored.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL) {
    if (!rect) return FALSE;
    RECT insets = win::ClientAreaInsets(style);
    rect->left -= insets.left;
    rect->top -= insets.top;
    rect->right += insets.right;
    rect->bottom += insets.bottom;
    return TRUE;
}
