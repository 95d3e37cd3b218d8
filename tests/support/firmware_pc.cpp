// What every firmware harness shares.
#include "tests/support/firmware_pc.h"

namespace testsupport {

// Takes the low byte of each cell, one complete row at a time: 100 cells give one row, none give
// an empty text.
std::string ScreenTextOf(const std::vector<uint16_t>& cells) {
    std::string text;
    for (int r = 0; r < FirmwarePc::Rows && size_t((r + 1) * FirmwarePc::Columns) <= cells.size(); ++r) {
        std::string row;
        for (int c = 0; c < FirmwarePc::Columns; ++c) row += char(cells[size_t(r * FirmwarePc::Columns + c)] & 0xFF);
        while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.pop_back();
        // A blank row still adds its newline, which keeps later rows in place.
        text += (r ? "\n" : "") + row;
    }
    return text;
}

}  // namespace testsupport
