// What the class library needs of Windows beyond its API: the window classes it makes its
// frames, plain windows and gauges from, the gauge's painting, and a word when the
// application's message loop is about to wait for input.
#pragma once

#include <functional>
#include <string>

#include <windows.h>

namespace win32 {

constexpr char FrameClass[] = "FRAME";
constexpr char WindowClass[] = "WINDOW";
constexpr char GaugeClass[] = "KestrinGauge";

// Once per program; later calls do nothing.
void RegisterWindowClasses(HINSTANCE instance);

// A sunken bar filled from the left in proportion to the value, with the window's text as a
// wsprintf format given the value, centred over it.
void PaintGauge(HWND gauge, int minValue, int maxValue, int value, int margin);

// The gauge's caption as drawn: its text as a wsprintf format given its value (PBM_GETPOS).
std::string GaugeCaption(HWND gauge);

// The message loop calls this when no message is waiting; a run without a user feeds its
// next step from it. False when nothing was fed: the loop then waits for a message.
bool WaitingForInput();
void OnWaitingForInput(std::function<bool()> feed);

// The application looked at its queue and found nothing (PeekMessage, include/windows.h): what
// its windows show may be looked at.
void OnQueueLook(std::function<void()> look);

}  // namespace win32
