// wsprintf's formatter, which never writes past its buffer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace win {

int FormatBounded(char* buffer, size_t size, const char* format, va_list arguments);
// Makes caption the gauge's caption: its format given one int for every directive (and "" for
// a string). Whether that changed it.
bool SetFormatWithValue(std::string& caption, const std::string& format, int value);

}  // namespace win
