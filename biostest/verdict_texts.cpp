// The verdict and leap-year result texts, as the screens show them.
#include "biostest/verdict_texts.h"

namespace biostest {
namespace {

constexpr uint8_t RecommendationIndent = 19;  // under the text after "RECOMMENDATION:  "

// Rows and columns by DateClass: 1 January 2000, 1 January 1900, other.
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
constexpr Paragraph Recommendation(const char* const (&lines)[N]) { return {lines, N, RecommendationIndent}; }

const Paragraph RunningParagraphs[3] = {TextParagraph(Running2000), TextParagraph(Running1900),
                                        TextParagraph(RunningOther)};
const Paragraph RebootParagraphs[3] = {TextParagraph(Reboot2000), TextParagraph(Reboot1900),
                                       TextParagraph(RebootOther)};
const Paragraph Recommendations[3][3] = {
    {Recommendation(FullySupported), Recommendation(InstallOrReplace), Recommendation(ReplaceBios)},
    {Recommendation(InstallIfRunning), Recommendation(InstallOrReplace), Recommendation(ReplaceBios)},
    {Recommendation(ReplaceIfRunning), Recommendation(ReplaceIfRunningElseInstall), Recommendation(ReplaceBios)},
};

uint8_t ClassIndex(DateClass c) { return c == DateClass::Year2000 ? 0 : c == DateClass::Year1900 ? 1 : 2; }

const char* const LeapRunning[] = {
    "The leap year calculation is now being tested for the years 2000 to",
    "2015.  The test will take about 80 seconds."};
const char* const LeapSuccess[] = {"The leap year calculation for the years 2000 to 2015 is correct."};
const char* const LeapConditional[] = {
    "If Corvane is installed, the leap year calculation for the years",
    "2000 to 2015 will be correct."};
constexpr char LeapFailureFirstLine[] = "The leap year calculation failed for the year YYYY.  Please inform";
constexpr uint8_t LeapFailureYearOffset = 46;  // where "YYYY" stands
static_assert(sizeof LeapFailureFirstLine == sizeof LeapFailureText::firstLine);
const char* const LeapFailureRest[] = {
    "Harbeck so the failure can be analyzed to determine how it can be",
    "corrected."};

}  // namespace

void FillVerdict(DateClass running, DateClass reboot, Verdict& out) {
    uint8_t row = ClassIndex(running), column = ClassIndex(reboot);
    out.paragraphs[0] = RunningParagraphs[row];
    out.paragraphs[1] = RebootParagraphs[column];
    out.paragraphs[2] = Recommendations[row][column];
}

void FillLeapParagraph(LeapScreen screen, const BcdDate& yearUnderTest, LeapFailureText& room, Paragraph& out) {
    out = TextParagraph(LeapRunning);
    switch (screen) {
    case LeapScreen::Running: break;
    case LeapScreen::Success: out = TextParagraph(LeapSuccess); break;
    case LeapScreen::Conditional: out = TextParagraph(LeapConditional); break;
    case LeapScreen::Failure:
        for (uint16_t i = 0; i < sizeof room.firstLine; ++i) room.firstLine[i] = LeapFailureFirstLine[i];
        PutBcdDigits(PutBcdDigits(room.firstLine + LeapFailureYearOffset, yearUnderTest.century), yearUnderTest.year);
        room.lines[0] = room.firstLine;
        room.lines[1] = LeapFailureRest[0];
        room.lines[2] = LeapFailureRest[1];
        out = {room.lines, 3, TextIndent};
        break;
    }
}

}  // namespace biostest
