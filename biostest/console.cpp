// Console services over the firmware's teletype, cursor, scroll and keyboard calls.
#include "biostest/console.h"

#include "biostest/bios_services.h"
#include "biostest/firmware_door.h"
#include "biostest/screens.h"

namespace biostest {
namespace {

// Writes text a character at a time through the firmware's teletype service and keeps the status
// row apart from the main text. SetStatus puts the cursor back where it was, so it can be called
// in the middle of a screen. FatalError leads to EndOfRun, which waits for a key and reboots;
// neither returns.
char screenText[ScreenBytes];

constexpr uint8_t CaseBit = 0x20;

}  // namespace

char* ScreenBuffer() { return screenText; }

void ClearScreen(uint8_t attribute) {
    BlankScreen(attribute);
    SetCursorPosition(0, 0);
}

void PutChar(char c) { TeletypeOutput(c); }

void PutText(const char* text) {
    while (*text) PutChar(*text++);
}

void PutHexByte(uint8_t value) {
    const char digits[] = "0123456789ABCDEF";
    PutChar(digits[value >> 4]);
    PutChar(digits[value & 0x0F]);
}

void ShowScreen(const char* text) {
    ClearScreen(ScreenAttribute);
    // The banner is sent out line by line through this small buffer, because text may itself point
    // into ScreenBuffer.
    char line[BoxLineBytes + 1];
    TextBuilder banner(line, sizeof line, PutText);
    ComposeBanner(banner);
    PutText(text);
}

void SetStatus(const char* text) {
    CursorState saved = ReadCursor();
    SetCursorShape(HiddenCursorShape);
    SetCursorPosition(StatusRow, 0);
    if (*text) {
        PutText("Status: ");
        PutText(text);
    }
    // Padding starts where the text ended and stops short of column 79: a teletype write there on
    // the bottom row would scroll the screen.
    for (uint8_t column = ReadCursor().column; column < LastColumn; ++column) PutChar(' ');
    SetCursorPosition(saved.row, saved.column);
    SetCursorShape(saved.shape);
}

char AskYesNo(const char* question) {
    SetStatus("");
    PutText(question);
    PutText(" (Y/N) ");
    char answer;
    for (;;) {
        // Clearing bit 0x20 folds 'y' (0x79) to 'Y' (0x59). A key without a character code stays 0
        // and gets the bell.
        answer = char(ReadKeyCharacter() & ~CaseBit);
        if (answer == 'Y' || answer == 'N') break;
        PutChar(Bell);
    }
    PutChar(answer);
    PutText("\r\n");
    return answer;
}

void FatalError(const char* message) {
    ClearScreen(PlainAttribute);
    PutText("\r\n\n***** FATAL ERROR *****\r\n\n");
    PutText(message);
    PutText("\r\n\n* The system clock may need to be reset.\r\n\n\n");
    EndOfRun();
}

void EndOfRun() {
    PutText("\r\n        Remove or replace disk, then press any key to reboot.");
    ReadKeyCharacter();
    ClearScreen(PlainAttribute);
    WarmReboot();
}

void WarmReboot() { ResetWithWarmBootFlag(); }

}  // namespace biostest
