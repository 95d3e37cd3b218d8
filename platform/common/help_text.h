// Help paragraphs wrapped to the terminal's 80 columns, the same way in every command.
#pragma once

#include <cstddef>
#include <string>

#include "platform/common/text_wrap.h"

namespace platform {

constexpr size_t HelpWidth = 80;

// The words of text in lines of at most width columns (a longer word stands alone); the
// first line starts with first, the others with indent.
inline std::string Wrapped(const std::string& text, const std::string& first, const std::string& indent,
                           size_t width = HelpWidth) {
    return WrappedText(text, width, {first, indent});
}

}  // namespace platform
