// The facts of one path for the results report, and the table of its fields.
#include "report/results_report_facts.h"

#include <algorithm>
#include <cstdio>

#include "biostest/steps.h"
#include "testdisk/layout.h"

namespace testdisk::report {
namespace {

using biostest::Paragraph;
using json = nlohmann::ordered_json;

// NameOf indexes this table by the numeric value of LeapOutcome, so the rows must keep the order
// of the enumerators, and a new enumerator needs its row at the same position.
constexpr LeapOutcomeName LeapOutcomeNames[] = {
    {"correct", "correct for 2000 to 2015"},
    {"correct-with-corvane", "correct once Corvane is installed (a day change gave century 19)"},
    {"failed", "failed for the year"},
    {"declined", "the test was declined"},
    {"not-offered", "not offered, as the date after the restart was wrong"},
    {"unknown", "no outcome that the test program writes"},
};

// The member pointer selects the column of CodesByClass to search, so one loop serves the stage
// codes and the result codes. The index found is also valid for ClassNames, which keeps the same
// class order; a code in none of the three rows gives no index.
std::optional<int> ClassOfCode(uint8_t code, uint8_t biostest::ClassCodes::*field) {
    for (int i = 0; i < 3; ++i)
        if (biostest::CodesByClass[i].*field == code) return i;
    return std::nullopt;
}

// '0' to '9' and 'A' to 'F': the year under test as its offset from 2000.
std::optional<uint8_t> YearOffsetOf(uint8_t code) {
    // Tries YearDigit on each of the 16 offsets rather than inverting it, so the mapping from year
    // to code stays in one place.
    for (uint8_t offset = 0; offset < 16; ++offset)
        if (leap::YearDigit(offset) == code) return offset;
    return std::nullopt;
}

// A code that no branch below recognises leaves the default outcome Unknown, with no text and no
// screen, and Facts::Readable is then false for the finished disk. rebootClass must be a valid
// index of ClassNames, which Gather checks before the call.
LeapFacts LeapOf(uint8_t code, int rebootClass) {
    LeapFacts facts;
    // A reference into facts: a year set before screen() runs reaches both the text and
    // yearUnderTest, from which the HTML page composes the same screen again.
    biostest::BcdDate& year = facts.yearUnderTest;
    biostest::LeapFailureText room;
    auto screen = [&](biostest::LeapScreen which) {
        Paragraph paragraph;
        biostest::FillLeapParagraph(which, year, room, paragraph);
        // The lines are copied into strings, so the facts do not depend on paragraph or room,
        // which end with these calls.
        facts.text = LinesOf(paragraph);
        facts.screen = which;
    };
    if (code == leap::NotRun) {
        // NotRun alone does not say why the test is missing; the date after the restart does. With
        // 2000 or 1900 there the test was offered and so declined, with another date it was not
        // offered.
        bool offered = ClassNames[rebootClass].dateClass != biostest::DateClass::Other;
        facts.outcome = offered ? LeapOutcome::Declined : LeapOutcome::NotOffered;
    } else if (code == leap::AllCorrect) {
        facts.outcome = LeapOutcome::Correct;
        screen(biostest::LeapScreen::Success);
    } else if (code == leap::CorrectWithCentury19) {
        facts.outcome = LeapOutcome::CorrectWithCorvane;
        screen(biostest::LeapScreen::Conditional);
    } else if (std::optional<uint8_t> offset = YearOffsetOf(code)) {
        facts.outcome = LeapOutcome::Failed;
        facts.year = 2000 + *offset;
        // Must come before screen(), which reads year. Offset 12 gives facts.year 2012 and the BCD
        // year 12h, while the century byte keeps its default 20h.
        year.year = biostest::BinaryToBcd(*offset);
        screen(biostest::LeapScreen::Failure);
    }
    return facts;
}

// These keys are the values of the "state" field in the output, so changing one changes what
// readers of the JSON or CSV see. The switch has no default, which lets a compiler warn when a
// DiskKind is added without a key.
const char* StateKey(DiskKind kind) {
    switch (kind) {
    case DiskKind::NotADiskette: return "not-a-diskette";
    case DiskKind::NotATestDisk: return "not-a-test-disk";
    case DiskKind::NotRun: return "not-run";
    case DiskKind::Interrupted: return "interrupted";
    case DiskKind::Finished: return "finished";
    case DiskKind::Halted: return "halted";
    }
    return "";
}

// A text of Printable without its quotes.
std::string Unquoted(const std::string& printable) { return printable.substr(1, printable.size() - 2); }

// A negative labelEntry means that there is no label; the fields taken from the label are then
// null rather than made of meaningless bytes.
bool HasLabel(const Facts& f) { return f.state.labelEntry >= 0; }
json LabelValue(const Facts& f) { return HasLabel(f) ? json(Unquoted(Printable(f.state.name))) : json(nullptr); }
// The single byte becomes a one-character string, so that Printable renders a code in the same way
// as the label's name.
json CodeValue(const Facts& f, uint8_t code) {
    return HasLabel(f) ? json(Unquoted(Printable(std::string(1, char(code))))) : json(nullptr);
}
json ClassValue(const std::optional<int>& index) { return index ? json(ClassNames[*index].key) : json(nullptr); }
// Cuts by position from the text of MomentOf: the date is the 10 characters from 0, the time the 8
// characters from 11, and position 10 is the space between. A change to that format must change
// the positions in Fields too.
json MomentPart(const Facts& f, size_t from, size_t length) {
    return HasLabel(f) ? json(MomentOf(f.state).substr(from, length)) : json(nullptr);
}

}  // namespace

// Facts::running and Facts::reboot hold indices into this table. The extern declaration in the
// header gives it external linkage, which a const at namespace scope would otherwise lack.
const ClassName ClassNames[3] = {
    {biostest::DateClass::Year2000, "2000", "1 January 2000"},
    {biostest::DateClass::Year1900, "1900", "1 January 1900"},
    {biostest::DateClass::Other, "other", "another date"},
};

const LeapOutcomeName& NameOf(LeapOutcome outcome) { return LeapOutcomeNames[int(outcome)]; }

Lines LinesOf(const Paragraph& paragraph) { return Lines(paragraph.lines, paragraph.lines + paragraph.count); }

std::string MomentOf(const DiskState& s) {
    biostest::BcdDate date = biostest::UnpackDate(s.savedDate);
    biostest::BcdTime time = biostest::UnpackTime(s.savedTime);
    char text[24];
    // Hexadecimal output prints BCD bytes as their decimal digits: century 19h and year 99h give
    // "1999". The text takes 19 characters and its end mark, which fit in the buffer.
    std::snprintf(text, sizeof text, "%02X%02X-%02X-%02X %02X:%02X:%02X", date.century, date.year, date.month, date.day,
                  time.hours, time.minutes, time.seconds);
    return text;
}

Facts Gather(const std::string& path) {
    // The members not listed start as empty optionals, and each return below leaves empty what it
    // could not learn.
    Facts facts{path, ReadDiskState(path)};
    const DiskState& s = facts.state;
    // An interrupted run gets a running class only, from a different code column than a finished
    // one; it never gets a verdict.
    if (s.kind == DiskKind::Interrupted) facts.running = ClassOfCode(s.StageCode(), &biostest::ClassCodes::evaluationStage);
    if (s.kind != DiskKind::Finished) return facts;
    facts.running = ClassOfCode(s.StageCode(), &biostest::ClassCodes::finishedStage);
    facts.reboot = ClassOfCode(s.ResultCode(), &biostest::ClassCodes::result);
    // If either code is unknown the disk stays Finished but without a verdict, so Readable is
    // false and the summary counts it as "finished, no verdict". Past this line both indices are
    // set, and other code relies on a verdict implying them.
    if (!facts.running || !facts.reboot) return facts;
    facts.verdict.emplace();
    biostest::FillVerdict(ClassNames[*facts.running].dateClass, ClassNames[*facts.reboot].dateClass, *facts.verdict);
    facts.leap = LeapOf(s.LeapCode(), *facts.reboot);
    return facts;
}

Urgency UrgencyOf(const Facts& f) {
    if (!f.verdict) return Urgency::NoVerdict;
    biostest::DateClass running = ClassNames[*f.running].dateClass, reboot = ClassNames[*f.reboot].dateClass;
    // Tested first, so that another date at either point outweighs a right one at the other. Of
    // the pairs left, 2000 twice is AllWell, and 1900 at either point, such as 2000 while running
    // and 1900 after the restart, is Corvane.
    if (running == biostest::DateClass::Other || reboot == biostest::DateClass::Other) return Urgency::ReplaceBios;
    if (running == biostest::DateClass::Year2000 && reboot == biostest::DateClass::Year2000) return Urgency::AllWell;
    return Urgency::Corvane;
}

namespace {

// Each recommendation by its text; the states without one by their words.
std::string GroupKey(const Facts& f) {
    if (!f.verdict) return StateGroupWords(f);
    std::string text;
    // Different pairs of date classes share a group when their recommendations read the same, line
    // by line.
    for (const std::string& line : LinesOf(f.verdict->Recommendation())) text += line + "\n";
    return text;
}

}  // namespace

std::string StateGroupWords(const Facts& f) {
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

std::vector<Group> GroupsOf(const std::vector<Facts>& all) {
    // Runs parallel to groups: the key at an index belongs to the group at that index, so both
    // must grow together.
    std::vector<std::string> keys;
    std::vector<Group> groups;
    for (const Facts& f : all) {
        std::string key = GroupKey(f);
        auto it = std::find(keys.begin(), keys.end(), key);
        if (it == keys.end()) {
            keys.push_back(key);
            // The group points into all, so the groups must not be used after that vector is
            // changed or destroyed.
            groups.push_back({&f, 1});
        } else {
            ++groups[size_t(it - keys.begin())].count;
        }
    }
    return groups;
}

std::string RecommendationLine(const Facts& f) {
    std::string line;
    if (!f.verdict) return line;
    for (const std::string& part : LinesOf(f.verdict->Recommendation())) line += (line.empty() ? "" : " ") + part;
    return line;
}

// Built once, at the first call. An entry added here appears in the CSV at its position, and on
// the page only if its third value is true; its name also becomes the class of the page's table
// cells. The lambdas capture nothing, as they must to convert to the plain function pointer in
// Field.
const std::vector<Field>& Fields() {
    static const std::vector<Field> fields = {
        {"path", "Path", true, [](const Facts& f) { return json(f.path); }},
        {"state", "State", true, [](const Facts& f) { return json(StateKey(f.state.kind)); }},
        {"testDisk", "Test disk", false, [](const Facts& f) { return json(f.IsTestDisk()); }},
        {"readable", "Readable", false, [](const Facts& f) { return json(f.Readable()); }},
        {"reason", "Why not a test disk", true,
         [](const Facts& f) { return f.state.reason.empty() ? json(nullptr) : json(f.state.reason); }},
        {"blank", "Blank", false,
         [](const Facts& f) { return f.state.kind == DiskKind::NotATestDisk ? json(f.state.blank) : json(nullptr); }},
        {"label", "Label", true, LabelValue},
        {"labelEntry", "Label entry", false,
         [](const Facts& f) { return HasLabel(f) ? json(f.state.labelEntry) : json(nullptr); }},
        {"stageCode", "Stage", false, [](const Facts& f) { return CodeValue(f, f.state.StageCode()); }},
        {"resultCode", "Result", false, [](const Facts& f) { return CodeValue(f, f.state.ResultCode()); }},
        {"leapCode", "Leap code", false, [](const Facts& f) { return CodeValue(f, f.state.LeapCode()); }},
        {"savedDate", "Saved on", true, [](const Facts& f) { return MomentPart(f, 0, 10); }},
        {"savedTime", "at", true, [](const Facts& f) { return MomentPart(f, 11, 8); }},
        {"running", "Running over the change", true, [](const Facts& f) { return ClassValue(f.running); }},
        {"reboot", "After a restart", true, [](const Facts& f) { return ClassValue(f.reboot); }},
        {"recommendation", "Recommendation", true,
         [](const Facts& f) { return f.verdict ? json(RecommendationLine(f)) : json(nullptr); }},
        {"leapOutcome", "Leap years", true,
         [](const Facts& f) { return f.leap ? json(NameOf(f.leap->outcome).key) : json(nullptr); }},
        {"leapYear", "Failed year", true,
         [](const Facts& f) {
             // For other outcomes year is still 0, which would read as a failed year, so the value
             // is null.
             return f.leap && f.leap->outcome == LeapOutcome::Failed ? json(f.leap->year) : json(nullptr);
         }},
    };
    return fields;
}

std::string FieldText(const json& value) {
    if (value.is_null()) return "";
    // dump() would put a string in quotes and escape it; only numbers and truth values go through
    // it, giving such cells as 2012 or true.
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

}  // namespace testdisk::report
