// Thread hooks on the program's own windows: creation (to keep a hidden run hidden), the
// message boxes' WM_INITDIALOG (to read and answer them) and WM_SETTEXT on the gauge.
#include "platform/win32/window_watch.h"

#include <algorithm>

#include "platform/win32/window_classes.h"

namespace win32 {
namespace {

WindowWatch* current = nullptr;

constexpr char BoxClass[] = "#32770";
constexpr int BoxTextId = 0xFFFF;  // the text of a message box

struct ButtonName {
    int id;
    const char* name;
};
constexpr ButtonName Buttons[] = {{IDOK, "OK"},       {IDYES, "Yes"},   {IDNO, "No"},         {IDABORT, "Abort"},
                                  {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}, {IDCANCEL, "Cancel"}};

const char* ButtonNameOf(int id) {
    for (const ButtonName& b : Buttons)
        if (b.id == id) return b.name;
    return "?";
}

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

// The box's buttons, in the order Windows lays them out (Cancel last).
std::vector<int> ButtonsOf(HWND box) {
    std::vector<int> ids;
    for (const ButtonName& b : Buttons) {
        HWND button = GetDlgItem(box, b.id);
        if (button && (GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE)) ids.push_back(b.id);
    }
    return ids;
}

struct Search {
    int controlId;
    HWND found;
};

BOOL CALLBACK MatchId(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    if (lstrcmpiA(ClassOf(window).c_str(), "BUTTON") == 0 && GetDlgCtrlID(window) == search->controlId) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK MatchInThread(HWND window, LPARAM lParam) {
    EnumChildWindows(window, MatchId, lParam);
    return reinterpret_cast<Search*>(lParam)->found == nullptr;
}

HWND ButtonWithId(int controlId) {
    Search search{controlId, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), MatchInThread, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

WindowWatch::WindowWatch(Mode mode) : mode_(mode) {
    current = this;
    creationHook_ = SetWindowsHookExA(WH_CBT, CreationHook, nullptr, GetCurrentThreadId());
    messageHook_ = SetWindowsHookExA(WH_CALLWNDPROCRET, MessageHook, nullptr, GetCurrentThreadId());
    OnWaitingForInput([this] { return FeedNextStep(); });
}

WindowWatch::~WindowWatch() {
    OnWaitingForInput(nullptr);
    if (creationHook_) UnhookWindowsHookEx(creationHook_);
    if (messageHook_) UnhookWindowsHookEx(messageHook_);
    current = nullptr;
}

int WindowWatch::DefaultAnswer(const ShownBox& box) {
    return box.buttons.size() == 1 && box.buttons.front() == IDOK ? IDOK : IDCANCEL;
}

LRESULT CALLBACK WindowWatch::CreationHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && current && current->mode_ == Mode::Hidden) {
        CREATESTRUCTA* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
        if (!(create->style & WS_CHILD)) create->style &= ~WS_VISIBLE;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK WindowWatch::MessageHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && current) {
        const CWPRETSTRUCT* message = reinterpret_cast<CWPRETSTRUCT*>(lParam);
        if (message->message == WM_INITDIALOG && ClassOf(message->hwnd) == BoxClass &&
            GetDlgItem(message->hwnd, BoxTextId))
            current->BoxOpened(message->hwnd);
        else if (message->message == WM_SETTEXT && ClassOf(message->hwnd) == GaugeClass)
            current->TextSet(message->hwnd, reinterpret_cast<const char*>(message->lParam));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void WindowWatch::BoxOpened(HWND window) {
    ShownBox box{TextOf(window), TextOf(GetDlgItem(window, BoxTextId)), ButtonsOf(window)};
    std::string buttons;
    for (int b : box.buttons) buttons += std::string(" [") + ButtonNameOf(b) + "]";
    bool retry = std::find(box.buttons.begin(), box.buttons.end(), IDRETRY) != box.buttons.end();
    Add({win::RecordKind::MessageBox, "message box \"" + box.caption + "\": \"" + box.text + "\"" + buttons, box.caption,
         box.text, int(retry ? MB_RETRYCANCEL : MB_OK)});
    if (mode_ != Mode::Hidden) return;
    int answer = DefaultAnswer(box);
    Add({win::RecordKind::Answer, std::string("answer ") + ButtonNameOf(answer), {}, ButtonNameOf(answer)});
    PostMessageA(window, WM_COMMAND, WPARAM(answer), 0);
}

void WindowWatch::TextSet(HWND, const char* text) {
    std::string caption = text ? text : "";
    if (caption == gaugeCaption_) return;
    gaugeCaption_ = caption;
    Add({win::RecordKind::GaugeCaption, "gauge 101: caption \"" + caption + "\"", {}, caption});
}

// A press as a click does it: the parent hears of it, unless the button is greyed out.
bool WindowWatch::FeedNextStep() {
    if (presses_.empty()) {
        if (mode_ != Mode::Hidden) return false;
        Add({win::RecordKind::Problem, "end of script", {}, {}, 0, win::ProblemKind::EndOfScript});
        PostQuitMessage(1);
        return true;
    }
    int controlId = presses_.front();
    presses_.pop_front();
    HWND button = ButtonWithId(controlId);
    std::string name = "button " + std::to_string(controlId) + (button ? " \"" + TextOf(button) + "\"" : std::string());
    if (!button) {
        ++problems_;
        Add({win::RecordKind::Problem, "press " + name + ": no such control", {}, {}, 0, win::ProblemKind::NoSuchButton});
        return true;
    }
    if (!IsWindowEnabled(button)) {
        ++problems_;
        Add({win::RecordKind::Problem, "press " + name + ": greyed out", {}, {}, 0, win::ProblemKind::GreyedOut, controlId});
        return true;
    }
    Add({win::RecordKind::Press, "press " + name});
    SendMessageA(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), LPARAM(button));
    return true;
}

void WindowWatch::Add(const win::RecordLine& record) {
    if (listener_) listener_(record);
}

}  // namespace win32
