// The rows a test screen should leave on an 80 x 25 display, composed from the program's own texts.
#pragma once

#include <string>
#include <vector>

#include "biostest/screens.h"

namespace biostest {

// Row 0 stays blank, the banner takes rows 1 to 10 and the screen text follows; each row padded to 80.
inline std::vector<std::string> TestScreenRows(const std::string& screenText) {
    char banner[BannerBytes];
    TextBuilder out(banner, sizeof banner);
    ComposeBanner(out);
    std::string text = std::string(out.Text()) + screenText;
    std::vector<std::string> rows;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string row = text.substr(start, end - start);
        row.resize(80, ' ');
        rows.push_back(row);
    }
    return rows;
}

inline std::string VerdictText(DateClass running, DateClass reboot) {
    char buffer[ScreenBytes];
    TextBuilder out(buffer, sizeof buffer);
    ComposeVerdictScreen(out, running, reboot);
    return out.Text();
}

inline std::string LeapText(LeapScreen screen, uint8_t yearOffsetBcd = 0) {
    char buffer[ScreenBytes];
    TextBuilder out(buffer, sizeof buffer);
    ComposeLeapScreen(out, screen, {0x20, yearOffsetBcd, 0x02, 0x28});
    return out.Text();
}

inline std::string RolloverText() {
    char buffer[ScreenBytes];
    TextBuilder out(buffer, sizeof buffer);
    ComposeRolloverScreen(out);
    return out.Text();
}

}  // namespace biostest
