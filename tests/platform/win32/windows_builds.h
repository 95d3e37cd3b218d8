// The Windows programs tools/build-windows writes, one row each, for the tests that run them
// all under Wine alike.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>
#include <string>

#include "tests/support/wine_session.h"

struct WindowsBuild {
    const char* file;       // in build-windows/
    int bits;               // what Wine needs to run it
    const char* processor;  // of its MinGW-w64 tools
};

inline const WindowsBuild WindowsBuilds[] = {
    {"kestrin.exe", 64, "x86_64"},
    {"kestrin32.exe", 32, "i686"},
};

inline std::string PathOf(const WindowsBuild& build) { return std::string(WINDOWS_BUILD_DIR) + "/" + build.file; }

// "kestrin", "kestrin32": the test's and the screenshots' name for it.
inline std::string ShortName(const WindowsBuild& build) {
    std::string file = build.file;
    return file.substr(0, file.rfind('.'));
}

// What a failed test shows of its parameter.
inline void PrintTo(const WindowsBuild& build, std::ostream* out) { *out << build.file; }

inline std::string TestNameOf(const testing::TestParamInfo<WindowsBuild>& info) { return ShortName(info.param); }

// Empty when the program can run here, else what is missing.
inline std::string WhyNotRunnable(const WindowsBuild& build) {
    if (std::string missing = testsupport::WineSession::MissingPackage(build.bits); !missing.empty())
        return "Wine for " + std::to_string(build.bits) + "-bit programs is needed (Debian package " + missing + ")";
    struct stat st {};
    if (::stat(PathOf(build).c_str(), &st) != 0)
        return PathOf(build) + " is missing: run bash tools/build-windows (needs g++-mingw-w64-x86-64 and "
                               "g++-mingw-w64-i686)";
    return {};
}
