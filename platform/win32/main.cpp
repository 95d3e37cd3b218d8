// The program's start-up on Windows: the same command line as on Linux, the DOS machine over
// the drives it names, then the application in a real window, or hidden for --batch and --script.
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "maker/host/machine_setup.h"
#include "maker/make_outcome.h"
#include "maker/resources.h"
#include "maker/host/run_report.h"
#include "maker/host/startup.h"
#include "platform/classlib/owl.h"
#include "platform/common/text_out.h"
#include "platform/common/usage.h"
#include "platform/dos/machine.h"
#include "platform/win32/window_watch.h"
#include "report/results_report.h"

namespace {

constexpr const char* Program = "kestrin";

int RunApplication(win::StartupOptions& options) {
    std::vector<char*> argv;
    for (std::string& a : options.applicationArguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    return OwlMain(int(options.applicationArguments.size()), argv.data());
}

win::BatchReporter* batchReporter = nullptr;  // batch mode's output, while it runs

// What the drive says beside the boxes: batch mode's lines after the box the failing make shows
// next; before a format, in both modes, the result the diskette holds, so that none is lost.
void TellDriveNotice(disk::DriveNotice notice, const std::string& path) {
    win::DriveNoticeTelling telling = win::TellingOf(notice, path, win::HeldResultPrinted::First);
    if (!telling.heldResult.empty()) std::cout << telling.heldResult << std::endl;
    if (batchReporter) batchReporter->Note(telling.lines, telling.afterNextBox);
}

// Presses "Make X:" and then "Exit" in windows nobody sees; the boxes are answered as on Linux.
int RunBatch(win::StartupOptions& options) {
    const std::string& path = options.batchDrive == 'B' ? options.driveB : options.driveA;
    win32::WindowWatch watch(win32::WindowWatch::Mode::Hidden);
    win::ScriptRun& script = watch.Script();
    script.FollowGaugeCaptionsOnly();
    script.Press(options.batchDrive == 'B' ? resource::MakeBButtonId : resource::MakeAButtonId);
    script.Press(resource::ExitButtonId);
    win::BatchReporter reporter(options.batchDrive, path, platform::StandardOutput(), platform::StandardError());
    script.OnRecord([&](const win::RecordLine& r) { reporter.Take(r); });
    OnMakeEnded([&](char letter, MakeOutcome outcome) { reporter.MakeEnded(letter, outcome); });
    batchReporter = &reporter;
    int result = RunApplication(options);
    OnMakeEnded(nullptr);
    batchReporter = nullptr;
    return reporter.Finish(result, script.StepsLeft(), script.Problems());
}

// The script's steps in windows nobody sees; the record on standard output, as on Linux.
int RunScript(win::StartupOptions& options) {
    win32::WindowWatch watch(win32::WindowWatch::Mode::Hidden);
    win::ScriptRun& script = watch.Script();
    std::string error;
    if (!script.LoadScriptFile(options.scriptPath, &error)) {
        std::cerr << Program << ": " << error << std::endl;
        return 2;
    }
    script.OnRecord([](const win::RecordLine& r) { std::cout << r.line << std::endl; });
    int result = RunApplication(options);
    // The windows as the application left them: the loop ended on its quit without a look.
    script.FeedInput(false);
    return script.ExitStatus(result);
}

bool AnyMakeInProgress() {
    for (int n = 0; n < disk::DriveBay::DriveCount; ++n)
        if (const disk::DisketteDrive* drive = dos::Drives().Drive(n); drive && drive->MakeInProgress()) return true;
    return false;
}

// Ctrl+C, Ctrl+Break or the console closing: Windows calls this on a thread of its own, which
// may not touch the drive while the make writes to it. So a make in progress is let finish
// (a batch make lasts moments; its boxes are answered at once), then the program ends as an
// interrupted one does.
BOOL WINAPI EndAfterTheMake(DWORD) {
    constexpr int Interrupted = 130;
    while (AnyMakeInProgress()) Sleep(20);
    ExitProcess(Interrupted);
}

// Started from Explorer the console is ours alone: it goes, and the window is all there is.
void LeaveOwnConsole() {
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
}

int RunWindow(win::StartupOptions& options) {
    win32::WindowWatch watch(win32::WindowWatch::Mode::Shown);
    win::MadeDisks made;
    OnMakeEnded([&](char letter, MakeOutcome outcome) {
        if (outcome == MakeOutcome::Made) made.Made(letter, letter == 'B' ? options.driveB : options.driveA);
    });
    LeaveOwnConsole();
    int result = RunApplication(options);
    OnMakeEnded(nullptr);
    std::cout << win::AfterDialogText(made.Paths(), options.driveA, options.driveB);
    return result;
}

int Run(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (win::IsReportCommand(arguments)) return testdisk::RunReportCommand(arguments, std::cout, std::cerr, Program);
    std::string error;
    std::optional<win::StartupOptions> options = win::ParseStartupOptions(argc, argv, &error);
    if (!options) {
        std::cerr << Program << ": " << error << "\n" << platform::UsageHint(Program) << std::endl;
        return 2;
    }
    if (options->help) {
        std::cout << win::UsageText(Program, win::InteractiveFrontEnds::WindowOnly);
        return 0;
    }
    if (options->version) {
        std::cout << platform::VersionLine(Program) << std::endl;
        return 0;
    }
    if (options->interactive == win::InteractiveFrontEnd::Terminal) {
        std::cerr << Program << ": the Windows build has the window only; leave out --front-end terminal" << std::endl;
        return 2;
    }
    win::AdviseOnMadeDisks(win::MadeDiskAdvice::Readme);
    win::SetUpMachine(*options);
    SetConsoleCtrlHandler(EndAfterTheMake, TRUE);
    disk::SetNoticeHandler(TellDriveNotice);
    if (options->frontEnd == win::FrontEndKind::Batch) return RunBatch(*options);
    if (options->frontEnd == win::FrontEndKind::Script) return RunScript(*options);
    return RunWindow(*options);
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
