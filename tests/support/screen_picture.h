// A text screen read back from a picture of it: for emulators whose screen is a window only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The VGA's 8 x 16 character set, as the VGA BIOS of the vgabios package carries it; empty
// when that file is not there.
std::vector<uint8_t> VgaFont();

// The 80 x 25 cells (character low, attribute high) of a 640 x 400 picture of a text screen
// drawn with that font, RGB bytes row by row. Each cell takes the glyph that fits it best and
// the nearest VGA colours; a cell of one colour is a space on it. Empty for another size.
std::vector<uint16_t> CellsFromPicture(const std::vector<uint8_t>& rgb, int width, int height,
                                       const std::vector<uint8_t>& font);

// True when the two screens draw the same pixels with that font: a picture cannot tell a lower
// half block from an upper one in swapped colours. Compared cell for cell without a font.
bool ScreensLookAlike(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                      const std::vector<uint8_t>& font);

// Screens read from pictures taken a moment apart, as one: a blinking cursor only adds ink,
// so each cell is taken from the reading that draws it with the fewest pixels off its main
// colour. Empty readings are left out.
std::vector<uint16_t> CellsWithoutCursor(const std::vector<std::vector<uint16_t>>& readings,
                                         const std::vector<uint8_t>& font);

// The same from a PNG file, decoded with ImageMagick's convert; empty when it cannot be read.
std::vector<uint16_t> CellsFromPng(const std::string& path);

}  // namespace testsupport
