// What the results report knows of one path, and the fields it shows of it: one set of facts and
// one table of field names for each of its formats (text, JSON, CSV, HTML).
#pragma once

#include <nlohmann/json.hpp>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "biostest/verdict_texts.h"
#include "report/disk_state.h"

namespace testdisk::report {

using Lines = std::vector<std::string>;
Lines LinesOf(const biostest::Paragraph& paragraph);

// By the order of biostest::CodesByClass: 1 January 2000, 1 January 1900, other.
struct ClassName {
    biostest::DateClass dateClass;
    const char* key;
    const char* words;
};
extern const ClassName ClassNames[3];

enum class LeapOutcome { Correct, CorrectWithCorvane, Failed, Declined, NotOffered, Unknown };
struct LeapOutcomeName {
    const char* key;
    const char* words;
};
const LeapOutcomeName& NameOf(LeapOutcome outcome);

struct LeapFacts {
    LeapOutcome outcome = LeapOutcome::Unknown;
    int year = 0;  // the failing year
    Lines text;    // what the result screen showed; empty when none was shown
    std::optional<biostest::LeapScreen> screen;     // the result screen, when one was shown
    biostest::BcdDate yearUnderTest{0x20, 0x00, 0x02, 0x28};  // as that screen names it
};

// One path: its state and, for a finished run, what the test found.
struct Facts {
    std::string path;
    DiskState state;
    std::optional<int> running, reboot;  // class indices
    std::optional<biostest::Verdict> verdict;
    std::optional<LeapFacts> leap;

    bool IsTestDisk() const { return state.kind != DiskKind::NotADiskette && state.kind != DiskKind::NotATestDisk; }
    bool VerdictRead() const { return verdict && leap && leap->outcome != LeapOutcome::Unknown; }
    // A test disk whose state could be read.
    bool Readable() const {
        return state.kind == DiskKind::NotRun || state.kind == DiskKind::Interrupted ||
               (state.kind == DiskKind::Finished && VerdictRead());
    }
};

Facts Gather(const std::string& path);

// SavedDate and SavedTime as "YYYY-MM-DD HH:MM:SS".
std::string MomentOf(const DiskState& s);

// What a verdict asks of the PC's owner, by its two date classes.
enum class Urgency {
    AllWell,      // the date right both while running and after a restart
    Corvane,      // a wrong century that Corvane mends (or a new BIOS)
    ReplaceBios,  // another date at some point: only a new BIOS helps
    NoVerdict,    // no finished run to judge
};
Urgency UrgencyOf(const Facts& f);

// The groups of the summary, in the order they first appear: each recommendation by its
// text, then the states without one.
struct Group {
    const Facts* first;
    int count;
};
std::vector<Group> GroupsOf(const std::vector<Facts>& all);
// The words of a group without a verdict ("made, not yet run").
std::string StateGroupWords(const Facts& f);

// The recommendation's lines joined into one line; empty without a verdict.
std::string RecommendationLine(const Facts& f);

// A field of the report: its name in JSON and CSV, its heading on the page, and its value for a
// path (null where it does not apply).
struct Field {
    const char* name;
    const char* heading;
    bool inPageTable;
    nlohmann::ordered_json (*of)(const Facts&);
};
// Every flat field, in the order of the JSON object and the CSV columns.
const std::vector<Field>& Fields();
// A value as a table cell: null empty, texts as they are, numbers and truth values as in JSON.
std::string FieldText(const nlohmann::ordered_json& value);

// The report of all paths as CSV (RFC 4180) and as one self-contained HTML page.
void WriteCsv(const std::vector<Facts>& all, std::ostream& out);
void WriteHtml(const std::vector<Facts>& all, std::ostream& out);

}  // namespace testdisk::report
