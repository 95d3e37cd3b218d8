// The class library over <windows.h>: objects own windows, parents own children.
#include "platform/classlib/owl.h"

#include <algorithm>

#ifdef _WIN32
#include "platform/win32/window_classes.h"
#endif

namespace {
// Ties C++ objects to Win32 windows: Create makes a window or finds a template's control,
// AttachHandle puts ObjectProc in front of its class procedure, and messages then reach the
// object's WindowProc. That looks them up in the response table and hands most unanswered ones to
// the former procedure. Objects outlive their windows: HWindow turns null when the window goes,
// and code that calls out to set-up or destruction tests it again. Parents delete their children.
// The current application, shared by all of them, supplies the default module and, through its
// main window, the end of the message loop.
TApplication* currentApplication = nullptr;

// The instance whose resources the windows and dialogs are made from: the program's own on
// Windows; the stand-in keeps one registry and takes any instance.
HINSTANCE ModuleInstance(TModule* module) {
#ifdef _WIN32
    (void)module;
    return GetModuleHandle(nullptr);
#else
    return reinterpret_cast<HINSTANCE>(module);
#endif
}

}  // namespace

TApplication* GetApplicationObject() { return currentApplication; }

// ---- TModule, TBrush ----------------------------------------------------------------------
TModule::TModule(const char* name) : name_(name ? name : ""), instance_(ModuleInstance(this)) {
#ifdef _WIN32
    win32::RegisterWindowClasses(instance_);
#endif
}
TModule::~TModule() = default;

TBrush::TBrush(TColor color) : handle_(CreateSolidBrush(color)) {}
TBrush::~TBrush() { DeleteObject(handle_); }

// ---- TWindow ------------------------------------------------------------------------------
DEFINE_RESPONSE_TABLE1(TWindow, TEventHandler)
END_RESPONSE_TABLE;

TWindow::TWindow(TWindow* parent, const char* title, TModule* module)
    : Parent(nullptr), title_(title ? title : ""), module_(module) {
    // Without a parent the window is a top-level one; with one it starts as a visible child.
    // Derived constructors may change this before Create uses it.
    Attr.Style = parent ? (WS_CHILD | WS_VISIBLE) : (WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    Attr.W = 320;
    Attr.H = 240;
    // Parent was initialised to null so that SetParent sees a change here and enters the window in
    // the parent's list.
    SetParent(parent);
}

TWindow::~TWindow() {
    // The window goes before the child objects: DestroyWindow also ends the child windows, and
    // ObjectProc needs each object alive to clear its handle.
    if (HWindow) ::DestroyWindow(HWindow);
    while (!children_.empty()) delete children_.back();  // each child takes itself off the list
    // Takes this object off its parent's list, which is also what lets the loop above come to an
    // end when it deletes a child.
    SetParent(nullptr);
}

void TWindow::SetParent(TWindow* parent) {
    // Without this test, setting the same parent again would remove and re-add the child and so
    // change its place in the creation order.
    if (Parent == parent) return;
    if (Parent) Parent->RemoveChild(this);
    Parent = parent;
    if (Parent) Parent->AddChild(this);
}

void TWindow::AddChild(TWindow* child) { children_.push_back(child); }
void TWindow::RemoveChild(TWindow* child) { std::erase(children_, child); }

// The window's own module wins; otherwise the application, itself a TModule, serves. The result is
// null when there is neither, which callers check for.
TModule* TWindow::GetModule() const { return module_ ? module_ : currentApplication; }
TApplication* TWindow::GetApplication() const { return currentApplication; }

TWindow* TWindow::ChildWithId(int id) const {
    for (TWindow* child : children_)
        if (child->Attr.Id == id) return child;
    return nullptr;
}

bool TWindow::CreateWindowOfClass(const char* className) {
    if (HWindow) return true;
    HWND parent = nullptr;
    if (Parent && (Attr.Style & WS_CHILD)) {
        // A child window cannot exist before its parent's, so the parent has to be created first.
        if (!Parent->HWindow) return false;
        parent = Parent->HWindow;
    }
    TModule* module = GetModule();
    // For a child window the menu parameter carries the control id, which is how GetDlgItem and
    // WM_COMMAND come to know it.
    HWND window = CreateWindowEx(Attr.ExStyle, className, title_.c_str(), Attr.Style, Attr.X, Attr.Y, Attr.W, Attr.H,
                                 parent, reinterpret_cast<HMENU>(intptr_t(Attr.Id)),
                                 module ? module->GetInstance() : nullptr, nullptr);
    if (!window) return false;
    // The object is attached only now, so messages sent during CreateWindowEx go to the class
    // procedure and not to WindowProc.
    AttachHandle(window);
    return true;
}

TWindow* TWindow::ObjectOf(HWND window) {
    // The user data is an object pointer only where ObjectProc is the window's procedure; other
    // windows may keep anything there, so they give null.
    if (!window || GetWindowLongPtr(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&TWindow::ObjectProc))
        return nullptr;
    return reinterpret_cast<TWindow*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

LRESULT CALLBACK TWindow::ObjectProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TWindow* object = ObjectOf(window);
    if (!object) return DefWindowProc(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // This is the last message a window gets. The class procedure runs first, because
        // WindowDestroyed clears classProc_, and the result is saved so that the object is not
        // needed afterwards.
        LRESULT result = CallWindowProc(object->classProc_, window, message, wParam, lParam);
        object->WindowDestroyed();
        return result;
    }
    return object->WindowProc(message, wParam, lParam);
}

// The window is gone: the object loses its handle and its parent hears of it.
void TWindow::WindowDestroyed() {
    // Cleared before the parent is told, so that ChildDestroyed and whatever it calls see a child
    // without a window.
    HWindow = nullptr;
    classProc_ = nullptr;
    if (Parent && Parent->HWindow) Parent->ChildDestroyed(this);
}

void TWindow::AttachHandle(HWND window) {
    HWindow = window;
    // The pointer goes in before the procedure, because ObjectOf reads it as soon as ObjectProc is
    // in place.
    SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The former procedure is kept for the messages that WindowProc does not answer itself.
    classProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TWindow::ObjectProc)));
    // Read straight into the title: the string's own terminator takes the text's.
    title_.resize(size_t(GetWindowTextLength(window)));
    // The reported length may be larger than the text: if 7 is reported and 5 characters are
    // copied, the outer resize cuts the title to 5.
    title_.resize(size_t(::GetWindowText(window, title_.data(), int(title_.size() + 1))));
    UpdateAttrFromWindow();
}

void TWindow::UpdateAttrFromWindow() {
    if (!HWindow) return;
    RECT r;
    ::GetWindowRect(HWindow, &r);
    POINT topLeft{r.left, r.top};
    // GetWindowRect answers in screen coordinates, while a child is placed in its parent's client
    // area. With that area starting at (100, 80), a child at (112, 200) gets X 12 and Y 120.
    if (HWND parent = ::GetParent(HWindow)) ScreenToClient(parent, &topLeft);
    Attr.Style = DWORD(GetWindowLong(HWindow, GWL_STYLE));
    Attr.X = topLeft.x;
    Attr.Y = topLeft.y;
    Attr.W = r.right - r.left;
    Attr.H = r.bottom - r.top;
    Attr.Id = GetDlgCtrlID(HWindow);
}

bool TWindow::CreateChildren() {
    bool all = true;
    // Works on a copy, since a child's set-up may add or remove children and so invalidate
    // iterators into children_. One child's failure does not keep the rest from being created.
    std::vector<TWindow*> children = children_;
    for (TWindow* child : children)
        if (!child->HWindow && !child->Create()) all = false;
    return all;
}

bool TWindow::Create() {
    if (HWindow) return true;
    if (!CreateWindowOfClass("WINDOW")) return false;
    // Children come before SetupWindow, so an override can already use their windows.
    CreateChildren();
    SetupWindow();
    // SetupWindow may have closed the window, so the answer is taken from the handle as it is now.
    return HWindow != nullptr;
}

void TWindow::Destroy(int retVal) {
    // Recorded even when there is no window left to destroy.
    destroyResult_ = retVal;
    if (!HWindow) return;
    // Children whose windows are not inside ours (pop-ups) go with us all the same.
    for (TWindow* child : std::vector<TWindow*>(children_))
        if (child->HWindow && ::GetParent(child->HWindow) != HWindow) child->Destroy(retVal);
    // Destroying a child can take this window with it, as a frame follows its client, so the
    // handle is tested again.
    if (HWindow) ::DestroyWindow(HWindow);
}

void TWindow::SetupWindow() {}

HBRUSH TWindow::EvCtlColor(HDC, HWND, UINT) { return nullptr; }

void TWindow::ChildDestroyed(TWindow*) {}

LRESULT TWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        // The low word of wParam is the control or command id: 102 finds the entry for
        // MakeAButtonId. A command without an entry is dropped here and does not reach the class
        // procedure.
        TEventInfo info{WM_COMMAND, LOWORD(DWORD(wParam))};
        if (Find(info) && info.Command) info.Call();
        return 0;
    }
    case WM_SIZE:
        // Keeps Attr in step with the real window, so layout code can read positions from it.
        UpdateAttrFromWindow();
        return 0;
    case WM_CLOSE:
        Destroy(0);
        return 0;
    default: {
        // The colour messages have consecutive numbers, so one range test catches them before the
        // ordinary lookup.
        if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) return AnswerColours(message, wParam, lParam);
        TEventInfo info{message, 0};
        if (Find(info) && info.Command) {
            info.Call();
            return 0;
        }
        // classProc_ is null once the window is gone, so it is called only while there is a
        // handle.
        return HWindow ? CallWindowProc(classProc_, HWindow, message, wParam, lParam) : 0;
    }
    }
}

LRESULT TWindow::AnswerColours(UINT message, WPARAM wParam, LPARAM lParam) {
    // All colour messages share one table entry, filed under the first of them. It holds no
    // command to call but sends the message to the virtual EvCtlColor.
    TEventInfo info{WM_CTLCOLORMSGBOX, 0};
    if (!Find(info) || !info.RoutesToVirtual) return 0;
    // The distance from the first message is the control type: WM_CTLCOLORSTATIC, 0x138, less
    // 0x132 gives 6, which is CTLCOLOR_STATIC.
    return LRESULT(EvCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), message - WM_CTLCOLORMSGBOX));
}

int TWindow::MessageBox(const char* text, const char* caption, UINT type) {
    TModule* module = GetModule();
    return ::MessageBox(HWindow, text, caption ? caption : (module ? module->GetName() : ""), type);
}

void TWindow::SetCaption(const char* title) {
    // The title is kept even without a window, for CreateWindowOfClass to use later.
    title_ = title ? title : "";
    if (HWindow) ::SetWindowText(HWindow, title_.c_str());
}

void TWindow::SetWindowText(const char* text) { SetCaption(text); }

int TWindow::GetWindowText(char* buffer, int size) const { return ::GetWindowText(HWindow, buffer, size); }

// As in the Windows call, the result tells whether the window was disabled before, not whether the
// change worked.
bool TWindow::EnableWindow(bool enable) { return ::EnableWindow(HWindow, enable ? TRUE : FALSE) != 0; }

bool TWindow::IsWindowEnabled() const { return ::IsWindowEnabled(HWindow) != 0; }

HWND TWindow::SetFocus() { return ::SetFocus(HWindow); }

void TWindow::Invalidate(bool erase) { ::InvalidateRect(HWindow, nullptr, erase ? TRUE : FALSE); }

void TWindow::GetWindowRect(RECT& rect) const { ::GetWindowRect(HWindow, &rect); }

void TWindow::GetClientRect(RECT& rect) const { ::GetClientRect(HWindow, &rect); }

bool TWindow::MoveWindow(int x, int y, int width, int height, bool repaint) {
    if (!HWindow) {
        // With no window yet, the placement waits in Attr until one is created.
        Attr.X = x, Attr.Y = y, Attr.W = width, Attr.H = height;
        return true;
    }
    return ::MoveWindow(HWindow, x, y, width, height, repaint ? TRUE : FALSE) != 0;
}

LRESULT TWindow::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessage(HWindow, message, wParam, lParam);
}

bool TWindow::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(HWindow, message, wParam, lParam) != 0;
}

// ---- TFrameWindow -------------------------------------------------------------------------
TFrameWindow::TFrameWindow(TWindow* parent, const char* title, TWindow* clientWnd, bool shrinkToClient,
                           TModule* module)
    : TWindow(parent, title, module), client_(clientWnd), shrinkToClient_(shrinkToClient) {
    Attr.Style = WS_OVERLAPPEDWINDOW | WS_VISIBLE | (clientWnd ? WS_CLIPCHILDREN : 0);
    // The frame becomes the client's parent and so its owner. IsClientOfFrame relies on this link
    // to tell a client dialog from a pop-up.
    if (client_) client_->SetParent(this);
}

bool TFrameWindow::Create() {
    if (HWindow) return true;
    // A frame is never a child window, whatever its parent.
    Attr.Style &= ~WS_CHILD;
    if (!CreateWindowOfClass("FRAME")) return false;
    // The client needs the frame's handle, so it is made after the frame's window. If it fails, it
    // may already have closed the frame through ChildDestroyed, hence the test before Destroy.
    if (client_ && !client_->HWindow && !client_->Create()) {
        if (HWindow) Destroy(0);
        return false;
    }
    if (!HWindow) return false;  // the client closed during its own set-up
    // The client already has its window, so this creates only the remaining children.
    CreateChildren();
    if (client_ && client_->HWindow) FitAroundClient();
    SetupWindow();
#ifdef _WIN32
    // The frame was shown at its creation and its client moved in without repainting.
    if (HWindow) RedrawWindow(HWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
#endif
    return HWindow != nullptr;
}

void TFrameWindow::SetupWindow() { TWindow::SetupWindow(); }

void TFrameWindow::FitAroundClient() {
    if (shrinkToClient_) {
        RECT frame, client;
        ::GetWindowRect(HWindow, &frame);
        ::GetWindowRect(client_->HWindow, &client);
        RECT around{0, 0, client.right - client.left, client.bottom - client.top};
        // Turns the client's size into an outer size and moves left and top below zero. With
        // borders of 3 and a caption of 20, a 300 by 200 client gives (-3, -23, 303, 203), so the
        // frame becomes 306 by 226.
        AdjustWindowRect(&around, DWORD(GetWindowLong(HWindow, GWL_STYLE)), FALSE);
        ::MoveWindow(HWindow, frame.left, frame.top, around.right - around.left, around.bottom - around.top, FALSE);
    }
    // Measured after any resize above, so the client fills the area the frame really has.
    RECT area;
    ::GetClientRect(HWindow, &area);
    ::MoveWindow(client_->HWindow, 0, 0, area.right, area.bottom, FALSE);
}

LRESULT TFrameWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The base class goes first: it brings Attr up to date, and a handler it calls may destroy the
    // window, which is why HWindow is tested below.
    LRESULT result = TWindow::WindowProc(message, wParam, lParam);
    // Without shrink-to-client the client follows the frame's size.
    if (message == WM_SIZE && !shrinkToClient_ && client_ && client_->HWindow && HWindow) {
        RECT area;
        ::GetClientRect(HWindow, &area);
        ::MoveWindow(client_->HWindow, 0, 0, area.right, area.bottom, FALSE);
    }
    return result;
}

void TFrameWindow::ChildDestroyed(TWindow* child) {
    if (child == client_ && HWindow) Destroy(0);
}

void TFrameWindow::Destroy(int retVal) {
    // Noted first, because TWindow::Destroy clears the handle. A main window that has none posts
    // no quit.
    bool existed = HWindow != nullptr;
    TWindow::Destroy(retVal);
    TApplication* app = GetApplication();
    // Only the main window ends the message loop, and the exit code is 0 whatever retVal was.
    if (existed && app && app->GetMainWindow() == this) PostQuitMessage(0);
}

// ---- TDialog ------------------------------------------------------------------------------
DEFINE_RESPONSE_TABLE1(TDialog, TWindow)
    EV_COMMAND(IDOK, CmOk),
    EV_COMMAND(IDCANCEL, CmCancel),
    EV_WM_CTLCOLOR,
END_RESPONSE_TABLE;

// No title is given: the caption comes from the template and is read back in AttachHandle.
TDialog::TDialog(TWindow* parent, TResId resId, TModule* module) : TWindow(parent, nullptr, module), resId_(resId) {}

namespace {

// A pop-up dialog that is a frame's client becomes a bordered child filling the frame.
bool IsClientOfFrame(const TDialog* dialog) {
    // The cast gives null for a missing parent as well as for one that is not a frame.
    auto* frame = dynamic_cast<const TFrameWindow*>(dialog->Parent);
    return frame && frame->GetClientWindow() == dialog;
}

void SetFirstFocus(HWND dialog) {
    HWND focus = GetFocus();
    // A focus already inside the dialog stays, so a choice made in SetupWindow is not overridden.
    if (focus && (focus == dialog || IsChild(dialog, focus))) return;
    if (HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE)) SetFocus(first);
}

// The dialog manager's own messages need nothing of us: the object takes the window over.
INT_PTR CALLBACK DialogProcedure(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

constexpr DWORD PopUpOnly = WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_THICKFRAME | WS_DLGFRAME | WS_SYSMENU;

// A pop-up dialog becomes a bordered child of the frame at its origin, its client area kept.
void MakeClientOf(HWND frame, HWND dialog) {
    // The client area is measured before the style changes, because the new borders would alter
    // it.
    RECT area;
    ::GetClientRect(dialog, &area);
    // WS_CAPTION contains the WS_BORDER bit, so the mask removes the border and it has to be added
    // back afterwards.
    DWORD style = (DWORD(GetWindowLong(dialog, GWL_STYLE)) & ~PopUpOnly) | WS_CHILD | WS_BORDER;
    SetWindowLong(dialog, GWL_STYLE, LONG(style));
    // SetParent does not change WS_POPUP or WS_CHILD itself, so the style is switched first.
    SetParent(dialog, frame);
    AdjustWindowRect(&area, style, FALSE);
    ::MoveWindow(dialog, 0, 0, area.right - area.left, area.bottom - area.top, FALSE);
}

}  // namespace

bool TDialog::Create() {
    if (HWindow) return true;
    HWND owner = Parent ? Parent->HWindow : nullptr;
    bool asClient = IsClientOfFrame(this);
    if (asClient && !owner) return false;
    TModule* module = GetModule();
    HWND window = CreateDialogParam(module ? module->GetInstance() : nullptr, resId_, owner, DialogProcedure, 0);
    if (!window) return false;
    if (asClient && (GetWindowLong(window, GWL_STYLE) & WS_POPUP)) MakeClientOf(owner, window);
    // AttachHandle reads the id back from the window into Attr.Id, so the object's own id has to
    // be stored there before it runs.
    SetWindowLongPtr(window, GWLP_ID, Attr.Id);
    ShowWindow(window, SW_SHOW);
    AttachHandle(window);
    CreateChildren();
    // The focus is set before SetupWindow, so that an override can move it, and looked at again
    // afterwards in case it ended up outside the dialog.
    SetFirstFocus(HWindow);
    SetupWindow();
    if (HWindow) SetFirstFocus(HWindow);
    return HWindow != nullptr;
}

LRESULT TDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Closing a dialog is its cancel command.
    if (message == WM_CLOSE) return TWindow::WindowProc(WM_COMMAND, WPARAM(IDCANCEL), 0);
    return TWindow::WindowProc(message, wParam, lParam);
}

void TDialog::CmOk() { Destroy(IDOK); }
void TDialog::CmCancel() { Destroy(IDCANCEL); }

// ---- Controls -----------------------------------------------------------------------------
TControl::TControl(TWindow* parent, int id, const char* title, int x, int y, int w, int h, TModule* module)
    : TWindow(parent, title, module), fromResource_(false) {
    Attr.Id = id;
    Attr.X = x, Attr.Y = y, Attr.W = w, Attr.H = h;
    Attr.Style = WS_CHILD | WS_VISIBLE;
}

TControl::TControl(TWindow* parent, int resourceId, TModule* module)
    : TWindow(parent, nullptr, module), fromResource_(true) {
    // Only the id is known here; AttachHandle fills in position, size and style from the
    // template's control.
    Attr.Id = resourceId;
}

bool TControl::Create() {
    if (HWindow) return true;
    if (fromResource_) {
        HWND window = Parent ? GetDlgItem(Parent->HWindow, Attr.Id) : nullptr;
        // A control that already has an object is refused. Attaching again would save ObjectProc
        // as its own class procedure, and passing a message on would then never end.
        if (!window || ObjectOf(window)) return false;
        AttachHandle(window);
    } else if (!CreateWindowOfClass(ClassName())) {
        return false;
    }
    SetupWindow();
    return HWindow != nullptr;
}

TButton::TButton(TWindow* parent, int id, const char* text, int x, int y, int w, int h, bool isDefault,
                 TModule* module)
    : TControl(parent, id, text, x, y, w, h, module) {
    // Added to the child and visible bits the TControl constructor has set.
    Attr.Style |= WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
}

TButton::TButton(TWindow* parent, int resourceId, TModule* module) : TControl(parent, resourceId, module) {}

TStatic::TStatic(TWindow* parent, int id, const char* title, int x, int y, int w, int h, UINT textLimit,
                 TModule* module)
    : TControl(parent, id, title, x, y, w, h, module), textLimit_(textLimit) {
    Attr.Style |= SS_LEFT;
}

TStatic::TStatic(TWindow* parent, int resourceId, UINT textLimit, TModule* module)
    : TControl(parent, resourceId, module), textLimit_(textLimit) {}

TGauge::TGauge(TWindow* parent, const char* title, int id, int x, int y, int w, int h, bool isHorizontal, int margin,
               TModule* module)
    : TControl(parent, id, title, x, y, w, h, module),
      horizontal_(isHorizontal),
      margin_(margin),
      format_(title ? title : "") {}

// The stand-in shows a progress bar's text as its caption; a Windows progress bar has none,
// so there the gauge is a window of our own that paints both.
const char* TGauge::ClassName() const {
#ifdef _WIN32
    return win32::GaugeClass;
#else
    return PROGRESS_CLASS;
#endif
}

LRESULT TGauge::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
#ifdef _WIN32
    // Reports the background as erased, so nothing is wiped before WM_PAINT draws the gauge from
    // the object's fields.
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_PAINT) {
        win32::PaintGauge(HWindow, min_, max_, value_, margin_);
        return 0;
    }
#endif
    return TControl::WindowProc(message, wParam, lParam);
}

void TGauge::SetupWindow() {
    TControl::SetupWindow();
    // The setters only store their values while there is no window, so everything is sent once it
    // exists.
    PushStateToWindow(Push::All);
}

void TGauge::SetRange(int minValue, int maxValue) {
    if (maxValue < minValue) std::swap(minValue, maxValue);
    min_ = minValue;
    max_ = maxValue;
    // The value has to stay inside the range: 80 becomes 50 when the range shrinks to 0 to 50.
    value_ = std::clamp(value_, min_, max_);
    PushStateToWindow(Push::RangeAndValue);
}

void TGauge::GetRange(int& minValue, int& maxValue) const {
    minValue = min_;
    maxValue = max_;
}

void TGauge::SetValue(int value) {
    value = std::clamp(value, min_, max_);
    // The comparison follows the clamp, so 120 in a range ending at 100 causes no repaint when the
    // gauge is already full.
    if (value == value_) return;
    value_ = value;
    PushStateToWindow(Push::Value);
}

void TGauge::SetCaption(const char* format) {
    format_ = format ? format : "";
    PushStateToWindow(Push::Format);
}

// The window is a progress bar; its text is the caption's format. It is given what changed:
// a new range or value is repainted, a new format is drawn with the next paint.
void TGauge::PushStateToWindow(Push what) {
    if (!HWindow) return;
    bool range = what == Push::All || what == Push::RangeAndValue;
    // The range goes before the position, because a progress bar clamps a position to the range it
    // has at that moment.
    if (range) ::SendMessage(HWindow, PBM_SETRANGE32, WPARAM(min_), LPARAM(max_));
    if (what != Push::Format) ::SendMessage(HWindow, PBM_SETPOS, WPARAM(value_), 0);
    if (what == Push::All || what == Push::Format) ::SetWindowText(HWindow, format_.c_str());
    if (what == Push::RangeAndValue || what == Push::Value) InvalidateRect(HWindow, nullptr, TRUE);
}

// ---- TApplication -------------------------------------------------------------------------
TApplication::TApplication(const char* name) : TModule(name) { currentApplication = this; }

TApplication::~TApplication() {
    // The main window goes while currentApplication is still set, since window code reaches the
    // application and its module through it.
    delete MainWindow;
    MainWindow = nullptr;
    // Another application object may have taken the place since, and its pointer must stay.
    if (currentApplication == this) currentApplication = nullptr;
}

void TApplication::InitMainWindow() {}

namespace {

// The dialog whose keys a message is, as the window's own or one of its ancestors'.
HWND OutermostDialog(HWND window) {
    // The walk goes on to the top and keeps the last match, so a dialog nested in another gives
    // way to the outer one.
    HWND dialog = nullptr;
    for (HWND w = window; w; w = ::GetParent(w))
        if (TWindow* object = TWindow::ObjectOf(w); object && object->IsDialog()) dialog = w;
    return dialog;
}

}  // namespace

int TApplication::Run() {
    InitMainWindow();
    if (!MainWindow || !MainWindow->Create()) {
        // A main window that closed while it was being made has left its quit behind.
        MSG quit;
        while (PeekMessage(&quit, nullptr, 0, 0, PM_REMOVE))
            if (quit.message == WM_QUIT) return int(quit.wParam);
        // The window could not be made and no quit was waiting, so the program reports failure.
        return 1;
    }
    MSG msg{};
    for (;;) {
#ifdef _WIN32
        // A step fed while nothing waits may leave nothing behind either: look again.
        while (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE) && win32::WaitingForInput()) {}
#endif
        // GetMessage returns 0 for WM_QUIT, whose wParam is the exit code returned below.
        if (!GetMessage(&msg, nullptr, 0, 0)) break;
        HWND dialog = OutermostDialog(msg.hwnd);
        // A message the dialog has used as a key, such as Tab or Enter, is already handled and
        // must not be dispatched a second time.
        if (dialog && IsDialogMessage(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return int(msg.wParam);
}
