// The class library's window classes on Windows and the gauge's look.
#include "platform/win32/window_classes.h"

#include <commctrl.h>

namespace win32 {
namespace {

// The function-local static is built on first use, and returning a reference lets the same
// function serve for reading and replacing the feed. It is empty until OnWaitingForInput sets it.
std::function<bool()>& InputFeed() {
    static std::function<bool()> feed;
    return feed;
}

std::function<void()>& QueueLook() {
    static std::function<void()> look;
    return look;
}

constexpr char GaugeValueProperty[] = "KestrinGaugeValue";

// The gauge keeps its position, as a progress bar does, for whoever looks at it.
LRESULT CALLBACK GaugeProc(HWND gauge, UINT message, WPARAM wParam, LPARAM lParam) {
    // The number itself is stored in the property's handle, so nothing is allocated. Going through
    // int keeps the sign: a position of -1 reads back as -1. Before the first set the property is
    // missing and reads as 0.
    if (message == PBM_SETPOS) {
        LRESULT before = LRESULT(reinterpret_cast<INT_PTR>(GetPropA(gauge, GaugeValueProperty)));
        SetPropA(gauge, GaugeValueProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(int(wParam))));
        return before;
    }
    if (message == PBM_GETPOS) return LRESULT(reinterpret_cast<INT_PTR>(GetPropA(gauge, GaugeValueProperty)));
    // This is the last message a window receives, so the property is removed here, and default
    // handling still follows.
    if (message == WM_NCDESTROY) RemovePropA(gauge, GaugeValueProperty);
    return DefWindowProcA(gauge, message, wParam, lParam);
}

void Register(HINSTANCE instance, const char* name, UINT style, WNDPROC procedure = DefWindowProcA) {
    WNDCLASSA c{};
    c.style = style;
    c.lpfnWndProc = procedure;
    c.hInstance = instance;
    c.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    c.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // Windows wants a system colour index plus one here, so that index 0 is not taken for a null
    // brush.
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = name;
    RegisterClassA(&c);
}

void FillRect(HDC dc, RECT r, int colour) {
    HBRUSH brush = CreateSolidBrush(GetSysColor(colour));
    ::FillRect(dc, &r, brush);
    // A brush is made for each fill, so without this every repaint would leak GDI objects.
    DeleteObject(brush);
}

// The caption in one colour, clipped to one part of the bar.
void DrawCaption(HDC dc, RECT whole, RECT part, const char* caption, int colour) {
    if (part.right <= part.left) return;
    // Restoring the saved state also undoes the clipping. Otherwise the second caption pass would
    // be clipped to both parts at once, which do not overlap.
    int saved = SaveDC(dc);
    IntersectClipRect(dc, part.left, part.top, part.right, part.bottom);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(colour));
    // The text is centred in the whole bar, not in the part, so both passes put the letters in the
    // same place and only the colour changes at the boundary.
    DrawTextA(dc, caption, -1, &whole, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    RestoreDC(dc, saved);
}

}  // namespace

void RegisterWindowClasses(HINSTANCE instance) {
    // The classes belong to the instance of the first call; a different instance passed later is
    // ignored.
    static bool registered = false;
    if (registered) return;
    registered = true;
    Register(instance, FrameClass, CS_HREDRAW | CS_VREDRAW);
    Register(instance, WindowClass, CS_HREDRAW | CS_VREDRAW);
    Register(instance, GaugeClass, CS_HREDRAW | CS_VREDRAW, GaugeProc);
}

void PaintGauge(HWND gauge, int minValue, int maxValue, int value, int margin) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(gauge, &paint);
    RECT r;
    GetClientRect(gauge, &r);
    FillRect(dc, r, COLOR_BTNFACE);
    // BF_ADJUST shrinks the rectangle to the inside of the edge, so the margin and the bar are
    // measured from there.
    DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    InflateRect(&r, -margin, -margin);
    int span = maxValue - minValue;
    // MulDiv keeps a 64-bit product and rounds: width 200, range 0 to 80 and value 20 give 50. An
    // empty or reversed range leaves the bar unfilled and avoids dividing by zero.
    int filled = span > 0 ? MulDiv(r.right - r.left, value - minValue, span) : 0;
    RECT done{r.left, r.top, r.left + filled, r.bottom}, rest{r.left + filled, r.top, r.right, r.bottom};
    FillRect(dc, done, COLOR_HIGHLIGHT);
    FillRect(dc, rest, COLOR_WINDOW);

    // The number in the caption comes from the gauge's stored position, not from the value
    // argument, so the two must agree for text and bar to match.
    std::string caption = GaugeCaption(gauge);
    // The font belongs to the parent and is only borrowed: the previous one is selected back
    // before EndPaint.
    HGDIOBJ font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(GetParent(gauge), WM_GETFONT, 0, 0)));
    DrawCaption(dc, r, done, caption.c_str(), COLOR_HIGHLIGHTTEXT);
    DrawCaption(dc, r, rest, caption.c_str(), COLOR_WINDOWTEXT);
    SelectObject(dc, font);
    EndPaint(gauge, &paint);
}

std::string GaugeCaption(HWND gauge) {
    char format[256], caption[1024];
    GetWindowTextA(gauge, format, sizeof format);
    // With the text "Done: %d" and position 40 this gives "Done: 40". wsprintfA writes at most
    // 1024 bytes, the size of the buffer.
    wsprintfA(caption, format, int(SendMessageA(gauge, PBM_GETPOS, 0, 0)));
    return caption;
}

// The first test matters because calling an empty std::function throws; with no feed set the
// answer is false.
bool WaitingForInput() { return InputFeed() && InputFeed()(); }

// A new feed replaces the old one, and an empty one switches feeding off. Whatever the feed
// captures must live until then.
void OnWaitingForInput(std::function<bool()> feed) { InputFeed() = std::move(feed); }

void OnQueueLook(std::function<void()> look) { QueueLook() = std::move(look); }

}  // namespace win32

BOOL LookingPeekMessage(LPMSG message, HWND window, UINT first, UINT last, UINT remove) {
    // PeekMessageA is named directly because the PeekMessage macro leads back to this function. A
    // message posted by the look is found at the next call, since this one still returns FALSE.
    if (PeekMessageA(message, window, first, last, remove)) return TRUE;
    if (win32::QueueLook()) win32::QueueLook()();
    return FALSE;
}

namespace win32 {

}  // namespace win32
