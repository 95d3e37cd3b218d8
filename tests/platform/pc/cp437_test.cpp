// Code page 437 to UTF-8, for printed screens.
#include <gtest/gtest.h>

#include "platform/pc/cp437.h"

namespace pc {
namespace {

TEST(Cp437, BoxAndBlockCharactersOfTheTestScreens) {
    struct Case {
        uint8_t character;
        const char* utf8;
    };
    // Bytes 0x00 and 0xFF both print as a space, while other control codes such as 0x01 and 0x7F
    // have visible glyphs.
    const Case cases[] = {
        {'A', "A"}, {0x00, " "}, {0x01, "☺"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0xB6, "╢"}, {0xBA, "║"}, {0xBB, "╗"},
        {0xBC, "╝"}, {0xC4, "─"}, {0xC7, "╟"}, {0xC8, "╚"}, {0xC9, "╔"}, {0xCD, "═"}, {0xDB, "█"}, {0xDC, "▄"},
        {0xDF, "▀"}, {0xE1, "ß"}, {0xFE, "■"}, {0xFF, " "},
    };
    for (const Case& c : cases) EXPECT_STREQ(Cp437ToUtf8(c.character), c.utf8) << int(c.character);
    // The string overload converts byte by byte: three characters in, three box characters of
    // three UTF-8 bytes each out.
    EXPECT_EQ(Cp437ToUtf8(std::string("\xC9\xCD\xBB")), "╔═╗");
}

}  // namespace
}  // namespace pc
