// Text screens read back off pictures of them, as DOSBox's are: glyphs, colours, and screens
// that look alike although their cells differ.
#include "tests/support/screen_picture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::CellsFromPicture;
using testsupport::ScreensLookAlike;
using testsupport::VgaFont;

constexpr int Width = 640, Height = 400;

// The colours as a 6-bit palette register draws them (DOSBox's picture): 0xAA is 168, 0x55 84.
constexpr uint8_t SixBit[16][3] = {{0, 0, 0},      {0, 0, 168},    {0, 168, 0},    {0, 168, 168},
                                   {168, 0, 0},    {168, 0, 168},  {168, 84, 0},   {168, 168, 168},
                                   {84, 84, 84},   {84, 84, 252},  {84, 252, 84},  {84, 252, 252},
                                   {252, 84, 84},  {252, 84, 252}, {252, 252, 84}, {252, 252, 252}};

// A picture of the cells drawn with the font, 8 x 16 pixels a cell; a cursor is drawn as an
// underline of the cell's ink at cursorCell, on lines 13 and 14 as a VGA draws the usual one.
std::vector<uint8_t> Picture(const std::vector<uint16_t>& cells, const std::vector<uint8_t>& font,
                             int cursorCell = -1) {
    std::vector<uint8_t> rgb(size_t(Width * Height * 3));
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            uint16_t cell = cells[size_t(y / 16 * 80 + x / 8)];
            bool ink = font[size_t((cell & 0xFF) * 16 + y % 16)] & (0x80 >> (x % 8));
            ink |= y / 16 * 80 + x / 8 == cursorCell && (y % 16 == 13 || y % 16 == 14);
            int colour = ink ? (cell >> 8) & 0x0F : (cell >> 12) & 0x07;
            for (int k = 0; k < 3; ++k) rgb[size_t((y * Width + x) * 3 + k)] = SixBit[colour][k];
        }
    return rgb;
}

// A blue screen with grey text, as the test program draws it, and a few cells of other kinds.
std::vector<uint16_t> Screen() {
    std::vector<uint16_t> cells(80 * 25, 0x1720);
    const std::string line = "RECOMMENDATION:  Replace the BIOS. 1900 lI|!";
    for (size_t i = 0; i < line.size(); ++i) cells[80 * 3 + 4 + i] = uint16_t(0x1700 | uint8_t(line[i]));
    const uint8_t boxes[] = {0xC9, 0xCD, 0xBB, 0xBA, 0xC7, 0xC4, 0xB6, 0xDC, 0xDF};
    for (size_t i = 0; i < sizeof boxes; ++i) cells[80 * 5 + 4 + i] = uint16_t(0x1F00 | boxes[i]);
    for (int c = 0; c < 80; ++c) cells[80 * 24 + c] = 0x0720;  // a black status row
    cells[80 * 24 + 6] = 0x0E44;                                // a yellow D on it
    return cells;
}

TEST(ScreenPicture, ReadsTextColoursAndBoxesOffAPicture) {
    std::vector<uint8_t> font = VgaFont();
    if (font.empty()) GTEST_SKIP() << "no VGA BIOS font (package vgabios)";
    std::vector<uint16_t> drawn = Screen();
    std::vector<uint16_t> read = CellsFromPicture(Picture(drawn, font), Width, Height, font);
    ASSERT_EQ(read.size(), drawn.size());
    // Letters and digits are read as they were written, in their colours.
    for (int column = 4; column < 4 + 41; ++column)
        EXPECT_EQ(read[size_t(80 * 3 + column)], drawn[size_t(80 * 3 + column)]) << "column " << column;
    EXPECT_EQ(read[80 * 24 + 6], 0x0E44);
    for (size_t i = 0; i < drawn.size(); ++i)
        EXPECT_TRUE(ScreensLookAlike({read[i]}, {drawn[i]}, font))
            << "row " << i / 80 << " column " << i % 80 << std::hex << ": read " << read[i] << " for " << drawn[i];
}

// A lower half block in grey on blue and an upper one in blue on grey draw the same pixels;
// the box around the cell tells which it is, wherever the half blocks stand in it.
TEST(ScreenPicture, HalfBlocksTakeTheBackgroundOfTheirBox) {
    std::vector<uint8_t> font = VgaFont();
    if (font.empty()) GTEST_SKIP() << "no VGA BIOS font (package vgabios)";
    const struct Case {
        const char* what;
        uint16_t box, block;
    } cases[] = {
        {"grey lower half on the blue screen", 0x1720, 0x17DC},
        {"blue upper half in a grey box", 0x7120, 0x71DF},
        {"grey right half on blue", 0x1720, 0x17DE},
        {"blue left half in grey", 0x7120, 0x71DD},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> drawn(80 * 25, c.box);
        for (int column : {0, 1, 40, 41, 42, 79}) drawn[size_t(80 * 2 + column)] = c.block;
        std::vector<uint16_t> read = CellsFromPicture(Picture(drawn, font), Width, Height, font);
        ASSERT_EQ(read.size(), drawn.size());
        for (int column : {0, 1, 40, 41, 42, 79})
            EXPECT_EQ(read[size_t(80 * 2 + column)], c.block) << c.what << ", column " << column << std::hex
                                                              << ": read " << read[size_t(80 * 2 + column)];
    }
}

TEST(ScreenPicture, ScreensLookAlikeOnlyWhenTheyDrawTheSamePixels) {
    std::vector<uint8_t> font = VgaFont();
    if (font.empty()) GTEST_SKIP() << "no VGA BIOS font (package vgabios)";
    struct Case {
        uint16_t a, b;
        bool alike;
        const char* what;
    } cases[] = {
        {0x17DC, 0x71DF, true, "lower half block, grey on blue = upper half block, blue on grey"},
        {0x1720, 0x1120, true, "spaces on blue in any ink"},
        {0x17DB, 0x7720, true, "full block in grey = a space on grey"},
        {0x9720, 0x1720, true, "blinking shows as its background"},
        {0x176C, 0x1749, false, "l and I"},
        {0x1741, 0x1F41, false, "grey and white ink"},
        {0x1741, 0x4741, false, "blue and red paper"},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> a(80 * 25, 0x1720), b = a;
        a[100] = c.a;
        b[100] = c.b;
        EXPECT_EQ(ScreensLookAlike(a, b, font), c.alike) << c.what;
    }
    EXPECT_FALSE(ScreensLookAlike(std::vector<uint16_t>(80 * 25, 0x1720), {}, font)) << "a screen and none";
}

TEST(ScreenPicture, ABlinkingCursorIsLeftOutOfScreensReadAMomentApart) {
    std::vector<uint8_t> font = VgaFont();
    if (font.empty()) GTEST_SKIP() << "no VGA BIOS font (package vgabios)";
    std::vector<uint16_t> drawn = Screen();
    for (int cursor : {80 * 24 + 70, 80 * 3 + 60}) {  // on the black status row, on blue
        SCOPED_TRACE("cursor at cell " + std::to_string(cursor));
        std::vector<uint16_t> on = CellsFromPicture(Picture(drawn, font, cursor), Width, Height, font);
        std::vector<uint16_t> off = CellsFromPicture(Picture(drawn, font), Width, Height, font);
        EXPECT_FALSE(ScreensLookAlike(on, drawn, font)) << "the cursor shows in one picture";
        EXPECT_TRUE(ScreensLookAlike(testsupport::CellsWithoutCursor({on, off}, font), drawn, font));
        EXPECT_TRUE(ScreensLookAlike(testsupport::CellsWithoutCursor({{}, off, on}, font), drawn, font));
    }
}

TEST(ScreenPicture, APictureOfAnotherSizeGivesNoCells) {
    std::vector<uint8_t> font = VgaFont();
    if (font.empty()) GTEST_SKIP() << "no VGA BIOS font (package vgabios)";
    EXPECT_TRUE(CellsFromPicture(std::vector<uint8_t>(720 * 400 * 3), 720, 400, font).empty());
    EXPECT_TRUE(CellsFromPicture(std::vector<uint8_t>(100), Width, Height, font).empty());
}

}  // namespace
