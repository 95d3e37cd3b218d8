// INT 10h: teletype output, window scrolling, cursor and the text screen in memory.
#include "tests/platform/pc/pc_test_machine.h"

namespace pc::testing {
namespace {

// Drives the firmware's INT 10h services and checks what they leave in screen cells, row text,
// cursor and beep count. The helpers load the registers for a single video function and issue the
// interrupt, while the checks read the emulated machine directly or through a second call. Screen
// and cursor carry over from call to call, so tests whose result depends on them first blank the
// screen with a zero-line ScrollUp, place the cursor with MoveCursor, or do both.
class VideoTest : public MachineTest {
protected:
    void SetUp() override { Boot("service_call"); }

    // Issues one call per character, so control codes take the same path as printable text.
    void Teletype(const std::string& text) {
        for (char c : text) {
            firmware::BiosRegs r = Function(0x0E, uint8_t(c));
            r.bl = 0x07;
            Call(0x10, r);
        }
    }
    void MoveCursor(int row, int column) {
        firmware::BiosRegs r = Function(0x02);
        r.dh = uint8_t(row);
        r.dl = uint8_t(column);
        Call(0x10, r);
    }
    // CH/CL and DH/DL are the window's inclusive corners, so 0, 0, 24, 79 covers the whole 80 by
    // 25 screen. A count of 0 blanks the window in the given attribute. Passing function 0x07
    // scrolls down instead, in spite of the helper's name.
    void ScrollUp(int lines, uint8_t attribute, int top, int left, int bottom, int right, uint8_t function = 0x06) {
        firmware::BiosRegs r = Function(function, uint8_t(lines));
        r.bh = attribute;
        r.ch = uint8_t(top);
        r.cl = uint8_t(left);
        r.dh = uint8_t(bottom);
        r.dl = uint8_t(right);
        Call(0x10, r);
    }
    void ExpectCursor(int row, int column) {
        EXPECT_EQ(pc->CursorRow(), row);
        EXPECT_EQ(pc->CursorColumn(), column);
    }
};

TEST_F(VideoTest, TeletypeControlsMoveTheCursorWithoutWriting) {
    struct Case {
        const char* name;
        std::string text;
        int row, column, beeps;
        std::string written;  // what row 5 holds from column 10 on
    };
    // Text starts at row 5, column 10: "AB\b" advances to column 12, then steps back to 11 with
    // the B still there. The space in "A " proves that the bell printed nothing.
    const Case cases[] = {
        {"plain characters", "AB", 5, 12, 0, "AB"},
        {"carriage return", "A\r", 5, 0, 0, "A"},
        {"line feed keeps the column", "A\n", 6, 11, 0, "A"},
        {"bell beeps and stays", "A\a", 5, 11, 1, "A "},
        {"backspace steps back without erasing", "AB\b", 5, 11, 0, "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the B that the first case leaves in column 11 would fail the bell case.
        ScrollUp(0, 0x07, 0, 0, 24, 79);
        MoveCursor(5, 10);
        // The beep count runs on across the cases, so only the difference belongs to this one.
        int beepsBefore = pc->events().beeps;
        Teletype(c.text);
        ExpectCursor(c.row, c.column);
        EXPECT_EQ(pc->events().beeps - beepsBefore, c.beeps);
        EXPECT_EQ(pc->RowText(5).substr(10, c.written.size()), c.written);
    }
}

TEST_F(VideoTest, TeletypeKeepsTheAttributeOfTheCell) {
    // An attribute other than the 0x07 that Teletype passes in BL shows which of the two the cell
    // ends up with.
    ScrollUp(0, 0x17, 0, 0, 24, 79);
    MoveCursor(2, 0);
    Teletype("x");
    EXPECT_EQ(pc->CellAt(2, 0).character, 'x');
    EXPECT_EQ(pc->CellAt(2, 0).attribute, 0x17);  // BL = 7 does not colour text mode
}

TEST_F(VideoTest, TeletypeWrapsAtTheLineEnd) {
    MoveCursor(3, 79);
    Teletype("XY");
    EXPECT_EQ(pc->CellAt(3, 79).character, 'X');
    EXPECT_EQ(pc->CellAt(4, 0).character, 'Y');
    ExpectCursor(4, 1);
}

TEST_F(VideoTest, TeletypePastTheLastRowScrollsAndBlanksTheNewRowInGrey) {
    struct Case {
        const char* name;
        std::string text;  // written after "PQ" at row 24, columns 77 and 78
        int cursorColumn;
    };
    // After "PQ" the cursor is at column 79. R fills that cell and wraps to column 0, while a line
    // feed scrolls and keeps column 79.
    const Case cases[] = {{"wrap at the last column", "R", 0}, {"line feed", "\n", 79}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filling with 0x1E tells the scrolled-up cells, which keep it, from the new bottom row,
        // which must be 0x07.
        ScrollUp(0, 0x1E, 0, 0, 24, 79);
        MoveCursor(0, 0);
        Teletype("top");
        MoveCursor(24, 77);
        Teletype("PQ" + c.text);
        EXPECT_EQ(pc->RowText(0).substr(0, 3), "   ") << "row 0 scrolled away";
        EXPECT_EQ(pc->RowText(23).substr(77, 2), "PQ");
        EXPECT_EQ(pc->CellAt(23, 77).attribute, 0x1E);
        EXPECT_EQ(pc->RowText(24), std::string(80, ' '));
        EXPECT_EQ(pc->CellAt(24, 0).attribute, 0x07);
        EXPECT_EQ(pc->CellAt(24, 79).attribute, 0x07);
        ExpectCursor(24, c.cursorColumn);
    }
}

TEST_F(VideoTest, ScrollWindowZeroLinesBlanksInTheAttribute) {
    Teletype("some text");
    ScrollUp(0, 0x17, 0, 0, 24, 79);
    for (int row : {0, 12, 24})
        for (int column : {0, 40, 79}) {
            EXPECT_EQ(pc->CellAt(row, column).character, ' ');
            EXPECT_EQ(pc->CellAt(row, column).attribute, 0x17);
        }
}

TEST_F(VideoTest, ScrollWindowMovesOnlyTheWindow) {
    ScrollUp(0, 0x07, 0, 0, 24, 79);
    // Rows 5 to 8 get a, b, c and d in column 20, each with a bar in column 21 that must not move.
    for (int row = 5; row <= 8; ++row) {
        MoveCursor(row, 20);
        Teletype(std::string(1, char('a' + row - 5)) + "|");
    }
    // c and d land in rows 5 and 6, and rows 7 and 8 are blanked in 0x4F.
    ScrollUp(2, 0x4F, 5, 20, 8, 20);  // up two rows, window one column wide
    EXPECT_EQ(pc->CellAt(5, 20).character, 'c');
    EXPECT_EQ(pc->CellAt(6, 20).character, 'd');
    EXPECT_EQ(pc->CellAt(7, 20).attribute, 0x4F);
    EXPECT_EQ(pc->CellAt(8, 20).character, ' ');
    EXPECT_EQ(pc->CellAt(5, 21).character, '|') << "outside the window";
    ScrollUp(1, 0x07, 5, 20, 8, 20, 0x07);  // and down one
    EXPECT_EQ(pc->CellAt(5, 20).character, ' ');
    EXPECT_EQ(pc->CellAt(6, 20).character, 'c');
}

TEST_F(VideoTest, CursorPositionAndShapeReadBack) {
    firmware::BiosRegs read = Call(0x10, Function(0x03));
    EXPECT_EQ(read.cx, 0x0607) << "the firmware's text-mode cursor";
    MoveCursor(7, 33);
    firmware::BiosRegs shape = Function(0x01);
    // Bit 5 of CH, set here, hides the cursor on PC video hardware; the value must read back
    // unchanged and leave the position alone.
    shape.cx = 0x2000;
    Call(0x10, shape);
    read = Call(0x10, Function(0x03));
    EXPECT_EQ(read.dh, 7);
    EXPECT_EQ(read.dl, 33);
    EXPECT_EQ(read.cx, 0x2000);
    EXPECT_EQ(pc->CursorShape(), 0x2000);
    ExpectCursor(7, 33);
}

TEST_F(VideoTest, DirectScreenWritesShowAndReadBack) {
    // Each cell is two bytes, character then attribute: row 10, column 4 is cell 804, at offset
    // 1608.
    pc->WriteMemory(0xB8000 + (10 * 80 + 4) * 2, {'Q', 0x2A});
    EXPECT_EQ(pc->CellAt(10, 4).character, 'Q');
    // Function 0x08 reads the cell under the cursor, so the cursor has to be there first.
    MoveCursor(10, 4);
    firmware::BiosRegs read = Call(0x10, Function(0x08));
    EXPECT_EQ(read.al, 'Q');
    EXPECT_EQ(read.ah, 0x2A);
}

TEST_F(VideoTest, WriteCharacterRepeatsWithOrWithoutAttribute) {
    ScrollUp(0, 0x07, 0, 0, 24, 79);
    MoveCursor(1, 78);
    firmware::BiosRegs write = Function(0x09, '#');
    write.bl = 0x5E;
    // Three copies from column 78 fill columns 78 and 79 and run on into column 0 of row 2, yet
    // the cursor stays put.
    write.cx = 3;
    Call(0x10, write);
    EXPECT_EQ(pc->RowText(1).substr(78), "##");
    EXPECT_EQ(pc->CellAt(2, 0).attribute, 0x5E);
    ExpectCursor(1, 78);
    // Function 0x0A writes only the character, so the cell keeps the 0x5E from the call before.
    firmware::BiosRegs plain = Function(0x0A, '*');
    plain.cx = 1;
    Call(0x10, plain);
    EXPECT_EQ(pc->CellAt(1, 78).character, '*');
    EXPECT_EQ(pc->CellAt(1, 78).attribute, 0x5E);
}

TEST_F(VideoTest, VideoModeIsColourText) {
    // The mode comes back in AL, the number of columns in AH and the active page in BH.
    firmware::BiosRegs mode = Call(0x10, Function(0x0F));
    EXPECT_EQ(mode.al, 0x03);
    EXPECT_EQ(mode.ah, 80);
    EXPECT_EQ(mode.bh, 0);
}

}  // namespace
}  // namespace pc::testing
