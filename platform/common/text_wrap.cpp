// Word wrap of the dialog's texts for the terminal and for the command line's lines.
#include "platform/common/text_wrap.h"

namespace win {

std::vector<std::string> WrapText(const std::string& text, int width) {
    std::vector<std::string> lines;
    if (width <= 0) return lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
        std::string line;
        size_t i = 0;
        while (i < paragraph.size()) {
            size_t wordEnd = paragraph.find(' ', i);
            if (wordEnd == std::string::npos) wordEnd = paragraph.size();
            std::string word = paragraph.substr(i, wordEnd - i);
            if (!line.empty() && int(line.size() + word.size()) > width) {
                // Break here; the spaces at the break are dropped.
                while (!line.empty() && line.back() == ' ') line.pop_back();
                lines.push_back(line);
                line.clear();
            }
            while (int(word.size()) > width) {
                lines.push_back(word.substr(0, size_t(width)));
                word.erase(0, size_t(width));
            }
            line += word;
            i = wordEnd;
            // Keep the spaces after the word (two after a full stop stay two).
            while (i < paragraph.size() && paragraph[i] == ' ') {
                if (int(line.size()) < width) line += ' ';
                ++i;
            }
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace win
