#include "platform/common/text_wrap.h"

namespace platform {
namespace {

class LineFiller {
public:
    LineFiller(size_t width, const WrapStyle& style) : width_(width), style_(style), line_(style.first) {}

    void AddParagraph(const std::string& paragraph) {
        for (size_t at = 0; at < paragraph.size();) {
            size_t end = paragraph.find(' ', at);
            if (end == std::string::npos) end = paragraph.size();
            AddWord(paragraph.substr(at, end - at));
            for (at = end; at < paragraph.size() && paragraph[at] == ' '; ++at)
                if (style_.keepSpaces && line_.size() < width_) line_ += ' ';
        }
        EndLine();
    }

    std::vector<std::string> Lines() && { return std::move(lines_); }

private:
    bool Started() const { return line_.size() > start_; }

    void AddWord(std::string word) {
        if (word.empty()) return;
        std::string separator = Started() && !style_.keepSpaces ? " " : "";
        if (Started() && line_.size() + separator.size() + word.size() > width_) {
            EndLine();
            separator.clear();
        }
        while (style_.cutLongWords && line_.size() + word.size() > width_ && line_.size() < width_) {
            size_t room = width_ - line_.size();
            line_ += word.substr(0, room);
            word.erase(0, room);
            EndLine();
        }
        line_ += separator + word;
    }

    void EndLine() {
        while (Started() && line_.back() == ' ') line_.pop_back();
        lines_.push_back(line_);
        line_ = style_.indent;
        start_ = line_.size();
    }

    size_t width_;
    const WrapStyle& style_;
    std::string line_;
    size_t start_ = line_.size();
    std::vector<std::string> lines_;
};

}  // namespace

std::vector<std::string> WrapLines(const std::string& text, size_t width, const WrapStyle& style) {
    if (width == 0) return {};
    LineFiller filler(width, style);
    for (size_t start = 0;;) {
        size_t end = text.find('\n', start);
        std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
        filler.AddParagraph(paragraph);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::move(filler).Lines();
}

std::string WrappedText(const std::string& text, size_t width, const WrapStyle& style) {
    std::string out;
    for (const std::string& line : WrapLines(text, width, style)) out += line + "\n";
    return out;
}

}  // namespace platform
