// The windows and their state in one place: the window tree, focus, the message queue and
// the dialog keys. Front ends only draw this state and feed input into the queue; the
// application sees none of it, only <windows.h>.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/common/dialog_words.h"

namespace win {

enum class WindowKind { Frame, Dialog, Button, Static, Gauge, Other };

// The metrics of our screen: VGA 640 x 480, system font 8 x 16.
constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 480;
constexpr int BaseUnitX = 8;
constexpr int BaseUnitY = 16;
// Non-client parts, chosen so that a terminal cell (8 x 16 pixels) holds one of each.
constexpr int CaptionHeight = 16;
constexpr int FrameBorderX = 8;
constexpr int FrameBorderY = 16;
constexpr int ThinBorder = 1;

inline int DialogUnitsToPixelsX(int units) { return units * BaseUnitX / 4; }
inline int DialogUnitsToPixelsY(int units) { return units * BaseUnitY / 8; }

}  // namespace win

struct HWND__ {
    win::WindowKind kind = win::WindowKind::Other;
    std::string className;
    int id = 0;
    DWORD style = 0;
    std::string text;
    RECT rect{};  // in the parent's client coordinates; screen coordinates without a parent
    HWND__* parent = nullptr;
    std::vector<HWND__*> children;  // in creation (= tab) order
    WNDPROC procedure = nullptr;     // its class's, or the application's in its place
    DLGPROC dialogProcedure = nullptr;  // a dialog's, called by its window procedure
    LONG_PTR userData = 0;
    // Gauge state as last given by its object.
    int gaugeMin = 0, gaugeMax = 100, gaugeValue = 0;
    std::string gaugeCaption;  // as drawn (the format applied to the value)
    unsigned invalidations = 0;
    bool pressed = false;     // a button with the mouse held down on it
    bool destroying = false;  // its destruction has begun
};

namespace win {

struct MessageBoxInfo {
    HWND owner;
    std::string caption;
    std::string text;
    UINT type;
    std::vector<int> buttons;  // IDOK, IDCANCEL, IDRETRY ..., left to right
    size_t focus = 0;          // the button Enter and Space press; the first (MB_DEFBUTTON1) at the start
};
// The buttons of a box type, left to right (their labels: AnswerName in dialog_words.h).
std::vector<int> MessageBoxButtons(UINT type);
// EscapeAnswer of the box's buttons.
int EscapeAnswer(const MessageBoxInfo& box);
// A key in the showing box, as a front end feeds it: Tab and Right move the box's focus to the
// next button, Shift-Tab and Left to the one before (round at the ends); Enter and Space answer
// with the focused button, Esc with EscapeAnswer, a letter ('A' ... 'Z') with the button whose
// label starts with it. The answer, or 0 while the box stays.
int MessageBoxKey(int virtualKey, bool shift = false);


// What a front end is: it shows the windows and feeds input; it never keeps window state.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Called when the queue is empty. With wait, blocks until input was posted; returns
    // false when no input will ever come again (a script that has run out).
    virtual bool FeedInput(bool wait) = 0;
    // Shows a modal message box and returns the answer, one of box.buttons.
    virtual int RunMessageBox(const MessageBoxInfo& box) = 0;
};

// The front end in use; null means none (message boxes then answer their first button).
void UseFrontEnd(FrontEnd* frontEnd);
FrontEnd* CurrentFrontEnd();

// Forgets all windows, the queue and the focus (tests start from here).
void ResetWindowSystem();

HWND CreateWindowOf(WindowKind kind, const std::string& className, const std::string& text, DWORD style,
                    const RECT& rect, HWND parent, int id);
WindowKind KindOfClass(const std::string& className);
// Destroys the window and its descendants, last made first; each hears WM_NCDESTROY.
void DestroyWindowTree(HWND window);
std::vector<HWND> TopLevelWindows();
// Each top-level window in creation order until visit says it is done; visit leaves the tree
// as it is.
void VisitTopLevelWindows(const std::function<bool(HWND)>& visit);
// Neither the window nor any window it lies in is disabled: what greys a control, shown or not.
bool IsEnabledWithAncestors(HWND window);
bool IsEnabledAndVisible(HWND window);
RECT ScreenRect(HWND window);
RECT ClientAreaInsets(DWORD style);  // left, top, right, bottom widths of the non-client parts
// The nearest ancestor (or the window itself) that is a dialog; null for none.
HWND DialogOf(HWND window);
// The push button Enter presses: the focused one, else the dialog's default push button.
HWND DefaultButton(HWND dialog);
// The deepest visible window under a screen point; null for none.
HWND WindowAt(POINT screenPoint);

// Input as a front end feeds it. In a dialog the arrows move the focus as Tab does: Right and
// Down as Tab, Left and Up as Shift-Tab.
void PostKey(int virtualKey, bool shift = false);   // to the focus, or the active window
void PostClick(POINT screenPoint);                  // button down and up at the point
void PostClickOn(HWND window);                      // at the window's centre
// The modal message box, if one is showing (front ends draw it).
const MessageBoxInfo* ActiveMessageBox();

// Anything a user could see changed; front ends redraw when this moves.
unsigned ChangeCount();
void NoteChange();
// Moves with ChangeCount, but only when a gauge's caption changed or a window was made,
// destroyed, shown, hidden, moved in the tree or given another id: whenever which gauges show,
// or what their captions say, may have changed.
unsigned GaugeChangeCount();

// The colours a control is drawn in, as its dialog answers WM_CTLCOLORBTN and the others.
struct ControlColours {
    COLORREF text;
    COLORREF background;
    bool transparent;
};
ControlColours ColoursOf(HWND control);
// Brushes created and not yet deleted.
size_t LiveBrushes();
// Resource blocks freed with a lock still on them, since the start.
size_t BlocksFreedWhileLocked();


// Removes and handles every pending message as the application's loop does (tests).
void DispatchPending();

// The quit code once PostQuitMessage was called.
bool QuitPosted(int* exitCode = nullptr);

}  // namespace win
