// pcemu: boots a diskette image on the emulated PC, scripted or live in the terminal.
#include <ncurses.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/common/argument_reader.h"
#include "platform/pc/clock_model.h"
#include "platform/pc/cp437.h"
#include "platform/pc/emulated_pc.h"
#include "platform/pc/keyboard_keys.h"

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
};

void PrintHelp() {
    std::cout << "Usage: pcemu [options] IMAGE\n"
                 "Boots the diskette image IMAGE in drive A: of an emulated PC.\n\n"
                 "Options:\n"
                 "  --drive-b IMAGE      put IMAGE into drive B:\n"
                 "  --clock MODEL        real-time clock model (default y2k), see below\n"
                 "  --start \"YYYY-MM-DD HH:MM:SS\"\n"
                 "                       clock at power-on (default 1998-07-03 10:20:31)\n"
                 "  --real-time          machine time follows the wall clock (default: virtual, fast)\n"
                 "  --keys TEXT          keys to type, in order, whenever the program reads one\n"
                 "  --keys-file FILE     the same, read from FILE (its line ends are ignored)\n"
                 "  --live               show the screen live, keys from the terminal, real time;\n"
                 "                       Ctrl-] quits\n"
                 "  --print-screen       print the final screen as UTF-8 text\n"
                 "  --max-seconds N      stop after N seconds of machine time (default 600; live: none)\n"
                 "  --max-boots N        stop when the N-th boot starts (default: no limit)\n"
                 "  --help               this text\n\n"
                 "Key scripts: characters type themselves; \\r or {enter} is Enter; \\\\ and \\{ are\n"
                 "a backslash and a brace; named keys: "
              << pc::KeyNameList()
              << ";\n{wait N} lets N seconds of machine time pass before the next key.\n\n"
                 "Clock models: a chip behaviour, optionally followed by a BIOS start-up policy,\n"
                 "for example y2k+1980 or keeps19+century20.\n";
    for (const pc::ClockModelInfo& model : pc::ClockModelNames()) {
        std::string name = "  " + model.name;
        name.resize(16, ' ');
        std::cout << name << model.description << "\n";
    }
    std::cout << "\nExit status: 0 the program waits for a key after the script, or the boot limit\n"
                 "was reached, or the user quit; 1 the time limit passed; 2 bad usage; 3 no bootable\n"
                 "diskette; 4 the processor stopped on an error.\n";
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

// ---- live mode ---------------------------------------------------------------------------

// Text-mode colours in the order of the attribute bits, as curses numbers them.
constexpr short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
constexpr int QuitKey = 0x1D;  // Ctrl-]

void SetUpTerminal() {
    std::setlocale(LC_ALL, "");
    setenv("ESCDELAY", "25", 0);
    initscr();
    raw();
    noecho();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    if (has_colors()) {
        start_color();
        for (int background = 0; background < 8; ++background)
            for (int foreground = 0; foreground < 8; ++foreground)
                init_pair(short(background * 8 + foreground + 1), CursesColour[foreground], CursesColour[background]);
    }
}

// A terminal with fewer than 25 rows loses the top rows rather than the status row at the bottom.
void DrawScreen(const pc::EmulatedPc& machine) {
    int top = std::max(0, 25 - LINES);
    for (int row = top; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            pc::Cell cell = machine.CellAt(row, column);
            int pair = ((cell.attribute >> 4) & 7) * 8 + (cell.attribute & 7) + 1;
            attr_t attributes = has_colors() ? COLOR_PAIR(pair) : A_NORMAL;
            if (cell.attribute & 0x08) attributes |= A_BOLD;
            attrset(attributes);
            mvaddstr(row - top, column, pc::Cp437ToUtf8(cell.character));
        }
    }
    attrset(A_NORMAL);
    bool hidden = machine.CursorShape() & 0x2000;
    curs_set(hidden ? 0 : 1);
    move(std::max(0, machine.CursorRow() - top), machine.CursorColumn());
    refresh();
}

// Terminal keys as the keyboard service gives them; false for the quit key.
bool FeedTerminalKeys(pc::EmulatedPc& machine) {
    struct Special {
        int curses;
        uint8_t character, scanCode;
    };
    static const Special specials[] = {
        {KEY_UP, 0, 0x48},   {KEY_DOWN, 0, 0x50},  {KEY_LEFT, 0, 0x4B},     {KEY_RIGHT, 0, 0x4D},
        {KEY_HOME, 0, 0x47}, {KEY_END, 0, 0x4F},   {KEY_PPAGE, 0, 0x49},    {KEY_NPAGE, 0, 0x51},
        {KEY_IC, 0, 0x52},   {KEY_DC, 0, 0x53},    {KEY_ENTER, 0x0D, 0x1C}, {KEY_BACKSPACE, 0x08, 0x0E},
        {'\n', 0x0D, 0x1C},  {127, 0x08, 0x0E},
    };
    for (int key = getch(); key != ERR; key = getch()) {
        if (key == QuitKey) return false;
        bool done = false;
        for (const Special& special : specials)
            if (key == special.curses) {
                machine.PressKey(special.character, special.scanCode);
                done = true;
            }
        if (done) continue;
        if (key >= KEY_F(1) && key <= KEY_F(10))
            machine.PressKey(0, uint8_t(0x3B + key - KEY_F(1)));
        else if (key >= 0 && key < 0x100)
            machine.PressKey(uint8_t(key), pc::ScanCodeOf(uint8_t(key)));
    }
    return true;
}

int RunLive(pc::EmulatedPc& machine, const Options& options) {
    SetUpTerminal();
    int boots = 0;
    std::optional<pc::StopReason> end;
    while (!end) {
        pc::RunLimits slice;
        slice.maxSeconds = 0.04;
        if (options.maxBoots > 0) slice.maxBoots = options.maxBoots - boots;
        int bootsBefore = machine.events().boots;
        pc::StopReason reason = machine.Run(slice);
        boots += machine.events().boots - bootsBefore;
        DrawScreen(machine);
        if (!FeedTerminalKeys(machine)) break;
        if (reason == pc::StopReason::CpuFault || reason == pc::StopReason::BootLimit) end = reason;
        if (options.maxSeconds && machine.ElapsedSeconds() >= *options.maxSeconds) end = pc::StopReason::TimeLimit;
        if (reason == pc::StopReason::KeyWait || reason == pc::StopReason::NoBootDevice)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    endwin();
    if (options.printScreen) PrintScreen(machine);
    return end ? ExitFor(*end, machine) : Finished;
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
        std::cerr << "pcemu: " << error << "\nTry pcemu --help.\n";
        return UsageError;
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
        return options.live ? RunLive(machine, options) : RunScripted(machine, options);
    } catch (const std::exception& e) {
        std::cerr << "pcemu: " << e.what() << "\n";
        return UsageError;
    }
}
