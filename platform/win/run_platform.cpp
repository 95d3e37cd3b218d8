// The platform start-up: machine, front end, then the application's OwlMain.
#include <signal.h>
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

namespace win {
namespace {
bool PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// One line per message box and per progress caption; newlines shown as \n.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\n') line += "\\n";
        else if (c != '\r') line += c;
    }
    return line;
}

std::vector<char*> ArgumentPointers(std::vector<std::string>& arguments) {
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return pointers;
}

// ---- What the drive says beside the dialog's own boxes ------------------------------------

struct DriveNoticeText {
    disk::DriveNotice notice;
    const char* text;  // after "kestrin: A: " or "kestrin: B: "
};
constexpr DriveNoticeText DriveNoticeTexts[] = {
    {disk::DriveNotice::WaitingForOtherHolder, "in use by another program; waiting until it is done"},
    {disk::DriveNotice::PutBack, "the make did not finish; the diskette was put back as it was"},
    {disk::DriveNotice::PutBackFailed, "the make did not finish and the diskette could not be put back; reformat it"},
};

std::string DriveNoticeLine(disk::DriveNotice notice, char letter) {
    for (const DriveNoticeText& t : DriveNoticeTexts)
        if (t.notice == notice) return std::string("kestrin: ") + letter + ": " + t.text;
    return {};
}

char LetterOfDrive(const std::string& path) {
    for (int n = 0; n < disk::DriveBay::DriveCount; ++n)
        if (const disk::DisketteDrive* drive = dos::Drives().Drive(n); drive && drive->Path() == path) return char('A' + n);
    return '?';
}

CursesFrontEnd* noticeScreen = nullptr;  // the terminal front end, while it runs

void ShowDriveNotice(disk::DriveNotice notice, const std::string& path) {
    std::string line = DriveNoticeLine(notice, LetterOfDrive(path));
    if (noticeScreen) noticeScreen->ShowNotice(line);
    else std::cerr << line << std::endl;
}

// ---- Signals during a make ----------------------------------------------------------------

// Lines for the signal handler, made beforehand: it may only write them.
struct SignalLines {
    std::string putBack[disk::DriveBay::DriveCount], failed[disk::DriveBay::DriveCount];
};
SignalLines signalLines;

// SIGINT, SIGTERM or SIGHUP: a make in progress is put back, then the process ends by the
// signal itself, so its status is the signal's.
void EndOnSignal(int signal) {
    if (noticeScreen) noticeScreen->LeaveTerminal();
    for (int n = 0; n < disk::DriveBay::DriveCount; ++n) {
        const disk::DisketteDrive* drive = dos::Drives().Drive(n);
        if (!drive || !drive->MakeInProgress() || !drive->MakeChangedSomething()) continue;
        const std::string& line = drive->PutBackFromSignal() ? signalLines.putBack[n] : signalLines.failed[n];
        (void)!::write(STDERR_FILENO, line.data(), line.size());
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void EndMakesOnSignals() {
    for (int n = 0; n < disk::DriveBay::DriveCount; ++n) {
        signalLines.putBack[n] = DriveNoticeLine(disk::DriveNotice::PutBack, char('A' + n)) + "\n";
        signalLines.failed[n] = DriveNoticeLine(disk::DriveNotice::PutBackFailed, char('A' + n)) + "\n";
    }
    struct sigaction action {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int RunApplication(StartupOptions& options) {
    std::vector<char*> argv = ArgumentPointers(options.applicationArguments);
    return OwlMain(int(options.applicationArguments.size()), argv.data());
}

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
    UseFrontEnd(&frontEnd);
    EndMakesOnSignals();
    int result = RunApplication(options);
    UseFrontEnd(nullptr);
    bool endedEarly = frontEnd.StepsLeft();
    if (endedEarly) std::cerr << "kestrin: the application ended before \"Exit\" was pressed" << std::endl;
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
    return frontEnd.Problems() == 0 ? result : 1;
}

int RunInteractive(StartupOptions& options) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::cerr << "kestrin: not on a terminal; use --batch A|B or --script FILE" << std::endl;
        return 2;
    }
    int result;
    {
        CursesFrontEnd frontEnd;
        if (!frontEnd.Ready()) {
            std::cerr << "kestrin: cannot use this terminal; use --batch A|B or --script FILE" << std::endl;
            return 2;
        }
        UseFrontEnd(&frontEnd);
        noticeScreen = &frontEnd;
        EndMakesOnSignals();
        result = RunApplication(options);
        noticeScreen = nullptr;
        UseFrontEnd(nullptr);
    }
    return result;
}

}  // namespace

int RunPlatform(int argc, char** argv) {
    std::string program = argc > 0 ? argv[0] : "kestrin";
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
    if (!options->driveAGiven && !PathExists(options->driveA) &&
        !dos::FormatDiskette(options->driveA, HighDensityImageBytes)) {
        std::cerr << "kestrin: cannot make the blank diskette image " << options->driveA << std::endl;
        return 1;
    }
    dos::MachineConfig machine;
    machine.driveA = options->driveA;
    machine.driveB = options->driveB;
    if (options->dosVersion) machine.dosVersion = *options->dosVersion;
    machine.labelCreateForbidden = options->windowsNt;
    dos::ConfigureMachine(machine);
    disk::SetNoticeHandler(ShowDriveNotice);

    switch (options->frontEnd) {
    case FrontEndKind::Batch: return RunBatch(*options);
    case FrontEndKind::Script: return RunScript(*options);
    case FrontEndKind::Interactive: break;
    }
    return RunInteractive(*options);
}

}  // namespace win
