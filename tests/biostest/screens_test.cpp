// Screen texts: the banner, the box format, the nine verdict screens and the leap-year screens.
#include "biostest/screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace biostest {
namespace {

std::string Compose(void (*compose)(TextBuilder&)) {
    char buffer[BannerBytes];
    TextBuilder out(buffer, sizeof buffer);
    compose(out);
    return out.Text();
}

std::string Verdict(DateClass running, DateClass reboot) {
    char buffer[ScreenBytes];
    TextBuilder out(buffer, sizeof buffer);
    ComposeVerdictScreen(out, running, reboot);
    return out.Text();
}

std::string Leap(LeapScreen screen, BcdDate year = {0x20, 0x00, 0x02, 0x28}) {
    char buffer[ScreenBytes];
    TextBuilder out(buffer, sizeof buffer);
    ComposeLeapScreen(out, screen, year);
    return out.Text();
}

// Splits at CR LF; every line must end in one.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "unterminated line at " << start;
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string Box(const std::string& inner) { return "    \xBA" + inner + std::string(70 - inner.size(), ' ') + "\xBA"; }
std::string Text(const std::string& text) { return Box("  " + text); }
const std::string Blank = Box("");
const std::string Bottom = "    \xC8" + std::string(70, '\xCD') + "\xBC";

TEST(Banner, IsTheFramedTitleWithBlockLettersAndNotices) {
    std::string banner = Compose(ComposeBanner);
    ASSERT_EQ(banner.substr(0, 2), "\r\n");
    std::vector<std::string> rows = Lines(banner.substr(2));
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0], "    \xC9" + std::string(70, '\xCD') + "\xBB");
    EXPECT_EQ(rows[1], Box(std::string(30, ' ') + "Brimwaldeck"));
    EXPECT_EQ(rows[2], Box("     \xDC\xDC\xDC\xDC    \xDC\xDC\xDC   \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC        \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC"));
    EXPECT_EQ(rows[3], Box("     \xDB   \xDB    \xDB    \xDB   \xDB  \xDB   \xDF          \xDB    \xDB      \xDB   \xDF    \xDB"));
    EXPECT_EQ(rows[4], Box("     \xDB\xDF\xDF\xDF\xDC    \xDB    \xDB   \xDB  \xDF\xDF\xDF\xDF\xDB          \xDB    \xDB\xDF\xDF\xDF\xDF  \xDF\xDF\xDF\xDF\xDB    \xDB"));
    EXPECT_EQ(rows[5], Box("     \xDB\xDC\xDC\xDC\xDF   \xDC\xDB\xDC   \xDB\xDC\xDC\xDC\xDB  \xDB\xDC\xDC\xDC\xDB          \xDB    \xDB\xDC\xDC\xDC\xDC  \xDB\xDC\xDC\xDC\xDB    \xDB"));
    EXPECT_EQ(rows[6], Box(std::string(25, ' ') + "Retail Version 1.0.0"));
    for (int notice : {7, 8}) {
        const std::string& row = rows[notice];
        ASSERT_EQ(row.size(), 76u);
        std::string inner = row.substr(5, 70);
        size_t first = inner.find_first_not_of(' '), last = inner.find_last_not_of(' ');
        ASSERT_NE(first, std::string::npos) << "notice line " << notice << " is empty";
        size_t left = first, right = 69 - last;
        EXPECT_TRUE(left == right || left == right + 1) << row;
    }
    EXPECT_EQ(rows[9], "    \xC7" + std::string(70, '\xC4') + "\xB6");
}

TEST(BoxLine, PadsTheTextToSeventyColumnsBetweenBars) {
    char buffer[200];
    TextBuilder out(buffer, sizeof buffer);
    AppendBoxLine(out, "abc", 2);
    EXPECT_EQ(std::string(out.Text()), Text("abc") + "\r\n");
    EXPECT_EQ(out.Length(), BoxLineBytes);
}

TEST(TextBuilder, DropsWhatDoesNotFitAndStaysTerminated) {
    char buffer[4];
    TextBuilder out(buffer, sizeof buffer);
    out.Append("abcdef");
    EXPECT_EQ(std::string(out.Text()), "abc");
}

struct VerdictCase {
    DateClass running, reboot;
    std::vector<std::string> recommendation;
    size_t lines;
};

const std::vector<std::string> Running2000 = {
    "If this system is running when the century changes, the real-time",
    "clock date will be correctly set to January 1, 2000."};
const std::vector<std::string> Running1900 = {
    "If this system is running when the century changes, the real-time",
    "clock date will be incorrectly set to January 1, 1900.  Installing",
    "Corvane will correct this problem."};
const std::vector<std::string> RunningOther = {
    "If this system is running when the century changes, the real-time",
    "clock date will be incorrect.  The system BIOS must be replaced in",
    "order to correct this problem."};
const std::vector<std::string> Reboot2000 = {
    "If this system is rebooted after the century changes, the real-time",
    "clock date will be correctly set."};
const std::vector<std::string> Reboot1900 = {
    "If this system is rebooted after the century changes, the real-time",
    "clock date will be incorrectly set.  This error can be corrected by",
    "installation of Corvane."};
const std::vector<std::string> RebootOther = {
    "If this system is rebooted after the century changes, the real-time",
    "clock date will be incorrect.  The system BIOS must be replaced in",
    "order to correct this problem."};

const std::vector<std::string>& RunningOf(DateClass c) {
    return c == DateClass::Year2000 ? Running2000 : c == DateClass::Year1900 ? Running1900 : RunningOther;
}
const std::vector<std::string>& RebootOf(DateClass c) {
    return c == DateClass::Year2000 ? Reboot2000 : c == DateClass::Year1900 ? Reboot1900 : RebootOther;
}

TEST(VerdictScreen, ComposesTheNineCellsFromTheirParagraphs) {
    using D = DateClass;
    const VerdictCase cases[] = {
        {D::Year2000, D::Year2000, {"RECOMMENDATION:  This system fully supports the century change and", "does not require Corvane."}, 11},
        {D::Year2000, D::Year1900, {"RECOMMENDATION:  Install Corvane or replace the BIOS."}, 11},
        {D::Year2000, D::Other, {"RECOMMENDATION:  Replace the BIOS."}, 11},
        {D::Year1900, D::Year2000, {"RECOMMENDATION:  If the system is likely to be running when the", "century changes then install Corvane or replace", "the BIOS."}, 13},
        {D::Year1900, D::Year1900, {"RECOMMENDATION:  Install Corvane or replace the BIOS."}, 12},
        {D::Year1900, D::Other, {"RECOMMENDATION:  Replace the BIOS."}, 12},
        {D::Other, D::Year2000, {"RECOMMENDATION:  Replace the BIOS if the system is likely to be", "running when the century changes."}, 12},
        {D::Other, D::Year1900, {"RECOMMENDATION:  Replace the BIOS if the system is likely to be", "running when the century changes; otherwise,", "install Corvane or replace the BIOS."}, 13},
        {D::Other, D::Other, {"RECOMMENDATION:  Replace the BIOS."}, 12},
    };
    for (const VerdictCase& c : cases) {
        std::vector<std::string> expected{Blank};
        for (const auto& line : RunningOf(c.running)) expected.push_back(Text(line));
        expected.push_back(Blank);
        for (const auto& line : RebootOf(c.reboot)) expected.push_back(Text(line));
        expected.push_back(Blank);
        for (size_t i = 0; i < c.recommendation.size(); ++i)
            expected.push_back(i == 0 ? Text(c.recommendation[i]) : Box(std::string(19, ' ') + c.recommendation[i]));
        if (expected.size() + 2 <= MaxScreenLines) expected.push_back(Blank);
        expected.push_back(Bottom);
        std::vector<std::string> lines = Lines(Verdict(c.running, c.reboot));
        EXPECT_EQ(lines, expected) << "running " << int(c.running) << ", reboot " << int(c.reboot);
        EXPECT_EQ(lines.size(), c.lines) << "running " << int(c.running) << ", reboot " << int(c.reboot);
    }
    // The one screen without a closing blank line.
    std::vector<std::string> crowded = Lines(Verdict(D::Other, D::Year1900));
    EXPECT_EQ(crowded[11], Box(std::string(19, ' ') + "install Corvane or replace the BIOS."));
}

TEST(LeapScreens, HaveTheirTextsAndTheFailingYear) {
    struct Case {
        LeapScreen screen;
        std::vector<std::string> text;
    } cases[] = {
        {LeapScreen::Running, {"The leap year calculation is now being tested for the years 2000 to", "2015.  The test will take about 80 seconds."}},
        {LeapScreen::Success, {"The leap year calculation for the years 2000 to 2015 is correct."}},
        {LeapScreen::Conditional, {"If Corvane is installed, the leap year calculation for the years", "2000 to 2015 will be correct."}},
        {LeapScreen::Failure, {"The leap year calculation failed for the year 2004.  Please inform",
                               "Harbeck so the failure can be analyzed to determine how it can be", "corrected."}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected{Blank};
        for (const auto& line : c.text) expected.push_back(Text(line));
        expected.push_back(Blank);
        expected.push_back(Bottom);
        EXPECT_EQ(Lines(Leap(c.screen, {0x20, 0x04, 0x02, 0x28})), expected) << int(c.screen);
    }
    EXPECT_NE(Leap(LeapScreen::Failure, {0x20, 0x10, 0x02, 0x28}).find("for the year 2010.  Please"), std::string::npos);
}

TEST(RolloverScreen, IsSevenLines) {
    char buffer[ScreenBytes];
    TextBuilder out(buffer, sizeof buffer);
    ComposeRolloverScreen(out);
    std::vector<std::string> expected{Blank,
                                      Text("The real-time clock driver in the system BIOS is now being checked"),
                                      Text("for Year-2000 problems."),
                                      Blank,
                                      Text("The system will reboot in a few seconds, then display the results."),
                                      Blank,
                                      Bottom};
    EXPECT_EQ(Lines(out.Text()), expected);
}

TEST(DayChangeStatus, ShowsTheHeldDateAndTime) {
    char status[DayChangeStatusBytes];
    FormatDayChangeStatus(status, {0x19, 0x99, 0x12, 0x31}, {0x23, 0x59, 0x57, 0});
    EXPECT_EQ(std::string(status), "Simulating day change (1999-12-31 23:59:57)");
}

}  // namespace
}  // namespace biostest
