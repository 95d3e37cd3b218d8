// Word wrap, once for every text that is broken into lines: help and reports on a terminal,
// a static control's text, the lines under a dialog.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct WrapStyle {
    std::string_view first;   // starts the first line
    std::string_view indent;  // starts every line after it
    // Spaces as written, as a static control shows them (two after a full stop stay two), or
    // one between words.
    bool keepSpaces = false;
    // A word longer than its line is cut at the line's end, or stands alone on a longer line.
    bool cutLongWords = false;
};

// As a left-aligned static control wraps its text.
constexpr WrapStyle ControlText{.keepSpaces = true, .cutLongWords = true};

// The text in lines of at most width columns, the starts counted in: broken at spaces (which
// are dropped at a break) and at every line break. No lines for a width of 0.
std::vector<std::string> WrapLines(std::string_view text, size_t width, const WrapStyle& style = {});
// The same lines, each ended by "\n".
std::string WrappedText(std::string_view text, size_t width, const WrapStyle& style = {});

}  // namespace platform
