// Wine for tests: the environment of a private prefix and a program's two output streams.
#include "tests/support/wine_session.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/support/command.h"

namespace testsupport {
namespace {

// Read in binary, so "\r" reaches WithUnixLineEnds untouched. A file that cannot be opened gives
// an empty string, the same as an empty file.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Drops a "\r" only when "\n" follows directly; a lone one, or one at the very end, stays.
// "a\r\r\nb" so becomes "a\r\nb".
std::string WithUnixLineEnds(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// Makes the home folder only. The prefix must not exist yet, since MakePrefix takes its presence
// to mean that it is already set up.
WineSession::WineSession(const std::string& directory) : directory_(directory), prefix_(directory + "/wine-prefix") {
    ::mkdir((directory_ + "/home").c_str(), 0755);
}

// WINEPREFIX in the environment picks the server, so only this prefix's is stopped, and with it
// programs still running there.
WineSession::~WineSession() { RunCommand(Environment() + " wineserver -k >/dev/null 2>&1"); }

std::string WineSession::MissingPackage(int bits) {
    if (!HaveTool("wine")) return "wine";
    // Debian's wine runs each kind through a loader of its own, each in a package of its own;
    // the 32-bit one is of the i386 architecture.
    struct stat st {};
    if (bits == 32) return ::stat("/usr/lib/wine/wine", &st) == 0 ? "" : "wine32:i386";
    if (::stat("/usr/lib/wine/wine64", &st) != 0 && !HaveTool("wine64")) return "wine64";
    return {};
}

// Text to put before a shell command, without a space at its end. With no display set, DISPLAY is
// removed rather than left alone, or windows could open on the desktop of whoever runs the tests.
std::string WineSession::Environment() const {
    // No menu entries, no Mono or Gecko installers: a prefix of a test writes nothing else.
    return "env " + std::string(display_.empty() ? "-u DISPLAY " : "DISPLAY=" + Quoted(display_) + " ") +
           "HOME=" + Quoted(directory_ + "/home") + " XDG_CACHE_HOME=" + Quoted(directory_ + "/home/.cache") +
           " XDG_DATA_HOME=" + Quoted(directory_ + "/home/.local/share") + " WINEPREFIX=" + Quoted(prefix_) +
           " WINEDEBUG=-all WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree=;mshtml='";
}

// Made first on its own, so that what Wine says while making it is not the program's.
void WineSession::MakePrefix() const {
    struct stat st {};
    // The folder's presence is the only mark of a finished setup, so the driver setting below is
    // written once: a display chosen later changes DISPLAY but not this setting.
    if (::stat(prefix_.c_str(), &st) == 0) return;
    RunCommand(Environment() + " wine wineboot --init >/dev/null 2>&1");
    std::string setting = display_.empty() ? "'HKCU\\Software\\Wine\\Drivers' /v Graphics /d null"
                                           : "'HKCU\\Software\\Wine\\X11 Driver' /v Managed /d N";
    RunCommand(Environment() + " wine reg add " + setting + " /f >/dev/null 2>&1");
    // Waits for the server to end, which writes the registry to disk; the program then starts with
    // the settings in force.
    RunCommand(Environment() + " wineserver -w >/dev/null 2>&1");
}

void WineSession::MapDrive(char letter, const std::string& image) const {
    MakePrefix();
    std::string drive = std::string(1, letter) + ":", root = directory_ + "/drive-" + std::string(1, letter);
    ::mkdir(root.c_str(), 0755);
    std::string devices = prefix_ + "/dosdevices/";
    // For letter 'a', "a:" links to the root folder and "a::" to the image as the raw device. With
    // -n a link from an earlier call is replaced, not followed into its folder.
    RunCommand("ln -sfn " + Quoted(root) + " " + Quoted(devices + drive) + " && ln -sfn " + Quoted(image) + " " +
               Quoted(devices + drive + ":"));
    RunCommand(Environment() + " wine reg add 'HKLM\\Software\\Wine\\Drives' /v " + drive +
               " /d floppy /f >/dev/null 2>&1 && " + Environment() + " wineserver -w");
}

std::string WineSession::Command(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::string& workingDirectory) const {
    MakePrefix();
    // The exec puts Wine in the shell's place, so whoever started the shell holds Wine's own
    // process. If the folder cannot be entered, the program is not run.
    std::string command = "cd " + Quoted(workingDirectory) + " && exec " + Environment() + " wine " + Quoted(program);
    for (const std::string& a : arguments) command += " " + Quoted(a);
    return command;
}

WineResult WineSession::Run(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& workingDirectory) const {
    std::string out = directory_ + "/wine-stdout", err = directory_ + "/wine-stderr";
    std::string command = Command(program, arguments, workingDirectory) + " >" + Quoted(out) + " 2>" + Quoted(err);
    int exitCode = RunCommand(command).exitCode;
    return {exitCode, WithUnixLineEnds(FileText(out)), WithUnixLineEnds(FileText(err))};
}

std::unique_ptr<ChildProcess> WineSession::Start(const std::string& program, const std::vector<std::string>& arguments,
                                                 const std::string& workingDirectory,
                                                 const std::string& outputFile) const {
    ChildOptions options;
    options.outputFile = outputFile;
    // The command is shell text, with cd and quoting, so it needs a shell to read it.
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", Command(program, arguments, workingDirectory)}, options);
}

}  // namespace testsupport
