// Test and file names made from case descriptions.
#pragma once

#include <cctype>
#include <string>

namespace testsupport {

// The text with every character but letters and digits as '_', as test parameter names must be.
inline std::string IdentifierOf(std::string text) {
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return text;
}

}  // namespace testsupport
