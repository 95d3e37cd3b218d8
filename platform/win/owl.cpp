// The class library over the window system: objects own windows, parents own children.
#include "platform/win/owl.h"

#include <algorithm>

#include "platform/win/window_system.h"

namespace {
// Set by the TApplication constructor and cleared by its destructor. Windows without a module of
// their own fall back on it, and it may be null when no application object exists.
TApplication* currentApplication = nullptr;

// Attr keeps a size where RECT keeps edges: X 10 with W 320 gives a right edge of 330.
RECT RectFromAttr(const TWindowAttr& a) { return RECT{a.X, a.Y, a.X + a.W, a.Y + a.H}; }
}  // namespace

TApplication* GetApplicationObject() { return currentApplication; }

// ---- TModule, TBrush ----------------------------------------------------------------------
TModule::TModule(const char* name) : name_(name ? name : ""), instance_(reinterpret_cast<HINSTANCE>(this)) {}
TModule::~TModule() = default;

// The object owns the GDI brush from here until its destructor deletes it, so the handle must not
// be used after that.
TBrush::TBrush(TColor color) : handle_(CreateSolidBrush(color)) {}
TBrush::~TBrush() { DeleteObject(handle_); }

// ---- TWindow ------------------------------------------------------------------------------
DEFINE_RESPONSE_TABLE1(TWindow, TEventHandler)
END_RESPONSE_TABLE;

// Parent starts as null so that SetParent sees a change and enters this object in the parent's
// list. No window is made yet; Attr only holds the wishes that Create will use, and callers may
// change them until then.
TWindow::TWindow(TWindow* parent, const char* title, TModule* module)
    : Parent(nullptr), title_(title ? title : ""), module_(module) {
    Attr.Style = parent ? (WS_CHILD | WS_VISIBLE) : (WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    Attr.W = 320;
    Attr.H = 240;
    SetParent(parent);
}

// The window goes first, then the child objects. Children are deleted here, so they must come from
// new and must not be deleted again by whoever made them.
TWindow::~TWindow() {
    if (HWindow) win::DestroyWindowTree(HWindow);
    while (!children_.empty()) delete children_.back();  // each child takes itself off the list
    // Leaving the parent's list keeps the parent from deleting this object a second time.
    SetParent(nullptr);
}

// Parent and the parent's children_ list must agree, so both change here together. Only the
// objects are relinked; a window that already exists keeps its place in the window tree.
void TWindow::SetParent(TWindow* parent) {
    if (Parent == parent) return;
    if (Parent) Parent->RemoveChild(this);
    Parent = parent;
    if (Parent) Parent->AddChild(this);
}

void TWindow::AddChild(TWindow* child) { children_.push_back(child); }
void TWindow::RemoveChild(TWindow* child) { std::erase(children_, child); }

TModule* TWindow::GetModule() const { return module_ ? module_ : currentApplication; }
TApplication* TWindow::GetApplication() const { return currentApplication; }

// Looks at direct children only and compares Attr.Id, so it also finds objects whose windows are
// not made yet. With duplicate ids the earliest added child wins.
TWindow* TWindow::ChildWithId(int id) const {
    for (TWindow* child : children_)
        if (child->Attr.Id == id) return child;
    return nullptr;
}

// Makes the window from Attr and title_, and counts an existing window as success. Derived Create
// methods call this first and then add their own children and set-up.
bool TWindow::CreateWindowOfClass(const char* className) {
    if (HWindow) return true;
    HWND parent = nullptr;
    RECT rect = RectFromAttr(Attr);
    if (Parent && (Attr.Style & WS_CHILD)) {
        // A child window needs its parent's window to live in, so parents must be created before
        // their children.
        if (!Parent->HWindow) return false;
        parent = Parent->HWindow;
    }
    HWindow = win::CreateWindowOf(win::KindOfClass(className), className, title_, Attr.Style, rect, parent, Attr.Id,
                                  this);
    // The window is the authority once it exists, so Attr is read back from it.
    UpdateAttrFromWindow();
    return true;
}

// Binds this object to a window made elsewhere, such as a dialog template's control. The link is
// set in both directions, and the title and Attr are taken from the window, replacing what the
// object held.
void TWindow::AttachHandle(HWND window) {
    HWindow = window;
    window->object = this;
    title_ = window->text;
    UpdateAttrFromWindow();
}

void TWindow::UpdateAttrFromWindow() {
    if (!HWindow) return;
    Attr.Style = HWindow->style;
    Attr.X = HWindow->rect.left;
    Attr.Y = HWindow->rect.top;
    Attr.W = HWindow->rect.right - HWindow->rect.left;
    Attr.H = HWindow->rect.bottom - HWindow->rect.top;
    Attr.Id = HWindow->id;
}

bool TWindow::CreateChildren() {
    bool all = true;
    // Creating a child runs its SetupWindow, which may add or remove children here; looping over a
    // copy keeps the iterators valid.
    std::vector<TWindow*> children = children_;
    for (TWindow* child : children)
        if (!child->HWindow && !child->Create()) all = false;
    return all;
}

// The order matters: the window must exist before its children, and SetupWindow runs after them so
// that overrides can reach the child windows. A child that fails does not stop its parent, since
// the result of CreateChildren is not used here.
bool TWindow::Create() {
    if (HWindow) return true;
    if (!CreateWindowOfClass("WINDOW")) return false;
    CreateChildren();
    SetupWindow();
    // SetupWindow may have closed the window, so success is judged by what is left.
    return HWindow != nullptr;
}

void TWindow::Destroy(int retVal) {
    // The result is kept even when there is no window to destroy.
    destroyResult_ = retVal;
    if (!HWindow) return;
    // Children whose windows are not inside ours (pop-ups) go with us all the same.
    for (TWindow* child : std::vector<TWindow*>(children_))
        if (child->HWindow && child->HWindow->parent != HWindow) child->Destroy(retVal);
    // Destroying the pop-ups can run code that closes this window too, so the handle is tested
    // again.
    if (HWindow) win::DestroyWindowTree(HWindow);
}

void TWindow::SetupWindow() {}

// The default names no brush. An override is reached only when the response table has a matching
// entry that routes to the virtual method, as EV_WM_CTLCOLOR in TDialog's table does.
HBRUSH TWindow::EvCtlColor(HDC, HWND, UINT) { return nullptr; }

void TWindow::ChildDestroyed(TWindow*) {}

// Turns messages into calls through the response table. Commands and colour requests have their
// own lookup, size and close are handled directly, and the rest goes to a table entry or, failing
// that, to the default procedure.
LRESULT TWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        // The command id is the low word of wParam, so a wParam of 0x00020001 looks up command 1.
        // A command without an entry is dropped with result 0.
        TEventInfo info{WM_COMMAND, LOWORD(DWORD(wParam)), {}, false};
        if (Find(info) && info.Command) info.Command();
        return 0;
    }
    case WM_CTLCOLOR: {
        TEventInfo info{WM_CTLCOLOR, 0, {}, false};
        if (!Find(info) || !info.RoutesToVirtual) return 0;
        // Here lParam carries a pointer to a CtlColorRequest, so whoever sends WM_CTLCOLOR must
        // pass one that lives until the call returns.
        const auto* request = reinterpret_cast<const win::CtlColorRequest*>(lParam);
        return LRESULT(EvCtlColor(reinterpret_cast<HDC>(wParam), request->child, request->controlType));
    }
    case WM_SIZE:
        UpdateAttrFromWindow();
        return 0;
    case WM_CLOSE:
        Destroy(0);
        return 0;
    default: {
        TEventInfo info{message, 0, {}, false};
        if (Find(info) && info.Command) {
            info.Command();
            return 0;
        }
        return HWindow ? win::DefaultWindowProc(HWindow, message, wParam, lParam) : 0;
    }
    }
}

int TWindow::MessageBox(const char* text, const char* caption, UINT type) {
    TModule* module = GetModule();
    // A null caption falls back to the module's name and then to an empty text; an empty caption
    // passed in is kept.
    return ::MessageBox(HWindow, text, caption ? caption : (module ? module->GetName() : ""), type);
}

void TWindow::SetCaption(const char* title) {
    // The title is stored even without a window, because CreateWindowOfClass uses it later.
    title_ = title ? title : "";
    if (HWindow) ::SetWindowText(HWindow, title_.c_str());
}

void TWindow::SetWindowText(const char* text) { SetCaption(text); }

int TWindow::GetWindowText(char* buffer, int size) const { return ::GetWindowText(HWindow, buffer, size); }

bool TWindow::EnableWindow(bool enable) { return ::EnableWindow(HWindow, enable ? TRUE : FALSE) != 0; }

bool TWindow::IsWindowEnabled() const { return ::IsWindowEnabled(HWindow) != 0; }

HWND TWindow::SetFocus() { return ::SetFocus(HWindow); }

void TWindow::Invalidate(bool erase) { ::InvalidateRect(HWindow, nullptr, erase ? TRUE : FALSE); }

void TWindow::GetWindowRect(RECT& rect) const { ::GetWindowRect(HWindow, &rect); }

void TWindow::GetClientRect(RECT& rect) const { ::GetClientRect(HWindow, &rect); }

bool TWindow::MoveWindow(int x, int y, int width, int height, bool repaint) {
    if (!HWindow) {
        // Before creation the move only changes Attr, from which CreateWindowOfClass takes its
        // rectangle.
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
    // This replaces the style chosen by TWindow's constructor, which would have made a frame with
    // a parent a child window.
    Attr.Style = WS_OVERLAPPEDWINDOW | WS_VISIBLE | (clientWnd ? WS_CLIPCHILDREN : 0);
    // The client moves into the frame's list of children, so the frame now owns it and deletes it.
    if (client_) client_->SetParent(this);
}

// The frame's window comes first, then the client, then the other children. CreateChildren passes
// over the client because it already has a window, and the fitting waits until both windows exist.
bool TFrameWindow::Create() {
    if (HWindow) return true;
    // A frame is never a child window, whatever its parent.
    Attr.Style &= ~WS_CHILD;
    if (!CreateWindowOfClass("FRAME")) return false;
    if (client_ && !client_->HWindow && !client_->Create()) {
        // A frame whose client cannot be made is taken down again, so failure leaves no empty
        // frame behind.
        if (HWindow) Destroy(0);
        return false;
    }
    if (!HWindow) return false;  // the client closed during its own set-up
    CreateChildren();
    if (client_ && client_->HWindow) FitAroundClient();
    SetupWindow();
    return HWindow != nullptr;
}

void TFrameWindow::SetupWindow() { TWindow::SetupWindow(); }

// Both windows must exist. With shrink-to-client the frame takes its size from the client: a
// client 300 wide with insets of 4 on each side gives a frame of 308. In either case the client
// then fills the client area.
void TFrameWindow::FitAroundClient() {
    RECT insets = win::ClientAreaInsets(HWindow->style);
    RECT frame = HWindow->rect;
    if (shrinkToClient_) {
        const RECT& c = client_->HWindow->rect;
        ::MoveWindow(HWindow, frame.left, frame.top, (c.right - c.left) + insets.left + insets.right,
                     (c.bottom - c.top) + insets.top + insets.bottom, FALSE);
    }
    // Read only after the frame may have been resized, so that the client gets the final area.
    RECT area;
    ::GetClientRect(HWindow, &area);
    ::MoveWindow(client_->HWindow, 0, 0, area.right, area.bottom, FALSE);
}

LRESULT TFrameWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The base call can destroy windows, for instance on WM_CLOSE, so both handles are tested
    // after it.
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
    // A frame does not outlive its client's window. Other children may go without effect, and a
    // frame that has no window left has nothing to destroy.
    if (child == client_ && HWindow) Destroy(0);
}

void TFrameWindow::Destroy(int retVal) {
    // Noted before the base call takes the window down. Only the main window that really existed
    // posts a quit, so a repeated Destroy does not post another.
    bool existed = HWindow != nullptr;
    TWindow::Destroy(retVal);
    TApplication* app = GetApplication();
    if (existed && app && app->GetMainWindow() == this) PostQuitMessage(0);
}

// ---- TDialog ------------------------------------------------------------------------------
DEFINE_RESPONSE_TABLE1(TDialog, TWindow)
    EV_COMMAND(IDOK, CmOk),
    EV_COMMAND(IDCANCEL, CmCancel),
    EV_WM_CTLCOLOR,
END_RESPONSE_TABLE;

TDialog::TDialog(TWindow* parent, TResId resId, TModule* module) : TWindow(parent, nullptr, module), resId_(resId) {}

namespace {

// A pop-up dialog that is a frame's client becomes a bordered child filling the frame.
bool IsClientOfFrame(const TDialog* dialog) {
    // The cast gives null for a missing parent as well as for one that is not a frame.
    auto* frame = dynamic_cast<const TFrameWindow*>(dialog->Parent);
    return frame && frame->GetClientWindow() == dialog;
}

// Focus already on the dialog or inside it is left alone, found by climbing the parents. Otherwise
// the first direct child that is a tab stop, enabled and visible gets it; without one the focus
// does not move.
void SetFirstFocus(HWND dialog) {
    HWND focus = GetFocus();
    for (HWND w = focus; w; w = w->parent)
        if (w == dialog) return;
    for (HWND child : dialog->children) {
        if ((child->style & WS_TABSTOP) && win::IsEnabledAndVisible(child)) {
            SetFocus(child);
            return;
        }
    }
}

}  // namespace

bool TDialog::Create() {
    if (HWindow) return true;
    // Templates are found by number only; a resource given by name finds none, and Create fails.
    const win::DialogTemplate* dialog = resId_.IsInt() ? win::Resources().FindDialog(resId_.Id()) : nullptr;
    if (!dialog) return false;

    DWORD style = dialog->Style | WS_VISIBLE;
    int width = win::DialogUnitsToPixelsX(dialog->W), height = win::DialogUnitsToPixelsY(dialog->H);
    int x = win::DialogUnitsToPixelsX(dialog->X), y = win::DialogUnitsToPixelsY(dialog->Y);
    HWND parent = nullptr;
    if (IsClientOfFrame(this) && (style & WS_POPUP)) {
        // The pop-up's own caption, frame and system menu go, because the surrounding frame has
        // its own.
        style = (style & ~(WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_THICKFRAME | WS_DLGFRAME | WS_SYSMENU)) |
                WS_CHILD | WS_BORDER;
        // The template's position has no meaning inside the frame, so the client starts at the
        // corner.
        x = y = 0;
    }
    if (style & WS_CHILD) {
        if (!Parent || !Parent->HWindow) return false;
        parent = Parent->HWindow;
    } else if (Parent && Parent->HWindow) {
        // A pop-up is placed in its owner's client coordinates.
        POINT origin{0, 0};
        ClientToScreen(Parent->HWindow, &origin);
        x += origin.x, y += origin.y;
    }
    // The template gives the client area; the window adds its borders and caption.
    RECT insets = win::ClientAreaInsets(style);
    // A client area 400 wide with insets of 3 on each side needs a window 406 wide.
    RECT rect{x, y, x + width + insets.left + insets.right, y + height + insets.top + insets.bottom};
    Attr.Style = style;
    HWindow = win::CreateWindowOf(win::WindowKind::Dialog, "DIALOG", dialog->Caption, style, rect, parent, Attr.Id, this);
    // The constructor passed no title, so the template's caption is stored in the object here too.
    SetCaption(dialog->Caption.c_str());

    for (const win::DialogItem& item : dialog->Items) {
        // Right and bottom edges are converted from the sums, so two items that touch in dialog
        // units also touch in pixels, whatever the rounding.
        RECT r{win::DialogUnitsToPixelsX(item.X), win::DialogUnitsToPixelsY(item.Y),
               win::DialogUnitsToPixelsX(item.X + item.W), win::DialogUnitsToPixelsY(item.Y + item.H)};
        // Controls start without an object. They must all exist before CreateChildren, where a
        // TControl made for a resource id looks up its window and attaches to it.
        win::CreateWindowOf(win::KindOfClass(item.ClassName), item.ClassName, item.Text, item.Style, r, HWindow, item.Id,
                            nullptr);
    }
    UpdateAttrFromWindow();
    CreateChildren();
    SetFirstFocus(HWindow);
    SetupWindow();
    // SetupWindow may have closed the dialog, or disabled or hidden the control that had the
    // focus, so the choice is checked again.
    if (HWindow) SetFirstFocus(HWindow);
    return HWindow != nullptr;
}

// Going through the command table lets a derived dialog's own IDCANCEL entry decide what closing
// does.
LRESULT TDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Closing a dialog is its cancel command.
    if (message == WM_CLOSE) return TWindow::WindowProc(WM_COMMAND, WPARAM(IDCANCEL), 0);
    return TWindow::WindowProc(message, wParam, lParam);
}

// The command id becomes the result that Destroy records, which tells OK from Cancel.
void TDialog::CmOk() { Destroy(IDOK); }
void TDialog::CmCancel() { Destroy(IDCANCEL); }

// ---- Controls -----------------------------------------------------------------------------
TControl::TControl(TWindow* parent, int id, const char* title, int x, int y, int w, int h, TModule* module)
    : TWindow(parent, title, module), fromResource_(false) {
    Attr.Id = id;
    Attr.X = x, Attr.Y = y, Attr.W = w, Attr.H = h;
    Attr.Style = WS_CHILD | WS_VISIBLE;
}

// Only the id is set here; style, position and size come from the template's control when Create
// attaches to it.
TControl::TControl(TWindow* parent, int resourceId, TModule* module)
    : TWindow(parent, nullptr, module), fromResource_(true) {
    Attr.Id = resourceId;
}

bool TControl::Create() {
    if (HWindow) return true;
    if (fromResource_) {
        HWND window = Parent ? GetDlgItem(Parent->HWindow, Attr.Id) : nullptr;
        // One window has at most one object, so a second control for the same id fails, as does an
        // id the dialog lacks.
        if (!window || window->object) return false;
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
    // Added to the child and visible styles already set by TControl; the tab stop also makes the
    // button a candidate for a dialog's first focus.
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

void TGauge::SetupWindow() {
    TControl::SetupWindow();
    // Range, value and caption set before the window existed reach it here.
    PushStateToWindow(false);
}

void TGauge::SetRange(int minValue, int maxValue) {
    // Reversed limits are swapped, as std::clamp needs them in order. The value then follows the
    // range: 80 becomes 50 when the range shrinks to 0 to 50.
    if (maxValue < minValue) std::swap(minValue, maxValue);
    min_ = minValue;
    max_ = maxValue;
    value_ = std::clamp(value_, min_, max_);
    PushStateToWindow(true);
}

void TGauge::GetRange(int& minValue, int& maxValue) const {
    minValue = min_;
    maxValue = max_;
}

void TGauge::SetValue(int value) {
    // Clamping comes before the comparison, so with a range of 0 to 100, setting 120 and then 150
    // repaints at most once.
    value = std::clamp(value, min_, max_);
    if (value == value_) return;
    value_ = value;
    PushStateToWindow(true);
}

void TGauge::SetCaption(const char* format) {
    format_ = format ? format : "";
    PushStateToWindow(false);
}

// The gauge's fields are the master copy and the window holds what is drawn. Without a window
// nothing is lost, because SetupWindow pushes again.
void TGauge::PushStateToWindow(bool repaint) {
    if (!HWindow) return;
    HWindow->gaugeMin = min_;
    HWindow->gaugeMax = max_;
    HWindow->gaugeValue = value_;
    // The caption is built anew at each push, since its text can depend on the value.
    HWindow->gaugeCaption = win::FormatWithValue(format_, value_);
    win::NoteChange();
    if (repaint) InvalidateRect(HWindow, nullptr, TRUE);
}

// ---- TApplication -------------------------------------------------------------------------
TApplication::TApplication(const char* name) : TModule(name) { currentApplication = this; }

TApplication::~TApplication() {
    // The main window is deleted while currentApplication is still set, so code run by its
    // destruction can still ask for the application.
    delete MainWindow;
    MainWindow = nullptr;
    // Another application object may have taken the place since; its pointer is left alone.
    if (currentApplication == this) currentApplication = nullptr;
}

// A derived application sets MainWindow here. If it stays null, Run does not enter its message
// loop.
void TApplication::InitMainWindow() {}

int TApplication::Run() {
    InitMainWindow();
    if (!MainWindow || !MainWindow->Create()) {
        // A main window that closed while it was being made has left its quit behind.
        MSG quit;
        // Empties the queue until a quit turns up and returns its code; without one the start
        // counts as failed and gives 1.
        while (PeekMessage(&quit, nullptr, 0, 0, PM_REMOVE))
            if (quit.message == WM_QUIT) return int(quit.wParam);
        return 1;
    }
    MSG msg{};
    while (GetMessage(&msg, nullptr, 0, 0)) {
        HWND dialog = win::DialogOf(msg.hwnd);
        // A message that the dialog has used, such as Tab moving the focus, must not be dispatched
        // a second time.
        if (dialog && IsDialogMessage(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // GetMessage returns 0 on WM_QUIT, so msg now holds the quit and its exit code, which is 0
    // when the main frame was destroyed.
    return int(msg.wParam);
}
