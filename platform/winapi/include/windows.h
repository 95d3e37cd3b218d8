// Our stand-in for the Windows 3.1 KERNEL, USER and GDI calls the maker and the class library
// use: only what Windows itself declares. What the stand-in adds lives in its own headers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Basic types -------------------------------------------------------------------------
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef DWORD COLORREF;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;

#define CALLBACK

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Window, instance, device-context and brush handles are opaque pointers; resource and
// memory handles are 16 bit as on Windows 3.1 (0 = none).
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef struct HDC__* HDC;
typedef struct HBRUSH__* HBRUSH;
typedef void* HGDIOBJ;
typedef WORD HRSRC;
typedef WORD HGLOBAL;
typedef struct HMENU__* HMENU;  // a child window's id, as CreateWindowEx takes it

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x, y;
};
struct RECT {
    LONG left, top, right, bottom;
};
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

inline WORD LOWORD(DWORD value) { return WORD(value & 0xFFFF); }
inline WORD HIWORD(DWORD value) { return WORD(value >> 16); }
inline BYTE LOBYTE(WORD value) { return BYTE(value & 0xFF); }
inline BYTE HIBYTE(WORD value) { return BYTE(value >> 8); }
inline DWORD MAKELONG(WORD low, WORD high) { return DWORD(low) | (DWORD(high) << 16); }
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }
inline BYTE GetRValue(COLORREF c) { return BYTE(c); }
inline BYTE GetGValue(COLORREF c) { return BYTE(c >> 8); }
inline BYTE GetBValue(COLORREF c) { return BYTE(c >> 16); }

// An integer resource id in a name pointer, as Windows passes them.
inline LPCSTR MAKEINTRESOURCE(WORD id) { return reinterpret_cast<LPCSTR>(uintptr_t(id)); }
inline bool IS_INTRESOURCE(LPCSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }
#define RT_DIALOG MAKEINTRESOURCE(5)

// ---- Constants ---------------------------------------------------------------------------
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;

constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_NCDESTROY = 0x0082;  // the last message a window gets
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
// A control being drawn asks its parent for colours: the device context in wParam, the
// control in lParam; the type is the message's distance from WM_CTLCOLORMSGBOX.
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
// Sent when the drives changed under the application (a diskette drive given another medium).
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_USER = 0x0400;

constexpr UINT BN_CLICKED = 0;

constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_RETRYCANCEL = 0x0005;
constexpr UINT MB_TYPEMASK = 0x000F;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONASTERISK = 0x0040;
constexpr UINT MB_ICONMASK = 0x00F0;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;

constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;

constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWLP_USERDATA = -21;

constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_CHILD = 5;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// ---- KERNEL ------------------------------------------------------------------------------
// Resources come from win::Resources() (platform/winapi/resources.h); the instance is not consulted (one module).
// A missing resource gives handle 0; LockResource(0) is null and GlobalSize(0) is 0.
HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource);
LPVOID LockResource(HGLOBAL handle);
DWORD GlobalSize(HGLOBAL handle);
BOOL GlobalUnlock(HGLOBAL handle);  // TRUE while the block stays locked
BOOL FreeResource(HGLOBAL handle);  // FALSE once freed, TRUE for a handle that was not loaded

// 0 for a drive that does not exist, DRIVE_REMOVABLE for a removable diskette drive,
// DRIVE_FIXED otherwise. Drive 0 is A:.
UINT GetDriveType(int drive);
// Windows 3.10 in the low word, the DOS version in the high word (major in its high byte).
DWORD GetVersion();

// ---- USER --------------------------------------------------------------------------------
// Modal; no icon is drawn. Answers IDOK, IDCANCEL, IDRETRY (or IDYES/IDNO/... for other types).
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Formats %c, %d, %i, %u, %x, %X, %s and %% with flags '-', '0', width, precision and the
// 'l' size prefix. The output, with its NUL, never exceeds WsprintfLimit bytes; returns the
// count of characters stored without the NUL.
constexpr size_t WsprintfLimit = 256;
int wsprintf(LPSTR buffer, LPCSTR format, ...);
int wvsprintf(LPSTR buffer, LPCSTR format, va_list arguments);

BOOL SetWindowText(HWND window, LPCSTR text);
int GetWindowText(HWND window, LPSTR buffer, int size);
int GetWindowTextLength(HWND window);

BOOL PeekMessage(MSG* message, HWND window, UINT first, UINT last, UINT remove);
BOOL GetMessage(MSG* message, HWND window, UINT first, UINT last);  // FALSE for WM_QUIT
BOOL IsDialogMessage(HWND dialog, MSG* message);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessage(const MSG* message);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

void InvalidateRect(HWND window, const RECT* rect, BOOL erase);
void UpdateWindow(HWND window);
HWND SetFocus(HWND window);  // returns the window that had the focus
HWND GetFocus();
BOOL EnableWindow(HWND window, BOOL enable);  // returns TRUE if it was disabled before
BOOL IsWindowEnabled(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL DestroyWindow(HWND window);  // its children first; each window hears WM_NCDESTROY last
HWND GetParent(HWND window);
HWND SetParent(HWND window, HWND parent);  // returns the parent it had
BOOL IsChild(HWND parent, HWND window);     // at any depth below parent
HWND GetWindow(HWND window, UINT relation);  // GW_CHILD: the first child; GW_HWNDNEXT: the next sibling
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
// The next (or previous) enabled, visible tab stop of the dialog after control, round the
// end; without a control, the first (or last).
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

// A window of a class the system knows ("BUTTON", "STATIC", PROGRESS_CLASS) or any other name
// (a plain window); menu is the child's id. Position and size in pixels, in the parent's
// client coordinates (screen coordinates without a parent).
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// A modeless dialog from a DIALOG resource, hidden unless its template says WS_VISIBLE; a
// pop-up is placed in its owner's client coordinates. The procedure hears WM_INITDIALOG with
// param once the controls exist. Null for a missing template, or a child one without a parent.
HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure, LPARAM param);

// The window procedure (GWLP_WNDPROC), the id (GWLP_ID), the style (GWL_STYLE) and one
// value free for the application (GWLP_USERDATA). Set returns the value before.
LONG GetWindowLong(HWND window, int index);
LONG SetWindowLong(HWND window, int index, LONG value);
LONG_PTR GetWindowLongPtr(HWND window, int index);
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
short GetKeyState(int virtualKey);  // negative while the key is down

// The screen is 640 x 480 pixels (VGA); the system font's dialog base units are 8 x 16.
int GetSystemMetrics(int index);
LONG GetDialogBaseUnits();
BOOL MapDialogRect(HWND dialog, RECT* rect);  // dialog units to pixels
// A client rectangle grown to the window rectangle that holds it with this style.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
void GetWindowRect(HWND window, RECT* rect);  // screen coordinates
void GetClientRect(HWND window, RECT* rect);  // (0, 0) to the client size
BOOL ScreenToClient(HWND window, POINT* point);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

// ---- GDI ---------------------------------------------------------------------------------
// The Windows 3.1 default scheme: button face light grey, text black.
COLORREF GetSysColor(int index);
BOOL SetSysColors(int count, const int* indexes, const COLORREF* colors);
int SetBkMode(HDC dc, int mode);                // returns the previous mode
COLORREF SetTextColor(HDC dc, COLORREF color);  // returns the previous colour
COLORREF SetBkColor(HDC dc, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
BOOL DeleteObject(HGDIOBJ object);
