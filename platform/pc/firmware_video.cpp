// Video services (INT 10h) on the 80 x 25 colour text screen at B800:0000.
#include <algorithm>
#include <vector>

#include "platform/pc/firmware_model.h"

namespace pc {

using firmware::BiosRegs;
namespace map = firmware_map;
namespace function = firmware::video_function;

namespace {
// It also fills the screen when a mode set clears it: low digit 7 is light grey text, high digit 0
// a black background.
constexpr uint8_t BlankAttribute = 0x07;  // what a teletype scroll gives the new bottom row

// Each cell takes two bytes, the character and then its attribute, so row 1, column 2 lies (80 +
// 2) * 2 = 164 bytes past the base. Nothing is clamped here: callers keep row and column on the
// screen.
uint32_t CellAddress(int row, int column) { return map::ScreenBase + uint32_t(row * ScreenColumns + column) * 2; }
}  // namespace

Cell FirmwareModel::CellAt(int row, int column) const {
    uint32_t address = CellAddress(row, column);
    return {Byte(address), Byte(address + 1)};
}

// Position words hold the column in the low byte and the row in the high byte, so the row is the
// second byte. These two read page 0's word, the first one.
int FirmwareModel::CursorRow() const { return Byte(data_area::CursorPositions + 1); }
int FirmwareModel::CursorColumn() const { return Byte(data_area::CursorPositions); }
uint16_t FirmwareModel::CursorShape() const { return Word(data_area::CursorShape); }

void FirmwareModel::SetCursor(int page, int row, int column) {
    // The mask keeps the write inside the eight position words whatever page number a program
    // passes. Row 5, column 10 is stored as 0x050A; neither is checked against the screen size.
    PutWord(data_area::CursorPositions + 2 * uint32_t(page & 7), uint16_t(row << 8 | column));
}

void FirmwareModel::handle_10(BiosRegs& r) {
    switch (r.ah) {
        case function::SetMode: handle_1000(r); break;
        case function::SetCursorShape: handle_1001(r); break;
        case function::SetCursorPosition: handle_1002(r); break;
        case function::ReadCursor: handle_1003(r); break;
        case function::SelectPage: handle_1005(r); break;
        case function::ScrollUp: handle_1006(r); break;
        case function::ScrollDown: handle_1007(r); break;
        case function::ReadCell: handle_1008(r); break;
        case function::WriteCells: handle_1009(r); break;
        case function::WriteCharacters: handle_100a(r); break;
        case function::Teletype: handle_100e(r); break;
        case function::GetMode: handle_100f(r); break;
        default: break;  // not provided: registers come back unchanged
    }
}

// Set video mode: only the text modes are kept; any of them clears the screen.
void FirmwareModel::handle_1000(BiosRegs& r) {
    // Bit 7 of AL is the "keep the screen" flag, not part of the mode number: 0x83 sets mode 3 and
    // homes the cursors but leaves the cells alone.
    uint8_t mode = r.al & 0x7F;
    // Any other mode returns before anything changes, so a later mode query still reports the old
    // one. Mode 2 is accepted but recorded as 3.
    if (mode != 0x02 && mode != 0x03) return;
    PutByte(data_area::VideoMode, 0x03);
    for (int page = 0; page < 8; ++page) SetCursor(page, 0, 0);
    if (!(r.al & 0x80)) ClearScreen(BlankAttribute);
}

void FirmwareModel::handle_1001(BiosRegs& r) { PutWord(data_area::CursorShape, r.cx); }

void FirmwareModel::handle_1002(BiosRegs& r) { SetCursor(r.bh, r.dh, r.dl); }

void FirmwareModel::handle_1003(BiosRegs& r) {
    r.cx = CursorShape();
    // The stored word already has the layout of DX, row in DH and column in DL, so it is passed on
    // whole.
    r.dx = Word(data_area::CursorPositions + 2 * uint32_t(r.bh & 7));
}

void FirmwareModel::handle_1005(BiosRegs& r) { PutByte(data_area::ActivePage, r.al & 7); }

// CH, CL is the top left corner, DH, DL the bottom right, AL the number of lines and BH the
// attribute for freed rows. ScrollWindow does the clipping.
void FirmwareModel::handle_1006(BiosRegs& r) { ScrollWindow(r.ch, r.cl, r.dh, r.dl, r.al, r.bh, true); }

void FirmwareModel::handle_1007(BiosRegs& r) { ScrollWindow(r.ch, r.cl, r.dh, r.dl, r.al, r.bh, false); }

void FirmwareModel::handle_1008(BiosRegs& r) {
    Cell cell = CellAt(CursorRow(), CursorColumn());
    r.al = cell.character;
    r.ah = cell.attribute;
}

// Passing BL's address makes WriteCells set the attribute too; function 0Ah passes null instead.
// Neither moves the cursor.
void FirmwareModel::handle_1009(BiosRegs& r) { WriteCells(CursorRow(), CursorColumn(), r.al, &r.bl, r.cx); }

void FirmwareModel::handle_100a(BiosRegs& r) { WriteCells(CursorRow(), CursorColumn(), r.al, nullptr, r.cx); }

void FirmwareModel::handle_100e(BiosRegs& r) { Teletype(r.al); }

void FirmwareModel::handle_100f(BiosRegs& r) {
    r.al = Byte(data_area::VideoMode);
    r.ah = ScreenColumns;
    r.bh = Byte(data_area::ActivePage);
}

// Writes count cells from the cursor on, wrapping at the line end and stopping at the screen's end;
// a null attribute keeps each cell's own.
void FirmwareModel::WriteCells(int row, int column, uint8_t character, const uint8_t* attribute, int count) {
    int first = row * ScreenColumns + column;
    // Clipping keeps the run inside screen memory: from row 24, column 78 with a count of 10,
    // first is 1998 and last is min(2008, 2000), so two cells are written. A count of 0 writes
    // none.
    int last = std::min(first + count, ScreenRows * ScreenColumns);
    for (int index = first; index < last; ++index) {
        uint32_t address = map::ScreenBase + uint32_t(index) * 2;
        PutByte(address, character);
        if (attribute) PutByte(address + 1, *attribute);
    }
}

void FirmwareModel::Teletype(uint8_t character) {
    int row = CursorRow(), column = CursorColumn();
    switch (character) {
        // The bell makes no sound here; it is only counted in the events.
        case 0x07: ++events_.beeps; break;
        case 0x08:
            // Backspace only moves the cursor: it erases nothing and stops at column 0 instead of
            // going back to the row above.
            if (column > 0) --column;
            break;
        case '\r': column = 0; break;
        case '\n': ++row; break;
        default:
            // Only the character byte is written, so the cell keeps its colours. The row is
            // clamped because function 02h can store one below the screen.
            PutByte(CellAddress(std::min(row, ScreenRows - 1), column), character);
            if (++column >= ScreenColumns) {
                column = 0;
                ++row;
            }
            break;
    }
    // Scrolling comes after the character is stored, so one typed at row 24, column 79 moves up to
    // row 23 with its line and the cursor ends at row 24, column 0.
    if (row >= ScreenRows) {
        row = ScreenRows - 1;
        ScrollWindow(0, 0, ScreenRows - 1, ScreenColumns - 1, 1, BlankAttribute, true);
    }
    SetCursor(0, row, column);
}

void FirmwareModel::ClearScreen(uint8_t attribute) {
    // Zero lines asks ScrollWindow to blank the whole window.
    ScrollWindow(0, 0, ScreenRows - 1, ScreenColumns - 1, 0, attribute, true);
    for (int page = 0; page < 8; ++page) SetCursor(page, 0, 0);
}

// Moves the window's rows by lines (0 or more than its height: blanks it) and blanks the rows
// that come free in the attribute.
void FirmwareModel::ScrollWindow(int top, int left, int bottom, int right, int lines, uint8_t attribute, bool up) {
    bottom = std::min(bottom, ScreenRows - 1);
    right = std::min(right, ScreenColumns - 1);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1, width = right - left + 1;
    if (lines == 0 || lines > height) lines = height;
    // The new contents are built in a buffer before anything is written, because source and target
    // rows overlap; copying in place could read rows already overwritten.
    std::vector<uint8_t> window(size_t(height) * width * 2);
    for (int row = 0; row < height; ++row) {
        // Scrolling 25 rows up by 1, row 0 takes row 1, while row 24 looks for row 25, outside the
        // window, and is blanked. Downwards, row 0 looks for row -1. With lines equal to the
        // height every source falls outside.
        int source = up ? row + lines : row - lines;
        for (int column = 0; column < width; ++column) {
            uint8_t* cell = &window[(size_t(row) * width + column) * 2];
            if (source >= 0 && source < height) {
                Cell from = CellAt(top + source, left + column);
                cell[0] = from.character;
                cell[1] = from.attribute;
            } else {
                cell[0] = ' ';
                cell[1] = attribute;
            }
        }
    }
    // One write per row, since the rows of a window narrower than the screen are not adjacent in
    // screen memory.
    for (int row = 0; row < height; ++row)
        door_.Write(CellAddress(top + row, left), &window[size_t(row) * width * 2], size_t(width) * 2);
}

}  // namespace pc
