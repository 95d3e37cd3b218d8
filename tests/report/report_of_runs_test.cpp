// Disks left by whole runs of the built test program in the emulated PC, read back by the results
// report: its verdict and leap-year texts are the rows that the run showed on the screen.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "report/results_report.h"
#include "tests/biostest/emulated_run.h"
#include "tests/support/test_names.h"

namespace biostest {
namespace {

using pc::StopReason;

// Runs the test program in an emulated PC, to its end or only partway, and then lets the results
// report read the disk image that the run left. For whole runs, BoxText lifts the text off the
// screen and ReportLines cuts the matching section out of the text report, so that the two can be
// compared line by line. The JSON report is checked against the outcomes in the parameter table.
// Each screen has to be captured while the machine waits on it, before the next key and Run call.
// Runs cut short are checked by their JSON state and rollover result alone.
const pc::DateTime RealStart{1998, 7, 3, 10, 20, 31};

// The text inside the box under the banner, without the blank lines at its ends: every row
// between the banner's lower rule (or the top of the screen) and the bottom border.
std::vector<std::string> BoxText(pc::EmulatedPc& pc) {
    // Column 4 holds the box's left edge and decides what a row is; the 70 columns after it are
    // the text.
    std::vector<std::string> rows;
    for (int row = 0; row < 25; ++row) {
        std::string text = pc.RowText(row);
        // Where char is signed, these codes would be negative and never equal 0xC7 or 0xBA, hence
        // the cast.
        uint8_t corner = uint8_t(text[4]);
        if (corner == 0xC7) rows.clear();  // the banner's lower rule: the box text follows
        if (corner == 0xC8) break;
        if (corner != 0xBA) continue;
        std::string inner = text.substr(5, 70);
        // A row of spaces shrinks to an empty string, which is what the trimming at both ends
        // looks for.
        inner.resize(inner.find_last_not_of(' ') == std::string::npos ? 0 : inner.find_last_not_of(' ') + 1);
        // Drops the two-column margin inside the border, as ReportLines drops the report's indent
        // of four; without both, equal texts would differ.
        rows.push_back(inner.size() >= 2 ? inner.substr(2) : "");
    }
    while (!rows.empty() && rows.front().empty()) rows.erase(rows.begin());
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

// Lines of the text report after the line that starts with from, up to one that starts with until,
// each without its indent.
std::vector<std::string> ReportLines(const std::string& report, const std::string& from, const std::string& until) {
    // The order of the three checks matters: the end is tested before a line is kept, and the
    // start after, so neither heading lands in the result. An empty until means up to the end of
    // the report, and a from that never occurs gives an empty list.
    std::istringstream in(report);
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (inside && !until.empty() && line.rfind(until, 0) == 0) break;
        if (inside) lines.push_back(line.size() >= 4 ? line.substr(4) : "");
        if (line.rfind(from, 0) == 0) inside = true;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

struct Report {
    std::string text;
    nlohmann::json json;
    int status;
};

// Writes the report twice from the same image, but keeps only the text run's status. With a single
// path the JSON output is one object, so it can be parsed whole.
Report ReportOf(const std::string& path) {
    std::ostringstream text, json, err;
    Report r;
    r.status = testdisk::WriteResultsReport({path}, testdisk::ReportFormat::Text, text, err, "test");
    testdisk::WriteResultsReport({path}, testdisk::ReportFormat::Json, json, err, "test");
    r.text = text.str();
    r.json = nlohmann::json::parse(json.str());
    return r;
}

struct WholeRun {
    const char* clockModel;
    char answer;  // to the leap-year question; 0 where it is not offered
    const char* running;
    const char* reboot;
    const char* leap;  // outcome
    // 0 when no year failed; the test then leaves the JSON year unchecked.
    int failedYear;
};

class FinishedRuns : public testing::TestWithParam<WholeRun> {};

// The first key wait shows the verdict. Where the leap-year question is offered, its answer leads
// to a second key wait; otherwise the reboot message must already be on the first screen.
TEST_P(FinishedRuns, ReadBackAsTheirScreensShowedThem) {
    const WholeRun& run = GetParam();
    Machine m(run.clockModel, RealStart, StandardDisk());
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    std::vector<std::string> verdictScreen = BoxText(m.Pc());
    // Keeps the index below in range, and shows the whole screen if the box was not found.
    ASSERT_GE(verdictScreen.size(), 7u) << m.Pc().ScreenText();
    ASSERT_EQ(verdictScreen[0].rfind("If this system is running", 0), 0u) << m.Pc().ScreenText();
    std::vector<std::string> leapScreen;
    if (run.answer) {
        m.Pc().TypeText(std::string(1, run.answer));
        ASSERT_EQ(m.Run(), StopReason::KeyWait);
        // Only 'y' brings up a result screen. After 'n', or without the question, leapScreen stays
        // empty, and the report must then have no lines under its leap-year heading.
        if (run.answer == 'y') leapScreen = BoxText(m.Pc());
        if (run.answer == 'y') ASSERT_EQ(leapScreen[0].rfind("The leap year calculation", 0) == 0 ||
                                         leapScreen[0].rfind("If Corvane is installed", 0) == 0, true);
    }
    ASSERT_TRUE(m.Shows("Remove or replace disk, then press any key to reboot.")) << m.Pc().ScreenText();

    Report report = ReportOf(m.ImagePath());
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(ReportLines(report.text, "  Verdict, as the tested PC showed it:", "  Leap years:"), verdictScreen)
        << report.text;
    EXPECT_EQ(ReportLines(report.text, "  Leap years:", ""), leapScreen) << report.text;
    EXPECT_EQ(report.json["state"], "finished");
    EXPECT_EQ(report.json["running"], run.running);
    EXPECT_EQ(report.json["reboot"], run.reboot);
    EXPECT_EQ(report.json["leap"]["outcome"], run.leap);
    if (run.failedYear) EXPECT_EQ(report.json["leap"]["year"], run.failedYear);
    EXPECT_EQ(report.json["label"], m.LabelName());
}

// The first nine rows pair each of three rollover results with each of three reboot results; the
// last two add leap years that fail. Where reboot is "other" the answer is 0, since the question
// is not offered there. The clock model also names the test, so no two rows may share one.
INSTANTIATE_TEST_SUITE_P(
    NineCellsAndTheLeapOutcomes, FinishedRuns,
    testing::Values(WholeRun{"y2k", 'y', "2000", "2000", "correct", 0},
                    WholeRun{"y2k+century19", 'n', "2000", "1900", "declined", 0},
                    WholeRun{"y2k+1980", 0, "2000", "other", "not-offered", 0},
                    WholeRun{"keeps19+century20", 'n', "1900", "2000", "declined", 0},
                    WholeRun{"keeps19", 'y', "1900", "1900", "correct-with-corvane", 0},
                    WholeRun{"keeps19+1980", 0, "1900", "other", "not-offered", 0},
                    WholeRun{"bincentury+century20", 'n', "other", "2000", "declined", 0},
                    WholeRun{"bincentury+century19", 'n', "other", "1900", "declined", 0},
                    WholeRun{"bincentury", 0, "other", "other", "not-offered", 0},
                    WholeRun{"noleap2000", 'y', "2000", "2000", "failed", 2000},
                    WholeRun{"bcdleap", 'y', "2000", "2000", "failed", 2010}),
    [](const testing::TestParamInfo<WholeRun>& info) { return testsupport::IdentifierOf(info.param.clockModel); });

// Each case stops the machine at a chosen point, and the report then reads the image as it stands.
TEST(CutShortRuns, ReadAsInterruptedOrNotRun) {
    struct Case {
        const char* what;
        const char* clockModel;
        std::function<void(Machine&)> run;
        const char* state;
        const char* running;  // null for none
    };
    // A failed ASSERT returns from the lambda only, so the loop would still go on to the report.
    auto restartOnly = [](Machine& m) { ASSERT_EQ(m.RunBoots(2), StopReason::BootLimit); };
    const Case cases[] = {
        {"rollover to 2000, then the restart", "y2k", restartOnly, "interrupted", "2000"},
        {"rollover to 1900, then the restart", "keeps19", restartOnly, "interrupted", "1900"},
        {"rollover to another date, then the restart", "bincentury", restartOnly, "interrupted", "other"},
        {"reset during the evaluation", "y2k",
         [](Machine& m) {
             // The same two boots alone leave "interrupted"; running on to this status makes the
             // expected state "not-run".
             ASSERT_EQ(m.RunBoots(2), StopReason::BootLimit);
             ASSERT_EQ(m.RunUntilStatus("Checking date"), StopReason::Condition);
         },
         "not-run", nullptr},
        {"fatal stop: the clock read century 21", "y2k",
         [](Machine& m) {
             ASSERT_EQ(m.RunUntilStatus("Selecting test"), StopReason::Condition);
             // RealStart in BCD, 1998-07-03 10:20:31, with the century 0x19 replaced by 0x21.
             m.Pc().SetClockRegisters(0x21, 0x98, 0x07, 0x03, 0x10, 0x20, 0x31);
             ASSERT_EQ(m.Run(120), StopReason::KeyWait);
             ASSERT_TRUE(m.Shows("***** FATAL ERROR *****"));
         },
         "not-run", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m(c.clockModel, RealStart, StandardDisk());
        c.run(m);
        Report report = ReportOf(m.ImagePath());
        EXPECT_EQ(report.json["state"], c.state) << report.text;
        // A missing rollover result must be a JSON null, not an empty string or an absent text.
        EXPECT_EQ(report.json["running"], c.running ? nlohmann::json(c.running) : nlohmann::json(nullptr));
        EXPECT_EQ(report.status, 0);
    }
}

}  // namespace
}  // namespace biostest
