// Our stand-in for the class library the maker is written against: application object,
// windows, frame, dialog, controls, gauge, brush and response tables.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>

class TApplication;
class TWindow;

// The executable's entry point, called by the platform start-up after it has read the
// platform's own command line; argv holds what is left for the application.
int OwlMain(int argc, char* argv[]);

// ---- Modules and resource ids -----------------------------------------------------------
class TModule {
public:
    explicit TModule(const char* name);
    virtual ~TModule();
    TModule(const TModule&) = delete;
    TModule& operator=(const TModule&) = delete;

    const char* GetName() const { return name_.c_str(); }
    HINSTANCE GetInstance() const { return instance_; }
    operator HINSTANCE() const { return instance_; }

private:
    std::string name_;
    HINSTANCE instance_;
};

// An integer id or a name, as resource calls take them.
class TResId {
public:
    TResId(int id) : name_(MAKEINTRESOURCE(WORD(id))) {}
    TResId(const char* name) : name_(name) {}
    operator LPCSTR() const { return name_; }
    bool IsInt() const { return IS_INTRESOURCE(name_); }
    int Id() const { return int(reinterpret_cast<uintptr_t>(name_)); }

private:
    LPCSTR name_;
};

class TColor {
public:
    TColor(COLORREF value = 0) : value_(value) {}
    operator COLORREF() const { return value_; }

private:
    COLORREF value_;
};

// A solid brush owned by its object.
class TBrush {
public:
    explicit TBrush(TColor color);
    ~TBrush();
    TBrush(const TBrush&) = delete;
    TBrush& operator=(const TBrush&) = delete;

    HBRUSH GetHandle() const { return handle_; }
    operator HBRUSH() const { return handle_; }

private:
    HBRUSH handle_;
};

// ---- Response tables --------------------------------------------------------------------
// A class maps command ids to member operations and the WM_CTLCOLOR... messages to its
// virtual EvCtlColor:
//
//   class MakeDlg : public Dialog { ... DECLARE_RESPONSE_TABLE(MakeDlg); };
//   DEFINE_RESPONSE_TABLE1(MakeDlg, Dialog)
//     EV_COMMAND(102, CmMakeA),
//     EV_COMMAND(103, CmMakeB),
//   END_RESPONSE_TABLE;
//
// Find is the virtual lookup: each table searches its own entries first and then chains to
// the base class's Find.
class TEventHandler;
struct TEventInfo {
    UINT Msg;
    UINT Id;                         // command id for WM_COMMAND, otherwise 0
    // Set by Find for a command entry: calls the entry's member operation on the object.
    void (*Command)(TEventHandler* object, const void* entry) = nullptr;
    TEventHandler* Object = nullptr;
    const void* Entry = nullptr;
    bool RoutesToVirtual = false;    // set by Find for a message with its own virtual (colours)

    void Call() const { Command(Object, Entry); }
};

template <class T>
struct TResponseTableEntry {
    UINT Msg;  // 0 ends a table
    UINT Id;
    void (T::*Command)();
};

class TEventHandler {
public:
    virtual ~TEventHandler() = default;
    virtual bool Find(TEventInfo& info) { (void)info; return false; }

protected:
    template <class T>
    static bool SearchEntries(T* self, const TResponseTableEntry<T>* entries, TEventInfo& info) {
        for (const TResponseTableEntry<T>* entry = entries; entry->Msg != 0; ++entry) {
            if (entry->Msg != info.Msg || (info.Msg == WM_COMMAND && entry->Id != info.Id)) continue;
            if (entry->Command) {
                info.Command = [](TEventHandler* object, const void* found) {
                    (static_cast<T*>(object)->*static_cast<const TResponseTableEntry<T>*>(found)->Command)();
                };
                info.Object = self;
                info.Entry = entry;
            } else {
                info.RoutesToVirtual = true;
            }
            return true;
        }
        return false;
    }
};

#define DECLARE_RESPONSE_TABLE(cls)                      \
public:                                                  \
    using TMyClass = cls;                                \
    bool Find(TEventInfo& info) override;                \
                                                         \
private:                                                 \
    static const TResponseTableEntry<cls> ResponseEntries_[]; \
                                                         \
public:

#define DEFINE_RESPONSE_TABLE1(cls, base)                                          \
    bool cls::Find(TEventInfo& info) {                                             \
        return SearchEntries<cls>(this, ResponseEntries_, info) || base::Find(info); \
    }                                                                              \
    const TResponseTableEntry<cls> cls::ResponseEntries_[] = {

#define EV_COMMAND(id, method) {WM_COMMAND, UINT(id), &TMyClass::method}
#define EV_WM_CTLCOLOR {WM_CTLCOLORMSGBOX, 0, nullptr}
#define EV_MESSAGE(message, method) {UINT(message), 0, &TMyClass::method}
#define END_RESPONSE_TABLE \
    { 0, 0, nullptr }      \
    }

// ---- Windows ----------------------------------------------------------------------------
// Position and size in pixels, in the parent's client coordinates. Before creation they say
// how to create the window; once it exists they follow the live window (moves included).
struct TWindowAttr {
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int X = 0, Y = 0, W = 0, H = 0;
    int Id = 0;
};

class TWindow : public TEventHandler {
public:
    // A null module means the application's.
    TWindow(TWindow* parent, const char* title = nullptr, TModule* module = nullptr);
    // Destroys the window if it still exists and deletes the child window objects.
    ~TWindow() override;
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    HWND HWindow = nullptr;
    TWindowAttr Attr;
    TWindow* Parent;

    TWindow* GetParent() const { return Parent; }
    // Moves the object under another parent (which will then delete it).
    void SetParent(TWindow* parent);
    TModule* GetModule() const;
    TApplication* GetApplication() const;
    HWND GetHandle() const { return HWindow; }
    operator HWND() const { return HWindow; }
    int GetId() const { return Attr.Id; }
    const char* GetCaption() const { return title_.c_str(); }
    const std::vector<TWindow*>& Children() const { return children_; }
    TWindow* ChildWithId(int id) const;

    // Makes the window and the windows of the child objects (controls of a dialog template
    // are attached by id), then calls SetupWindow. Child objects added later (in
    // SetupWindow, say) make their own window with Create.
    virtual bool Create();
    // Destroys the window (and its children's); the objects live on until deleted.
    virtual void Destroy(int retVal = 0);
    // Runs once the window and its children's windows exist.
    virtual void SetupWindow();
    // Answers a child being drawn that asks for its colours; null means the default colours.
    virtual HBRUSH EvCtlColor(HDC dc, HWND child, UINT controlType);
    // Every message the window system gives this object's window; what it leaves goes to
    // the procedure of the window's class.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called when the window of a child object has been destroyed.
    virtual void ChildDestroyed(TWindow* child);
    // A TDialog: the message loop asks it of the windows of every message.
    virtual bool IsDialog() const { return false; }

    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);
    void SetCaption(const char* title);
    void SetWindowText(const char* text);
    int GetWindowText(char* buffer, int size) const;
    bool EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    HWND SetFocus();
    void Invalidate(bool erase = true);
    void GetWindowRect(RECT& rect) const;
    void GetClientRect(RECT& rect) const;
    bool MoveWindow(int x, int y, int width, int height, bool repaint = false);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    int GetDestroyResult() const { return destroyResult_; }

    DECLARE_RESPONSE_TABLE(TWindow);

protected:
    // Makes this object's window with the given class; used by Create and the controls.
    bool CreateWindowOfClass(const char* className);
    // Takes over a window made otherwise (a dialog, a control of its template): its messages
    // come to this object from now on.
    void AttachHandle(HWND window);
    // Keeps Attr in step with the live window.
    void UpdateAttrFromWindow();
    LRESULT AnswerColours(UINT message, WPARAM wParam, LPARAM lParam);
    // Creates the windows of the child objects that have none yet.
    bool CreateChildren();

public:
    // The object whose window this is; null for a window that no object has taken over.
    static TWindow* ObjectOf(HWND window);

private:
    friend class TApplication;
    void AddChild(TWindow* child);
    void RemoveChild(TWindow* child);
    // The procedure of every window an object has: it passes the messages to the object.
    static LRESULT CALLBACK ObjectProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void WindowDestroyed();

    WNDPROC classProc_ = nullptr;  // the window's own procedure, for what the object leaves

    std::string title_;
    TModule* module_;
    std::vector<TWindow*> children_;
    int destroyResult_ = 0;
};

// A frame around one client window. With a client its creation style is
// WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, which may be changed before Create.
// A pop-up dialog as client becomes a bordered child that fills the frame, and with
// shrink-to-client the frame is sized around it. When the client's window is destroyed the
// frame closes; the main window closing ends the application's message loop.
class TFrameWindow : public TWindow {
public:
    TFrameWindow(TWindow* parent, const char* title = nullptr, TWindow* clientWnd = nullptr,
                 bool shrinkToClient = false, TModule* module = nullptr);
    TWindow* GetClientWindow() const { return client_; }
    bool Create() override;
    void SetupWindow() override;
    void ChildDestroyed(TWindow* child) override;
    void Destroy(int retVal = 0) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void FitAroundClient();

    TWindow* client_;
    bool shrinkToClient_;
};

// A modeless dialog made from a DIALOG template of the registry. Command IDOK goes to CmOk
// and IDCANCEL to CmCancel; both destroy the dialog with that result.
class TDialog : public TWindow {
public:
    TDialog(TWindow* parent, TResId resId, TModule* module = nullptr);
    bool Create() override;
    virtual void CmOk();
    virtual void CmCancel();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool IsDialog() const override { return true; }
    TResId GetResId() const { return resId_; }

    DECLARE_RESPONSE_TABLE(TDialog);

private:
    TResId resId_;
};

// A control: either made by its object (an explicit rectangle) or, given only a resource
// id, attached to the control of that id when the parent dialog is created.
class TControl : public TWindow {
public:
    TControl(TWindow* parent, int id, const char* title, int x, int y, int w, int h,
             TModule* module = nullptr);
    TControl(TWindow* parent, int resourceId, TModule* module = nullptr);
    bool Create() override;
    bool FromResource() const { return fromResource_; }

protected:
    virtual const char* ClassName() const = 0;

private:
    bool fromResource_;
};

class TButton : public TControl {
public:
    TButton(TWindow* parent, int id, const char* text, int x, int y, int w, int h,
            bool isDefault = false, TModule* module = nullptr);
    TButton(TWindow* parent, int resourceId, TModule* module = nullptr);

protected:
    const char* ClassName() const override { return "BUTTON"; }
};

class TStatic : public TControl {
public:
    TStatic(TWindow* parent, int id, const char* title, int x, int y, int w, int h,
            UINT textLimit = 0, TModule* module = nullptr);
    TStatic(TWindow* parent, int resourceId, UINT textLimit = 0, TModule* module = nullptr);
    void SetText(const char* text) { SetWindowText(text); }

protected:
    const char* ClassName() const override { return "STATIC"; }

private:
    UINT textLimit_;
};

// A progress bar with a caption drawn centred over it. The caption is a wsprintf format
// given the current value, so "%d%%" shows the percentage.
class TGauge : public TControl {
public:
    TGauge(TWindow* parent, const char* title, int id, int x, int y, int w, int h,
           bool isHorizontal = true, int margin = 1, TModule* module = nullptr);
    void SetRange(int minValue, int maxValue);
    void GetRange(int& minValue, int& maxValue) const;
    // Clamped to the range; the gauge is repainted only when the value changes.
    void SetValue(int value);
    int GetValue() const { return value_; }
    void SetCaption(const char* format);

protected:
    const char* ClassName() const override;
    void SetupWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    enum class Push { All, RangeAndValue, Value, Format };
    void PushStateToWindow(Push what);

    int min_ = 0, max_ = 100, value_ = 0;
    bool horizontal_;
    int margin_;
    std::string format_;
};

// ---- The application --------------------------------------------------------------------
class TApplication : public TModule {
public:
    explicit TApplication(const char* name = nullptr);
    ~TApplication() override;  // deletes the main window object

    // Creates the main window (InitMainWindow, then its Create), runs the message loop until
    // the main window closes, and returns the exit code given to PostQuitMessage.
    virtual int Run();
    // Must make the main window object; no window exists yet when it is called.
    virtual void InitMainWindow();

    TFrameWindow* GetMainWindow() const { return MainWindow; }
    void SetMainWindow(TFrameWindow* window) { MainWindow = window; }
    TFrameWindow* MainWindow = nullptr;
};

// The application object constructed most recently (null when none).
TApplication* GetApplicationObject();
