// Composition of the program's screen texts: the banner, box lines and the test and verdict screens.
// Freestanding: compiled into the real-mode program and into host tests.
#pragma once

#include <stdint.h>

#include "biostest/date_math.h"
#include "biostest/verdict_texts.h"

namespace biostest {

constexpr uint8_t BoxWidth = 70;       // inner columns between the bars
constexpr uint8_t MaxScreenLines = 13; // under the banner, the last fits on row 23
constexpr uint16_t BoxLineBytes = 4 + 1 + BoxWidth + 1 + 2;
constexpr uint16_t BannerBytes = 2 + 10 * BoxLineBytes + 1;
constexpr uint16_t ScreenBytes = MaxScreenLines * BoxLineBytes + 1;

// Appends to a fixed buffer and keeps it NUL-terminated; what does not fit is dropped.
// With a sink, each finished line goes to the sink and the buffer starts again, so that a
// long text needs room for one line only.
class TextBuilder {
public:
    using LineSink = void (*)(const char* line);
    TextBuilder(char* buffer, uint16_t capacity, LineSink sink = nullptr)
        : buffer_(buffer), capacity_(capacity), sink_(sink) {
        buffer_[0] = 0;
    }
    void Append(char c);
    void Append(const char* text);
    void Repeat(char c, uint16_t count);
    const char* Text() const { return buffer_; }
    uint16_t Length() const { return length_; }

private:
    char* buffer_;
    uint16_t capacity_;
    LineSink sink_;
    uint16_t length_ = 0;
};

// Four spaces, a bar, indent spaces, the text padded to the box width, a bar, CR LF.
void AppendBoxLine(TextBuilder& out, const char* text, uint8_t indent);
// Four spaces, left corner, the box width of fill, right corner, CR LF.
void AppendRule(TextBuilder& out, char left, char fill, char right);

void ComposeBanner(TextBuilder& out);

// A blank line, each paragraph followed by a blank line, the bottom border; the closing blank
// line is left out where the screen would outgrow the room under the banner.
void ComposeScreen(TextBuilder& out, const Paragraph* paragraphs, uint8_t count);

void ComposeRolloverScreen(TextBuilder& out);
void ComposeVerdictScreen(TextBuilder& out, DateClass running, DateClass reboot);

// The failure screen names yearUnderTest (century and year bytes).
void ComposeLeapScreen(TextBuilder& out, LeapScreen screen, const BcdDate& yearUnderTest);

// "Simulating day change (CCYY-MM-DD hh:mm:ss)"; out must hold DayChangeStatusBytes.
constexpr uint16_t DayChangeStatusBytes = 44;
void FormatDayChangeStatus(char* out, const BcdDate& date, const BcdTime& time);

}  // namespace biostest
