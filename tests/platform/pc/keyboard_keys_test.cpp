// The key script of the pcemu command and the US scan codes behind typed text.
#include <gtest/gtest.h>

#include "platform/pc/keyboard_keys.h"

namespace pc {
namespace {

TEST(KeyScript, StepsOfEachKind) {
    struct Case {
        const char* text;
        std::vector<ScriptStep> steps;
    };
    // A step is either a key with no wait or, as in the {wait 2.5} case, a wait whose character
    // and scan code are both 0.
    auto key = [](uint8_t character, uint8_t scan) { return ScriptStep{character, scan, 0}; };
    // The C++ escapes come off first: the fifth text is really \\\{, an escaped backslash and an
    // escaped brace. In the last, a real line break gives no step, so a script may span lines;
    // Enter has to be written as \r or {enter}.
    const Case cases[] = {
        {"yN", {key('y', 0x15), key('N', 0x31)}},
        {"a\\rb", {key('a', 0x1E), key('\r', 0x1C), key('b', 0x30)}},
        {"{enter}{esc}{f1}{up}", {key('\r', 0x1C), key(0x1B, 0x01), key(0, 0x3B), key(0, 0x48)}},
        {"x{wait 2.5}y", {key('x', 0x2D), ScriptStep{0, 0, 2.5}, key('y', 0x15)}},
        {"\\\\\\{", {key('\\', 0x2B), key('{', 0x1A)}},
        {"line one\nz", {key('l', 0x26), key('i', 0x17), key('n', 0x31), key('e', 0x12), key(' ', 0x39),
                         key('o', 0x18), key('n', 0x31), key('e', 0x12), key('z', 0x2C)}},
    };
    for (const Case& c : cases) {
        KeyScript script = ParseKeyScript(c.text);
        ASSERT_EQ(script.error, "") << c.text;
        // Stops before the loop, which indexes both lists by the expected length.
        ASSERT_EQ(script.steps.size(), c.steps.size()) << c.text;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(script.steps[i].character, c.steps[i].character) << c.text << " step " << i;
            EXPECT_EQ(script.steps[i].scanCode, c.steps[i].scanCode) << c.text << " step " << i;
            EXPECT_EQ(script.steps[i].waitSeconds, c.steps[i].waitSeconds) << c.text << " step " << i;
        }
    }
}

TEST(KeyScript, MistakesAreNamed) {
    // In turn: an unknown name, an unclosed brace, a wait with no number, a negative one, one with
    // trailing text, an unknown escape and a backslash with nothing after it.
    for (const char* text : {"{nosuchkey}", "{enter", "{wait}", "{wait -1}", "{wait 2x}", "\\q", "abc\\"}) {
        KeyScript script = ParseKeyScript(text);
        EXPECT_NE(script.error, "") << text;
    }
}

TEST(KeyScript, ShiftedCharactersShareTheirKeysScanCode) {
    EXPECT_EQ(ScanCodeOf('Y'), ScanCodeOf('y'));
    EXPECT_EQ(ScanCodeOf('!'), ScanCodeOf('1'));
    EXPECT_EQ(ScanCodeOf('?'), 0x35);
    EXPECT_EQ(ScanCodeOf(0x01), 0) << "no key types it";
}

}  // namespace
}  // namespace pc
