// The window front end of kestrin itself: the window lives in a program of its own,
// kestrin-window (beside this one in the build, under libexec once installed), which this
// process becomes. So a batch make or the terminal dialog never loads GTK and the seventy
// libraries it brings, which took longer at every start than a whole make.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/front_ends/window_front_end.h"

namespace win {
namespace {

constexpr const char* WindowProgram = "kestrin-window";

std::filesystem::path OwnDirectory() {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? std::filesystem::path(std::string(self, size_t(n))).parent_path() : std::filesystem::path();
}

std::string WindowProgramPath() {
    std::filesystem::path dir = OwnDirectory();
    for (std::filesystem::path candidate :
         {dir / WindowProgram, dir / ".." / "libexec" / "kestrin" / WindowProgram})
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
    return {};
}

// The command line this process was started with, word for word.
std::vector<std::string> OwnCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> words;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        words.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

std::unique_ptr<FrontEnd> OpenWindowFrontEnd(std::string* whyNot, FooterLines) {
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
        if (whyNot) *whyNot = "no display: DISPLAY is not set";
        return nullptr;
    }
    std::string program = WindowProgramPath();
    if (program.empty()) {
        if (whyNot) *whyNot = std::string("the window program ") + WindowProgram + " is not installed beside it";
        return nullptr;
    }
    // The window program reads the same command line and opens the window, or says why not.
    std::vector<std::string> words = OwnCommandLine();
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (!words.empty()) ::execv(program.c_str(), argv.data());
    if (whyNot) *whyNot = "cannot start " + program + ": " + std::strerror(errno);
    return nullptr;
}

}  // namespace win
