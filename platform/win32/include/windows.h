// The real <windows.h>, and the Windows 3.1 KERNEL calls whose Win32 namesakes answer
// something else: the maker was written for Windows 3.1 on DOS, and on Win32 these come
// from our DOS machine and the program's own resources.
#pragma once

#include_next <windows.h>

// The 16-bit meanings, defined in win16_kernel.cpp.
UINT Win16DriveType(int drive);          // 0 for A:, 1 for B:, as the DOS machine has them
DWORD Win16Version();                    // the DOS version word in the high word
HGLOBAL Win16LoadResource(HMODULE module, HRSRC found);
SIZE_T Win16GlobalSize(HGLOBAL handle);  // a loaded resource's size, as Windows 3.1 gave it

// GetDriveType(0) and (1) name a drive by number; Win32's takes a root path.
inline UINT GetDriveTypeA(int drive) { return Win16DriveType(drive); }
#define GetVersion Win16Version
#define LoadResource Win16LoadResource
#define GlobalSize Win16GlobalSize

// Windows 3.1's MessageBox was a function, not a macro over MessageBoxA: the name is free for
// other uses (a record's kind, a class library's member).
#undef MessageBox
inline int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return MessageBoxA(owner, text, caption, type);
}

// Windows 3.1 had no CreateFile; the name is the maker's for the DOS function 3Ch.
#undef CreateFile

// An application that looks at its queue and finds it empty lets its windows be seen: a run
// without a user looks at them then, as it does when the loop waits (window_classes.h).
BOOL LookingPeekMessage(LPMSG message, HWND window, UINT first, UINT last, UINT remove);
#undef PeekMessage
#define PeekMessage LookingPeekMessage
