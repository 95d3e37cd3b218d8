// The platform start-up: machine, front end, then the application's OwlMain.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/dos/machine.h"
#include "platform/win/curses_front_end.h"
#include "platform/win/owl.h"
#include "platform/win/scripted_front_end.h"
#include "platform/win/startup.h"
#include "testdisk/results_report.h"

namespace win {
namespace {
// Any failure of stat counts as absent, not just a missing file, and a directory counts as
// present.
bool PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// One line per message box and per progress caption; newlines shown as \n.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        // A newline becomes two characters and a carriage return is dropped, so a CR LF pair
        // leaves just the backslash and the n.
        if (c == '\n') line += "\\n";
        else if (c != '\r') line += c;
    }
    return line;
}

// The pointers lead into the strings' own buffers, so the arguments must outlive the result and
// stay unchanged in size while it is used.
std::vector<char*> ArgumentPointers(std::vector<std::string>& arguments) {
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(a.data());
    // The closing null follows the convention for main's argv and is not counted: two arguments
    // give three pointers, but RunApplication passes 2.
    pointers.push_back(nullptr);
    return pointers;
}

int RunApplication(StartupOptions& options) {
    std::vector<char*> argv = ArgumentPointers(options.applicationArguments);
    return OwlMain(int(options.applicationArguments.size()), argv.data());
}

// Both presses are queued before the application starts; the record handler then gathers the
// outcome while it runs.
int RunBatch(StartupOptions& options) {
    ScriptedFrontEnd frontEnd;
    std::string make = std::string("Make ") + options.batchDrive + ":";
    frontEnd.Press(make);
    frontEnd.Press("Exit");
    bool errorShown = false;
    frontEnd.OnRecord([&](const RecordLine& r) {
        if (r.kind == RecordKind::MessageBox) {
            if (r.caption == "Error") errorShown = true;
            std::cout << r.caption << ": " << OneLine(r.text) << std::endl;
        } else if (r.kind == RecordKind::GaugeCaption && !r.text.empty()) {
            std::cout << "Progress: " << OneLine(r.text) << std::endl;
        } else if (r.kind == RecordKind::Problem && r.line != "end of script") {
            std::cerr << "kestrin: " << r.line << std::endl;
        }
    });
    // The front end is a local, so it is registered just for the run and withdrawn before it goes
    // out of scope.
    UseFrontEnd(&frontEnd);
    int result = RunApplication(options);
    UseFrontEnd(nullptr);
    // "Exit" is the last step queued, so any step left over means it was not pressed.
    bool endedEarly = frontEnd.StepsLeft();
    if (endedEarly) std::cerr << "kestrin: the application ended before \"Exit\" was pressed" << std::endl;
    // Zero needs all four conditions: an application that returns 0 after a box captioned "Error"
    // still gives 1, and a result of 3 becomes 1 too.
    return (result == 0 && !errorShown && !endedEarly && frontEnd.Problems() == 0) ? 0 : 1;
}

int RunScript(StartupOptions& options) {
    std::ifstream in(options.scriptPath);
    if (!in) {
        std::cerr << "kestrin: cannot read script " << options.scriptPath << std::endl;
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    ScriptedFrontEnd frontEnd;
    std::string error;
    if (!frontEnd.LoadScript(text.str(), &error)) {
        std::cerr << "kestrin: " << options.scriptPath << ": " << error << std::endl;
        return 2;
    }
    frontEnd.OnRecord([](const RecordLine& r) { std::cout << r.line << std::endl; });
    UseFrontEnd(&frontEnd);
    int result = RunApplication(options);
    UseFrontEnd(nullptr);
    // A recorded problem replaces the application's own result, even a nonzero one: 5 becomes 1.
    return frontEnd.Problems() == 0 ? result : 1;
}

// "--report" anywhere before "--" makes the whole command line the report's.
bool IsReportCommand(int argc, char** argv) {
    for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i)
        if (std::string(argv[i]) == "--report") return true;
    return false;
}

int RunInteractive(StartupOptions& options) {
    // Redirecting either input or output is enough to refuse, before the curses front end is
    // constructed.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::cerr << "kestrin: not on a terminal; use --batch A|B or --script FILE" << std::endl;
        return 2;
    }
    int result;
    {
        // The inner block destroys the front end after it is withdrawn and before the result is
        // returned.
        CursesFrontEnd frontEnd;
        if (!frontEnd.Ready()) {
            std::cerr << "kestrin: cannot use this terminal; use --batch A|B or --script FILE" << std::endl;
            return 2;
        }
        UseFrontEnd(&frontEnd);
        result = RunApplication(options);
        UseFrontEnd(nullptr);
    }
    return result;
}

}  // namespace

int RunPlatform(int argc, char** argv) {
    std::string program = argc > 0 ? argv[0] : "kestrin";
    // The check is true only when an argument exists, so argv + 1 is a valid start here even
    // though argc may be 0.
    if (IsReportCommand(argc, argv))
        return testdisk::RunReportCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, "kestrin");
    std::string error;
    std::optional<StartupOptions> options = ParseStartupOptions(argc, argv, &error);
    if (!options) {
        std::cerr << "kestrin: " << error << "\n" << "Try '" << program << " --help'." << std::endl;
        return 2;
    }
    if (options->help) {
        std::cout << UsageText(program);
        return 0;
    }
    // Only the default drive A image is made on demand. A path given by the user goes to the
    // machine as it stands, and an existing image is never formatted here, because the tests stop
    // at the first that fails.
    if (!options->driveAGiven && !PathExists(options->driveA) &&
        !dos::FormatDiskette(options->driveA, HighDensityImageBytes)) {
        std::cerr << "kestrin: cannot make the blank diskette image " << options->driveA << std::endl;
        return 1;
    }
    dos::MachineConfig machine;
    machine.driveA = options->driveA;
    machine.driveB = options->driveB;
    // Without a version on the command line, the default in MachineConfig stays.
    if (options->dosVersion) machine.dosVersion = *options->dosVersion;
    machine.labelCreateForbidden = options->windowsNt;
    // The machine must be configured before a front end is chosen, since each of the runs below
    // starts the application at once.
    dos::ConfigureMachine(machine);

    switch (options->frontEnd) {
    case FrontEndKind::Batch: return RunBatch(*options);
    case FrontEndKind::Script: return RunScript(*options);
    case FrontEndKind::Interactive: break;
    }
    return RunInteractive(*options);
}

}  // namespace win
