// The results report: one block of text or one JSON object per diskette, then a summary.
#include "testdisk/results_report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>

#include "biostest/steps.h"
#include "biostest/verdict_texts.h"
#include "testdisk/disk_state.h"
#include "testdisk/layout.h"

namespace testdisk {
namespace {

using biostest::Paragraph;
using Lines = std::vector<std::string>;

// By the order of biostest::CodesByClass: 1 January 2000, 1 January 1900, other.
struct ClassName {
    biostest::DateClass dateClass;
    // The value JsonOf writes for running and reboot; the usage text lists the same keys.
    const char* key;
    // Completes the interrupted sentence after "which gave", so it must read as a noun phrase.
    const char* words;
};
// Facts keeps just a row index, which ClassOfCode finds in CodesByClass; a row moved here alone
// would pair a code with another class's name and verdict.
constexpr ClassName ClassNames[3] = {
    {biostest::DateClass::Year2000, "2000", "1 January 2000"},
    {biostest::DateClass::Year1900, "1900", "1 January 1900"},
    {biostest::DateClass::Other, "other", "another date"},
};

// The member pointer picks the code column to search, so one lookup serves evaluation stages,
// finished stages and results. No match gives nullopt, which leaves the run without a class
// instead of guessing one.
std::optional<int> ClassOfCode(uint8_t code, uint8_t biostest::ClassCodes::*field) {
    for (int i = 0; i < 3; ++i)
        if (biostest::CodesByClass[i].*field == code) return i;
    return std::nullopt;
}

// NameOf uses the enumerator's value as an index into LeapOutcomeNames, so a new outcome needs its
// row at the same position there.
enum class LeapOutcome { Correct, CorrectWithCorvane, Failed, Declined, NotOffered, Unknown };

struct LeapOutcomeName {
    const char* key;
    // PutText adds the full stop, and for Failed the year before it: "failed for the year 2004."
    const char* words;
};
constexpr LeapOutcomeName LeapOutcomeNames[] = {
    {"correct", "correct for 2000 to 2015"},
    {"correct-with-corvane", "correct once Corvane is installed (a day change gave century 19)"},
    {"failed", "failed for the year"},
    {"declined", "the test was declined"},
    {"not-offered", "not offered, as the date after the restart was wrong"},
    {"unknown", "no outcome that the test program writes"},
};
const LeapOutcomeName& NameOf(LeapOutcome outcome) { return LeapOutcomeNames[int(outcome)]; }

// Copies the lines into strings of their own, so the result may outlive the paragraph and any
// buffer it was filled from.
Lines LinesOf(const Paragraph& paragraph) { return Lines(paragraph.lines, paragraph.lines + paragraph.count); }

struct LeapFacts {
    // Stays Unknown when LeapOf matches no code, which in turn makes the run unreadable.
    LeapOutcome outcome = LeapOutcome::Unknown;
    // Remains 0 unless the outcome is Failed.
    int year = 0;  // the failing year
    Lines text;    // what the result screen showed; empty when none was shown
};

// '0' to '9' and 'A' to 'F': the year under test as its offset from 2000.
std::optional<uint8_t> YearOffsetOf(uint8_t code) {
    // Inverts YearDigit by trying each offset, so the encoding is defined in one place: '4' gives
    // 4, 'C' gives 12, a lower-case 'c' gives nothing.
    for (uint8_t offset = 0; offset < 16; ++offset)
        if (leap::YearDigit(offset) == code) return offset;
    return std::nullopt;
}

// Turns the LeapCode into an outcome and refills the matching result screen from the program's own
// texts. rebootClass must be a valid index into ClassNames; Gather has checked that before
// calling.
LeapFacts LeapOf(uint8_t code, int rebootClass) {
    LeapFacts facts;
    biostest::BcdDate year{0x20, 0x00, 0x02, 0x28};
    biostest::LeapFailureText room;
    // Captures year by reference, so the failure branch has to set year.year before it calls this.
    // The lines are copied out before paragraph goes out of scope.
    auto screen = [&](biostest::LeapScreen which) {
        Paragraph paragraph;
        biostest::FillLeapParagraph(which, year, room, paragraph);
        facts.text = LinesOf(paragraph);
    };
    // The label holds the same blank for a declined test and for one not offered. The class after
    // the restart tells them apart: with 2000 or 1900 the question was asked, with another date it
    // was not.
    if (code == leap::NotRun) {
        bool offered = ClassNames[rebootClass].dateClass != biostest::DateClass::Other;
        facts.outcome = offered ? LeapOutcome::Declined : LeapOutcome::NotOffered;
    } else if (code == leap::AllCorrect) {
        facts.outcome = LeapOutcome::Correct;
        screen(biostest::LeapScreen::Success);
    } else if (code == leap::CorrectWithCentury19) {
        facts.outcome = LeapOutcome::CorrectWithCorvane;
        // The marks handled above are not hexadecimal digits, so the order of these branches does
        // not matter. Code 'C' gives offset 12, so the year 2012 and BCD 0x12 for the screen.
        screen(biostest::LeapScreen::Conditional);
    } else if (std::optional<uint8_t> offset = YearOffsetOf(code)) {
        facts.outcome = LeapOutcome::Failed;
        facts.year = 2000 + *offset;
        year.year = biostest::BinaryToBcd(*offset);
        screen(biostest::LeapScreen::Failure);
    }
    return facts;
}

// One path: its state and, for a finished run, what the test found.
struct Facts {
    std::string path;
    DiskState state;
    std::optional<int> running, reboot;  // class indices
    // Set together with leap, and just for a finished run whose stage and result codes both name a
    // class.
    std::optional<biostest::Verdict> verdict;
    std::optional<LeapFacts> leap;

    // A halted disk counts as a test disk here, though Readable refuses it.
    bool IsTestDisk() const { return state.kind != DiskKind::NotADiskette && state.kind != DiskKind::NotATestDisk; }
    // Needs a known LeapCode as well: a run can have a verdict and still fail this.
    bool VerdictRead() const { return verdict && leap && leap->outcome != LeapOutcome::Unknown; }
    // A test disk whose state could be read.
    bool Readable() const {
        return state.kind == DiskKind::NotRun || state.kind == DiskKind::Interrupted ||
               (state.kind == DiskKind::Finished && VerdictRead());
    }
};

// Reads the disk once and derives the rest from its codes. Each early return leaves the later
// optionals empty, and the writers take an empty optional as "not known".
Facts Gather(const std::string& path) {
    Facts facts{path, ReadDiskState(path)};
    const DiskState& s = facts.state;
    // An interrupted run carries an evaluation stage, a finished one a finished stage; they are
    // separate columns of CodesByClass, so the state kind has to choose the column.
    if (s.kind == DiskKind::Interrupted) facts.running = ClassOfCode(s.StageCode(), &biostest::ClassCodes::evaluationStage);
    if (s.kind != DiskKind::Finished) return facts;
    facts.running = ClassOfCode(s.StageCode(), &biostest::ClassCodes::finishedStage);
    facts.reboot = ClassOfCode(s.ResultCode(), &biostest::ClassCodes::result);
    // One of the two may be set here; JsonOf still shows it, with a null verdict.
    if (!facts.running || !facts.reboot) return facts;
    facts.verdict.emplace();
    biostest::FillVerdict(ClassNames[*facts.running].dateClass, ClassNames[*facts.reboot].dateClass, *facts.verdict);
    facts.leap = LeapOf(s.LeapCode(), *facts.reboot);
    return facts;
}

const char* StateKey(DiskKind kind) {
    switch (kind) {
    case DiskKind::NotADiskette: return "not-a-diskette";
    case DiskKind::NotATestDisk: return "not-a-test-disk";
    case DiskKind::NotRun: return "not-run";
    case DiskKind::Interrupted: return "interrupted";
    case DiskKind::Finished: return "finished";
    case DiskKind::Halted: return "halted";
    }
    // Reached just for a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new kind lacks a case.
    return "";
}

// SavedDate and SavedTime as "YYYY-MM-DD HH:MM:SS".
std::string MomentOf(const DiskState& s) {
    biostest::BcdDate date = biostest::UnpackDate(s.savedDate);
    biostest::BcdTime time = biostest::UnpackTime(s.savedTime);
    char text[24];
    // BCD bytes printed in hexadecimal read as decimal digits: 0x20 and 0x00 give "2000". The
    // result is 19 characters, and JsonOf cuts it at fixed positions, so the layout must not
    // change.
    std::snprintf(text, sizeof text, "%02X%02X-%02X-%02X %02X:%02X:%02X", date.century, date.year, date.month, date.day,
                  time.hours, time.minutes, time.seconds);
    return text;
}

std::string Code(uint8_t code) { return Printable(std::string(1, char(code))); }

// ---- text ------------------------------------------------------------------------------------

constexpr size_t Width = 79;

// Words filled into lines of at most Width columns; the first starts with lead, the rest with indent spaces.
std::string Wrapped(const std::string& lead, const std::string& text, size_t indent) {
    std::string out = lead, word;
    size_t column = lead.size();
    // True while no word stands on the line. The lead and the indent do not count as words, so the
    // lead must bring its own trailing space.
    bool lineEmpty = true;
    auto put = [&] {
        if (word.empty()) return;
        // The 1 is the space before the word: at column 70 a word of 8 letters ends at 79 and
        // stays, one of 9 moves down. A word too long for an empty line is put there whole, not
        // split.
        if (!lineEmpty && column + 1 + word.size() > Width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
        word.clear();
    };
    for (char c : text) {
        if (c == ' ') put();
        else word += c;
    }
    // The last word has no space after it to trigger put.
    put();
    return out + "\n";
}

void PutParagraph(std::ostream& out, const Paragraph& paragraph, size_t indent) {
    for (uint8_t i = 0; i < paragraph.count; ++i) {
        // Keeps the screen's hanging indent relative to the new margin: a continuation 3 columns
        // beyond TextIndent lands at indent + 3. continuationIndent must not be below TextIndent,
        // as the difference is unsigned.
        size_t extra = i == 0 ? 0 : paragraph.continuationIndent - biostest::TextIndent;
        out << std::string(indent + extra, ' ') << paragraph.lines[i] << "\n";
    }
}

std::string StateSentence(const Facts& f) {
    const DiskState& s = f.state;
    switch (s.kind) {
    case DiskKind::NotADiskette: return "not a diskette: " + s.reason + ".";
    case DiskKind::NotATestDisk: return "not a test disk: " + s.reason + ".";
    case DiskKind::NotRun:
        return "made, not yet run (or a run cut short before its verdict); the next boot from it starts the test.";
    case DiskKind::Interrupted:
        return std::string("interrupted after the century rollover, which gave ") +
               (f.running ? ClassNames[*f.running].words : "?") + " while the PC was running; the run started " +
               MomentOf(s) + ". The PC's clock may still show the test time: boot this disk on that PC again "
               "to finish the run and put the clock back.";
    case DiskKind::Halted:
        return "stopped: its StageCode is a space, so every boot from it ends at once without a test.";
    case DiskKind::Finished:
        if (!f.verdict)
            return "finished, but its codes name no verdict (StageCode " + Code(s.StageCode()) + ", ResultCode " +
                   Code(s.ResultCode()) + "); the next boot from it starts a new run.";
        // Comes after the verdict check, so what is left to fail here is the LeapCode.
        if (!f.VerdictRead())
            return "finished, but its LeapCode " + Code(s.LeapCode()) + " names no leap-year outcome; the run ended " +
                   MomentOf(s) + ".";
        return "finished; the run ended " + MomentOf(s) + ".";
    }
    return "";
}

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
        if (f.leap->outcome == LeapOutcome::Failed) words += " " + std::to_string(f.leap->year);
        out << Wrapped("  Leap years: ", words + ".", 4);
        // Written line by line, not through Wrapped, to keep the line breaks the tested PC showed.
        for (const std::string& line : f.leap->text) out << "    " << line << "\n";
    }
}

// The groups of the summary: each recommendation by its text, then the states without one.
std::string GroupOf(const Facts& f) {
    // The whole recommendation text is the key, so runs with different classes but the same advice
    // count together. A finished run with an unknown LeapCode still has a verdict and joins its
    // recommendation's group.
    if (f.verdict) {
        std::string text;
        for (const std::string& line : LinesOf(f.verdict->Recommendation())) text += line + "\n";
        return text;
    }
    switch (f.state.kind) {
    case DiskKind::NotADiskette: return "not a diskette";
    case DiskKind::NotATestDisk: return "not a test disk";
    case DiskKind::NotRun: return "made, not yet run";
    case DiskKind::Interrupted: return "interrupted";
    case DiskKind::Halted: return "stopped";
    case DiskKind::Finished: return "finished, no verdict";
    }
    return "";
}

void PutSummary(std::ostream& out, const std::vector<Facts>& all) {
    struct Group {
        // Points into all, which must stay unchanged while the groups are in use; the paragraph is
        // needed again for its indents, which the key lacks.
        const Facts* first;
        int count;
    };
    // A vector with a linear search, not a map, so that groups appear in the order their first
    // path was given.
    std::vector<std::pair<std::string, Group>> groups;
    for (const Facts& f : all) {
        std::string key = GroupOf(f);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
        if (it == groups.end()) groups.push_back({key, {&f, 1}});
        else ++it->second.count;
    }
    out << "Summary of " << all.size() << " paths:\n";
    for (const auto& [key, group] : groups) {
        char count[16];
        // Five digits and two spaces make 7 columns, the indent used for the recommendation below.
        std::snprintf(count, sizeof count, "%5d  ", group.count);
        if (!group.first->verdict) {
            out << count << key << "\n";
            continue;
        }
        std::ostringstream lines;
        PutParagraph(lines, group.first->verdict->Recommendation(), 7);
        std::string text = lines.str();
        // The first line's 7 spaces are cut and the count stands in their place, so the later
        // lines stay aligned under the first. This needs a recommendation of at least one line.
        out << count << text.substr(7);
    }
}

// ---- JSON ------------------------------------------------------------------------------------

nlohmann::ordered_json JsonOf(const Facts& f) {
    using json = nlohmann::ordered_json;
    const DiskState& s = f.state;
    json j = {{"path", f.path}, {"state", StateKey(s.kind)}, {"testDisk", f.IsTestDisk()}, {"readable", f.Readable()}};
    // Both arms are wrapped in json because the conditional operator needs a common type.
    j["reason"] = s.reason.empty() ? json(nullptr) : json(s.reason);
    if (s.kind == DiskKind::NotATestDisk) j["blank"] = s.blank;
    if (s.labelEntry >= 0) {
        std::string label = Printable(s.name);
        // Drops the first and last character that Printable puts around the text; the codes below
        // are cut the same way.
        j["label"] = label.substr(1, label.size() - 2);
        j["labelEntry"] = s.labelEntry;
        // The explicit std::pair fixes the element type of the list, which the braced elements
        // after it rely on.
        for (auto [field, code] : {std::pair{"stageCode", s.StageCode()}, {"resultCode", s.ResultCode()},
                                   {"leapCode", s.LeapCode()}}) {
            std::string text = Code(code);
            j[field] = text.substr(1, text.size() - 2);
        }
        std::string moment = MomentOf(s);
        // "2000-01-01 00:00:12" splits into the 10 characters of the date and, past the space, the
        // time from 11 on.
        j["savedDate"] = moment.substr(0, 10);
        j["savedTime"] = moment.substr(11);
    }
    j["running"] = f.running ? json(ClassNames[*f.running].key) : json(nullptr);
    j["reboot"] = f.reboot ? json(ClassNames[*f.reboot].key) : json(nullptr);
    // Set to null first so that the key is present in every object, verdict or not.
    j["verdict"] = nullptr;
    if (f.verdict)
        j["verdict"] = {{"running", LinesOf(f.verdict->Running())},
                        {"reboot", LinesOf(f.verdict->Reboot())},
                        {"recommendation", LinesOf(f.verdict->Recommendation())}};
    j["leap"] = nullptr;
    if (f.leap)
        j["leap"] = {{"outcome", NameOf(f.leap->outcome).key},
                     {"year", f.leap->outcome == LeapOutcome::Failed ? json(f.leap->year) : json(nullptr)},
                     {"text", f.leap->text}};
    return j;
}

}  // namespace

int WriteResultsReport(const std::vector<std::string>& paths, ReportFormat format, std::ostream& out,
                       std::ostream& err, const std::string& program) {
    std::vector<Facts> all;
    bool allReadable = true, blockShown = false;
    for (const std::string& path : paths) {
        Facts f = Gather(path);
        allReadable = allReadable && f.Readable();
        // Goes to err in both formats. In text format this message and the summary are the path's
        // only traces; in JSON it gets its object as well, so there is one line per path.
        if (f.state.kind == DiskKind::NotADiskette)
            err << program << ": " << path << ": not a diskette: " << f.state.reason << std::endl;
        if (format == ReportFormat::Json) {
            // An indent of -1 keeps the object on one line. A path need not be valid UTF-8, and
            // the default handler would throw on it; replace puts a substitute character in.
            out << JsonOf(f).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
        } else if (f.state.kind != DiskKind::NotADiskette) {
            // Tracks blocks shown, not the path's position, because a first path that is no
            // diskette prints no block.
            if (blockShown) out << "\n";
            PutText(out, f);
            blockShown = true;
        }
        // f is moved from here, so this has to stay the last use of it in the loop.
        all.push_back(std::move(f));
    }
    if (format == ReportFormat::Text && paths.size() > 1) {
        out << "\n";
        PutSummary(out, all);
    }
    out.flush();
    return allReadable ? 0 : 1;
}

std::string ReportUsageText(const std::string& program) {
    return "Usage: " + program +
           " --report [--json] PATH...\n"
           "Reads the test state of each diskette image or device PATH (read-only; nothing\n"
           "is written) and prints what the test found: the state (not a test disk, made\n"
           "but not run, interrupted, finished), for a finished run the verdict and the\n"
           "recommendation as the tested PC showed them, the leap-year outcome and when the\n"
           "run ended; with several paths a summary by recommendation.\n"
           "\n"
           "  --json   one JSON object per path, one per line, with the fields\n"
           "           path, state (not-a-diskette, not-a-test-disk, not-run, interrupted,\n"
           "           finished, halted), testDisk, readable, reason, blank, label,\n"
           "           labelEntry, stageCode, resultCode, leapCode, savedDate, savedTime,\n"
           "           running and reboot (2000, 1900, other), verdict (running, reboot and\n"
           "           recommendation lines), leap (outcome: correct, correct-with-corvane,\n"
           "           failed, declined, not-offered, unknown; year; text lines)\n"
           "  --help   show this text\n"
           "\n"
           "Exit status: 0 when every PATH was a test disk whose state could be read,\n"
           "1 when any was not, 2 for bad usage.\n";
}

int RunReportCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                     const std::string& program) {
    ReportFormat format = ReportFormat::Text;
    std::vector<std::string> paths;
    bool onlyPaths = false;
    for (const std::string& arg : arguments) {
        // An empty argument and a lone "-" count as paths, as does whatever follows "--", even if
        // it begins with a dash.
        if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
            paths.push_back(arg);
        } else if (arg == "--") {
            onlyPaths = true;
        } else if (arg == "--report") {
        } else if (arg == "--json") {
            // Applies to all paths, including those before it, since nothing is read until the
            // loop has ended.
            format = ReportFormat::Json;
        } else if (arg == "--help" || arg == "-h") {
            // Arguments are judged from left to right: --help before an unknown option gives 0,
            // after one it is not reached and the status is 2.
            out << ReportUsageText(program);
            return 0;
        } else {
            err << program << ": --report takes only --json and paths, not " << arg << "\nTry '" << program
                << " --report --help'." << std::endl;
            return 2;
        }
    }
    // Without this check an empty list would return 0, as allReadable starts out true.
    if (paths.empty()) {
        err << program << ": --report needs at least one PATH\nTry '" << program << " --report --help'." << std::endl;
        return 2;
    }
    return WriteResultsReport(paths, format, out, err, program);
}

}  // namespace testdisk
