// The program's screen texts, composed from their paragraphs in code page 437.
#include "biostest/screens.h"

namespace biostest {
namespace {

// Builds the framed screens as text in a TextBuilder, which either gathers a whole screen or,
// given a sink, passes it on line by line. ComposeBanner draws the top of the frame and ends with
// a dividing rule; ComposeScreen adds the paragraphs and the bottom border, so the banner has to
// be printed first for the box to be complete.
constexpr char Bar = '\xBA';

uint16_t TextLength(const char* text) {
    uint16_t n = 0;
    while (text[n]) ++n;
    return n;
}

void AppendCentredLine(TextBuilder& out, const char* text) {
    // An odd blank goes to the left: with 5 blanks to share, the indent is (5 + 1) / 2 = 3 and 2
    // remain on the right. The text must fit in BoxWidth.
    AppendBoxLine(out, text, uint8_t((BoxWidth + 1 - TextLength(text)) / 2));
}

const char* const BlockLetterRows[] = {
    "\xDC\xDC\xDC\xDC    \xDC\xDC\xDC   \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC        \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC  \xDC\xDC\xDC\xDC\xDC",
    "\xDB   \xDB    \xDB    \xDB   \xDB  \xDB   \xDF          \xDB    \xDB      \xDB   \xDF    \xDB",
    "\xDB\xDF\xDF\xDF\xDC    \xDB    \xDB   \xDB  \xDF\xDF\xDF\xDF\xDB          \xDB    \xDB\xDF\xDF\xDF\xDF  \xDF\xDF\xDF\xDF\xDB    \xDB",
    "\xDB\xDC\xDC\xDC\xDF   \xDC\xDB\xDC   \xDB\xDC\xDC\xDC\xDB  \xDB\xDC\xDC\xDC\xDB          \xDB    \xDB\xDC\xDC\xDC\xDC  \xDB\xDC\xDC\xDC\xDB    \xDB",
};
constexpr uint8_t BlockLetterIndent = 5;

const char* const RolloverChecking[] = {
    "The real-time clock driver in the system BIOS is now being checked",
    "for Year-2000 problems."};
const char* const RolloverReboot[] = {"The system will reboot in a few seconds, then display the results."};

}  // namespace

void TextBuilder::Append(char c) {
    // One place is kept for the terminating zero; characters that do not fit are dropped without
    // notice.
    if (length_ + 1 >= capacity_) return;
    buffer_[length_++] = c;
    buffer_[length_] = 0;
    // Emptying the buffer at each newline means it needs room for one line only. Text after the
    // last newline stays in the buffer and is not sent.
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
    // Measured after the bar, so that used covers the indent and text alone. This relies on the
    // text having no newline, which would reset the length of a builder with a sink.
    uint16_t start = out.Length();
    out.Repeat(' ', indent);
    out.Append(text);
    uint16_t used = uint16_t(out.Length() - start);
    // Without this test a text wider than the box would make the 16-bit difference wrap to a huge
    // count.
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
    // Paragraphs of 2 and 1 lines count as 2 + 3 + 2 = 7: the leading blank, both texts with a
    // blank after each, and the border.
    for (uint8_t p = 0; p < count; ++p) lines = uint8_t(lines + paragraphs[p].count + 1);
    AppendBoxLine(out, "", 0);
    for (uint8_t p = 0; p < count; ++p) {
        const Paragraph& para = paragraphs[p];
        for (uint8_t i = 0; i < para.count; ++i)
            AppendBoxLine(out, para.lines[i], i == 0 ? TextIndent : para.continuationIndent);
        bool last = p + 1 == count;
        // Only the blank line before the bottom border is given up when the screen would be too
        // tall; those between paragraphs stay.
        if (!last || lines <= MaxScreenLines) AppendBoxLine(out, "", 0);
    }
    AppendRule(out, '\xC8', '\xCD', '\xBC');
}

void ComposeRolloverScreen(TextBuilder& out) {
    const Paragraph paragraphs[] = {TextParagraph(RolloverChecking), TextParagraph(RolloverReboot)};
    ComposeScreen(out, paragraphs, 2);
}

void ComposeVerdictScreen(TextBuilder& out, DateClass running, DateClass reboot) {
    Verdict verdict;
    FillVerdict(running, reboot, verdict);
    ComposeScreen(out, verdict.paragraphs, 3);
}

void ComposeLeapScreen(TextBuilder& out, LeapScreen screen, const BcdDate& yearUnderTest) {
    LeapFailureText room;
    Paragraph paragraph;
    FillLeapParagraph(screen, yearUnderTest, room, paragraph);
    ComposeScreen(out, &paragraph, 1);
}

// The caller's buffer needs 44 bytes: 23 for the prefix, 19 for a date and time such as 1999-12-31
// 23:59:57, the closing bracket and the terminating zero. No length is checked here.
void FormatDayChangeStatus(char* out, const BcdDate& date, const BcdTime& time) {
    const char prefix[] = "Simulating day change (";
    for (const char* p = prefix; *p; ++p) *out++ = *p;
    out = PutBcdDigits(PutBcdDigits(out, date.century), date.year);
    *out++ = '-';
    out = PutBcdDigits(out, date.month);
    *out++ = '-';
    out = PutBcdDigits(out, date.day);
    *out++ = ' ';
    out = PutBcdDigits(out, time.hours);
    *out++ = ':';
    out = PutBcdDigits(out, time.minutes);
    *out++ = ':';
    out = PutBcdDigits(out, time.seconds);
    *out++ = ')';
    *out = 0;
}

}  // namespace biostest
