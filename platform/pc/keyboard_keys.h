// Keys as the keyboard service gives them (character and scan code), and the small
// key script language of the pcemu command: plain characters, \r, {enter}, {wait N}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc {

// The scan code of the key that types this character on a US keyboard; 0 when none does.
uint8_t ScanCodeOf(uint8_t character);

struct ScriptStep {
    uint8_t character = 0;
    uint8_t scanCode = 0;
    double waitSeconds = 0;  // a pause of machine time when above 0
    bool IsWait() const { return waitSeconds > 0; }
};

struct KeyScript {
    std::vector<ScriptStep> steps;
    std::string error;  // empty when the whole text was understood
};

// Text: characters type themselves; \r \n \t \e \\ \{ escapes; {enter} {esc} {tab} {backspace}
// {space} {up} {down} {left} {right} {home} {end} {pgup} {pgdn} {ins} {del} {f1}..{f12};
// {wait N} lets N seconds (decimals allowed) of machine time pass.
KeyScript ParseKeyScript(const std::string& text);
// The key names accepted in braces, for --help.
std::string KeyNameList();
// A key as a script would type it: the character itself, or its name in braces ({enter}, {f1}),
// or {0xCC:0xSS} for a key that has neither.
std::string KeyName(uint8_t character, uint8_t scanCode);

}  // namespace pc
