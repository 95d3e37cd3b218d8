// The PC's text screens on a web page: its sixteen text colours and text made safe for HTML.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// The CSS colour of a text-mode colour number, 0 to 15, as a VGA card shows it.
const char* TextModeColour(uint8_t colour);

// The text with <, >, &, " and ' written as entities.
std::string HtmlEscaped(const std::string& text);

}  // namespace pc
