// wsprintf: the directives the maker's messages use, and the bound of its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <windows.h>

namespace {

// Runs wsprintf's formatter in two ways: a table pairs each expected text with what Format
// returns, and a second test feeds wsprintf text and widths far beyond its limit. Format passes
// its variadic arguments on to wvsprintf, so the table exercises that entry point and the bound
// test the other. Both fill the buffer with 'Z' first, so that bytes the call left alone can be
// told from bytes it wrote.
struct Case {
    const char* expected;
    std::string formatted;
};

std::string Format(const char* format, ...) {
    char buffer[WsprintfLimit + 64];
    std::memset(buffer, 'Z', sizeof buffer);
    va_list arguments;
    va_start(arguments, format);
    wvsprintf(buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

TEST(Wsprintf, FormatsTheDirectivesOfTheMessages) {
    // In %02.2X the precision is a least number of digits: 3 becomes 03, while 0x1234 keeps all
    // four.
    const Case cases[] = {
        {"plain text", Format("plain text")},
        {"Drive B: here", Format("Drive %c: here", 'B')},
        {"(Error 0x80)", Format("(Error 0x%02.2X)", 0x80)},
        {"(Error 0x03)", Format("(Error 0x%02.2X)", 3)},
        {"(Error 0x00)", Format("(Error 0x%02.2X)", 0)},
        {"(Error 0x1234)", Format("(Error 0x%02.2X)", 0x1234)},
        {"0xab 0xAB", Format("0x%x 0x%X", 0xAB, 0xAB)},
        {"512 bytes", Format("%d bytes", 512)},
        {"-42|42", Format("%d|%u", -42, 42)},
        {"[  7][7  ][007]", Format("[%3d][%-3d][%03d]", 7, 7, 7)},
        {"Cannot open file A:\\BIOSTEST.SYS", Format("Cannot open file %s", "A:\\BIOSTEST.SYS")},
        {"[ ab][ab ][abc]", Format("[%3s][%-3s][%.3s]", "ab", "ab", "abcdef")},
        {"100%", Format("100%%")},
        {"4294967295", Format("%lu", 0xFFFFFFFFUL)},
        {"(null)", Format("%s", static_cast<const char*>(nullptr))},
        {"odd %q stays", Format("odd %q stays")},
        {"trailing %", Format("trailing %")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.formatted, c.expected);
}

TEST(Wsprintf, NeverWritesPastTheBuffer) {
    std::string longText(1000, 'x');
    char buffer[WsprintfLimit + 16];
    std::memset(buffer, 'Z', sizeof buffer);
    int length = wsprintf(buffer, "%s and %s", longText.c_str(), longText.c_str());
    EXPECT_EQ(length, int(WsprintfLimit - 1));
    EXPECT_EQ(std::strlen(buffer), WsprintfLimit - 1);
    // The terminator may sit at index WsprintfLimit - 1 at the latest, so this byte must keep its
    // fill.
    EXPECT_EQ(buffer[WsprintfLimit], 'Z');
    // A huge width is no way around the bound either.
    std::memset(buffer, 'Z', sizeof buffer);
    wsprintf(buffer, "%99999d%99999d", 1, 2);
    EXPECT_EQ(buffer[WsprintfLimit], 'Z');
}

}  // namespace
