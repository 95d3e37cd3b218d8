// Screen texts: the banner, the box format, the nine verdict screens and the leap-year screens.
#include "biostest/screens.h"

#include <gtest/gtest.h>

#include "tests/biostest/screen_expectations.h"

#include <string>
#include <vector>

namespace biostest {
namespace {

// The buffer has exactly BannerBytes, and TextBuilder drops what does not fit, so a constant that
// is too small shows up as missing text. The returned string is a copy made before the buffer goes
// out of scope.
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

// The date is packed BCD, two digits to a byte: the default reads 2000-02-28.
std::string Leap(LeapScreen screen, BcdDate year = {0x20, 0x00, 0x02, 0x28}) {
    char buffer[ScreenBytes];
    TextBuilder out(buffer, sizeof buffer);
    ComposeLeapScreen(out, screen, year);
    return out.Text();
}

// Splits at CR LF; every line must end in one.
std::vector<std::string> Lines(const std::string& text) {
    // An empty line is kept as an empty string, and an empty text gives no lines at all.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "unterminated line at " << start;
        // Needed to end the loop: npos + 2 wraps to 1, and the search would start over from there
        // without end. A fatal ASSERT cannot be used because the function returns a value.
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TEST(Banner, IsTheFramedTitleWithBlockLettersAndCentredNotices) {
    std::string banner = Compose(ComposeBanner);
    // The banner begins with an empty line, which leaves screen row 0 blank. BannerRows does not
    // include it, so it is taken off before the comparison.
    ASSERT_EQ(banner.substr(0, 2), "\r\n");
    std::vector<std::string> rows = Lines(banner.substr(2));
    EXPECT_EQ(rows, BannerRows());
    for (int notice : {7, 8}) {
        ASSERT_LT(size_t(notice), rows.size());
        const std::string& row = rows[size_t(notice)];
        ASSERT_EQ(row.size(), 76u);
        // Skips the four spaces and the left bar, leaving the 70 columns between the bars.
        std::string inner = row.substr(5, 70);
        size_t first = inner.find_first_not_of(' '), last = inner.find_last_not_of(' ');
        ASSERT_NE(first, std::string::npos) << "notice line " << notice << " is empty";
        // Counts the spaces on both sides; when their sum is odd, the extra one must be on the
        // left. The first notice has 58 characters: first is 6 and last is 63, so both sides are
        // 6.
        size_t left = first, right = 69 - last;
        EXPECT_TRUE(left == right || left == right + 1) << row;
    }
}

// The expected line is 76 columns plus CR LF, 78 characters, and BoxLineBytes must agree with it.
// The argument 2 is the indent that TextRow writes out.
TEST(BoxLine, PadsTheTextToSeventyColumnsBetweenBars) {
    char buffer[200];
    TextBuilder out(buffer, sizeof buffer);
    AppendBoxLine(out, "abc", 2);
    EXPECT_EQ(std::string(out.Text()), TextRow("abc") + "\r\n");
    EXPECT_EQ(out.Length(), BoxLineBytes);
}

// Four bytes hold three characters and the terminating zero.
TEST(TextBuilder, DropsWhatDoesNotFitAndStaysTerminated) {
    char buffer[4];
    TextBuilder out(buffer, sizeof buffer);
    out.Append("abcdef");
    EXPECT_EQ(std::string(out.Text()), "abc");
}

TEST(VerdictScreen, ComposesTheNineCellsFromTheirParagraphs) {
    using D = DateClass;
    // The line counts are written by hand, so they also catch a wrong height that VerdictLines and
    // the program might share.
    const struct {
        DateClass running, reboot;
        size_t lines;  // border included
    } cases[] = {
        {D::Year2000, D::Year2000, 11}, {D::Year2000, D::Year1900, 11}, {D::Year2000, D::Other, 11},
        {D::Year1900, D::Year2000, 13}, {D::Year1900, D::Year1900, 12}, {D::Year1900, D::Other, 12},
        {D::Other, D::Year2000, 12},    {D::Other, D::Year1900, 13},    {D::Other, D::Other, 12},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = Lines(Verdict(c.running, c.reboot));
        EXPECT_EQ(lines, VerdictLines(c.running, c.reboot)) << "running " << int(c.running) << ", reboot " << int(c.reboot);
        EXPECT_EQ(lines.size(), c.lines) << "running " << int(c.running) << ", reboot " << int(c.reboot);
    }
    // The one screen without a closing blank line.
    std::vector<std::string> crowded = Lines(Verdict(D::Other, D::Year1900));
    // Must be fatal, because the next checks index the vector up to 12.
    ASSERT_EQ(crowded.size(), 13u);
    EXPECT_EQ(crowded[11], ContinuedRow("install Corvane or replace the BIOS."));
    EXPECT_EQ(crowded[12], BottomRow);
}

TEST(LeapScreens, HaveTheirTextsAndTheFailingYear) {
    for (LeapScreen screen : {LeapScreen::Running, LeapScreen::Success, LeapScreen::Conditional, LeapScreen::Failure})
        EXPECT_EQ(Lines(Leap(screen, {0x20, 0x04, 0x02, 0x28})), LeapLines(screen, "2004")) << int(screen);
    EXPECT_EQ(Lines(Leap(LeapScreen::Failure, {0x20, 0x10, 0x02, 0x28}))[1],
              TextRow("The leap year calculation failed for the year 2010.  Please inform"));
}

TEST(RolloverScreen, IsSevenLines) {
    char buffer[ScreenBytes];
    TextBuilder out(buffer, sizeof buffer);
    ComposeRolloverScreen(out);
    std::vector<std::string> lines = Lines(out.Text());
    EXPECT_EQ(lines, RolloverLines());
    EXPECT_EQ(lines.size(), 7u);
}

// The fourth byte of the time does not appear in the text.
TEST(DayChangeStatus, ShowsTheHeldDateAndTime) {
    char status[DayChangeStatusBytes];
    FormatDayChangeStatus(status, {0x19, 0x99, 0x12, 0x31}, {0x23, 0x59, 0x57, 0});
    EXPECT_EQ(std::string(status), "Simulating day change (1999-12-31 23:59:57)");
}

}  // namespace
}  // namespace biostest
