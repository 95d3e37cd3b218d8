// Seeded mutation runs: whole makes of damaged blank diskettes and whole boots of damaged
// test disks in the emulated PC, each case in a child process of its own so that a crash or
// a hang is seen and the run goes on. Every case must end by itself, without a signal, and
// every diskette the maker refused must be left byte for byte as it was. Cases that fail
// are kept as image files with a line that says how to repeat them.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/argument_reader.h"
#include "platform/common/usage.h"
#include "platform/pc/emulated_pc.h"
#include "tests/fuzz/fuzz_cases.h"

namespace fuzz {
namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    long makes = 0, boots = 0;
    uint64_t seed = 1;
    std::optional<double> seconds;  // stop starting cases after this much wall time
    int jobs = 1;
    double machineSeconds = 12;     // machine time allowed for one boot: a run answered "n" takes 10
    double hangSeconds = 5;         // machine time without a firmware call taken as a hang, as pcemu's
    std::optional<double> caseSeconds;  // wall time after which a boot still running is let go as slow
    std::string findings = "fuzz-findings";
    std::string work;               // where case images are written
};

const char Usage[] =
    "Usage: fuzz_runs [options]\n"
    "Seeded mutation runs of the disk maker and of boots in the emulated PC.\n\n"
    "  --makes N            N makes of damaged blank diskettes\n"
    "  --boots N            N boots of damaged test disks\n"
    "  --seed S             first seed (default 1); case i uses its own seed from it\n"
    "  --seconds T          start no case after T seconds of wall time\n"
    "  --jobs J             cases run side by side (default 1)\n"
    "  --machine-seconds M  machine time allowed per boot (default 12)\n"
    "  --hang-seconds H     a boot whose program makes no firmware call for H s of\n"
    "                       machine time stops as hung (default 5, as pcemu)\n"
    "  --case-seconds W     a boot still running after W s of wall time is stopped\n"
    "                       and counted as slow, not failed (default: none)\n"
    "  --findings DIR       where failed and slow cases are kept\n"
    "                       (default ./fuzz-findings)\n\n"
    "Exit status: 0 no case failed, 1 some case failed (see DIR), 2 bad usage.\n";

enum class Kind { Make, Boot };
constexpr int MaxBoots = 12;

// One case: the image given to the maker or the PC, and what the child reports.
struct Case {
    Kind kind;
    long index;
    std::string what;   // the damage done
    std::string keys;   // typed in a boot
    std::string path;
    Bytes before;       // the image as given
    pid_t child = 0;
    int output = -1;    // the child's report
    Clock::time_point started;
};

struct Tally {
    long cases = 0, failures = 0;
    std::map<std::string, long> outcomes;
    std::map<std::string, double> outcomeSeconds;  // wall time the cases of each outcome took
};

std::mt19937_64 CaseRandom(uint64_t seed, Kind kind, long index) {
    std::seed_seq sequence{uint64_t(seed), uint64_t(kind), uint64_t(index)};
    return std::mt19937_64(sequence);
}

// A made test disk of each size, made once per run.
const Bytes& MadeDisk(uint64_t size, const std::string& work) {
    static std::map<uint64_t, Bytes> made;
    auto found = made.find(size);
    if (found != made.end()) return found->second;
    std::string path = work + "/made_" + std::to_string(size) + ".img";
    WriteFileBytes(path, BlankDiskette(size));
    if (!MakeInProcess(path).made) throw std::runtime_error("the maker cannot make a " + std::to_string(size) + " disk");
    return made[size] = ReadFileBytes(path);
}

Case NewCase(const Settings& settings, Kind kind, long index) {
    std::mt19937_64 random = CaseRandom(settings.seed, kind, index);
    const std::vector<uint64_t>& sizes = DisketteSizes();
    uint64_t size = sizes[random() % sizes.size()];
    Case c{kind, index};
    c.what = "size " + std::to_string(size) + ": ";
    if (kind == Kind::Make) {
        // Now and then a finished test disk, which must be refused as not blank.
        c.before = random() % 16 == 0 ? MadeDisk(size, settings.work) : BlankDiskette(size);
        Damage(c.before, random, c.what);
    } else {
        const char* keys[] = {"", "y", "n", "yn", "ny", "yyyy", "nnnn"};
        c.keys = keys[random() % std::size(keys)];
        c.before = MadeDisk(size, settings.work);
        DamageTestDisk(c.before, random, c.what);
    }
    c.path = settings.work + "/" + (kind == Kind::Make ? "make_" : "boot_") + std::to_string(index) + ".img";
    WriteFileBytes(c.path, c.before);
    return c;
}

// In the child: the case itself; what it found goes to the report pipe.
// Wall time after which a case is taken as hung: a make takes well under a second, and a
// boot's slice of machine time a second or so even for a guest whose code writes over itself
// (some damaged loaders run ten times slower than the wall clock then), sanitizers included.
constexpr double BootSliceSeconds = 0.1;
unsigned HangSeconds(Kind kind) { return kind == Kind::Make ? 30 : 15; }

// The boot of a case, in slices of machine time, each of which must end in good time.
std::string Boot(const Settings& settings, const Case& c) {
    pc::PcConfig config;
    config.driveA = c.path;
    pc::EmulatedPc machine(config);
    machine.TypeText(c.keys);
    int boots = 0;
    Clock::time_point started = Clock::now();
    for (;;) {
        double wall = std::chrono::duration<double>(Clock::now() - started).count();
        if (settings.caseSeconds && wall >= *settings.caseSeconds) {
            char line[96];
            std::snprintf(line, sizeof line, "slow: %.1f s of machine time in %.0f s", machine.ElapsedSeconds(), wall);
            return line;
        }
        alarm(HangSeconds(Kind::Boot));
        pc::RunLimits slice;
        slice.maxSeconds = std::min(BootSliceSeconds, settings.machineSeconds - machine.ElapsedSeconds());
        slice.maxBoots = MaxBoots - boots;  // a disk that restarts the PC for ever
        slice.hangSeconds = settings.hangSeconds;
        int before = machine.events().boots;
        pc::StopReason reason = machine.Run(slice);
        boots += machine.events().boots - before;
        bool timeLeft = machine.ElapsedSeconds() < settings.machineSeconds;
        if (reason != pc::StopReason::TimeLimit || !timeLeft) return pc::StopReasonName(reason);
    }
}

[[noreturn]] void RunChild(const Settings& settings, const Case& c, int report) {
    alarm(HangSeconds(c.kind));
    std::string line;
    try {
        if (c.kind == Kind::Make) {
            MakeResult result = MakeInProcess(c.path);
            std::string disagreement = result.made ? ReportDisagreement(c.path) : "";
            line = !disagreement.empty()       ? disagreement
                   : result.made                 ? "made"
                   : result.FailedAfterWriting() ? "refused after writing: " + result.FirstErrorLine()
                                                 : "refused: " + result.FirstErrorLine();
        } else {
            line = Boot(settings, c);
        }
    } catch (const std::exception& e) {
        line = std::string("exception ") + e.what();
    }
    if (write(report, line.data(), line.size()) < 0) _exit(3);
    _exit(0);
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    return text;
}

// Cases beyond this many of a sort (failed, slow) are counted and named but not kept.
constexpr int KeptFindings = 25;

void KeepFinding(const Settings& settings, const Case& c, const std::string& problem, bool failed) {
    static int kept[2] = {0, 0};
    std::cout << (c.kind == Kind::Make ? "make " : "boot ") << c.index << ": " << problem << std::endl;
    if (++kept[failed] > KeptFindings) return;
    std::filesystem::create_directories(settings.findings);
    std::string base = settings.findings + "/" + (c.kind == Kind::Make ? "make-" : "boot-") +
                       std::to_string(settings.seed) + "-" + std::to_string(c.index);
    WriteFileBytes(base + ".img", c.before);
    std::ofstream note(base + ".txt");
    note << problem << "\n" << "damage: " << c.what << "\n";
    if (c.kind == Kind::Make)
        note << "repeat: cp " << base << ".img t.img; kestrin --batch A --drive-a t.img\n";
    else
        note << "repeat: cp " << base << ".img t.img; pcemu --max-seconds " << settings.machineSeconds
             << " --max-boots " << MaxBoots << " --hang-seconds " << settings.hangSeconds << " --keys '" << c.keys
             << "' t.img\n";
    std::cout << "  kept as " << base << ".img" << std::endl;
}

// Judges a case whose child has ended with the wait status given.
void Judge(const Settings& settings, Case& c, int status, Tally& tally) {
    std::string report = ReadAll(c.output);
    close(c.output);
    std::string problem;
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        problem = signal == SIGALRM ? "hang: still running after " + std::to_string(HangSeconds(c.kind)) + " s"
                                    : "crash: " + std::string(strsignal(signal));
    } else if (WEXITSTATUS(status) != 0 || report.empty()) {
        problem = "exit status " + std::to_string(WEXITSTATUS(status)) + " without a result";
    } else if (report.rfind("exception", 0) == 0 || report.rfind("made, but", 0) == 0) {
        problem = report;
    } else if (report.rfind("refused", 0) == 0 && ReadFileBytes(c.path) != c.before) {
        problem = "refused, but the image was changed";
    }
    ++tally.cases;
    std::string outcome = !problem.empty() ? "failed" : report.substr(0, report.find(':'));
    ++tally.outcomes[outcome];
    tally.outcomeSeconds[outcome] += std::chrono::duration<double>(Clock::now() - c.started).count();
    if (!problem.empty()) {
        ++tally.failures;
        KeepFinding(settings, c, report.empty() ? problem : problem + " (the case said: " + report + ")", true);
    } else if (outcome == "slow") {
        KeepFinding(settings, c, report + " (not a failure)", false);  // for whoever makes the PC faster
    }
    std::filesystem::remove(c.path);
}

constexpr long ProgressEvery = 1000;

// Ctrl-C or SIGTERM: no new case starts, the running ones end, and the figures so far are printed.
volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }
void StopOnSignals() {
    struct sigaction action {};
    action.sa_handler = RequestStop;  // no SA_RESTART: the wait for a case is cut short
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM}) sigaction(number, &action, nullptr);
}

Tally RunCases(const Settings& settings, Kind kind, long count, Clock::time_point deadline) {
    Tally tally;
    std::map<pid_t, Case> running;
    long next = 0;
    auto waitOne = [&] {
        int status = 0;
        pid_t pid = waitpid(-1, &status, 0);  // -1 when a stop signal came
        auto found = running.find(pid);
        if (found == running.end()) return;
        Judge(settings, found->second, status, tally);
        running.erase(found);
    };
    const char* name = kind == Kind::Make ? "makes" : "boots";
    while (next < count && Clock::now() < deadline && !stopRequested) {
        while (int(running.size()) >= settings.jobs && !stopRequested) waitOne();
        if (stopRequested) break;
        if (next > 0 && next % ProgressEvery == 0)
            std::cerr << name << ": " << next << " started, " << tally.failures << " failed so far" << std::endl;
        Case c = NewCase(settings, kind, next++);
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) throw std::runtime_error("no pipe");
        std::cout.flush();
        pid_t child = fork();
        if (child == 0) {
            // A case runs to its end (its alarm bounds it) when the terminal's Ctrl-C reaches it too.
            std::signal(SIGINT, SIG_IGN);
            std::signal(SIGTERM, SIG_IGN);
            close(pipeEnds[0]);
            RunChild(settings, c, pipeEnds[1]);
        }
        close(pipeEnds[1]);
        c.child = child;
        c.output = pipeEnds[0];
        c.started = Clock::now();
        running.emplace(child, std::move(c));
    }
    while (!running.empty()) waitOne();
    return tally;
}

void PrintTally(const char* what, const Tally& tally, double seconds) {
    std::cout << what << ": " << tally.cases << " cases in " << long(seconds) << " s, " << tally.failures << " failed";
    for (const auto& [outcome, count] : tally.outcomes)
        std::cout << "; " << outcome << " " << count << " (" << long(tally.outcomeSeconds.at(outcome)) << " s)";
    std::cout << std::endl;
}

std::optional<Settings> ParseSettings(int argc, char** argv, std::string& error) {
    Settings settings;
    platform::ArgumentReader args(argc, argv);
    for (std::string arg, value; args.Next(arg);) {
        if (arg == "--help") {
            std::cout << Usage;
            std::exit(0);
        }
        if (!args.Value(value)) {
            error = arg + (arg.rfind("--", 0) == 0 ? " needs a value" : ": unknown argument");
            return std::nullopt;
        }
        char* end = nullptr;
        double number = std::strtod(value.c_str(), &end);
        bool numeric = end != value.c_str() && *end == '\0' && number >= 0;
        if (arg == "--findings") settings.findings = value;
        else if (!numeric) { error = arg + " wants a number, not \"" + value + "\""; return std::nullopt; }
        else if (arg == "--makes") settings.makes = long(number);
        else if (arg == "--boots") settings.boots = long(number);
        else if (arg == "--seed") settings.seed = uint64_t(number);
        else if (arg == "--seconds") settings.seconds = number;
        else if (arg == "--jobs") settings.jobs = std::max(1, int(number));
        else if (arg == "--machine-seconds") settings.machineSeconds = number;
        else if (arg == "--case-seconds") settings.caseSeconds = number;
        else if (arg == "--hang-seconds") settings.hangSeconds = number;
        else { error = "unknown option " + arg; return std::nullopt; }
    }
    return settings;
}

}  // namespace
}  // namespace fuzz

int main(int argc, char** argv) {
    using namespace fuzz;
    std::string error;
    std::optional<Settings> settings = ParseSettings(argc, argv, error);
    if (!settings) {
        std::cerr << "fuzz_runs: " << error << "\n" << platform::UsageHint(platform::ProgramName(argv[0], "fuzz_runs")) << "\n";
        return 2;
    }
    // Memory, where there is a memory file system: the images are written and read for every case.
    std::filesystem::path scratch = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::filesystem::path work = scratch / ("fuzz_runs_" + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    settings->work = work.string();
    StopOnSignals();
    // The time goes to the makes and the boots in proportion to their counts' usual cost.
    Clock::time_point start = Clock::now();
    Clock::time_point end = settings->seconds ? start + std::chrono::duration_cast<Clock::duration>(
                                                            std::chrono::duration<double>(*settings->seconds))
                                              : Clock::time_point::max();
    Clock::time_point makesEnd = end;
    if (settings->seconds && settings->makes && settings->boots) makesEnd = start + (end - start) / 5;
    Tally makes = RunCases(*settings, Kind::Make, settings->makes, makesEnd);
    double makeSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    Tally boots = RunCases(*settings, Kind::Boot, settings->boots, end);
    double bootSeconds = std::chrono::duration<double>(Clock::now() - start).count() - makeSeconds;
    if (stopRequested) std::cout << "stopped by a signal; the figures so far:" << std::endl;
    PrintTally("makes", makes, makeSeconds);
    PrintTally("boots", boots, bootSeconds);
    std::filesystem::remove_all(work);
    return makes.failures + boots.failures ? 1 : 0;
}
