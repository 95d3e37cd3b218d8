// The firmware services the program uses, each one call through the door.
#pragma once

#include <stdint.h>

#include "biostest/date_math.h"
#include "testdisk/layout.h"

namespace biostest {

// Video, page 0.
void TeletypeOutput(char c);
void BlankScreen(uint8_t attribute);  // scroll the whole 80 x 25 window with a count of 0
void SetCursorPosition(uint8_t row, uint8_t column);
struct CursorState {
    uint8_t row, column;
    uint16_t shape;
};
CursorState ReadCursor();
void SetCursorShape(uint16_t shape);

// Keyboard: waits for a key; 0 for keys without a character code.
uint8_t ReadKeyCharacter();

// Diskette drive 0, one sector.
struct DiskResult {
    bool ok;
    uint8_t status;  // the firmware's status byte on failure
};
DiskResult ReadDiskSector(const testdisk::Chs& at, uint8_t* buffer);
DiskResult WriteDiskSector(const testdisk::Chs& at, const uint8_t* buffer);
struct DriveParameters {
    DiskResult result;
    uint16_t sectorsPerTrack;
    uint16_t heads;
};
DriveParameters GetDriveParameters();

// Real-time clock. A read is false when the firmware sets carry.
bool ReadRtcTime(BcdTime& time);
bool ReadRtcDate(BcdDate& date);
void SetRtcTime(const BcdTime& time);
void SetRtcDate(const BcdDate& date);
uint32_t ReadTimerTicks();  // ticks since midnight, about 18.2 a second

}  // namespace biostest
