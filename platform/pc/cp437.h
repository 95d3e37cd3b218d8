// Code page 437, the PC's character set, as UTF-8 for printing a screen on a host terminal.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// The UTF-8 text of one character; 0 and 0xFF show as a space.
const char* Cp437ToUtf8(uint8_t character);
std::string Cp437ToUtf8(const std::string& text);

}  // namespace pc
