// The program's screen texts, composed from their paragraphs in code page 437.
#include "biostest/screens.h"

namespace biostest {
namespace {

constexpr char Bar = '\xBA';
constexpr uint8_t TextIndent = 2;
constexpr uint8_t RecommendationIndent = 19;  // under the text after "RECOMMENDATION:  "

uint16_t TextLength(const char* text) {
    uint16_t n = 0;
    while (text[n]) ++n;
    return n;
}

void AppendCentredLine(TextBuilder& out, const char* text) {
    AppendBoxLine(out, text, uint8_t((BoxWidth + 1 - TextLength(text)) / 2));
}

const char* const BlockLetterRows[] = {
    "\xDC\xDC\xDC\xDC    \xDC\xDC\xDC   \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC        \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC",
    "\xDB   \xDB    \xDB    \xDB   \xDB  \xDB   \xDF          \xDB    \xDB      \xDB   \xDF    \xDB",
    "\xDB\xDF\xDF\xDF\xDC    \xDB    \xDB   \xDB  \xDF\xDF\xDF\xDF\xDB          \xDB    \xDB\xDF\xDF\xDF\xDF  \xDF\xDF\xDF\xDF\xDB    \xDB",
    "\xDB\xDC\xDC\xDC\xDF   \xDC\xDB\xDC   \xDB\xDC\xDC\xDC\xDB  \xDB\xDC\xDC\xDC\xDB          \xDB    \xDB\xDC\xDC\xDC\xDC  \xDB\xDC\xDC\xDC\xDB    \xDB",
};
constexpr uint8_t BlockLetterIndent = 5;

// Verdict texts; rows and columns by DateClass: 1 January 2000, 1 January 1900, other.
const char* const Running2000[] = {
    "If this system is running when the century changes, the real-time",
    "clock date will be correctly set to January 1, 2000."};
const char* const Running1900[] = {
    "If this system is running when the century changes, the real-time",
    "clock date will be incorrectly set to January 1, 1900.  Installing",
    "Corvane will correct this problem."};
const char* const RunningOther[] = {
    "If this system is running when the century changes, the real-time",
    "clock date will be incorrect.  The system BIOS must be replaced in",
    "order to correct this problem."};
const char* const Reboot2000[] = {
    "If this system is rebooted after the century changes, the real-time",
    "clock date will be correctly set."};
const char* const Reboot1900[] = {
    "If this system is rebooted after the century changes, the real-time",
    "clock date will be incorrectly set.  This error can be corrected by",
    "installation of Corvane."};
const char* const RebootOther[] = {
    "If this system is rebooted after the century changes, the real-time",
    "clock date will be incorrect.  The system BIOS must be replaced in",
    "order to correct this problem."};

const char* const FullySupported[] = {
    "RECOMMENDATION:  This system fully supports the century change and",
    "does not require Corvane."};
const char* const InstallOrReplace[] = {"RECOMMENDATION:  Install Corvane or replace the BIOS."};
const char* const ReplaceBios[] = {"RECOMMENDATION:  Replace the BIOS."};
const char* const InstallIfRunning[] = {
    "RECOMMENDATION:  If the system is likely to be running when the",
    "century changes then install Corvane or replace",
    "the BIOS."};
const char* const ReplaceIfRunning[] = {
    "RECOMMENDATION:  Replace the BIOS if the system is likely to be",
    "running when the century changes."};
const char* const ReplaceIfRunningElseInstall[] = {
    "RECOMMENDATION:  Replace the BIOS if the system is likely to be",
    "running when the century changes; otherwise,",
    "install Corvane or replace the BIOS."};

template <uint8_t N>
constexpr Paragraph Text(const char* const (&lines)[N]) { return {lines, N, TextIndent}; }
template <uint8_t N>
constexpr Paragraph Recommendation(const char* const (&lines)[N]) { return {lines, N, RecommendationIndent}; }

const Paragraph RunningParagraphs[3] = {Text(Running2000), Text(Running1900), Text(RunningOther)};
const Paragraph RebootParagraphs[3] = {Text(Reboot2000), Text(Reboot1900), Text(RebootOther)};
const Paragraph Recommendations[3][3] = {
    {Recommendation(FullySupported), Recommendation(InstallOrReplace), Recommendation(ReplaceBios)},
    {Recommendation(InstallIfRunning), Recommendation(InstallOrReplace), Recommendation(ReplaceBios)},
    {Recommendation(ReplaceIfRunning), Recommendation(ReplaceIfRunningElseInstall), Recommendation(ReplaceBios)},
};

uint8_t ClassIndex(DateClass c) { return c == DateClass::Year2000 ? 0 : c == DateClass::Year1900 ? 1 : 2; }

const char* const RolloverChecking[] = {
    "The real-time clock driver in the system BIOS is now being checked",
    "for Year-2000 problems."};
const char* const RolloverReboot[] = {"The system will reboot in a few seconds, then display the results."};

const char* const LeapRunning[] = {
    "The leap year calculation is now being tested for the years 2000 to",
    "2015.  The test will take about 80 seconds."};
const char* const LeapSuccess[] = {"The leap year calculation for the years 2000 to 2015 is correct."};
const char* const LeapConditional[] = {
    "If Corvane is installed, the leap year calculation for the years",
    "2000 to 2015 will be correct."};
constexpr char LeapFailureFirstLine[] = "The leap year calculation failed for the year YYYY.  Please inform";
constexpr uint8_t LeapFailureYearOffset = 46;  // where "YYYY" stands
const char* const LeapFailureRest[] = {
    "Harbeck so the failure can be analyzed to determine how it can be",
    "corrected."};

char* PutDigits(char* out, uint8_t bcd) {
    DigitPair d = BcdToDigits(bcd);
    *out++ = d.tens;
    *out++ = d.units;
    return out;
}

}  // namespace

void TextBuilder::Append(char c) {
    if (length_ + 1 >= capacity_) return;
    buffer_[length_++] = c;
    buffer_[length_] = 0;
    if (sink_ && c == '\n') {
        sink_(buffer_);
        length_ = 0;
        buffer_[0] = 0;
    }
}

void TextBuilder::Append(const char* text) {
    while (*text) Append(*text++);
}

void TextBuilder::Repeat(char c, uint16_t count) {
    while (count--) Append(c);
}

void AppendBoxLine(TextBuilder& out, const char* text, uint8_t indent) {
    out.Repeat(' ', 4);
    out.Append(Bar);
    uint16_t start = out.Length();
    out.Repeat(' ', indent);
    out.Append(text);
    uint16_t used = uint16_t(out.Length() - start);
    if (used < BoxWidth) out.Repeat(' ', uint16_t(BoxWidth - used));
    out.Append(Bar);
    out.Append("\r\n");
}

void AppendRule(TextBuilder& out, char left, char fill, char right) {
    out.Repeat(' ', 4);
    out.Append(left);
    out.Repeat(fill, BoxWidth);
    out.Append(right);
    out.Append("\r\n");
}

void ComposeBanner(TextBuilder& out) {
    out.Append("\r\n");
    AppendRule(out, '\xC9', '\xCD', '\xBB');
    AppendCentredLine(out, "Brimwaldeck");
    for (const char* row : BlockLetterRows) AppendBoxLine(out, row, BlockLetterIndent);
    AppendCentredLine(out, "Retail Version 1.0.0");
    AppendCentredLine(out, "This diskette tests the real-time clock for the year 2000.");
    AppendCentredLine(out, "Leave it in the drive until you are told to remove it.");
    AppendRule(out, '\xC7', '\xC4', '\xB6');
}

void ComposeScreen(TextBuilder& out, const Paragraph* paragraphs, uint8_t count) {
    uint8_t lines = 1 + 1;  // leading blank and border; each paragraph brings its blank line
    for (uint8_t p = 0; p < count; ++p) lines = uint8_t(lines + paragraphs[p].count + 1);
    AppendBoxLine(out, "", 0);
    for (uint8_t p = 0; p < count; ++p) {
        const Paragraph& para = paragraphs[p];
        for (uint8_t i = 0; i < para.count; ++i)
            AppendBoxLine(out, para.lines[i], i == 0 ? TextIndent : para.continuationIndent);
        bool last = p + 1 == count;
        if (!last || lines <= MaxScreenLines) AppendBoxLine(out, "", 0);
    }
    AppendRule(out, '\xC8', '\xCD', '\xBC');
}

void ComposeRolloverScreen(TextBuilder& out) {
    const Paragraph paragraphs[] = {Text(RolloverChecking), Text(RolloverReboot)};
    ComposeScreen(out, paragraphs, 2);
}

void ComposeVerdictScreen(TextBuilder& out, DateClass running, DateClass reboot) {
    uint8_t row = ClassIndex(running), column = ClassIndex(reboot);
    const Paragraph paragraphs[] = {RunningParagraphs[row], RebootParagraphs[column], Recommendations[row][column]};
    ComposeScreen(out, paragraphs, 3);
}

void ComposeLeapScreen(TextBuilder& out, LeapScreen screen, const BcdDate& yearUnderTest) {
    char failureLine[sizeof LeapFailureFirstLine];
    const char* failureLines[3] = {failureLine, LeapFailureRest[0], LeapFailureRest[1]};
    Paragraph paragraph = Text(LeapRunning);
    switch (screen) {
    case LeapScreen::Running: break;
    case LeapScreen::Success: paragraph = Text(LeapSuccess); break;
    case LeapScreen::Conditional: paragraph = Text(LeapConditional); break;
    case LeapScreen::Failure:
        for (uint16_t i = 0; i < sizeof failureLine; ++i) failureLine[i] = LeapFailureFirstLine[i];
        PutDigits(PutDigits(failureLine + LeapFailureYearOffset, yearUnderTest.century), yearUnderTest.year);
        paragraph = {failureLines, 3, TextIndent};
        break;
    }
    ComposeScreen(out, &paragraph, 1);
}

void FormatDayChangeStatus(char* out, const BcdDate& date, const BcdTime& time) {
    const char prefix[] = "Simulating day change (";
    for (const char* p = prefix; *p; ++p) *out++ = *p;
    out = PutDigits(PutDigits(out, date.century), date.year);
    *out++ = '-';
    out = PutDigits(out, date.month);
    *out++ = '-';
    out = PutDigits(out, date.day);
    *out++ = ' ';
    out = PutDigits(out, time.hours);
    *out++ = ':';
    out = PutDigits(out, time.minutes);
    *out++ = ':';
    out = PutDigits(out, time.seconds);
    *out++ = ')';
    *out = 0;
}

}  // namespace biostest
