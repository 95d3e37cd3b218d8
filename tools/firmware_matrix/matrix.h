// The firmware matrix: one test disk run whole on every PC firmware within reach, each beside
// the emulated PC's model of that firmware, written out as markdown and as an HTML page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace matrix {

// A firmware and the moment its clock starts at.
struct RowPlan {
    std::string firmware;   // "QEMU 7.2 + SeaBIOS"
    std::string key;        // "qemu-seabios"
    std::string startName;  // "1998-07-03", "today", "1999-12-31 23:59:58"
    long long start;        // seconds since 1970, UTC; for a host clock, set when the row starts
    bool screen = true;     // its screen can be read; otherwise only the label tells
    // A firmware on the host's clock (DOSBox): the time of day it is shifted to, in seconds;
    // -1: the host's own time.
    long long timeOfDay = -1;
};

// One screen as a PC showed it: 80 x 25 cells, or a picture file when that is all there is.
struct Screen {
    std::vector<uint16_t> cells;
    std::string picture;  // file name beside the page
    int cursor = -1;      // the cell the cursor stands on, when known (the emulated PC's)
    bool Empty() const { return cells.empty() && picture.empty(); }
};

struct RowResult {
    RowPlan plan;
    char leapAnswer = 'y';   // typed at the leap-year question
    bool skipped = false;
    std::string skipReason;
    std::string label;        // the state label's 11 name bytes at the end
    std::string verdict;      // the recommendation, in the program's words; or what stopped the run
    std::string leap;         // correct, conditional, failed 2004, declined, not offered
    double seconds = 0;
    bool ended = false;       // with a verdict or a fatal error, as the program ends a run
    Screen verdictScreen, finalScreen;
    std::string finalText;    // the final screen as text, for comparisons
    // The emulated PC with the firmware's clock model, same disk, same start.
    std::string model;
    std::string modelLabel;
    Screen modelVerdictScreen, modelFinalScreen;
    bool ModelAgrees() const;
    std::string Difference() const;  // the first thing the model showed otherwise; empty when none
};

struct Options {
    std::string maker;         // the built kestrin
    std::string outDirectory;  // firmware-matrix.md, firmware-matrix.html and the pictures
    std::vector<std::string> only;  // firmware keys to run; empty: all
    std::vector<std::string> starts;  // start names to run; empty: all
    bool compareModels = true;
    char leapAnswer = 'y';  // 'n' skips the leap-year test, which takes most of a run's time
};

// The firmwares by the names --only takes: "qemu-seabios, qemu-bochsbios, bochs, dosbox".
std::string FirmwareKeyList();
bool IsFirmwareKey(const std::string& key);

// The rows of the whole matrix, clock starts taken from now.
std::vector<RowPlan> Plans(long long now);
// At most this many rows run at once; a Bochs row takes a processor for about two minutes.
constexpr int RowsAtOnce = 10;
// Runs the rows in parallel; progress lines go to progress.
std::vector<RowResult> RunMatrix(const Options& options, std::ostream& progress);

// When and where the matrix ran, for the page's heading.
struct RunFacts {
    std::string date;     // "2026-12-26 05:40 UTC"
    std::string machine;  // host name, system, processor
};
RunFacts ThisRun();

std::string Markdown(const std::vector<RowResult>& rows, const RunFacts& facts);
std::string Html(const std::vector<RowResult>& rows, const RunFacts& facts);

}  // namespace matrix
