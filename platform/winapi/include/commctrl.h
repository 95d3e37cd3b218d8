// Our stand-in for the common controls: the progress bar the gauge is drawn as.
#pragma once

#include <windows.h>

#define PROGRESS_CLASS "msctls_progress32"
constexpr UINT PBM_SETPOS = WM_USER + 2;      // wParam: the position
constexpr UINT PBM_SETRANGE32 = WM_USER + 6;  // wParam: the low end, lParam: the high end
