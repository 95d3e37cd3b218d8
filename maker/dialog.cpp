// The dialog base: grey background, system text colour, centring.
#include "maker/dialog.h"

DEFINE_RESPONSE_TABLE1(Dialog, TDialog)
    EV_WM_CTLCOLOR,
END_RESPONSE_TABLE;

Dialog::Dialog(TWindow* parent, TResId resId, TModule* module)
    : TDialog(parent, resId, module), BackgroundBrush(new TBrush(TColor(GetSysColor(COLOR_BTNFACE)))) {}

Dialog::~Dialog() { delete BackgroundBrush; }

void Dialog::SetupWindow() {
    TDialog::SetupWindow();
    CentreOnScreen();
}

// The dialog is the frame's client, so it is the frame that moves.
void Dialog::CentreOnScreen() {
    RECT r;
    ::GetWindowRect(HWindow, &r);
    int dx = GetSystemMetrics(SM_CXSCREEN) / 2 - (r.left + r.right) / 2;
    int dy = GetSystemMetrics(SM_CYSCREEN) / 2 - (r.top + r.bottom) / 2;
    if (Parent)
        ::MoveWindow(Parent->HWindow, r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top, FALSE);
}

HBRUSH Dialog::EvCtlColor(HDC dc, HWND child, UINT controlType) {
    switch (controlType) {
    case CTLCOLOR_BTN:
    case CTLCOLOR_DLG:
    case CTLCOLOR_STATIC:
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        return BackgroundBrush->GetHandle();
    default:
        return TDialog::EvCtlColor(dc, child, controlType);
    }
}
