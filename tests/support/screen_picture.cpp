// Reading text cells off a screenshot: colours by the VGA palette, characters by the glyphs.
#include "tests/support/screen_picture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

#include "tests/support/command.h"

namespace testsupport {
namespace {

constexpr char VgaBios[] = "/usr/share/vgabios/vgabios.bin";
constexpr int CellWidth = 8, CellHeight = 16, Columns = 80, Rows = 25;
constexpr int FontBytes = 256 * CellHeight;

// The sixteen text colours; emulators draw them with 6-bit values, so the nearest one is taken.
constexpr uint8_t Palette[16][3] = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
                                    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
                                    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                                    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};

int NearestColour(const uint8_t* pixel) {
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < 16; ++i) {
        int distance = 0;
        for (int k = 0; k < 3; ++k) distance += (pixel[k] - Palette[i][k]) * (pixel[k] - Palette[i][k]);
        if (distance < bestDistance) bestDistance = distance, best = i;
    }
    return best;
}

// The cell whose pixels of colour ink form the glyph closest to it; the distance in pixels.
int ClosestGlyph(const std::array<std::array<int, CellWidth>, CellHeight>& colours, int ink,
                 const std::vector<uint8_t>& font, int& distance) {
    std::array<uint8_t, CellHeight> rows{};
    for (int y = 0; y < CellHeight; ++y)
        for (int x = 0; x < CellWidth; ++x)
            if (colours[size_t(y)][size_t(x)] == ink) rows[size_t(y)] |= uint8_t(0x80 >> x);
    int best = 0;
    distance = 1 << 30;
    for (int glyph = 0; glyph < 256; ++glyph) {
        int d = 0;
        for (int y = 0; y < CellHeight; ++y) d += __builtin_popcount(rows[size_t(y)] ^ font[size_t(glyph * CellHeight + y)]);
        if (d < distance) distance = d, best = glyph;
    }
    return best;
}

// The colour of each of a cell's pixels, row by row; blinking shows as its background.
std::array<uint8_t, CellWidth * CellHeight> CellPixels(uint16_t cell, const std::vector<uint8_t>& font) {
    uint8_t glyph = uint8_t(cell), ink = uint8_t(cell >> 8) & 0x0F, paper = uint8_t(cell >> 12) & 0x07;
    std::array<uint8_t, CellWidth * CellHeight> pixels{};
    for (int y = 0; y < CellHeight; ++y)
        for (int x = 0; x < CellWidth; ++x)
            pixels[size_t(y * CellWidth + x)] = font[size_t(glyph * CellHeight + y)] & (0x80 >> x) ? ink : paper;
    return pixels;
}

}  // namespace

bool ScreensLookAlike(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                      const std::vector<uint8_t>& font) {
    if (a.size() != b.size()) return false;
    if (font.size() != size_t(FontBytes)) return a == b;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && CellPixels(a[i], font) != CellPixels(b[i], font)) return false;
    return true;
}

std::vector<uint16_t> CellsWithoutCursor(const std::vector<std::vector<uint16_t>>& readings,
                                         const std::vector<uint8_t>& font) {
    // The pixels not of the cell's main colour: a full block and a space in that colour have none.
    auto detail = [&](uint16_t cell) {
        std::array<int, 16> count{};
        for (uint8_t colour : CellPixels(cell, font)) ++count[colour];
        return CellWidth * CellHeight - *std::max_element(count.begin(), count.end());
    };
    std::vector<uint16_t> cells;
    for (const std::vector<uint16_t>& reading : readings) {
        if (reading.empty()) continue;
        if (cells.empty()) {
            cells = reading;
            continue;
        }
        if (reading.size() != cells.size() || font.size() != size_t(FontBytes)) continue;
        for (size_t i = 0; i < cells.size(); ++i)
            if (detail(reading[i]) < detail(cells[i])) cells[i] = reading[i];
    }
    return cells;
}

std::vector<uint8_t> VgaFont() {
    std::ifstream in(VgaBios, std::ios::binary);
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The table is found by its letter A, which every VGA font draws so.
    const uint8_t letterA[CellHeight] = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                                         0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
    for (size_t at = 'A' * CellHeight; at + CellHeight <= rom.size(); ++at) {
        if (!std::equal(letterA, letterA + CellHeight, rom.begin() + long(at))) continue;
        size_t start = at - 'A' * CellHeight;
        if (start + FontBytes <= rom.size()) return std::vector<uint8_t>(rom.begin() + long(start), rom.begin() + long(start + FontBytes));
    }
    return {};
}

namespace {

// Half blocks and the block that draws the same pixels with ink and paper swapped.
constexpr std::pair<uint8_t, uint8_t> SwappedHalves[] = {{0xDC, 0xDF}, {0xDF, 0xDC}, {0xDD, 0xDE}, {0xDE, 0xDD}};

bool IsHalfBlock(uint16_t cell) {
    for (auto [glyph, swapped] : SwappedHalves)
        if ((cell & 0xFF) == glyph) return true;
    return false;
}

// A picture cannot tell a lower half block in grey on blue from an upper one in blue on grey:
// the cell takes the form whose background is the background of the nearest cell in its row
// that is not a half block, the box it is drawn in.
void SettleHalfBlocks(std::vector<uint16_t>& cells) {
    for (size_t row = 0; row * Columns < cells.size(); ++row) {
        uint16_t* line = &cells[row * Columns];
        for (int column = 0; column < Columns; ++column) {
            if (!IsHalfBlock(line[column])) continue;
            int box = -1;
            for (int distance = 1; distance < Columns && box < 0; ++distance)
                for (int near : {column - distance, column + distance})
                    if (box < 0 && near >= 0 && near < Columns && !IsHalfBlock(line[near])) box = line[near] >> 12 & 7;
            int ink = line[column] >> 8 & 0x0F, paper = line[column] >> 12 & 7;
            if (box < 0 || paper == box || ink != box) continue;
            for (auto [glyph, swapped] : SwappedHalves)
                if ((line[column] & 0xFF) == glyph) {
                    line[column] = uint16_t((box << 4 | paper) << 8 | swapped);
                    break;
                }
        }
    }
}

}  // namespace

std::vector<uint16_t> CellsFromPicture(const std::vector<uint8_t>& rgb, int width, int height,
                                       const std::vector<uint8_t>& font) {
    if (width != Columns * CellWidth || height != Rows * CellHeight || rgb.size() != size_t(width * height * 3) ||
        font.size() != size_t(FontBytes))
        return {};
    // A cell of one colour is a space on it, or a full block (0xDB) when that colour is not the
    // screen's own background, the colour most pixels have.
    std::array<long, 16> screenCount{};
    for (size_t i = 0; i + 2 < rgb.size(); i += 3 * 7) ++screenCount[size_t(NearestColour(&rgb[i]))];
    int background = int(std::max_element(screenCount.begin(), screenCount.end()) - screenCount.begin());
    std::vector<uint16_t> cells;
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            std::array<std::array<int, CellWidth>, CellHeight> colours{};
            std::array<int, 16> count{};
            for (int y = 0; y < CellHeight; ++y)
                for (int x = 0; x < CellWidth; ++x) {
                    int px = column * CellWidth + x, py = row * CellHeight + y;
                    int colour = NearestColour(&rgb[size_t((py * width + px) * 3)]);
                    colours[size_t(y)][size_t(x)] = colour;
                    ++count[size_t(colour)];
                }
            int first = 0;
            for (int i = 1; i < 16; ++i)
                if (count[size_t(i)] > count[size_t(first)]) first = i;
            int second = -1;
            for (int i = 0; i < 16; ++i)
                if (i != first && count[size_t(i)] > 0 && (second < 0 || count[size_t(i)] > count[size_t(second)])) second = i;
            if (second < 0) {
                if (first == background)
                    cells.push_back(uint16_t(((first & 7) << 4 | (first == 7 ? 0 : 7)) << 8 | ' '));
                else
                    cells.push_back(uint16_t(((background & 7) << 4 | first) << 8 | 0xDB));
                continue;
            }
            // Either colour may be the ink: the one whose glyph fits better is.
            int asSecond, asFirst;
            int glyphSecond = ClosestGlyph(colours, second, font, asSecond);
            int glyphFirst = ClosestGlyph(colours, first, font, asFirst);
            // A bright colour cannot be a text background, so it is the ink whenever it may be.
            bool inkIsSecond = first > 7 && second <= 7 ? false
                               : second > 7 && first <= 7 ? true
                                                          : asSecond <= asFirst;
            int ink = inkIsSecond ? second : first, paper = inkIsSecond ? first : second;
            int glyph = inkIsSecond ? glyphSecond : glyphFirst;
            cells.push_back(uint16_t(((paper & 7) << 4 | ink) << 8 | glyph));
        }
    }
    SettleHalfBlocks(cells);
    return cells;
}

std::vector<uint16_t> CellsFromPng(const std::string& path) {
    CommandResult size = RunCommand("identify -format '%w %h' " + Quoted(path));
    int width = 0, height = 0;
    if (size.exitCode != 0 || std::sscanf(size.output.c_str(), "%d %d", &width, &height) != 2) return {};
    CommandResult raw = RunCommand("convert " + Quoted(path) + " -depth 8 rgb:- 2>/dev/null");
    if (raw.exitCode != 0) return {};
    static const std::vector<uint8_t> font = VgaFont();
    return CellsFromPicture(std::vector<uint8_t>(raw.output.begin(), raw.output.end()), width, height, font);
}

}  // namespace testsupport
