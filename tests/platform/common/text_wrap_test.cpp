#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/common/text_wrap.h"

namespace {

using platform::WrapLines;
using platform::WrapStyle;

// As a static control shows its text: spaces kept, long words cut, line breaks kept.
TEST(WrapLines, ControlTextBreaksAtSpacesWithinTheWidthAndAtLineBreaks) {
    const struct {
        const char* text;
        size_t width;
        std::vector<std::string> lines;
    } cases[] = {
        {"one two three", 7, {"one two", "three"}},
        {"one two three", 8, {"one two", "three"}},
        {"a\n\nb", 10, {"a", "", "b"}},
        {"a\r\nb", 10, {"a", "b"}},
        {"press \"Exit\".  Otherwise", 14, {"press \"Exit\".", "Otherwise"}},
        {"Note:  The disk", 20, {"Note:  The disk"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"ab abcdefghij", 4, {"ab", "abcd", "efgh", "ij"}},
        {"", 5, {""}},
        {"text", 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrapLines(c.text, c.width, platform::ControlText), c.lines) << c.text << " / " << c.width;
}

// Help and reports: a lead and a hanging indent counted in the width, one space between
// words, a word longer than the line on a line of its own.
TEST(WrapLines, LeadAndIndentCountInTheWidthAndLongWordsStandAlone) {
    const struct {
        const char* text;
        WrapStyle style;
        size_t width;
        std::vector<std::string> lines;
    } cases[] = {
        {"one two three", {"  State: ", "    "}, 16, {"  State: one two", "    three"}},
        {"one  two   three", {"", ""}, 80, {"one two three"}},
        {"  one two ", {"> ", "  "}, 6, {"> one", "  two"}},
        {"short averyveryverylongword end", {"", "  "}, 10, {"short", "  averyveryverylongword", "  end"}},
        {"", {"Fields: ", ""}, 20, {"Fields: "}},
        {"a b\nc", {"- ", "  "}, 20, {"- a b", "  c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(WrapLines(c.text, c.width, c.style), c.lines) << c.text << " / " << c.width;
}

TEST(WrappedText, EndsEveryLine) {
    EXPECT_EQ(platform::WrappedText("one two three", 8, {"", "  "}), "one two\n  three\n");
}

}  // namespace
