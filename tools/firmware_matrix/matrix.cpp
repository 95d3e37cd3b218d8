// Runs the matrix rows on the real firmwares and on the emulated PC, and reads each disk's
// outcome with the results report, so that the matrix and the report say the same.
#include "tools/firmware_matrix/matrix.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/pc/emulated_pc.h"
#include "report/disk_state.h"
#include "report/results_report.h"
#include "tests/support/bochs_pc.h"
#include "tests/support/command.h"
#include "tests/support/dosbox_pc.h"
#include "tests/support/qemu_pc.h"
#include "tests/support/screen_picture.h"

namespace matrix {
namespace {

using testsupport::FirmwarePc;
namespace fs = std::filesystem;

constexpr char BochsBiosForQemu[] = "/usr/share/bochs/BIOS-qemu-latest";
const std::string LeapQuestion = "Do you wish to test leap year calculation? (Y/N)";
const std::string FinalPrompt = "Remove or replace disk, then press any key to reboot.";
const std::string FatalBanner = "***** FATAL ERROR *****";
constexpr double RowTimeLimit = 420;       // a whole run with the leap test takes about two minutes
constexpr double QuietEvaluation = 20;     // a screenless PC waiting this long at the evaluation: a question
constexpr double NoOutcomeAfter = 150;     // ... and this long after the answer: the run ended without one

struct Firmware {
    const char* key;
    const char* name;
    const char* model;  // the emulated PC's clock model of it
    bool hasScreen;  // a text screen that can be read; otherwise the label and perhaps a picture
    bool clockEndsIn2038;  // a 32-bit start time: its clock cannot start after 19 Jan 2038
    std::function<bool()> installed;
    // Starts the firmware on the image at the plan's clock start (setting it for a host clock).
    std::function<std::unique_ptr<FirmwarePc>(const std::string& image, RowPlan& plan)> start;
};

// The host's clock at its next whole second, waited for, so that a clock started there has
// the host's phase.
long long NextWholeSecond() {
    auto next = std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now());
    std::this_thread::sleep_until(next);
    return std::chrono::duration_cast<std::chrono::seconds>(next.time_since_epoch()).count();
}

// A zone whose time is offset seconds ahead of UTC, without summer time ("XST-05:30:00").
std::string ZoneAhead(long long offset) {
    long long size = offset < 0 ? -offset : offset;
    char zone[32];
    std::snprintf(zone, sizeof zone, "XST%c%02lld:%02lld:%02lld", offset > 0 ? '-' : '+', size / 3600, size / 60 % 60,
                  size % 60);
    return zone;
}

// For a firmware on the host's clock: the plan's start set to now, shifted to its time of day
// (within half a day either way); the shift, in seconds.
long long HostClockStart(RowPlan& plan) {
    long long now = NextWholeSecond();
    long long offset = 0;
    if (plan.timeOfDay >= 0) {
        offset = plan.timeOfDay - now % 86400;
        if (offset > 43200) offset -= 86400;
        if (offset < -43200) offset += 86400;
    }
    plan.start = now + offset;
    return offset;
}

const std::vector<Firmware>& Firmwares() {
    static const std::vector<Firmware> table = {
        {"qemu-seabios", "QEMU 7.2 + SeaBIOS 1.16", "qemu-seabios", true, false, [] { return testsupport::QemuPc::Available(); },
         [](const std::string& image, RowPlan& plan) {
             testsupport::QemuOptions options;
             options.StartClockAt(plan.start);
             return std::unique_ptr<FirmwarePc>(new testsupport::QemuPc(image, options));
         }},
        {"qemu-bochsbios", "QEMU 7.2 + Bochs BIOS", "bochs-bios", false, false,
         [] { return testsupport::QemuPc::Available() && fs::exists(BochsBiosForQemu); },
         [](const std::string& image, RowPlan& plan) {
             testsupport::QemuOptions options;
             options.StartClockAt(plan.start);
             options.extraArguments = {"-M", "isapc", "-bios", BochsBiosForQemu};
             return std::unique_ptr<FirmwarePc>(new testsupport::QemuPc(image, options));
         }},
        {"bochs", "Bochs 2.7 + its BIOS", "bochs-bios", true, true, [] { return testsupport::BochsPc::Available(); },
         [](const std::string& image, RowPlan& plan) {
             return std::unique_ptr<FirmwarePc>(new testsupport::BochsPc(image, plan.start));
         }},
        {"dosbox", "DOSBox 0.74", "dosbox", true, false, [] { return testsupport::DosboxPc::Available(); },
         [](const std::string& image, RowPlan& plan) {
             long long offset = HostClockStart(plan);
             return std::unique_ptr<FirmwarePc>(new testsupport::DosboxPc(image, ZoneAhead(offset)));
         }},
    };
    return table;
}

const Firmware& FirmwareOf(const std::string& key) {
    for (const Firmware& f : Firmwares())
        if (key == f.key) return f;
    throw std::invalid_argument("no firmware " + key);
}

bool Shows(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

// The leap-year question on the screen, not answered yet.
bool AsksLeapQuestion(const std::string& screen) {
    return Shows(screen, LeapQuestion) && !Shows(screen, LeapQuestion + " Y") && !Shows(screen, LeapQuestion + " N");
}

// What the results report says of the disk.
struct Outcome {
    std::string label, verdict, leap;
    bool finished = false;
};

Outcome ReadOutcome(const std::string& image) {
    std::ostringstream out, err;
    testdisk::WriteResultsReport({image}, testdisk::ReportFormat::Json, out, err, "firmware-matrix");
    Outcome o;
    nlohmann::json report = nlohmann::json::parse(out.str(), nullptr, false);
    if (report.is_discarded()) return o;
    o.label = report.value("label", std::string());
    o.finished = report.value("state", std::string()) == "finished";
    if (o.finished && report["verdict"].is_object()) {
        for (const auto& line : report["verdict"]["recommendation"]) {
            std::string text = line.get<std::string>();
            if (text.rfind("RECOMMENDATION:", 0) == 0) text = text.substr(15);
            o.verdict += (o.verdict.empty() ? "" : " ") + text.substr(text.find_first_not_of(' '));
        }
        const auto& leap = report["leap"];
        if (leap.is_object()) {
            o.leap = leap.value("outcome", std::string());
            if (leap["year"].is_number()) o.leap += " " + std::to_string(leap["year"].get<int>());
        } else {
            o.leap = o.label.size() == 11 && o.label[9] == '3' ? "not offered" : "declined";
        }
    }
    return o;
}

std::string FatalMessage(const std::string& screen) {
    size_t at = screen.find(FatalBanner);
    if (at == std::string::npos) return {};
    std::stringstream lines(screen.substr(at + FatalBanner.size()));
    std::string line;
    while (std::getline(lines, line))
        if (line.find_first_not_of(' ') != std::string::npos) return line.substr(line.find_first_not_of(' '));
    return {};
}

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The run on the real firmware: the label steers it, the screen (when there is one) answers the
// leap-year question and shows the end.
void RunOnFirmware(const Firmware& firmware, const std::string& image, const std::string& pictureStem,
                   RowResult& row) {
    auto began = std::chrono::steady_clock::now();
    std::unique_ptr<FirmwarePc> pc = firmware.start(image, row.plan);
    bool answered = false, evaluationBegun = false;
    char lastStage = 'A';
    auto evaluationAt = began, answeredAt = began;
    std::string screen;
    while (Since(began) < RowTimeLimit && pc->KeepRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        testdisk::DiskState state = testdisk::ReadDiskState(image);
        char stage = char(state.StageCode());
        if (!evaluationBegun && stage == 'A' && lastStage >= 'B' && lastStage <= 'D') {
            evaluationBegun = true;
            evaluationAt = std::chrono::steady_clock::now();
        }
        lastStage = stage;
        if (firmware.hasScreen) {
            std::vector<uint16_t> cells = pc->ScreenCells();
            screen = testsupport::ScreenTextOf(cells);
            bool question = AsksLeapQuestion(screen);
            if (Shows(screen, "RECOMMENDATION:") && row.verdictScreen.Empty() && (question || Shows(screen, FinalPrompt)))
                row.verdictScreen.cells = cells;
            if (question && !answered) {
                pc->TypeKey(row.leapAnswer);
                answered = true;
            }
            // Every end of a run shows the final prompt (the label may still be on its way).
            if (Shows(screen, FinalPrompt)) {
                row.finalScreen.cells = cells;
                row.finalText = screen;
                break;
            }
            continue;
        }
        // No screen to read: a finished label is the end; an evaluation that stays quiet waits
        // at the leap-year question (type-ahead answers it), or ended without an outcome.
        bool finished = stage >= '1' && stage <= '3';
        if (!finished && evaluationBegun && !answered && Since(evaluationAt) > QuietEvaluation) {
            pc->TypeKey(row.leapAnswer);
            answered = true;
            answeredAt = std::chrono::steady_clock::now();
        }
        bool gaveUp = answered && !finished && Since(answeredAt) > NoOutcomeAfter;
        if (finished || gaveUp) {
            // The end of the run is drawn a moment after the label is written.
            std::string picture = pictureStem + "-final.png";
            for (int shot = 0; shot < 4; ++shot) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                if (pc->Screenshot(picture)) row.finalScreen.picture = fs::path(picture).filename().string();
            }
            break;
        }
    }
    row.seconds = Since(began);
    pc->Finish();
    pc.reset();
    Outcome outcome = ReadOutcome(image);
    row.label = outcome.label;
    row.leap = outcome.leap;
    std::string fatal = FatalMessage(screen);
    row.ended = outcome.finished || !fatal.empty();
    row.verdict = outcome.finished ? outcome.verdict : !fatal.empty() ? fatal : "no finished run";
}

pc::DateTime DateTimeOf(long long seconds) {
    std::time_t s = std::time_t(seconds);
    std::tm tm{};
    gmtime_r(&s, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The same disk and start on the emulated PC with the firmware's clock model, the leap-year
// question answered as on the firmware.
void RunOnModel(const std::string& image, RowResult& row) {
    pc::PcConfig config;
    config.driveA = image;
    row.model = FirmwareOf(row.plan.key).model;
    config.clockModel = row.model;
    config.clockStart = DateTimeOf(row.plan.start);
    pc::EmulatedPc machine(config);
    pc::RunLimits limits;
    limits.maxSeconds = 2 * 3600;
    auto cells = [&] {
        std::vector<uint16_t> all;
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) {
                pc::Cell cell = machine.CellAt(r, c);
                all.push_back(uint16_t(cell.attribute << 8 | cell.character));
            }
        return all;
    };
    for (int keyWaits = 0; keyWaits < 3; ++keyWaits) {
        if (machine.Run(limits) != pc::StopReason::KeyWait) break;
        std::string screen = machine.ScreenText();
        // The verdict waits for the leap-year answer or, with no test offered, is the end.
        int cursor = machine.CursorRow() * 80 + machine.CursorColumn();
        if (Shows(screen, "RECOMMENDATION:") && row.modelVerdictScreen.Empty())
            row.modelVerdictScreen = {cells(), "", cursor};
        if (!AsksLeapQuestion(screen)) {
            row.modelFinalScreen = {cells(), "", cursor};
            break;
        }
        machine.TypeText(std::string(1, row.leapAnswer));
    }
    row.modelLabel = ReadOutcome(image).label;
}

// Places for the rows that run at once: a row waits for one, and gives it back at its end.
struct RowSlots {
    std::mutex lock;
    std::condition_variable freed;
    int free = RowsAtOnce;
};

class RowSlot {
public:
    explicit RowSlot(RowSlots& slots) : slots_(slots) {
        std::unique_lock<std::mutex> hold(slots_.lock);
        slots_.freed.wait(hold, [&] { return slots_.free > 0; });
        --slots_.free;
    }
    ~RowSlot() {
        std::lock_guard<std::mutex> hold(slots_.lock);
        ++slots_.free;
        slots_.freed.notify_one();
    }
    RowSlot(const RowSlot&) = delete;
    RowSlot& operator=(const RowSlot&) = delete;

private:
    RowSlots& slots_;
};

void CopyDisk(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::string MakeDisk(const Options& options) {
    std::string disk = options.outDirectory + "/made-disk.img";
    fs::remove(disk);
    auto made = testsupport::RunCommand("mkfs.fat -C " + testsupport::Quoted(disk) + " 1440 && " +
                                        testsupport::Quoted(options.maker) + " --batch A --drive-a " +
                                        testsupport::Quoted(disk));
    if (made.exitCode != 0) throw std::runtime_error("the maker did not make the test disk:\n" + made.output);
    return disk;
}

}  // namespace

bool RowResult::ModelAgrees() const { return !skipped && Difference().empty(); }

namespace {

// The first row of a screen the model showed otherwise; empty when none.
// A screen read off a picture may show the blinking cursor as an underscore where the
// emulated PC's cursor stands.
std::string ScreenDifference(const char* which, const Screen& shownScreen, const Screen& modelled) {
    if (shownScreen.cells.empty()) return {};
    static const std::vector<uint8_t> font = testsupport::VgaFont();
    if (modelled.cells.size() != shownScreen.cells.size()) return std::string("no ") + which;
    std::vector<uint16_t> shown = shownScreen.cells;
    size_t cursor = size_t(modelled.cursor);
    if (modelled.cursor >= 0 && cursor < shown.size() && (shown[cursor] & 0xFF) == '_') shown[cursor] = modelled.cells[cursor];
    for (size_t row = 0; row * 80 < shown.size(); ++row) {
        std::vector<uint16_t> a(shown.begin() + long(row * 80), shown.begin() + long(row * 80 + 80));
        std::vector<uint16_t> b(modelled.cells.begin() + long(row * 80), modelled.cells.begin() + long(row * 80 + 80));
        if (!testsupport::ScreensLookAlike(a, b, font))
            return std::string(which) + " row " + std::to_string(row + 1) + ": \"" + testsupport::ScreenTextOf(b) +
                   "\" against \"" + testsupport::ScreenTextOf(a) + "\"";
    }
    return {};
}

}  // namespace

// Only what the firmware showed is compared: a screenless firmware by its label alone, a
// screen by how it looks (one read off a picture cannot tell every pair of glyphs apart).
std::string RowResult::Difference() const {
    if (modelLabel != label) return "label " + modelLabel + " against " + label;
    std::string verdict = ScreenDifference("verdict screen", verdictScreen, modelVerdictScreen);
    return verdict.empty() ? ScreenDifference("final screen", finalScreen, modelFinalScreen) : verdict;
}

std::string FirmwareKeyList() {
    std::string list;
    for (const Firmware& f : Firmwares()) list += (list.empty() ? "" : ", ") + std::string(f.key);
    return list;
}

bool IsFirmwareKey(const std::string& key) {
    for (const Firmware& f : Firmwares())
        if (key == f.key) return true;
    return false;
}

namespace {

struct Start {
    const char* name;
    long long seconds;  // since 1970, UTC; for a host clock the time of day
};

// Moments chosen to find where a model and its firmware part: the known rows, the end of 1999
// and of a minute while the program starts, the leap day, and years outside 1980 to 2037.
const Start ChosenStarts[] = {
    {"1998-07-03", 899461231},                     // 10:20:31
    {"1999-12-31 23:59:52", 946684792},
    {"1999-12-31 23:59:58", 946684798},
    {"2003-05-14 08:41:57", 1052901717},
    {"2000-02-28 23:59:56", 951782396},
    {"2024-02-29 14:30:00", 1709217000},
    {"1979-06-15 12:00:00", 298296000},
    {"2045-06-15 10:00:57", 2381133657},
};

// In place of the start after 2037 where the clock cannot start then (Bochs 2.7 wraps to 1901).
constexpr Start LastBefore2038 = {"2037-12-31 23:59:55", 2145916795};
constexpr long long Latest32BitStart = 2147483647;

// DOSBox keeps the host's date: only its time of day can be chosen, by its time zone.
const Start HostClockStarts[] = {
    {"today (host clock)", -1},
    {"23:59:52 (host date)", 86392},
    {"23:59:58 (host date)", 86398},
    {"08:41:57 (host date)", 31317},
    {"12:00:59 (host date)", 43259},
    {"23:58:56 (host date)", 86336},
    {"00:00:00 (host date)", 0},
    {"11:59:55 (host date)", 43195},
};

}  // namespace

std::vector<RowPlan> Plans(long long now) {
    std::vector<RowPlan> plans;
    for (const Firmware& f : Firmwares()) {
        if (std::string(f.key) == "dosbox") {
            for (const Start& s : HostClockStarts) {
                plans.push_back({f.name, f.key, s.name, now, f.hasScreen});
                plans.back().timeOfDay = s.seconds;
            }
            continue;
        }
        for (const Start& chosen : ChosenStarts) {
            const Start& s = f.clockEndsIn2038 && chosen.seconds > Latest32BitStart ? LastBefore2038 : chosen;
            plans.push_back({f.name, f.key, s.name, s.seconds, f.hasScreen});
            if (&chosen == ChosenStarts) plans.push_back({f.name, f.key, "today", now, f.hasScreen});
        }
    }
    return plans;
}

namespace {

// The value of the first line of a file that starts with key ("PRETTY_NAME=", "model name"),
// without quotes and separators; empty when there is none.
std::string FirstValue(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        size_t first = value.find_first_not_of(" \t:=\"");
        size_t last = value.find_last_not_of(" \t\"");
        return first == std::string::npos ? "" : value.substr(first, last - first + 1);
    }
    return {};
}

}  // namespace

RunFacts ThisRun() {
    RunFacts facts;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", &tm);
    facts.date = date;
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    std::string system = FirstValue("/etc/os-release", "PRETTY_NAME=");
    std::string processor = FirstValue("/proc/cpuinfo", "model name");
    facts.machine = std::string(host[0] ? host : "an unnamed host") + " (" + (system.empty() ? "unknown system" : system) +
                    ", " + std::to_string(std::thread::hardware_concurrency()) + " x " +
                    (processor.empty() ? "unknown processor" : processor) + ")";
    return facts;
}

std::vector<RowResult> RunMatrix(const Options& options, std::ostream& progress) {
    fs::create_directories(options.outDirectory);
    std::string disk = MakeDisk(options);
    std::vector<RowPlan> plans = Plans(std::time(nullptr));
    std::vector<RowResult> rows(plans.size());
    std::mutex printing;
    auto say = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(printing);
        progress << line << std::endl;
    };
    RowSlots slots;
    std::vector<std::future<void>> running;
    for (size_t i = 0; i < plans.size(); ++i) {
        RowResult& row = rows[i];
        row.plan = plans[i];
        row.leapAnswer = options.leapAnswer;
        const Firmware& firmware = FirmwareOf(row.plan.key);
        bool wanted = options.only.empty();
        for (const std::string& key : options.only) wanted |= key == row.plan.key;
        bool startWanted = options.starts.empty();
        for (const std::string& name : options.starts) startWanted |= name == row.plan.startName;
        wanted &= startWanted;
        if (!wanted || !firmware.installed()) {
            row.skipped = true;
            row.skipReason = wanted ? "not installed" : "not asked for";
            say("skipped: " + row.plan.firmware + " (" + row.skipReason + ")");
            continue;
        }
        std::string stem = options.outDirectory + "/row" + std::to_string(i + 1);
        running.push_back(std::async(std::launch::async, [&, stem, &firmware = firmware] {
            RowSlot slot(slots);
            // A harness that fails (an emulator that does not answer on a busy host) is no
            // outcome of the firmware: the row runs once more from the start.
            for (int attempt = 0; attempt < 2; ++attempt) {
                if (attempt > 0) {
                    RowResult fresh;
                    fresh.plan = row.plan;
                    fresh.leapAnswer = row.leapAnswer;
                    row = fresh;
                }
                try {
                    CopyDisk(disk, stem + ".img");
                    say("started: " + row.plan.firmware + ", clock from " + row.plan.startName);
                    RunOnFirmware(firmware, stem + ".img", stem, row);
                    if (options.compareModels) {
                        CopyDisk(disk, stem + "-model.img");
                        RunOnModel(stem + "-model.img", row);
                    }
                    break;
                } catch (const std::exception& e) {
                    row.verdict = std::string("harness error: ") + e.what();
                    if (attempt == 0) say("again: " + row.plan.firmware + ", clock from " + row.plan.startName + ": " + row.verdict);
                }
            }
            char took[32];
            std::snprintf(took, sizeof took, "%.0f s", row.seconds);
            say("done: " + row.plan.firmware + ", clock from " + row.plan.startName + ": " + row.label + ", " +
                row.verdict + " (" + took + ")" + (row.ModelAgrees() ? "" : "\n  the emulated PC differs: " + row.Difference()));
        }));
    }
    for (auto& r : running) r.get();
    return rows;
}

}  // namespace matrix
