// pcemu: boots a diskette image on the emulated PC, scripted or live in the terminal.
#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/common/argument_reader.h"
#include "platform/common/help_text.h"
#include "platform/common/terminal_check.h"
#include "platform/common/usage.h"
#include "platform/disk/medium_diagnosis.h"
#include "platform/pc/clock_model.h"
#include "platform/pc/cp437.h"
#include "platform/pc/emulated_pc.h"
#include "platform/pc/keyboard_keys.h"
#include "platform/pc/live_terminal.h"
#include "report/disk_state.h"
#include "report/results_report.h"

namespace {

// Exit codes.
enum Exit : int {
    Finished = 0,       // the program waits for a key after the script, the boot limit, or the user quit
    TimeLimitHit = 1,   // --max-seconds of machine time passed
    UsageError = 2,     // bad options or unreadable files
    NoBootDevice = 3,   // nothing to boot from
    CpuFault = 4,       // the processor stopped on an error
    StoppedForKey = 5,  // no --keys and no --live: the program waits for a key
    Hung = 6,           // no firmware call for --hang-seconds of machine time
};

constexpr double DefaultHangSeconds = 5;
// A test run in virtual time takes a few seconds of wall time; a damaged program that keeps
// calling the firmware would run on to --max-seconds, which in virtual time can be many minutes.
constexpr double DefaultMaxWallSeconds = 30;

struct Options {
    pc::PcConfig config;
    std::string keys;
    bool live = false;
    bool printScreen = false;
    bool report = false;   // the results report of drive A: at the end
    bool screens = false;  // every screen that waited for a key or restarted the PC
    std::optional<double> maxSeconds;
    double hangSeconds = DefaultHangSeconds;
    std::optional<double> maxWallSeconds;  // default: DefaultMaxWallSeconds in virtual time
    int maxBoots = 0;
    bool version = false;
};

void PrintHelp() {
    std::cout << "Usage: pcemu [options] IMAGE\n"
                 "Boots the diskette image IMAGE in drive A: of an emulated PC.\n\n"
                 "Options:\n"
                 "  --drive-b IMAGE      put IMAGE into drive B:\n"
                 "  --clock MODEL        real-time clock model (default y2k), see below\n"
                 "  --start \"YYYY-MM-DD HH:MM:SS\"\n"
                 "                       clock at power-on (default 1998-07-03 10:20:31)\n"
                 "  --real-time          machine time follows the wall clock\n"
                 "                       (default: virtual time, fast)\n"
                 "  --keys TEXT          keys to type, in order, whenever the program reads one\n"
                 "  --keys-file FILE     the same, read from FILE (its line ends are ignored)\n"
                 "  --live               show the screen live, keys from the terminal, real time;\n"
                 "                       Ctrl-C or Ctrl-] quits and leaves the last screen;\n"
                 "                       80x26 shows the whole screen and a status row\n"
                 "  --print-screen       print the final screen as UTF-8 text\n"
                 "  --screens            print each screen on which the program waited for a\n"
                 "                       key or restarted the PC, in order\n"
                 "  --report             at the end, print what the test found on drive A: (as\n"
                 "                       kestrin --report does), the boots and the machine time\n"
                 "  --max-seconds N      stop after N seconds of machine time\n"
                 "                       (default 600; with --live: no limit)\n"
                 "  --max-boots N        stop when the N-th boot starts (default: no limit)\n"
                 "  --hang-seconds N     stop a program that makes no firmware call for N seconds\n"
                 "                       of machine time as hung (default 5; 0: never)\n"
                 "  --max-wall-seconds N stop a run in virtual time after N seconds of wall time\n"
                 "                       (default 30, far more than a test run takes; 0: never)\n"
                 "  --help               this text\n"
                 "  --version            the version\n\n"
                 "Key scripts: characters type themselves; \\r or {enter} is Enter; \\\\ and \\{ are\n"
              << platform::Wrapped("a backslash and a brace; named keys: " + pc::KeyNameList() + ";", "", "")
              << "{wait N} lets N seconds of machine time pass before the next key.\n\n"
                 "Clock models: a chip behaviour, optionally followed by a BIOS start-up policy,\n"
                 "for example y2k+1980 or keeps19+century20; or, alone, a model named after the\n"
                 "firmware whose clock it reproduces (the last ones, see tools/firmware-matrix).\n";
    for (const pc::ClockModelInfo& model : pc::ClockModelNames()) {
        std::string name = "  " + model.name;
        name.resize(16, ' ');
        std::cout << platform::Wrapped(model.description, name, std::string(16, ' '));
    }
    std::cout << "\nWith --keys, standard error names the prompt each key answered and the keys left\n"
                 "over. Without --keys or --live the run stops at the first key wait and says so.\n"
                 "\n"
                 "Exit status: 0 the program waits for a key after the script, or the boot limit\n"
                 "was reached, or the user quit; 1 the time limit passed; 2 bad usage;\n"
                 "3 no bootable diskette; 4 the processor stopped on an error;\n"
                 "5 no --keys and no --live, and the program waits for a key;\n"
                 "6 the program hangs (no firmware call).\n";
}

std::optional<pc::DateTime> ParseMoment(const std::string& text) {
    pc::DateTime t{};
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second,
                    &tail) != 6)
        return std::nullopt;
    bool valid = t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
                 t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
    return valid ? std::optional(t) : std::nullopt;
}

bool ParseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && value >= 0;
}

// Fills options from the arguments; an error text when they are not understood.
std::string ParseOptions(int argc, char** argv, Options& options, bool& help) {
    std::string image;
    platform::ArgumentReader args(argc, argv);
    for (std::string arg; args.Next(arg);) {
        std::string v;
        if (arg == "--help" || arg == "-h") {
            help = true;
            return {};
        } else if (arg == "--version") {
            options.version = true;
            return {};
        } else if (arg == "--real-time") {
            options.config.timeMode = pc::TimeMode::Real;
        } else if (arg == "--live") {
            options.live = true;
            options.config.timeMode = pc::TimeMode::Real;
        } else if (arg == "--print-screen") {
            options.printScreen = true;
        } else if (arg == "--screens") {
            options.screens = true;
        } else if (arg == "--report") {
            options.report = true;
        } else if (arg == "--drive-b" || arg == "--clock" || arg == "--start" || arg == "--keys" ||
                   arg == "--keys-file" || arg == "--max-seconds" || arg == "--max-boots" ||
                   arg == "--hang-seconds" || arg == "--max-wall-seconds") {
            if (!args.Value(v)) return arg + " needs a value";
            if (arg == "--drive-b") {
                options.config.driveB = v;
            } else if (arg == "--clock") {
                if (!pc::ParseClockModel(v)) return "unknown clock model \"" + v + "\"; known: " + pc::ClockModelNameList();
                options.config.clockModel = v;
            } else if (arg == "--start") {
                auto moment = ParseMoment(v);
                if (!moment) return "--start wants \"YYYY-MM-DD HH:MM:SS\", not \"" + v + "\"";
                options.config.clockStart = *moment;
            } else if (arg == "--keys") {
                options.keys += v;
            } else if (arg == "--keys-file") {
                std::ifstream in(v, std::ios::binary);
                if (!in) return "cannot read key file " + v;
                std::stringstream text;
                text << in.rdbuf();
                options.keys += text.str();
            } else if (arg == "--max-seconds") {
                double seconds;
                if (!ParseNumber(v, seconds) || seconds <= 0) return "--max-seconds wants a positive number";
                options.maxSeconds = seconds;
            } else if (arg == "--max-wall-seconds") {
                double seconds = 0;
                if (!ParseNumber(v, seconds) || seconds < 0)
                    return "--max-wall-seconds wants a number of seconds, 0 or more";
                options.maxWallSeconds = seconds;
            } else if (arg == "--hang-seconds") {
                if (!ParseNumber(v, options.hangSeconds)) return "--hang-seconds wants a number of seconds, 0 or more";
            } else {
                double boots;
                if (!ParseNumber(v, boots) || boots != int(boots)) return "--max-boots wants a whole number";
                options.maxBoots = int(boots);
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return "unknown option " + arg;
        } else if (image.empty()) {
            image = arg;
        } else {
            return "only one IMAGE may be given";
        }
    }
    if (image.empty()) return "no IMAGE given";
    if (options.screens && options.live) return "--screens prints the screens of a scripted run, not of --live";
    options.config.driveA = image;
    return {};
}

// Rows of code page 437 text, each as UTF-8.
void PrintRows(const std::string& screen) {
    std::istringstream rows(screen);
    for (std::string row; std::getline(rows, row);) std::cout << pc::Cp437ToUtf8(row) << "\n";
}

void PrintScreen(const pc::EmulatedPc& machine) { PrintRows(machine.ScreenText()); }

int ExitFor(pc::StopReason reason, const pc::EmulatedPc& machine) {
    switch (reason) {
        case pc::StopReason::KeyWait:
        case pc::StopReason::BootLimit:
        case pc::StopReason::Condition: return Finished;
        case pc::StopReason::TimeLimit: return TimeLimitHit;
        case pc::StopReason::NoBootDevice: return NoBootDevice;
        case pc::StopReason::CpuFault:
            std::cerr << "pcemu: processor stopped: " << machine.LastError() << "\n";
            return CpuFault;
        case pc::StopReason::Hung: {
            char where[16];
            std::snprintf(where, sizeof where, "%04X:%04X", machine.CodeSegment(), machine.InstructionPointer());
            std::cerr << "pcemu: the program hangs: " << machine.LastError() << " (at " << where
                      << "); stopped\n";
            return Hung;
        }
    }
    return CpuFault;
}

void QueueScript(pc::EmulatedPc& machine, const pc::KeyScript& script) {
    for (const pc::ScriptStep& step : script.steps) {
        if (step.IsWait())
            machine.PauseBeforeNextKey(step.waitSeconds);
        else
            machine.PressKey(step.character, step.scanCode);
    }
}

// ---- what a scripted run showed: the screens, the prompts the keys answered, the stop ---------

// The text of the row the program waits on: the cursor's row, or the nearest row above it with
// text when the prompt ended with a new line.
std::string PromptLine(const pc::EmulatedPc& machine) {
    for (int row = std::min(machine.CursorRow(), 24); row >= 0; --row) {
        std::string text = machine.RowText(row);
        size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
        if (first != std::string::npos) return pc::Cp437ToUtf8(text.substr(first, last - first + 1));
    }
    return "(nothing on the screen)";
}

bool IsKeyRead(uint8_t vector, const firmware::BiosRegs& in) {
    namespace keyboard = firmware::keyboard_function;
    return vector == firmware::vector::Keyboard &&
           (in.ah == keyboard::ReadKey || in.ah == keyboard::ReadKey + keyboard::ExtendedOffset);
}

// ---- what became of the run's result ---------------------------------------------------------

// The test program resets the label to "not yet run" as a boot begins and writes the result only
// after the leap-year question. A boot that began from a label saying the rollover had run is the
// one that shows the verdict; while the label still says "not yet run", the verdict is only on
// the screen.
class ResultWatch {
public:
    ResultWatch(const pc::EmulatedPc& machine, std::string drive) : machine_(machine), drive_(std::move(drive)) {}
    // At each firmware call: the label as the boot under way found it.
    void AtFirmwareCall() {
        if (machine_.events().boots == boots_) return;
        boots_ = machine_.events().boots;
        evaluationBoot_ = testdisk::ReadDiskState(drive_).kind == testdisk::DiskKind::Interrupted;
    }
    bool VerdictOnlyOnScreen() const {
        return evaluationBoot_ && testdisk::ReadDiskState(drive_).kind == testdisk::DiskKind::NotRun;
    }

private:
    const pc::EmulatedPc& machine_;
    std::string drive_;
    int boots_ = 0;
    bool evaluationBoot_ = false;
};

// Says that the verdict is not on the diskette yet and how to get it there.
void TellResultNotSaved(const Options& options) {
    std::string again = options.live ? "run it again and answer the question before you quit (pcemu --live "
                                     : "run it again with the answer (pcemu --keys y ";
    std::cerr << platform::Wrapped(
        "pcemu: the verdict is on the screen but not on the diskette yet: the test program writes it to the "
        "diskette's label only once the leap-year question is answered. The diskette reads as made, not yet run; "
        "to finish, " + again + options.config.driveA + (options.live ? ", or --keys y)." : ", or n, or --live)."),
        "", "") << std::flush;
}

// Says why a drive A: gave nothing to boot, as the drive diagnosis sees it.
void TellWhyNoBoot(const Options& options) {
    std::string problem = disk::DriveAndMediumProblem(options.config.driveA);
    if (problem.empty()) problem = "its boot sector does not end in the boot signature 55 AA";
    std::cerr << platform::Wrapped("pcemu: " + options.config.driveA + ": nothing to boot: " + problem + ".", "", "  ")
              << std::flush;
}

class RunWatcher {
public:
    RunWatcher(pc::EmulatedPc& machine, const Options& options, const pc::KeyScript& script, ResultWatch& result)
        : machine_(machine), result_(result), screens_(options.screens), noteKeys_(!options.keys.empty()) {
        for (const pc::ScriptStep& step : script.steps)
            if (!step.IsWait()) scriptKeys_.push_back(pc::KeyName(step.character, step.scanCode));
        machine_.OnInterrupt([this](uint8_t vector, const firmware::BiosRegs& in) { BeforeFirmwareCall(vector, in); });
    }
    void Watch(pc::RunLimits& limits) {
        limits.until = [this](const pc::EmulatedPc&) {
            AfterFirmwareCall();
            return false;
        };
    }
    // Keys that no prompt took, and where the run waits.
    void Finish(pc::StopReason reason) {
        size_t left = machine_.PendingKeys();
        if (noteKeys_ && left > 0 && left <= scriptKeys_.size()) {
            std::cerr << "pcemu: keys left over:";
            for (size_t i = scriptKeys_.size() - left; i < scriptKeys_.size(); ++i) std::cerr << " " << scriptKeys_[i];
            std::cerr << "\n";
        }
        if (reason == pc::StopReason::KeyWait) std::cerr << "pcemu: waiting for a key: " << PromptLine(machine_) << "\n";
    }

private:
    void BeforeFirmwareCall(uint8_t vector, const firmware::BiosRegs& in) {
        result_.AtFirmwareCall();
        lastVector_ = vector;
        if (!IsKeyRead(vector, in)) return;
        keyRead_ = true;
        keysAtRead_ = machine_.PendingKeys();
        promptAtRead_ = PromptLine(machine_);
        if (screens_) Show(machine_.ScreenText(), "waiting for a key");
    }
    void AfterFirmwareCall() {
        if (machine_.events().boots != boots_) {
            // A restart: the screen as the last video call left it, before the start-up cleared it.
            if (boots_ > 0 && screens_) Show(lastVideoScreen_, "restarting the PC");
            boots_ = machine_.events().boots;
        }
        if (lastVector_ == 0x10 && screens_) lastVideoScreen_ = machine_.ScreenText();
        if (keyRead_ && machine_.PendingKeys() < keysAtRead_) {
            firmware::BiosRegs r = machine_.Registers();
            if (noteKeys_) std::cerr << "pcemu: key " << pc::KeyName(r.al, r.ah) << " answered: " << promptAtRead_ << "\n";
        }
        keyRead_ = false;
    }
    // Once for each screen: a read that is tried again, or a restart under the screen that waited, shows nothing new.
    void Show(const std::string& screen, const char* why) {
        if (screen == lastShown_ || screen.find_first_not_of(" \n") == std::string::npos) return;
        lastShown_ = screen;
        char title[96];
        std::snprintf(title, sizeof title, "--- screen %d: %s, machine time %.1f s ---", ++shown_, why,
                      machine_.ElapsedSeconds());
        std::cout << title << "\n";
        PrintRows(screen.substr(0, screen.find_last_not_of('\n') + 1));
        std::cout << std::flush;
    }

    pc::EmulatedPc& machine_;
    ResultWatch& result_;
    bool screens_, noteKeys_;
    std::vector<std::string> scriptKeys_;
    uint8_t lastVector_ = 0;
    bool keyRead_ = false;
    size_t keysAtRead_ = 0;
    std::string promptAtRead_;
    std::string lastVideoScreen_, lastShown_;
    int boots_ = 0, shown_ = 0;
};

// The results report of the diskette in drive A:, the boots and the machine time.
void PrintReport(const pc::EmulatedPc& machine, const Options& options) {
    std::cout << "\n";
    testdisk::WriteResultsReport({options.config.driveA}, testdisk::ReportFormat::Text, std::cout, std::cerr, "pcemu");
    char line[80];
    std::snprintf(line, sizeof line, "Boots seen: %d; machine time: %.1f s\n", machine.events().boots,
                  machine.ElapsedSeconds());
    std::cout << line << std::flush;
}

// Wall time a scripted run may take; 0: no limit. In real time the machine's own limit is wall time.
double WallSecondsAllowed(const Options& options) {
    if (options.maxWallSeconds) return *options.maxWallSeconds;
    return options.config.timeMode == pc::TimeMode::Real ? 0 : DefaultMaxWallSeconds;
}

// Ends a run that has taken the wall time allowed, looked at after every firmware call (a
// program that makes none is ended as hung).
class WallClockBound {
public:
    explicit WallClockBound(double seconds) : seconds_(seconds), started_(std::chrono::steady_clock::now()) {}
    void Watch(pc::RunLimits& limits) {
        if (seconds_ <= 0) return;
        auto watched = limits.until;
        limits.until = [this, watched](const pc::EmulatedPc& machine) {
            if (watched && watched(machine)) return true;
            passed_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() >= seconds_;
            return passed_;
        };
    }
    bool Passed() const { return passed_; }
    double Seconds() const { return seconds_; }

private:
    double seconds_;
    std::chrono::steady_clock::time_point started_;
    bool passed_ = false;
};

int RunScripted(pc::EmulatedPc& machine, const Options& options, const pc::KeyScript& script) {
    pc::RunLimits limits;
    limits.maxBoots = options.maxBoots;
    limits.maxSeconds = options.maxSeconds.value_or(600);
    limits.hangSeconds = options.hangSeconds;
    ResultWatch result(machine, options.config.driveA);
    RunWatcher watcher(machine, options, script, result);
    watcher.Watch(limits);
    WallClockBound wall(WallSecondsAllowed(options));
    wall.Watch(limits);
    pc::StopReason reason = machine.Run(limits);
    watcher.Finish(reason);
    if (wall.Passed()) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "pcemu: stopped after %.0f s of wall time, at %.1f s of machine time: the program keeps the PC "
                      "busy far longer than a test run (--max-wall-seconds)",
                      wall.Seconds(), machine.ElapsedSeconds());
        std::cerr << platform::Wrapped(line, "", "    ");
        if (options.printScreen) PrintScreen(machine);
        if (options.report) PrintReport(machine, options);
        return TimeLimitHit;
    }
    if (options.printScreen) PrintScreen(machine);
    if (options.report) PrintReport(machine, options);
    if (reason == pc::StopReason::NoBootDevice) TellWhyNoBoot(options);
    if (reason != pc::StopReason::NoBootDevice && result.VerdictOnlyOnScreen()) TellResultNotSaved(options);
    if (reason == pc::StopReason::KeyWait && options.keys.empty()) {
        std::cerr << "pcemu: to go on, give the keys with --keys TEXT or --keys-file FILE, or answer with --live\n";
        return StoppedForKey;
    }
    return ExitFor(reason, machine);
}

// The live view leaves the terminal as it was; the PC's last screen stays on it as text.
int RunLiveView(pc::EmulatedPc& machine, const Options& options) {
    std::string problem = platform::FullScreenTerminalProblem();
    if (!problem.empty()) {
        std::cerr << "pcemu: --live needs a terminal: " << problem
                  << "\nWithout one, run with --keys and --print-screen.\n";
        return UsageError;
    }
    ResultWatch result(machine, options.config.driveA);
    machine.OnInterrupt([&result](uint8_t, const firmware::BiosRegs&) { result.AtFirmwareCall(); });
    pc::LiveEnd end = pc::RunLive(machine, {options.maxBoots, options.maxSeconds, options.hangSeconds});
    PrintScreen(machine);
    if (options.report) PrintReport(machine, options);
    std::cout.flush();
    if (machine.events().boots == 0) TellWhyNoBoot(options);
    else if (result.VerdictOnlyOnScreen()) TellResultNotSaved(options);
    if (end.signal) {
        std::signal(end.signal, SIG_DFL);
        std::raise(end.signal);
    }
    return end.reason ? ExitFor(*end.reason, machine) : Finished;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = platform::ProgramName(argc > 0 ? argv[0] : nullptr, "pcemu");
    Options options;
    bool help = false;
    std::string error = ParseOptions(argc, argv, options, help);
    if (help) {
        PrintHelp();
        return Finished;
    }
    if (!error.empty()) {
        std::cerr << "pcemu: " << error << "\n" << platform::UsageHint(program) << "\n";
        return UsageError;
    }
    if (options.version) {
        std::cout << platform::VersionLine(program) << "\n";
        return Finished;
    }
    pc::KeyScript script = pc::ParseKeyScript(options.keys);
    if (!script.error.empty()) {
        std::cerr << "pcemu: key script: " << script.error << "\n";
        return UsageError;
    }
    for (const std::string& image : {options.config.driveA, options.config.driveB}) {
        if (!image.empty() && !std::ifstream(image)) {
            std::cerr << "pcemu: cannot read image " << image << "\n";
            return UsageError;
        }
    }
    try {
        pc::EmulatedPc machine(options.config);
        QueueScript(machine, script);
        return options.live ? RunLiveView(machine, options) : RunScripted(machine, options, script);
    } catch (const std::exception& e) {
        std::cerr << "pcemu: " << e.what() << "\n";
        return UsageError;
    }
}
