// The platform start-up: machine, front end, then the application's OwlMain.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/common/text_out.h"
#include "platform/common/usage.h"
#include "platform/dos/machine.h"
#include "platform/front_ends/curses_front_end.h"
#include "platform/classlib/owl.h"
#include "platform/front_ends/drive_choice.h"
#include "maker/host/machine_setup.h"
#include "maker/host/run_report.h"
#include "maker/make_outcome.h"
#include "maker/resources.h"
#include "platform/front_ends/scripted_front_end.h"
#include "maker/host/startup.h"
#include "platform/front_ends/window_front_end.h"
#include "report/results_report.h"

namespace win {
namespace {
platform::TextOut& Out() { return platform::StandardOutput(); }
platform::TextOut& Err() { return platform::StandardError(); }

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

// ---- The result on a diskette that a make formats ----------------------------------------

// What the terminal's screen cannot show while the dialog runs, printed once it has gone (or
// by the handler of a signal that ends the process first).
std::string resultsAfterDialog;

const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Changes the results kept for later with the ending signals held, so that their handler never
// sees them half changed.
void ChangeResultsAfterDialog(const std::function<void(std::string&)>& change) {
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int signal : EndingSignals) sigaddset(&ending, signal);
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    change(resultsAfterDialog);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Before the format: the result the diskette holds, so that none is lost.
void PrintResultBeforeFormat(const std::string& text) {
    if (text.empty()) return;
    if (noticeScreen) {
        ChangeResultsAfterDialog([&](std::string& kept) { kept += text + "\n"; });
        return;
    }
    Out() << text << '\n';
    Out().Flush();
}

void ShowDriveNotice(disk::DriveNotice notice, const std::string& path) {
    DriveNoticeTelling telling =
        TellingOf(notice, path, noticeScreen ? HeldResultPrinted::WhenKestrinEnds : HeldResultPrinted::First);
    if (notice == disk::DriveNotice::Formatting) return PrintResultBeforeFormat(telling.heldResult);
    if (noticeReporter) return noticeReporter->Note(telling.lines, telling.afterNextBox);
    // A dialog shows it with its drive lines (the terminal at once; the window when it next
    // changes, as the failed make's box follows).
    shownNotice = {true, notice, telling.letter, path, telling.cause};
    if (noticeScreen) noticeScreen->DrawNow();
}

// ---- Signals during a make ----------------------------------------------------------------

// Lines for the signal handler, made beforehand: it may only write them.
struct SignalLines {
    std::string putBack[disk::DriveBay::DriveCount], failed[disk::DriveBay::DriveCount];
};
SignalLines signalLines;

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
    (void)!::write(STDOUT_FILENO, resultsAfterDialog.data(), resultsAfterDialog.size());
    for (int n = 0; n < disk::DriveBay::DriveCount; ++n) {
        disk::DisketteDrive* drive = dos::Drives().Drive(n);
        if (!drive || !drive->MakeInProgress() || !drive->MakeChangedSomething()) continue;
        const std::string& line = drive->PutBackFromSignal() ? signalLines.putBack[n] : signalLines.failed[n];
        (void)!::write(STDERR_FILENO, line.data(), line.size());
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The handler stays: from now on it ends the process at once, as the signal's default would.
void StopEndingMakesOnSignals() { exiting = 1; }

void EndMakesOnSignals() {
    for (int n = 0; n < disk::DriveBay::DriveCount; ++n) {
        // The handler passes over a drive that is not there.
        const disk::DisketteDrive* drive = dos::Drives().Drive(n);
        signalLines.putBack[n] = drive ? DriveNoticeLines(disk::DriveNotice::PutBack, char('A' + n), drive->Path()) : "";
        signalLines.failed[n] = drive ? DriveNoticeLines(disk::DriveNotice::PutBackFailed, char('A' + n), drive->Path()) : "";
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
    frontEnd.Press(options.batchDrive == 'B' ? resource::MakeBButtonId : resource::MakeAButtonId);
    frontEnd.Press(resource::ExitButtonId);
    BatchReporter reporter(options.batchDrive, BatchDrivePath(options), Out(), Err());
    frontEnd.OnRecord([&](const RecordLine& r) { reporter.Take(r); });
    OnMakeEnded([&](char letter, MakeOutcome outcome) { reporter.MakeEnded(letter, outcome); });
    UseFrontEnd(&frontEnd);
    noticeReporter = &reporter;
    EndMakesOnSignals();
    int result = RunApplication(options);
    noticeReporter = nullptr;
    UseFrontEnd(nullptr);
    OnMakeEnded(nullptr);
    return reporter.Finish(result, frontEnd.StepsLeft(), frontEnd.Problems());
}

int RunScript(StartupOptions& options) {
    ScriptedFrontEnd frontEnd;
    std::string error;
    if (!frontEnd.LoadScriptFile(options.scriptPath, &error)) {
        Err() << "kestrin: " << error << '\n';
        return 2;
    }
    frontEnd.OnRecord([](const RecordLine& r) {
        Out() << r.line << '\n';
        Out().Flush();
    });
    UseFrontEnd(&frontEnd);
    int result = RunApplication(options);
    UseFrontEnd(nullptr);
    return frontEnd.ExitStatus(result);
}

// The dialog in the front end, which is closed afterwards; then where the disk is and what
// to do with it.
int RunDialog(StartupOptions& options, std::unique_ptr<FrontEnd> frontEnd) {
    MadeDisks made;
    OnMakeEnded([&](char letter, MakeOutcome outcome) {
        if (outcome == MakeOutcome::Made) made.Made(letter, DrivePath(letter == 'B' ? 1 : 0));
    });
    // The window may put another medium in a drive: it is the drive from then on.
    OnDriveChanged([&](int number) {
        (number == 0 ? options.driveA : options.driveB) = DrivePath(number);
        EndMakesOnSignals();
    });
    UseFrontEnd(frontEnd.get());
    EndMakesOnSignals();
    int result = RunApplication(options);
    UseFrontEnd(nullptr);
    OnDriveChanged(nullptr);
    OnMakeEnded(nullptr);
    noticeScreen = nullptr;
    frontEnd.reset();
    shownNotice = {};
    Out() << resultsAfterDialog;
    Out().Flush();
    ChangeResultsAfterDialog([](std::string& kept) { kept.clear(); });
    Out() << AfterDialogText(made.Paths(), options.driveA, options.driveB);
    return result;
}

int RunOnTerminal(StartupOptions& options) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        Err() << "kestrin: not on a terminal; use --batch A|B or --script FILE\n";
        return 2;
    }
    auto frontEnd = std::make_unique<CursesFrontEnd>();
    if (!frontEnd->Ready()) {
        const char* term = std::getenv("TERM");
        Err() << "kestrin: cannot draw the dialog on this terminal (TERM=" << (term ? term : "")
              << "); use --batch A|B or --script FILE\n";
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
            Err() << "kestrin: cannot open a window: " << whyNot << '\n';
        if (options.interactive == InteractiveFrontEnd::Automatic) return RunOnTerminal(options);
        Err() << "kestrin: cannot open a window: " << whyNot << "; use --front-end terminal\n";
        return 2;
    }
    return RunDialog(options, std::move(frontEnd));
}

}  // namespace

int RunPlatform(int argc, char** argv) {
    std::string program = platform::ProgramName(argc > 0 ? argv[0] : nullptr, "kestrin");
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (IsReportCommand(arguments)) return testdisk::RunReportCommand(arguments, Out().Stream(), Err().Stream(), program);
    std::string error;
    std::optional<StartupOptions> options = ParseStartupOptions(argc, argv, &error);
    if (!options) {
        Err() << "kestrin: " << error << "\n" << platform::UsageHint(program) << '\n';
        return 2;
    }
    if (options->help) {
        Out() << UsageText(program);
        return 0;
    }
    if (options->version) {
        Out() << platform::VersionLine(program) << '\n';
        Out().Flush();
        return 0;
    }
    SetUpMachine(*options);
    disk::SetNoticeHandler(ShowDriveNotice);

    switch (options->frontEnd) {
    case FrontEndKind::Batch: return RunBatch(*options);
    case FrontEndKind::Script: return RunScript(*options);
    case FrontEndKind::Interactive: break;
    }
    return RunWindowOrTerminal(*options);
}

}  // namespace win
