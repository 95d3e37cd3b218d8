// What every command of this project prints the same way: the hint after a usage error,
// the --version line, and help paragraphs wrapped to the terminal's 80 columns.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

constexpr char ProductName[] = "Brimwaldeck BIOS Test Disk";
constexpr char ProductVersion[] = "1.0.0";

// "Try 'PROGRAM --help'.", with the program named as it was started.
inline std::string UsageHint(const std::string& program) { return "Try '" + program + " --help'."; }

// "pcemu (Brimwaldeck BIOS Test Disk) 1.0.0"
inline std::string VersionLine(const std::string& command) {
    return command + " (" + ProductName + ") " + ProductVersion;
}

constexpr size_t HelpWidth = 80;

// The words of text in lines of at most width columns (a longer word stands alone); the
// first line starts with first, the others with indent.
inline std::string Wrapped(const std::string& text, const std::string& first, const std::string& indent,
                           size_t width = HelpWidth) {
    std::string out, line = first;
    bool lineHasWord = false;
    for (size_t at = 0; at < text.size();) {
        size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        size_t end = text.find(' ', start);
        std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        at = end == std::string::npos ? text.size() : end;
        if (lineHasWord && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = indent;
            lineHasWord = false;
        }
        line += (lineHasWord ? " " : "") + word;
        lineHasWord = true;
    }
    return out + line + "\n";
}

}  // namespace platform
