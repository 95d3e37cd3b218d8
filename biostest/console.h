// Console services: text output through the firmware, framed screens, the status row, yes/no
// questions and the closing screens with which every boot ends.
#pragma once

#include <stdint.h>

namespace biostest {

constexpr uint8_t ScreenAttribute = 0x17;  // light grey on blue
constexpr uint8_t PlainAttribute = 0x07;   // light grey on black
constexpr uint8_t StatusRow = 24;
constexpr uint8_t LastColumn = 79;          // never written on the status row
constexpr uint16_t HiddenCursorShape = 0x2000;
constexpr char Bell = 0x07;

void ClearScreen(uint8_t attribute);
void PutChar(char c);
void PutText(const char* text);
void PutHexByte(uint8_t value);
void ShowScreen(const char* screenText);
void SetStatus(const char* text);
char AskYesNo(const char* question);  // 'Y' or 'N'

// A shared buffer for the screen text being composed, ScreenBytes long.
char* ScreenBuffer();

[[noreturn]] void FatalError(const char* message);
[[noreturn]] void EndOfRun();
[[noreturn]] void WarmReboot();

}  // namespace biostest
