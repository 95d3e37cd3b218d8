// Bochs as a test machine: its configuration, the debugger as a monitor, keys by xdotool.
#include "tests/support/bochs_pc.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"

namespace testsupport {
namespace {

constexpr char BiosImage[] = "/usr/share/bochs/BIOS-bochs-latest";
constexpr char VgaBiosImage[] = "/usr/share/bochs/VGABIOS-lgpl-latest";
constexpr double DebuggerTimeout = 20;
// An interrupt that comes before Bochs has taken the last "continue" is lost; one more, at its
// command reader, only sets the flag that the next "continue" clears. So one is sent again
// whenever this long has gone by without the machine stopping.
constexpr double InterruptRepeat = 0.25;
// "? N" makes Bochs print "0x... N": the end of the answer before it. The numbers are of a size
// that no other answer has.
constexpr unsigned long long FirstMarker = 0x6d61726b0000;
// Bochs turns written clock registers into its time with mktime() and a tm_isdst it never sets:
// a zone whose summer and standard offsets are both 0 keeps that from moving the clock an hour.
constexpr char ZoneWithoutShift[] = "UTC0XST0,M1.1.0/0,M12.5.6/24";

// "0x00000000000b8000 <bogus+       0>:\t0x1720\t0x1720 ..." lines of an xp dump.
std::vector<uint16_t> ParseDump(const std::string& output) {
    std::vector<uint16_t> words;
    std::stringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        size_t colon = line.find(">:");
        if (line.rfind("0x", 0) != 0 || colon == std::string::npos) continue;
        std::stringstream values(line.substr(colon + 2));
        std::string token;
        while (values >> token) words.push_back(uint16_t(std::stoul(token, nullptr, 16)));
    }
    return words;
}

// Bochs 2.7 on Debian draws its window through a plugin of its own package.
constexpr char DisplayPackage[] = "bochs-x";

bool HasDisplayLibrary() {
    for (const std::string& folder : BochsPc::PluginFolders())
        if (std::filesystem::exists(folder + "/" + BochsPc::DisplayLibrary)) return true;
    return false;
}

// Clock sets move the chip forward in many intervals (the leap-year test sets it twice every
// few seconds), a clock that runs fast in all of them: a low quantile of the rates sees past
// the sets. The chip is read in whole seconds, so an interval's rate is coarse.
constexpr double RateQuantile = 0.35;
constexpr double SlowestRate = 0.4, FastestRate = 1.6;

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int Bcd(unsigned value) { return int(value >> 4) * 10 + int(value & 15); }

// Days since 1 Jan 1970 of a Gregorian date.
long DaysOf(int year, int month, int day) {
    year -= month <= 2;
    long era = (year >= 0 ? year : year - 399) / 400;
    long yearOfEra = year - era * 400;
    long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    return era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - 719468;
}

// The chip's registers in "info device cmos" ("0000  06 00 00 ..." and "0030  .. .. 20"), as
// seconds; nullopt when they are not there. Bochs's BIOS keeps the chip in BCD, 24 hours.
std::optional<double> ChipSeconds(const std::string& output) {
    unsigned r[0x40];
    int rows = 0;
    std::stringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        unsigned base;
        if (std::sscanf(line.c_str(), "%4x ", &base) != 1 || base >= 0x40 || base % 16 || line.size() < 53) continue;
        std::stringstream values(line.substr(6));
        for (unsigned i = 0; i < 16; ++i) values >> std::hex >> r[base + i];
        if (values) ++rows;
    }
    if (rows < 4) return std::nullopt;
    long days = DaysOf(Bcd(r[0x32]) * 100 + Bcd(r[9]), Bcd(r[8]), Bcd(r[7]));
    return double(days) * 86400 + Bcd(r[4]) * 3600 + Bcd(r[2]) * 60 + Bcd(r[0]);
}

}  // namespace

std::vector<std::string> BochsPc::PluginFolders() {
    std::vector<std::string> folders;
    if (const char* path = ::getenv("LTDL_LIBRARY_PATH")) {
        std::stringstream list(path);
        for (std::string folder; std::getline(list, folder, ':');)
            if (!folder.empty()) folders.push_back(folder);
        return folders;
    }
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", ignored))
        if (std::filesystem::is_directory(entry.path() / "bochs/plugins", ignored))
            folders.push_back((entry.path() / "bochs/plugins").string());
    return folders;
}

double MachineClockRate(const std::vector<ClockSample>& samples) {
    std::vector<double> rates;
    for (size_t i = 1; i < samples.size(); ++i) {
        double wall = samples[i].wallSeconds - samples[i - 1].wallSeconds;
        if (wall > 0) rates.push_back((samples[i].chipSeconds - samples[i - 1].chipSeconds) / wall);
    }
    if (rates.empty()) return 0;
    auto at = rates.begin() + long(double(rates.size() - 1) * RateQuantile);
    std::nth_element(rates.begin(), at, rates.end());
    return *at;
}

bool BochsPc::Available() {
    return HaveTool("bochs") && HaveTool("xdotool") && XvfbDisplay::Available() && std::filesystem::exists(BiosImage) &&
           std::filesystem::exists(VgaBiosImage);
}

BochsPc::BochsPc(const std::string& floppyImage, long long clockStart) {
    std::string pattern = (std::filesystem::temp_directory_path() / "bochspc-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a directory for Bochs");
    directory_ = pattern;
    RemovedUnlessKept removedOnFailure(directory_);  // the destructor does not run then
    std::ofstream(directory_ + "/bochsrc")
        << "megs: 16\n"
        << "romimage: file=" << BiosImage << "\n"
        << "vgaromimage: file=" << VgaBiosImage << "\n"
        << "floppya: 1_44=\"" << floppyImage << "\", status=inserted\n"
        << "boot: floppy\n"
        // With the default model the second self-test after the warm restart can triple-fault.
        << "cpu: model=pentium\n"
        // Without rtc_sync the clock chip runs on the emulated time, many times the wall clock's.
        << "clock: sync=realtime, time0=" << clockStart << ", rtc_sync=1\n"
        << "display_library: x\n"
        << "mouse: enabled=0\n"
        << "sound: driver=dummy\nspeaker: enabled=0\n"
        << "log: " << directory_ << "/bochs.log\n"
        // Bochs's interrupt handler logs at the info level first: at any level it writes, an
        // interrupt that comes while Bochs itself allocates or writes waits for it for ever.
        << "panic: action=report\nerror: action=report\ninfo: action=ignore\n";
    display_ = std::make_unique<XvfbDisplay>();
    ChildOptions options;
    options.environment = {{"DISPLAY", display_->Name()}, {"TZ", ZoneWithoutShift}};
    options.outputFile = directory_ + "/stderr.log";
    options.pipeInput = options.pipeOutput = true;
    // The commands come from the input pipe as a command file: read so, not by readline, they
    // have no prompt, and an interrupt between them is harmless (at readline's prompt it can
    // print the prompt again, which ended the next answer before its output).
    bochs_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"bochs", "-q", "-f", directory_ + "/bochsrc", "-rc", "/dev/stdin"}, options);
    try {
        Debugger({}, false);  // waiting before the first instruction
    } catch (const std::exception& e) {
        bochs_->Stop();
        std::string missing = HasDisplayLibrary() ? "" : std::string(" (its X display ") + DisplayLibrary +
                                                             " is missing: install the Debian package " +
                                                             DisplayPackage + ")";
        throw std::runtime_error(std::string("Bochs did not start") + missing + ": " + e.what());
    }
    removedOnFailure.Keep();
}

BochsPc::~BochsPc() {
    bochs_->Stop();
    display_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::vector<std::string> BochsPc::Debugger(const std::vector<std::string>& commands, bool interrupt) {
    std::string request;
    std::vector<std::string> ends;  // of the marker answers: the first once the machine has stopped
    for (size_t i = 0; i <= commands.size(); ++i) {
        std::string number = std::to_string(FirstMarker + ++markers_);
        request += (i ? commands[i - 1] + "\n" : "") + "? " + number + "\n";
        ends.push_back(" " + number + "\n");
    }
    if (interrupt) bochs_->Signal(SIGINT);
    bochs_->WriteInput(request);
    int interrupts = interrupt;
    for (auto began = std::chrono::steady_clock::now();;) {
        try {
            bochs_->ReadOutputUntil(ends[0], interrupt ? InterruptRepeat : DebuggerTimeout);
            break;
        } catch (const OutputEnded& e) {
            throw std::runtime_error(std::string("Bochs ended: ") + e.what() + "\n" + Log());
        } catch (const std::runtime_error& e) {
            if (!interrupt || std::chrono::steady_clock::now() - began >= std::chrono::duration<double>(DebuggerTimeout))
                throw std::runtime_error("Bochs's debugger did not answer in " + std::to_string(int(DebuggerTimeout)) +
                                         " s (" + std::to_string(interrupts) + " interrupts): " + e.what() + "\n" +
                                         Log());
            bochs_->Signal(SIGINT);
            ++interrupts;
        }
    }
    std::vector<std::string> answers;
    for (size_t i = 1; i < ends.size(); ++i) {
        std::string said = bochs_->ReadOutputUntil(ends[i], DebuggerTimeout);
        size_t line = said.rfind('\n', said.size() - ends[i].size());  // before the marker's answer
        answers.push_back(line == std::string::npos ? "" : said.substr(0, line + 1));
    }
    bochs_->WriteInput("c\n");
    return answers;
}

std::vector<uint16_t> BochsPc::ScreenCells() {
    std::vector<std::string> answers = Debugger({"info device cmos", "xp /2000hx 0xb8000"});
    std::optional<double> chip = ChipSeconds(answers[0]);
    if (!chip) throw std::runtime_error("no clock registers from Bochs's debugger: " + answers[0]);
    samples_.push_back({WallSeconds(), *chip});
    std::vector<uint16_t> cells = ParseDump(answers[1]);
    if (cells.size() != size_t(Rows * Columns))
        throw std::runtime_error("short screen dump from Bochs (" + std::to_string(cells.size()) + " cells): " + answers[1]);
    return cells;
}

void BochsPc::TypeKey(char key) {
    std::string name = key == ' ' ? "space" : std::string(1, key);
    RunCommand("DISPLAY=" + display_->Name() + " xdotool search --name Bochs windowfocus --sync key " + name);
}

bool BochsPc::KeepRunning() { return bochs_->Running(); }

void BochsPc::Finish() {
    double rate = MachineClockRate(samples_);
    if (rate != 0 && (rate < SlowestRate || rate > FastestRate)) {
        char text[160];
        std::snprintf(text, sizeof text, "Bochs's clock ran %.2f times as fast as the wall clock (%zu screens read)",
                      rate, samples_.size());
        throw std::runtime_error(text);
    }
}

std::string BochsPc::Log() const {
    std::ifstream in(directory_ + "/bochs.log");
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
}

}  // namespace testsupport
