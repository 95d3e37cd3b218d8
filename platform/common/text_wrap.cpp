/*
 * Breaks text into lines of a given width. WrapLines cuts the text at line breaks and feeds each
 * paragraph to one LineFiller, which gathers words in line_ and copies each finished line to
 * lines_; WrappedText joins the result. start_ marks the end of the current line's prefix, so a
 * prefix is neither taken for a word nor trimmed.
 */
#include "platform/common/text_wrap.h"

#include <algorithm>

namespace platform {
namespace {

class LineFiller {
public:
    // The line is built in one buffer that lasts for the whole text; each line ended is copied
    // out at its own size.
    LineFiller(size_t width, const WrapStyle& style) : width_(width), style_(style) {
        line_.reserve(std::max(width, std::max(style.first.size(), style.indent.size())) + 1);
        line_.assign(style.first);
        start_ = line_.size();
    }

    void AddParagraph(std::string_view paragraph) {
        for (size_t at = 0; at < paragraph.size();) {
            size_t end = paragraph.find(' ', at);
            if (end == std::string_view::npos) end = paragraph.size();
            AddWord(paragraph.substr(at, end - at));
            for (at = end; at < paragraph.size() && paragraph[at] == ' '; ++at)
                if (style_.keepSpaces && line_.size() < width_) line_ += ' ';
        }
        // Runs for an empty paragraph too, so a blank line in the text yields a line with just its
        // prefix.
        EndLine();
    }

    std::vector<std::string> Lines() && { return std::move(lines_); }

private:
    bool Started() const { return line_.size() > start_; }

    void AddWord(std::string_view word) {
        if (word.empty()) return;
        bool separated = Started() && !style_.keepSpaces;
        // At width 10, "hello" and "world" need 5 + 1 + 5 = 11 columns, so "world" starts a new
        // line.
        if (Started() && line_.size() + (separated ? 1 : 0) + word.size() > width_) {
            EndLine();
            separated = false;
        }
        // At width 4 without a prefix, "abcdefghij" ends the lines "abcd" and "efgh" and leaves
        // "ij" in line_. The last condition stops the loop when the prefix alone fills the line,
        // where no room would be left to use up the word.
        while (style_.cutLongWords && line_.size() + word.size() > width_ && line_.size() < width_) {
            size_t room = width_ - line_.size();
            line_ += word.substr(0, room);
            word.remove_prefix(room);
            EndLine();
        }
        if (separated) line_ += ' ';
        line_ += word;
    }

    void EndLine() {
        while (Started() && line_.back() == ' ') line_.pop_back();
        lines_.emplace_back(line_);
        line_.assign(style_.indent);
        start_ = line_.size();
    }

    size_t width_;
    const WrapStyle& style_;
    std::string line_;
    size_t start_ = 0;
    std::vector<std::string> lines_;
};

}  // namespace

std::vector<std::string> WrapLines(std::string_view text, size_t width, const WrapStyle& style) {
    if (width == 0) return {};
    LineFiller filler(width, style);
    std::string_view all = text;
    for (size_t start = 0;;) {
        size_t end = all.find('\n', start);
        std::string_view paragraph = all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
        filler.AddParagraph(paragraph);
        // Text that ends in a line break gets one more pass with an empty paragraph, hence a last
        // line without words.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::move(filler).Lines();
}

std::string WrappedText(std::string_view text, size_t width, const WrapStyle& style) {
    std::string out;
    out.reserve(text.size() + text.size() / 4 + 16);
    for (const std::string& line : WrapLines(text, width, style)) {
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace platform
