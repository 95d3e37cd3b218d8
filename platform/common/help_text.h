// Help paragraphs wrapped to the terminal's 80 columns, the same way in every command.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

constexpr size_t HelpWidth = 80;

// The words of text in lines of at most width columns (a longer word stands alone); the
// first line starts with first, the others with indent.
inline std::string Wrapped(const std::string& text, const std::string& first, const std::string& indent,
                           size_t width = HelpWidth) {
    std::string out, line = first;
    bool lineHasWord = false;
    for (size_t at = 0; at < text.size();) {
        size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        size_t end = text.find(' ', start);
        std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        at = end == std::string::npos ? text.size() : end;
        if (lineHasWord && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = indent;
            lineHasWord = false;
        }
        line += (lineHasWord ? " " : "") + word;
        lineHasWord = true;
    }
    return out + line + "\n";
}

}  // namespace platform
