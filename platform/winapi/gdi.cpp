// GDI stand-ins: system colours, device contexts for control colours, and solid brushes.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/winapi/window_system.h"

// Keeps the system colour table and the list of live brushes, and works out the colours a control
// is drawn in by asking the window that answers for it. ColoursOf lends that window a temporary
// device context; the handler changes it through SetTextColor and SetBkMode and may return a
// brush, and the results are read back after the send. A brush handle is the address of an object
// the list owns, so it lasts from CreateSolidBrush until DeleteObject.
struct HDC__ {
    int backgroundMode = OPAQUE;
    COLORREF textColor = 0;
    COLORREF backgroundColor = RGB(255, 255, 255);
};

struct HBRUSH__ {
    COLORREF color;
};

namespace {
// The Set* calls on a device context: the new value in, the old one back; 0 without a context.
template <typename T>
T ReplaceSetting(HDC dc, T HDC__::*setting, T value) {
    if (!dc) return 0;
    T previous = dc->*setting;
    dc->*setting = value;
    return previous;
}
}  // namespace

namespace win {
namespace {

struct SystemColour {
    int index;
    COLORREF color;
};
// The Windows 3.1 default scheme.
constexpr SystemColour DefaultColours[] = {
    {COLOR_WINDOW, RGB(255, 255, 255)},      {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
    {COLOR_BTNFACE, RGB(192, 192, 192)},     {COLOR_BTNSHADOW, RGB(128, 128, 128)},
    {COLOR_GRAYTEXT, RGB(128, 128, 128)},    {COLOR_BTNTEXT, RGB(0, 0, 0)},
    {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)}, {COLOR_HIGHLIGHT, RGB(0, 0, 128)},
    {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
};

std::vector<SystemColour>& Colours() {
    static std::vector<SystemColour> colours(std::begin(DefaultColours), std::end(DefaultColours));
    return colours;
}

std::vector<std::unique_ptr<HBRUSH__>>& Brushes() {
    static std::vector<std::unique_ptr<HBRUSH__>> brushes;
    return brushes;
}

// Compares addresses without reading through the handle, so a deleted brush or an arbitrary
// message result can be passed.
bool IsBrush(HBRUSH brush) {
    return std::any_of(Brushes().begin(), Brushes().end(), [&](auto& b) { return b.get() == brush; });
}

UINT ControlType(HWND control) {
    switch (control->kind) {
    case WindowKind::Button: return CTLCOLOR_BTN;
    case WindowKind::Static:
    case WindowKind::Gauge: return CTLCOLOR_STATIC;
    case WindowKind::Dialog: return CTLCOLOR_DLG;
    default: return CTLCOLOR_MSGBOX;
    }
}

}  // namespace

size_t LiveBrushes() { return Brushes().size(); }

// An invalid handle, or a control without a parent, gets the defaults and no message is sent.
ControlColours ColoursOf(HWND control) {
    ControlColours colours{GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_WINDOW), false};
    if (!IsWindow(control)) return colours;
    if (control->kind == WindowKind::Button) colours.background = GetSysColor(COLOR_BTNFACE);
    // A dialog asks itself; a control asks its parent, as Windows does.
    HWND answerer = control->kind == WindowKind::Dialog ? control : control->parent;
    if (!answerer) return colours;
    HDC__ dc;
    // Seeded with the defaults, so a handler that sets no text colour leaves the control's own in
    // place.
    dc.textColor = colours.text;
    dc.backgroundColor = colours.background;
    // A static control gives 0x0132 + 6 = 0x0138, which is WM_CTLCOLORSTATIC.
    UINT message = WM_CTLCOLORMSGBOX + ControlType(control);
    auto brush = reinterpret_cast<HBRUSH>(SendMessage(answerer, message, WPARAM(&dc), LPARAM(control)));
    // A result of 0, or one that is not in the brush list, keeps the default background.
    if (brush && IsBrush(brush)) colours.background = brush->color;
    colours.text = dc.textColor;
    colours.transparent = dc.backgroundMode == TRANSPARENT;
    return colours;
}

}  // namespace win

COLORREF GetSysColor(int index) {
    for (const auto& c : win::Colours())
        if (c.index == index) return c.color;
    // An index not in the table reads as 0, the same value as black.
    return 0;
}

BOOL SetSysColors(int count, const int* indexes, const COLORREF* colors) {
    // A count of 0 passes even with null arrays; it changes no colour but still reaches
    // NoteChange.
    if (count < 0 || (count > 0 && (!indexes || !colors))) return FALSE;
    for (int i = 0; i < count; ++i) {
        auto& colours = win::Colours();
        auto it = std::find_if(colours.begin(), colours.end(), [&](auto& c) { return c.index == indexes[i]; });
        if (it != colours.end()) it->color = colors[i];
        else colours.push_back({indexes[i], colors[i]});
    }
    win::NoteChange();
    return TRUE;
}

int SetBkMode(HDC dc, int mode) { return ReplaceSetting(dc, &HDC__::backgroundMode, mode); }

COLORREF SetTextColor(HDC dc, COLORREF color) { return ReplaceSetting(dc, &HDC__::textColor, color); }

COLORREF SetBkColor(HDC dc, COLORREF color) { return ReplaceSetting(dc, &HDC__::backgroundColor, color); }

HBRUSH CreateSolidBrush(COLORREF color) {
    auto brush = std::make_unique<HBRUSH__>(HBRUSH__{color});
    // Taken before the move, which empties the pointer; the brush itself stays put on the heap
    // when the list grows.
    HBRUSH handle = brush.get();
    win::Brushes().push_back(std::move(brush));
    return handle;
}

// Null, or a handle not in the list, gives FALSE and changes nothing.
BOOL DeleteObject(HGDIOBJ object) {
    auto& brushes = win::Brushes();
    auto it = std::find_if(brushes.begin(), brushes.end(), [&](auto& b) { return b.get() == object; });
    if (it == brushes.end()) return FALSE;
    brushes.erase(it);
    return TRUE;
}
