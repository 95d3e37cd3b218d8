// Scan codes of the US keyboard and the key script parser.
#include "platform/pc/keyboard_keys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc {
namespace {

// Keys in a row have consecutive scan codes, so a key's position in either string is its offset
// from the first code: 'e' and 'E' are both at index 2 and give 0x10 + 2 = 0x12. The two strings
// must stay aligned.
struct KeyRow {
    const char* plain;    // characters of the unshifted keys
    const char* shifted;  // the same keys with shift
    uint8_t firstScanCode;
};

// The character rows of the keyboard, in scan-code order.
constexpr KeyRow KeyRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
};

// A character of 0 marks a key that types none, such as an arrow; only its scan code identifies
// it.
struct NamedKey {
    const char* name;
    uint8_t character;
    uint8_t scanCode;
};

constexpr NamedKey NamedKeys[] = {
    {"enter", 0x0D, 0x1C}, {"esc", 0x1B, 0x01},  {"tab", 0x09, 0x0F},  {"backspace", 0x08, 0x0E},
    {"space", 0x20, 0x39}, {"up", 0, 0x48},      {"down", 0, 0x50},    {"left", 0, 0x4B},
    {"right", 0, 0x4D},    {"home", 0, 0x47},    {"end", 0, 0x4F},     {"pgup", 0, 0x49},
    {"pgdn", 0, 0x51},     {"ins", 0, 0x52},     {"del", 0, 0x53},     {"f1", 0, 0x3B},
    {"f2", 0, 0x3C},       {"f3", 0, 0x3D},      {"f4", 0, 0x3E},      {"f5", 0, 0x3F},
    {"f6", 0, 0x40},       {"f7", 0, 0x41},      {"f8", 0, 0x42},      {"f9", 0, 0x43},
    {"f10", 0, 0x44},      {"f11", 0, 0x85},     {"f12", 0, 0x86},
};

ScriptStep CharacterKey(uint8_t character) { return {character, ScanCodeOf(character), 0}; }

std::optional<ScriptStep> EscapedKey(char escape) {
    switch (escape) {
        // Both escapes mean the Enter key, which types a carriage return, so no line feed is
        // queued.
        case 'r': case 'n': return CharacterKey('\r');
        case 't': return CharacterKey('\t');
        case 'e': return CharacterKey(0x1B);
        case '\\': case '{': case '}': return CharacterKey(uint8_t(escape));
        default: return std::nullopt;
    }
}

std::optional<ScriptStep> BracedKey(const std::string& name) {
    if (name.rfind("wait ", 0) == 0) {
        const char* number = name.c_str() + 5;
        char* end = nullptr;
        double seconds = std::strtod(number, &end);
        // Refuses a missing number, trailing text ("wait 2s" stops at the s), zero, negatives and
        // NaN, which fails the > 0 test. A pause must be above 0, or IsWait would take the step
        // for a key.
        if (end == number || *end != '\0' || !(seconds > 0) || seconds > 1e7) return std::nullopt;
        return ScriptStep{0, 0, seconds};
    }
    for (const NamedKey& key : NamedKeys)
        if (name == key.name) return ScriptStep{key.character, key.scanCode, 0};
    return std::nullopt;
}

}  // namespace

uint8_t ScanCodeOf(uint8_t character) {
    // These keys are missing from the character rows, so they are matched first. Characters found
    // in neither place end up with 0.
    switch (character) {
        case '\r': return 0x1C;
        case '\n': return 0x1C;
        case 0x1B: return 0x01;
        case '\t': return 0x0F;
        case 0x08: return 0x0E;
        case ' ': return 0x39;
        default: break;
    }
    for (const KeyRow& row : KeyRows) {
        // strchr also finds a string's terminating zero, so without the test character 0 would get
        // the code one past the row's end.
        if (const char* at = character ? std::strchr(row.plain, character) : nullptr)
            return uint8_t(row.firstScanCode + (at - row.plain));
        if (const char* at = character ? std::strchr(row.shifted, character) : nullptr)
            return uint8_t(row.firstScanCode + (at - row.shifted));
    }
    return 0;
}

// Parsing stops at the first error and returns the steps read so far along with it, so callers
// must check error before using the steps. Positions count from 1.
KeyScript ParseKeyScript(const std::string& text) {
    KeyScript script;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        std::optional<ScriptStep> step;
        if (c == '\\') {
            // Steps onto the escaped character so that the loop does not type it again. A
            // backslash at the very end leaves step empty and is reported as an error.
            if (i + 1 < text.size()) step = EscapedKey(text[++i]);
            if (!step) script.error = "unknown escape at position " + std::to_string(i + 1);
        } else if (c == '{') {
            size_t close = text.find('}', i);
            // A missing closing brace gives an empty name, which BracedKey refuses, so i is never
            // set to npos below.
            std::string name = close == std::string::npos ? "" : text.substr(i + 1, close - i - 1);
            step = BracedKey(name);
            if (!step) {
                script.error = "unknown key {" + name + "} at position " + std::to_string(i + 1);
            } else {
                i = close;
            }
        } else if (c == '\n') {
            continue;  // line ends in a key file are layout, not keys
        } else {
            step = CharacterKey(uint8_t(c));
        }
        // Must come before the dereference: step is empty exactly when an error was set.
        if (!script.error.empty()) return script;
        script.steps.push_back(*step);
    }
    return script;
}

std::string KeyNameList() {
    std::string list;
    for (const NamedKey& key : NamedKeys) list += std::string(list.empty() ? "{" : " {") + key.name + "}";
    return list;
}

std::string KeyName(uint8_t character, uint8_t scanCode) {
    // Names are tried first, so a space comes out as {space} rather than as a bare blank.
    for (const NamedKey& key : NamedKeys)
        if (key.character == character && key.scanCode == scanCode) return std::string("{") + key.name + "}";
    // The scan code is dropped here; only characters that print visibly get this far.
    if (character > 0x20 && character < 0x7F) return std::string(1, char(character));
    char text[16];
    // Ctrl-A, for example, gives {0x01:0x1E}: 11 characters and the terminator, within the 16
    // bytes.
    std::snprintf(text, sizeof text, "{0x%02X:0x%02X}", character, scanCode);
    return text;
}

}  // namespace pc
