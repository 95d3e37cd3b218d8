// pcemu: boots a diskette image on the emulated PC, scripted or live in the terminal.
#include <algorithm>
#include <csignal>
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
#include "platform/common/terminal_check.h"
#include "platform/common/command_text.h"
#include "platform/pc/clock_model.h"
#include "platform/pc/cp437.h"
#include "platform/pc/emulated_pc.h"
#include "platform/pc/keyboard_keys.h"
#include "platform/pc/live_terminal.h"

namespace {

// Exit codes.
enum Exit : int {
    Finished = 0,       // the program waits for a key after the script, the boot limit, or the user quit
    TimeLimitHit = 1,   // --max-seconds of machine time passed
    UsageError = 2,     // bad options or unreadable files
    NoBootDevice = 3,   // nothing to boot from
    CpuFault = 4,       // the processor stopped on an error
};

struct Options {
    pc::PcConfig config;
    std::string keys;
    bool live = false;
    bool printScreen = false;
    std::optional<double> maxSeconds;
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
                 "  --max-seconds N      stop after N seconds of machine time\n"
                 "                       (default 600; with --live: no limit)\n"
                 "  --max-boots N        stop when the N-th boot starts (default: no limit)\n"
                 "  --help               this text\n"
                 "  --version            the version\n\n"
                 "Key scripts: characters type themselves; \\r or {enter} is Enter; \\\\ and \\{ are\n"
              << platform::Wrapped("a backslash and a brace; named keys: " + pc::KeyNameList() + ";", "", "")
              << "{wait N} lets N seconds of machine time pass before the next key.\n\n"
                 "Clock models: a chip behaviour, optionally followed by a BIOS start-up policy,\n"
                 "for example y2k+1980 or keeps19+century20.\n";
    for (const pc::ClockModelInfo& model : pc::ClockModelNames()) {
        std::string name = "  " + model.name;
        name.resize(16, ' ');
        std::cout << platform::Wrapped(model.description, name, std::string(16, ' '));
    }
    std::cout << "\nExit status: 0 the program waits for a key after the script, or the boot\n"
                 "limit was reached, or the user quit; 1 the time limit passed; 2 bad usage;\n"
                 "3 no bootable diskette; 4 the processor stopped on an error.\n";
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
        } else if (arg == "--drive-b" || arg == "--clock" || arg == "--start" || arg == "--keys" ||
                   arg == "--keys-file" || arg == "--max-seconds" || arg == "--max-boots") {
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
    options.config.driveA = image;
    return {};
}

void PrintScreen(const pc::EmulatedPc& machine) {
    std::istringstream rows(machine.ScreenText());
    for (std::string row; std::getline(rows, row);) std::cout << pc::Cp437ToUtf8(row) << "\n";
}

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

int RunScripted(pc::EmulatedPc& machine, const Options& options) {
    pc::RunLimits limits;
    limits.maxBoots = options.maxBoots;
    limits.maxSeconds = options.maxSeconds.value_or(600);
    pc::StopReason reason = machine.Run(limits);
    if (options.printScreen) PrintScreen(machine);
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
    pc::LiveEnd end = pc::RunLive(machine, {options.maxBoots, options.maxSeconds});
    PrintScreen(machine);
    std::cout.flush();
    if (end.signal) {
        std::signal(end.signal, SIG_DFL);
        std::raise(end.signal);
    }
    return end.reason ? ExitFor(*end.reason, machine) : Finished;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool help = false;
    std::string error = ParseOptions(argc, argv, options, help);
    if (help) {
        PrintHelp();
        return Finished;
    }
    if (!error.empty()) {
        std::cerr << "pcemu: " << error << "\n" << platform::UsageHint(argc > 0 ? argv[0] : "pcemu") << "\n";
        return UsageError;
    }
    if (options.version) {
        std::cout << platform::VersionLine("pcemu") << "\n";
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
        return options.live ? RunLiveView(machine, options) : RunScripted(machine, options);
    } catch (const std::exception& e) {
        std::cerr << "pcemu: " << e.what() << "\n";
        return UsageError;
    }
}
