// The program's own dialog base: button-face background for the dialog and its controls,
// and the frame centred on the screen.
#pragma once

#include "platform/classlib/owl.h"

class Dialog : public TDialog {
public:
    Dialog(TWindow* parent, TResId resId, TModule* module = nullptr);
    ~Dialog() override;

    void SetupWindow() override;
    HBRUSH EvCtlColor(HDC dc, HWND child, UINT controlType) override;

    DECLARE_RESPONSE_TABLE(Dialog);

protected:
    // Made once: a later change of the system colours does not reach the dialog.
    TBrush* BackgroundBrush;

private:
    void CentreOnScreen();
};
