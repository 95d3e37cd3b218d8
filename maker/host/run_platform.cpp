// The platform start-up: machine, front end, then the application's OwlMain.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "platform/common/usage.h"
#include "platform/disk/medium_diagnosis.h"
#include "platform/dos/machine.h"
#include "platform/front_ends/curses_front_end.h"
#include "platform/classlib/owl.h"
#include "platform/front_ends/drive_choice.h"
#include "maker/host/run_report.h"
#include "platform/front_ends/scripted_front_end.h"
#include "maker/host/startup.h"
#include "platform/front_ends/window_front_end.h"
#include "report/results_report.h"

namespace win {
namespace {
std::vector<char*> ArgumentPointers(std::vector<std::string>& arguments) {
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return pointers;
}

// ---- What the drive says beside the dialog's own boxes ------------------------------------

CursesFrontEnd* noticeScreen = nullptr;    // the terminal front end, while it runs
BatchReporter* noticeReporter = nullptr;   // batch mode's output, while it runs

// The last notice, shown above the drive lines of the terminal dialog and of the window.
struct ShownNotice {
    bool given = false;
    disk::DriveNotice notice{};
    char letter = '?';
    std::string path;
    std::string cause;
};
ShownNotice shownNotice;

std::vector<std::string> WithNotice(std::vector<std::string> driveLines, bool fullPaths) {
    if (!shownNotice.given) return driveLines;
    const std::string& path = shownNotice.path;
    std::string line = DriveNoticeFooterLine(shownNotice.notice, shownNotice.letter, fullPaths ? FullPath(path) : path,
                                             shownNotice.cause);
    if (!line.empty()) driveLines.insert(driveLines.begin(), line);
    return driveLines;
}

char LetterOfDrive(const std::string& path) {
    for (int n = 0; n < disk::DriveBay::DriveCount; ++n)
        if (const disk::DisketteDrive* drive = dos::Drives().Drive(n); drive && drive->Path() == path) return char('A' + n);
    return '?';
}

// Why a missing image could not be made: the folder's own problem, else the system's word.
std::string ImageErrorCause(char letter, const std::string& path) {
    const disk::DisketteDrive* drive = dos::Drives().Drive(letter - 'A');
    std::string cause = disk::DriveProblem(path);
    if (cause.find("folder ") != std::string::npos || !drive) return cause;
    return std::strerror(drive->ImageError());
}

void ShowDriveNotice(disk::DriveNotice notice, const std::string& path) {
    char letter = LetterOfDrive(path);
    bool putBack = notice == disk::DriveNotice::PutBack || notice == disk::DriveNotice::PutBackFailed;
    std::string cause = notice == disk::DriveNotice::BlankImageFailed ? ImageErrorCause(letter, path) : "";
    if (noticeReporter) return noticeReporter->Note(DriveNoticeLines(notice, letter, path, cause), putBack);
    // A dialog shows it with its drive lines (the terminal at once; the window when it next
    // changes, as the failed make's box follows).
    shownNotice = {true, notice, letter, path, cause};
    if (noticeScreen) noticeScreen->DrawNow();
}

// ---- Signals during a make ----------------------------------------------------------------

// Lines for the signal handler, made beforehand: it may only write them.
struct SignalLines {
    std::string putBack[disk::DriveBay::DriveCount], failed[disk::DriveBay::DriveCount];
};
SignalLines signalLines;

const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Set once the process exits: the drives and the screen are being destroyed.
volatile sig_atomic_t exiting = 0;

// SIGINT, SIGTERM or SIGHUP: a make in progress is put back, then the process ends by the
// signal itself, so its status is the signal's.
void EndOnSignal(int signal) {
    if (exiting) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    if (disk::DeferSignalInRequest(signal)) return;
    if (noticeScreen) noticeScreen->LeaveTerminal();
    for (int n = 0; n < disk::DriveBay::DriveCount; ++n) {
        disk::DisketteDrive* drive = dos::Drives().Drive(n);
        if (!drive || !drive->MakeInProgress() || !drive->MakeChangedSomething()) continue;
        const std::string& line = drive->PutBackFromSignal() ? signalLines.putBack[n] : signalLines.failed[n];
        (void)!::write(STDERR_FILENO, line.data(), line.size());
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void StopEndingMakesOnSignals() {
    exiting = 1;
    for (int signal : EndingSignals) ::signal(signal, SIG_DFL);
}

void EndMakesOnSignals() {
    for (int n = 0; n < disk::DriveBay::DriveCount; ++n) {
        const disk::DisketteDrive* drive = dos::Drives().Drive(n);
        std::string path = drive ? drive->Path() : std::string();
        signalLines.putBack[n] = DriveNoticeLines(disk::DriveNotice::PutBack, char('A' + n), path);
        signalLines.failed[n] = DriveNoticeLines(disk::DriveNotice::PutBackFailed, char('A' + n), path);
    }
    struct sigaction action {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : EndingSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : EndingSignals) ::sigaction(signal, &action, nullptr);
    // Run before the drives' destructors, as it is registered after the drives were made: a
    // signal during the exit ends the process at once, no make being in progress then.
    static bool registered = false;
    if (!registered) std::atexit(StopEndingMakesOnSignals);
    registered = true;
}

int RunApplication(StartupOptions& options) {
    std::vector<char*> argv = ArgumentPointers(options.applicationArguments);
    return OwlMain(int(options.applicationArguments.size()), argv.data());
}

const std::string& BatchDrivePath(const StartupOptions& options) {
    return options.batchDrive == 'B' ? options.driveB : options.driveA;
}

int RunBatch(StartupOptions& options) {
    ScriptedFrontEnd frontEnd;
    frontEnd.FollowGaugeCaptionsOnly();
    std::string make = std::string("Make ") + options.batchDrive + ":";
    frontEnd.Press(make);
    frontEnd.Press("Exit");
    BatchReporter reporter(options.batchDrive, BatchDrivePath(options), std::cout, std::cerr);
    frontEnd.OnRecord([&](const RecordLine& r) { reporter.Take(r); });
    UseFrontEnd(&frontEnd);
    noticeReporter = &reporter;
    EndMakesOnSignals();
    int result = RunApplication(options);
    noticeReporter = nullptr;
    UseFrontEnd(nullptr);
    bool endedEarly = frontEnd.StepsLeft();
    if (endedEarly) std::cerr << "kestrin: the application ended before \"Exit\" was pressed" << std::endl;
    bool made = result == 0 && !reporter.ErrorShown() && !endedEarly && frontEnd.Problems() == 0;
    reporter.Finish(made);
    return made ? 0 : 1;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RunScript(StartupOptions& options) {
    std::ifstream in(options.scriptPath);
    if (!in || IsDirectory(options.scriptPath)) {
        std::cerr << "kestrin: cannot read script " << options.scriptPath
                  << (IsDirectory(options.scriptPath) ? ": a directory" : "") << std::endl;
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

// "--report" anywhere before "--" makes the whole command line the report's.
bool IsReportCommand(int argc, char** argv) {
    for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i)
        if (std::string(argv[i]) == "--report") return true;
    return false;
}

// A drive's medium as it was, to tell afterwards which drive the dialog made a disk on.
std::string MediumStamp(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_size);
}

// Any front end, noting whether the dialog told the user that a disk is ready.
class DiskMadeWatch : public FrontEnd {
public:
    explicit DiskMadeWatch(FrontEnd& shown) : shown_(shown) {}
    bool FeedInput(bool wait) override { return shown_.FeedInput(wait); }
    int RunMessageBox(const MessageBoxInfo& box) override {
        if (box.caption == "Instructions") diskMade_ = true;
        return shown_.RunMessageBox(box);
    }
    bool DiskMade() const { return diskMade_; }

private:
    FrontEnd& shown_;
    bool diskMade_ = false;
};

// The dialog in the front end, which is closed afterwards; then where the disk is and what
// to do with it.
int RunDialog(StartupOptions& options, std::unique_ptr<FrontEnd> frontEnd) {
    std::string stampA = MediumStamp(options.driveA), stampB = MediumStamp(options.driveB);
    // The window may put another medium in a drive: it is the drive from then on.
    OnDriveChanged([&](int number) {
        (number == 0 ? options.driveA : options.driveB) = DrivePath(number);
        (number == 0 ? stampA : stampB) = MediumStamp(DrivePath(number));
        EndMakesOnSignals();
    });
    DiskMadeWatch watch(*frontEnd);
    UseFrontEnd(&watch);
    EndMakesOnSignals();
    int result = RunApplication(options);
    UseFrontEnd(nullptr);
    OnDriveChanged(nullptr);
    noticeScreen = nullptr;
    frontEnd.reset();
    shownNotice = {};
    bool madeA = watch.DiskMade() && MediumStamp(options.driveA) != stampA;
    bool madeB = watch.DiskMade() && MediumStamp(options.driveB) != stampB;
    if (madeA) std::cout << MadeDiskText(options.driveA);
    if (madeB) std::cout << MadeDiskText(options.driveB);
    if (!madeA && !madeB)
        std::cout << "No test disk was made. Drive A: is " << options.driveA
                  << (options.driveB.empty() ? "" : ", drive B: is " + options.driveB) << "." << std::endl;
    return result;
}

int RunOnTerminal(StartupOptions& options) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::cerr << "kestrin: not on a terminal; use --batch A|B or --script FILE" << std::endl;
        return 2;
    }
    auto frontEnd = std::make_unique<CursesFrontEnd>();
    if (!frontEnd->Ready()) {
        const char* term = std::getenv("TERM");
        std::cerr << "kestrin: cannot draw the dialog on this terminal (TERM=" << (term ? term : "")
                  << "); use --batch A|B or --script FILE" << std::endl;
        return 2;
    }
    frontEnd->ShowFooter([&] { return WithNotice(DriveLines(options.driveA, options.driveB), false); });
    noticeScreen = frontEnd.get();
    return RunDialog(options, std::move(frontEnd));
}

// The window when one can be opened, else the terminal; an explicit choice sticks to it.
int RunWindowOrTerminal(StartupOptions& options) {
    if (options.interactive == InteractiveFrontEnd::Terminal) return RunOnTerminal(options);
    std::string whyNot;
    // On a desktop the program may have been started from a menu: the paths in full.
    std::unique_ptr<FrontEnd> frontEnd = OpenWindowFrontEnd(&whyNot, [&] {
        std::vector<FooterLine> lines;
        for (std::string& notice : WithNotice({}, true)) lines.push_back({notice});
        std::vector<std::string> drives = DriveLines(FullPath(options.driveA), FullPath(options.driveB), DriveAdvice::Window);
        for (size_t n = 0; n < drives.size(); ++n) lines.push_back({drives[n], int(n)});
        return lines;
    });
    if (!frontEnd) {
        bool onTerminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
        // With a display set but no window, the user should learn why before the terminal's word.
        if (options.interactive == InteractiveFrontEnd::Automatic && !onTerminal && whyNot.rfind("no display", 0) != 0)
            std::cerr << "kestrin: cannot open a window: " << whyNot << std::endl;
        if (options.interactive == InteractiveFrontEnd::Automatic) return RunOnTerminal(options);
        std::cerr << "kestrin: cannot open a window: " << whyNot << "; use --front-end terminal" << std::endl;
        return 2;
    }
    return RunDialog(options, std::move(frontEnd));
}

}  // namespace

int RunPlatform(int argc, char** argv) {
    std::string program = platform::ProgramName(argc > 0 ? argv[0] : nullptr, "kestrin");
    if (IsReportCommand(argc, argv))
        return testdisk::RunReportCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, "kestrin");
    std::string error;
    std::optional<StartupOptions> options = ParseStartupOptions(argc, argv, &error);
    if (!options) {
        std::cerr << "kestrin: " << error << "\n" << platform::UsageHint(program) << std::endl;
        return 2;
    }
    if (options->help) {
        std::cout << UsageText(program);
        return 0;
    }
    if (options->version) {
        std::cout << platform::VersionLine(program) << std::endl;
        return 0;
    }
    dos::MachineConfig machine;
    machine.driveA = options->driveA;
    machine.driveB = options->driveB;
    if (options->dosVersion) machine.dosVersion = *options->dosVersion;
    machine.labelCreateForbidden = options->windowsNt;
    // An image is made for drive A: when a make begins and it is missing, but never a file
    // where a device belongs.
    machine.makeMissingDriveA = !options->driveAGiven && !disk::NamesADevice(options->driveA);
    dos::ConfigureMachine(machine);
    disk::SetNoticeHandler(ShowDriveNotice);

    switch (options->frontEnd) {
    case FrontEndKind::Batch: return RunBatch(*options);
    case FrontEndKind::Script: return RunScript(*options);
    case FrontEndKind::Interactive: break;
    }
    return RunWindowOrTerminal(*options);
}

}  // namespace win
