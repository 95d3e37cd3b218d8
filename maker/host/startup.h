// The executable's platform start-up: the platform's own command line, the machine and the
// front end, then the application's OwlMain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win {

enum class FrontEndKind { Interactive, Batch, Script };
// Where the interactive application runs; Automatic takes a window when a display opens.
enum class InteractiveFrontEnd { Automatic, Window, Terminal };

constexpr const char* DefaultDriveAImage = "./BIOSTEST.IMG";

struct StartupOptions {
    std::string driveA = DefaultDriveAImage;
    bool driveAGiven = false;
    std::string driveB;
    std::optional<uint16_t> dosVersion;  // major << 8 | minor; unset keeps the machine's default
    bool windowsNt = false;
    bool format = false;  // each make formats its diskette first
    FrontEndKind frontEnd = FrontEndKind::Interactive;
    InteractiveFrontEnd interactive = InteractiveFrontEnd::Automatic;
    char batchDrive = 0;  // 'A' or 'B'
    std::string scriptPath;
    bool help = false;
    bool version = false;
    std::vector<std::string> applicationArguments;  // the program name first
};

// Null with a message for a bad command line. A lone file name is drive A:, made like the
// default when missing.
std::optional<StartupOptions> ParseStartupOptions(int argc, char** argv, std::string* error);
// "--report" anywhere before "--" makes the whole command line (without the program) the report's.
bool IsReportCommand(const std::vector<std::string>& arguments);
// "7.10" is DOS 7.10: 0x070A. Null for anything that is no DOS version.
std::optional<uint16_t> ParseDosVersion(const std::string& text);
// The front ends a host has beside --batch and --script.
enum class InteractiveFrontEnds { WindowAndTerminal, WindowOnly };
std::string UsageText(const std::string& program, InteractiveFrontEnds frontEnds = InteractiveFrontEnds::WindowAndTerminal);

// The whole start-up, in the executable's main(); returns the process exit status.
int RunPlatform(int argc, char** argv);

}  // namespace win
