// The results report: one block of text or one JSON object per diskette, then a summary.
#include "report/results_report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>

#include "platform/common/text_wrap.h"
#include "report/results_report_facts.h"

namespace testdisk {
namespace {

using biostest::Paragraph;
using namespace report;

// Quotes and escapes a single code, so that a space or a zero byte remains visible in a sentence.
std::string Code(uint8_t code) { return Printable(std::string(1, char(code))); }

// ---- text ------------------------------------------------------------------------------------

constexpr size_t Width = 79;

// Words filled into lines of at most Width columns; the first starts with lead, the rest with indent spaces.
std::string Wrapped(const std::string& lead, const std::string& text, size_t indent) {
    return platform::WrappedText(text, Width, {lead, std::string(indent, ' ')});
}

// Writes lines that are already broken, without filling them again. Later lines keep their hang
// relative to the first: with TextIndent 3, continuationIndent 5 and indent 4 they start at
// columns 4 and 6. continuationIndent must not be below TextIndent, because the difference becomes
// an unsigned count.
void PutParagraph(std::ostream& out, const Paragraph& paragraph, size_t indent) {
    for (uint8_t i = 0; i < paragraph.count; ++i) {
        size_t extra = i == 0 ? 0 : paragraph.continuationIndent - biostest::TextIndent;
        out << std::string(indent + extra, ' ') << paragraph.lines[i] << "\n";
    }
}

// Puts the state into one sentence that PutText then wraps. Each kind has its own case and there
// is no default, so a compiler that checks enum switches can point out a kind added later.
std::string StateSentence(const Facts& f) {
    const DiskState& s = f.state;
    switch (s.kind) {
    case DiskKind::NotADiskette: return "not a diskette: " + s.reason + ".";
    case DiskKind::NotATestDisk: return "not a test disk: " + s.reason + ".";
    case DiskKind::NotRun:
        return "made, not yet run (or a run cut short before its verdict); the next boot from it starts the test.";
    case DiskKind::Interrupted:
        // The label can say that a run was interrupted while running is not set; the question mark
        // then stands in for the missing class.
        return std::string("interrupted after the century rollover, which gave ") +
               (f.running ? ClassNames[*f.running].words : "?") + " while the PC was running; the run started " +
               MomentOf(s) + ". The PC's clock may still show the test time: boot this disk on that PC again "
               "to finish the run and put the clock back.";
    case DiskKind::Halted:
        return "stopped: its StageCode is a space, so every boot from it ends at once without a test.";
    case DiskKind::Finished:
        // The verdict is tested before the leap outcome, so a disk with both codes unknown is
        // reported by its missing verdict. The plain "finished" sentence is reached only when both
        // tests pass.
        if (!f.verdict)
            return "finished, but its codes name no verdict (StageCode " + Code(s.StageCode()) + ", ResultCode " +
                   Code(s.ResultCode()) + "); the next boot from it starts a new run.";
        if (!f.VerdictRead())
            return "finished, but its LeapCode " + Code(s.LeapCode()) + " names no leap-year outcome; the run ended " +
                   MomentOf(s) + ".";
        return "finished; the run ended " + MomentOf(s) + ".";
    }
    return "";
}

// Writes one disk's block. What follows the state depends on which facts are present rather than
// on the kind, so a refused disk whose label was found still shows that label.
void PutText(std::ostream& out, const Facts& f) {
    out << f.path << "\n";
    out << Wrapped("  State: ", StateSentence(f), 4);
    if (f.state.labelEntry >= 0)
        out << "  Label: " << Printable(f.state.name) << " in root entry " << f.state.labelEntry << "\n";
    if (f.verdict) {
        out << "  Verdict, as the tested PC showed it:\n";
        PutParagraph(out, f.verdict->Running(), 4);
        out << "\n";
        PutParagraph(out, f.verdict->Reboot(), 4);
        out << "\n";
        PutParagraph(out, f.verdict->Recommendation(), 4);
    }
    if (f.leap) {
        std::string words = NameOf(f.leap->outcome).words;
        // The year is added for a failed outcome alone; the other outcomes are told by their
        // words.
        if (f.leap->outcome == LeapOutcome::Failed) words += " " + std::to_string(f.leap->year);
        out << Wrapped("  Leap years: ", words + ".", 4);
        for (const std::string& line : f.leap->text) out << "    " << line << "\n";
    }
}

// Counts the disks by group, refused and unreadable ones included, so the group counts are taken
// from the same list as the total in the heading.
void PutSummary(std::ostream& out, const std::vector<Facts>& all) {
    out << "Summary of " << all.size() << " disks:\n";
    for (const Group& group : GroupsOf(all)) {
        char count[16];
        // Five digits and two spaces make seven columns, the indent used for the recommendation
        // below: a count of 12 gives three spaces, "12" and two spaces.
        std::snprintf(count, sizeof count, "%5d  ", group.count);
        // Disks without a verdict have no recommendation to quote, so their group is named by its
        // state.
        if (!group.first->verdict) {
            out << count << StateGroupWords(*group.first) << "\n";
            continue;
        }
        std::ostringstream lines;
        PutParagraph(lines, group.first->verdict->Recommendation(), 7);
        std::string text = lines.str();
        // The count takes the place of the first line's seven spaces, and the later lines stay
        // aligned under the text. The recommendation must have at least one line, since substr
        // throws when the text is shorter than seven characters.
        out << count << text.substr(7);
    }
}

// ---- JSON ------------------------------------------------------------------------------------

// Every field on every object, null where it does not apply, then the texts the PC showed.
nlohmann::ordered_json JsonOf(const Facts& f) {
    using json = nlohmann::ordered_json;
    // The ordered type writes keys in the order they are added, so the output follows Fields()
    // with verdict and leap at the end.
    json j = json::object();
    for (const Field& field : Fields()) j[field.name] = field.of(f);
    // Set to null first so that the key is there even for a disk without a verdict; readers can
    // then rely on the same keys in each object.
    j["verdict"] = nullptr;
    if (f.verdict)
        j["verdict"] = {{"running", LinesOf(f.verdict->Running())},
                        {"reboot", LinesOf(f.verdict->Reboot())},
                        {"recommendation", LinesOf(f.verdict->Recommendation())}};
    j["leap"] = nullptr;
    // Both branches for the year are made json values because a conditional needs one common type,
    // and a number and null have none.
    if (f.leap)
        j["leap"] = {{"outcome", NameOf(f.leap->outcome).key},
                     {"year", f.leap->outcome == LeapOutcome::Failed ? json(f.leap->year) : json(nullptr)},
                     {"text", f.leap->text}};
    return j;
}

}  // namespace

// An empty result means that there is nothing to describe: no readable diskette, or a blank one.
// The refusals must be handled first, as the last two lines take the disk for a test disk. Refused
// disks that are not blank, half-made ones included, share one wording.
std::string UsedDiskWords(const std::string& path) {
    Facts f = Gather(path);
    if (f.state.kind == DiskKind::NotADiskette || (f.state.kind == DiskKind::NotATestDisk && f.state.blank)) return {};
    if (f.state.kind == DiskKind::NotATestDisk) return "a diskette with files of its own";
    if (f.verdict) return "a finished test disk: " + RecommendationLine(f);
    return "a test disk, " + StateGroupWords(f);
}

// Goes by the stage alone, so a finished disk whose other codes name no verdict also counts. The
// disk is read anew at each call.
bool HoldsResult(const std::string& path) { return ReadDiskState(path).kind == DiskKind::Finished; }

// Reads the disks one by one. Text and JSON go out as each is read, while CSV, HTML and the text
// summary need the whole list and follow the loop. A bad path does not stop the others; it only
// turns the result into 1.
int WriteResultsReport(const std::vector<std::string>& paths, ReportFormat format, std::ostream& out,
                       std::ostream& err, const std::string& program) {
    std::vector<Facts> all;
    bool allReadable = true, blockShown = false;
    for (const std::string& path : paths) {
        Facts f = Gather(path);
        allReadable = allReadable && f.Readable();
        // Goes to err in all four formats, so out holds nothing but the report. Text mode then
        // writes no block for that path, though the summary still counts it.
        if (f.state.kind == DiskKind::NotADiskette)
            err << program << ": " << path << ": not a diskette: " << f.state.reason << std::endl;
        if (format == ReportFormat::Json) {
            // -1 keeps the object on one line. The replace handler swaps invalid UTF-8 for a
            // substitute character; the default handler would throw, and a path can hold such
            // bytes.
            out << JsonOf(f).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
        } else if (format == ReportFormat::Text && f.state.kind != DiskKind::NotADiskette) {
            // The blank line goes between blocks, and blockShown rather than the loop position
            // decides it, so a skipped first path leaves no empty line at the top.
            if (blockShown) out << "\n";
            PutText(out, f);
            blockShown = true;
        }
        // f is moved from here, so whatever still needs it must come earlier in the loop.
        all.push_back(std::move(f));
    }
    // Depends on the paths given, not on the blocks shown: two paths of which one cannot be opened
    // give one block and a summary of 2 disks.
    if (format == ReportFormat::Text && paths.size() > 1) {
        out << "\n";
        PutSummary(out, all);
    }
    if (format == ReportFormat::Csv) WriteCsv(all, out);
    if (format == ReportFormat::Html) WriteHtml(all, out);
    out.flush();
    return allReadable ? 0 : 1;
}

// The list of field names is built from Fields() and so follows that table. The values listed for
// state, running, reboot and leapOutcome are fixed text and must be changed by hand along with the
// keys.
std::string ReportUsageText(const std::string& program) {
    std::string fields;
    for (const Field& field : Fields()) fields += std::string(fields.empty() ? "" : ", ") + field.name;
    return "Usage: " + program +
           " --report [--json|--csv|--html] PATH...\n"
           "Reads the test state of each diskette image or device PATH (read-only; nothing\n"
           "is written) and prints what the test found: the state (not a test disk, made\n"
           "but not run, interrupted, finished), for a finished run the verdict and the\n"
           "recommendation as the tested PC showed them, the leap-year outcome and when the\n"
           "run ended; with several paths a summary by recommendation.\n"
           "\n"
           "  --json   one JSON object per path, one per line, with every field (null where\n"
           "           it does not apply) and the texts the PC showed: verdict (running,\n"
           "           reboot and recommendation lines), leap (outcome, year, text lines)\n"
           "  --csv    a table for a spreadsheet (RFC 4180): a header row of the field\n"
           "           names, then one row per path\n"
           "  --html   one page to view or print: a summary by recommendation, a table\n"
           "           coloured by it, and each finished disk's verdict screen\n"
           "  --help   show this text\n"
           "\n" +
           Wrapped("Fields: ", fields + ".", 8) +
           "  state: not-a-diskette, not-a-test-disk, not-run, interrupted, finished,\n"
           "    halted; running and reboot: 2000, 1900, other; leapOutcome: correct,\n"
           "    correct-with-corvane, failed, declined, not-offered, unknown.\n"
           "\n"
           "Exit status: 0 when every PATH was a test disk whose state could be read,\n"
           "1 when any was not, 2 for bad usage.\n";
}

namespace {

// No value means that the argument is not a format, and RunReportCommand goes on to its remaining
// tests.
std::optional<ReportFormat> FormatOption(const std::string& arg) {
    if (arg == "--json") return ReportFormat::Json;
    if (arg == "--csv") return ReportFormat::Csv;
    if (arg == "--html") return ReportFormat::Html;
    return std::nullopt;
}

}  // namespace

// Goes through all arguments before a disk is opened, so wrong usage returns 2 with no report
// begun. Arguments count from left to right: --help ends the scan with 0, unless a bad option came
// before it. The word --report itself is accepted and skipped.
int RunReportCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                     const std::string& program) {
    ReportFormat format = ReportFormat::Text;
    std::vector<std::string> paths;
    bool onlyPaths = false;
    for (const std::string& arg : arguments) {
        // A lone "-" and an empty argument are taken as paths. After "--" so is everything else,
        // which lets a file named "--csv" be reported.
        if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
            paths.push_back(arg);
        } else if (arg == "--") {
            onlyPaths = true;
        } else if (arg == "--report") {
        } else if (std::optional<ReportFormat> named = FormatOption(arg)) {
            // Text doubles as "no format named yet", as no option selects it. Repeating --json is
            // therefore accepted, while --json followed by --csv is refused.
            if (format != ReportFormat::Text && *named != format) {
                err << program << ": --report takes one of --json, --csv and --html\nTry '" << program
                    << " --report --help'." << std::endl;
                return 2;
            }
            format = *named;
        } else if (arg == "--help" || arg == "-h") {
            out << ReportUsageText(program);
            return 0;
        } else {
            err << program << ": --report takes only --json, --csv, --html and paths, not " << arg << "\nTry '" << program
                << " --report --help'." << std::endl;
            return 2;
        }
    }
    // Checked after the loop, so that --help works without a path and a wrong option is reported
    // before a missing path.
    if (paths.empty()) {
        err << program << ": --report needs at least one PATH\nTry '" << program << " --report --help'." << std::endl;
        return 2;
    }
    return WriteResultsReport(paths, format, out, err, program);
}

}  // namespace testdisk
