// The screens the program should draw, written out line by line here rather than composed by the
// program's own routines, so that a wrong text or box line in the program shows up as a difference.
#pragma once

#include <string>
#include <vector>

#include "biostest/date_math.h"
#include "biostest/screens.h"

namespace biostest {

using ScreenLines = std::vector<std::string>;  // without their CR LF

// Four spaces, a bar, 70 columns, a bar.
inline std::string BoxRow(const std::string& inner) {
    // An inner text of up to 70 characters gives a row of 4 + 1 + 70 + 1 = 76. The size test keeps
    // the unsigned subtraction from wrapping; a longer text is not cut, so its right bar moves out
    // and the comparison with the program's row shows it.
    return "    \xBA" + inner + std::string(inner.size() < 70 ? 70 - inner.size() : 0, ' ') + "\xBA";
}
// The indent of two leaves 68 columns for the text: "abc" becomes two spaces, the three letters
// and 65 spaces between the bars.
inline std::string TextRow(const std::string& text) { return BoxRow("  " + text); }
// The second and third lines of a recommendation, under the text after "RECOMMENDATION:  ".
inline std::string ContinuedRow(const std::string& text) { return BoxRow(std::string(19, ' ') + text); }
// The indent of 19 in ContinuedRow is the two spaces of TextRow plus the 17 characters of
// "RECOMMENDATION:  ", so continued text lines up under the first line's.
inline const std::string BlankRow = BoxRow("");
// As wide as a BoxRow: four spaces, a corner, 70 line characters and a corner make 76.
inline const std::string BottomRow = "    \xC8" + std::string(70, '\xCD') + "\xBC";

// The prompt rows, as the program writes them under its screens.
inline const std::string LeapQuestion = "        Do you wish to test leap year calculation? (Y/N)";
// The prompts carry no CR LF because the tests look for them with Machine::Shows, which searches
// the screen text; the eight leading spaces are part of the match.
inline const std::string RerunQuestion = "        Do you wish to run the test again? (Y/N)";
inline const std::string FinalPrompt = "        Remove or replace disk, then press any key to reboot.";

// Rows 1 to 10; the block letters are the code page 437 half and full blocks.
inline ScreenLines BannerRows() {
    // By index from 0: the top border, the title, four rows of block letters (2 to 5), the
    // version, the two notices (7 and 8) and a dividing line. The box stays open here; BottomRow
    // closes it after the screen text. A hex escape takes in each hex digit that follows it, so a
    // digit or a letter from A to F must not come directly after one inside the same literal.
    return {
        "    \xC9" + std::string(70, '\xCD') + "\xBB",
        BoxRow(std::string(30, ' ') + "Brimwaldeck"),
        BoxRow("     \xDC\xDC\xDC\xDC    \xDC\xDC\xDC   \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC        \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC"),
        BoxRow("     \xDB   \xDB    \xDB    \xDB   \xDB  \xDB   \xDF          \xDB    \xDB      \xDB   \xDF    \xDB"),
        BoxRow("     \xDB\xDF\xDF\xDF\xDC    \xDB    \xDB   \xDB  \xDF\xDF\xDF\xDF\xDB          \xDB    \xDB\xDF\xDF\xDF\xDF  \xDF\xDF\xDF\xDF\xDB    \xDB"),
        BoxRow("     \xDB\xDC\xDC\xDC\xDF   \xDC\xDB\xDC   \xDB\xDC\xDC\xDC\xDB  \xDB\xDC\xDC\xDC\xDB          \xDB    \xDB\xDC\xDC\xDC\xDC  \xDB\xDC\xDC\xDC\xDB    \xDB"),
        BoxRow(std::string(25, ' ') + "Retail Version 1.0.0"),
        BoxRow(std::string(6, ' ') + "This diskette tests the real-time clock for the year 2000."),
        BoxRow(std::string(8, ' ') + "Leave it in the drive until you are told to remove it."),
        "    \xC7" + std::string(70, '\xC4') + "\xB6",
    };
}

// Returns a reference to a function-local static, which stays valid for the rest of the program. A
// class other than Year2000 or Year1900 gets the last text. The paragraph has two lines for
// Year2000 and three otherwise, which changes the height of the verdict screen.
inline const ScreenLines& RunningParagraph(DateClass running) {
    static const ScreenLines year2000 = {
        "If this system is running when the century changes, the real-time",
        "clock date will be correctly set to January 1, 2000."};
    static const ScreenLines year1900 = {
        "If this system is running when the century changes, the real-time",
        "clock date will be incorrectly set to January 1, 1900.  Installing",
        "Corvane will correct this problem."};
    static const ScreenLines other = {
        "If this system is running when the century changes, the real-time",
        "clock date will be incorrect.  The system BIOS must be replaced in",
        "order to correct this problem."};
    return running == DateClass::Year2000 ? year2000 : running == DateClass::Year1900 ? year1900 : other;
}

// Chosen in the same way as RunningParagraph and with the same heights, two lines or three, but
// from the date class found after the reboot.
inline const ScreenLines& RebootParagraph(DateClass reboot) {
    static const ScreenLines year2000 = {
        "If this system is rebooted after the century changes, the real-time",
        "clock date will be correctly set."};
    static const ScreenLines year1900 = {
        "If this system is rebooted after the century changes, the real-time",
        "clock date will be incorrectly set.  This error can be corrected by",
        "installation of Corvane."};
    static const ScreenLines other = {
        "If this system is rebooted after the century changes, the real-time",
        "clock date will be incorrect.  The system BIOS must be replaced in",
        "order to correct this problem."};
    return reboot == DateClass::Year2000 ? year2000 : reboot == DateClass::Year1900 ? year1900 : other;
}

// The first line carries the "RECOMMENDATION:  " label itself. Later lines are stored without an
// indent, since VerdictLines adds it through ContinuedRow.
struct RecommendationCell {
    ScreenLines lines;
    bool closingBlank;  // a blank line before the bottom border
};

// The outer index of the table is the running class and the inner one the reboot class, both in
// the order Year2000, Year1900, other. Swapping the arguments still compiles but picks a different
// cell.
inline const RecommendationCell& Recommendation(DateClass running, DateClass reboot) {
    static const RecommendationCell cells[3][3] = {
        {{{"RECOMMENDATION:  This system fully supports the century change and", "does not require Corvane."}, true},
         {{"RECOMMENDATION:  Install Corvane or replace the BIOS."}, true},
         {{"RECOMMENDATION:  Replace the BIOS."}, true}},
        {{{"RECOMMENDATION:  If the system is likely to be running when the",
           "century changes then install Corvane or replace", "the BIOS."}, true},
         {{"RECOMMENDATION:  Install Corvane or replace the BIOS."}, true},
         {{"RECOMMENDATION:  Replace the BIOS."}, true}},
        {{{"RECOMMENDATION:  Replace the BIOS if the system is likely to be", "running when the century changes."}, true},
         {{"RECOMMENDATION:  Replace the BIOS if the system is likely to be",
           "running when the century changes; otherwise,", "install Corvane or replace the BIOS."}, false},
         {{"RECOMMENDATION:  Replace the BIOS."}, true}},
    };
    // Maps the classes by name, so the table does not depend on the numeric values of the
    // enumerators. Running Other with reboot Year1900 reads cells[2][1].
    auto index = [](DateClass c) { return c == DateClass::Year2000 ? 0 : c == DateClass::Year1900 ? 1 : 2; };
    return cells[index(running)][index(reboot)];
}

// The blank row goes after the paragraph, so a screen starts with one BlankRow of its own and
// needs none between paragraphs. Two lines of text add three rows.
inline void AddParagraph(ScreenLines& out, const ScreenLines& paragraph) {
    for (const std::string& line : paragraph) out.push_back(TextRow(line));
    out.push_back(BlankRow);
}

// For Year2000 twice the rows are 1 blank, 2 + 1 for running, 2 + 1 for reboot, 2 of
// recommendation, 1 closing blank and the border: 11.
inline ScreenLines VerdictLines(DateClass running, DateClass reboot) {
    ScreenLines out{BlankRow};
    AddParagraph(out, RunningParagraph(running));
    AddParagraph(out, RebootParagraph(reboot));
    const RecommendationCell& cell = Recommendation(running, reboot);
    for (size_t i = 0; i < cell.lines.size(); ++i)
        out.push_back(i == 0 ? TextRow(cell.lines[i]) : ContinuedRow(cell.lines[i]));
    // Other with Year1900 already has 13 rows without this blank: 1 + 4 + 4 + 3 + 1. Below row 0
    // and the ten banner rows they end at row 23; one more would reach row 24, where
    // RunUntilStatus looks for the status line.
    if (cell.closingBlank) out.push_back(BlankRow);
    out.push_back(BottomRow);
    return out;
}

// year: the four digits the failure screen names.
inline ScreenLines LeapLines(LeapScreen screen, const std::string& year = "2000") {
    // The year goes into the Failure text alone, so a caller may pass the same year for each of
    // the screens.
    ScreenLines text;
    switch (screen) {
    case LeapScreen::Running:
        text = {"The leap year calculation is now being tested for the years 2000 to",
                "2015.  The test will take about 80 seconds."};
        break;
    case LeapScreen::Success: text = {"The leap year calculation for the years 2000 to 2015 is correct."}; break;
    case LeapScreen::Conditional:
        text = {"If Corvane is installed, the leap year calculation for the years", "2000 to 2015 will be correct."};
        break;
    case LeapScreen::Failure:
        text = {"The leap year calculation failed for the year " + year + ".  Please inform",
                "Harbeck so the failure can be analyzed to determine how it can be", "corrected."};
        break;
    }
    ScreenLines out{BlankRow};
    AddParagraph(out, text);
    out.push_back(BottomRow);
    return out;
}

// The rows are one blank, 2 + 1 for the first paragraph, 1 + 1 for the second and the border,
// seven together.
inline ScreenLines RolloverLines() {
    ScreenLines out{BlankRow};
    AddParagraph(out, {"The real-time clock driver in the system BIOS is now being checked", "for Year-2000 problems."});
    AddParagraph(out, {"The system will reboot in a few seconds, then display the results."});
    out.push_back(BottomRow);
    return out;
}

// Row 0 stays blank, the banner takes rows 1 to 10 and the screen text follows; each row padded to 80.
inline std::vector<std::string> TestScreenRows(const ScreenLines& screen) {
    // The screen text therefore starts at row 11, and the result has 11 rows plus those of the
    // screen, not a full 25.
    std::vector<std::string> rows{""};
    for (const std::string& row : BannerRows()) rows.push_back(row);
    for (const std::string& row : screen) rows.push_back(row);
    // Box rows of 76 characters gain four spaces. resize would also cut a row longer than 80, so
    // such an excess would not appear in the result.
    for (std::string& row : rows) row.resize(80, ' ');
    return rows;
}

}  // namespace biostest
