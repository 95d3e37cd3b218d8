// The texts both programs print about their own command line: the version line and the hint
// after a usage error, one form for both.
#pragma once

#include <string>

namespace platform {

constexpr const char* ProductVersion = "1.0.0";

// The program's name as the user typed it, without the folder: "kestrin" for build/maker/kestrin.
inline std::string ProgramName(const char* argv0, const char* fallback) {
    std::string path = argv0 && *argv0 ? argv0 : fallback;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "kestrin 1.0.0": what --version prints, on a line of its own.
inline std::string VersionLine(const std::string& program) { return program + " " + ProductVersion; }

// The line after a usage error's message.
inline std::string UsageHint(const std::string& program) { return "Try '" + program + " --help'."; }

}  // namespace platform
