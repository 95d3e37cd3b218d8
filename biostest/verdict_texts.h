// The texts of the verdict screens and the leap-year result screens: one table that the program's
// screens are composed from and that the host's results report quotes.
// Freestanding: compiled into the real-mode program and into the host.
#pragma once

#include <stdint.h>

#include "biostest/date_math.h"

namespace biostest {

// Lines of a paragraph; the first stands two spaces in, the others continuationIndent in.
struct Paragraph {
    const char* const* lines;
    uint8_t count;
    uint8_t continuationIndent;
};

constexpr uint8_t TextIndent = 2;

template <uint8_t N>
constexpr Paragraph TextParagraph(const char* const (&lines)[N]) { return {lines, N, TextIndent}; }

// The verdict for a running class (row) and a reboot class (column), its paragraphs in screen
// order: the running paragraph, the reboot paragraph, the recommendation.
struct Verdict {
    Paragraph paragraphs[3];
    const Paragraph& Running() const { return paragraphs[0]; }
    const Paragraph& Reboot() const { return paragraphs[1]; }
    const Paragraph& Recommendation() const { return paragraphs[2]; }
};
void FillVerdict(DateClass running, DateClass reboot, Verdict& out);

enum class LeapScreen { Running, Success, Conditional, Failure };

// Room for the failure screen's lines, whose first names the year under test.
struct LeapFailureText {
    char firstLine[67];
    const char* lines[3];
};
// The paragraph of a leap-year screen; the failure screen's lines are written into room, naming
// yearUnderTest (century and year bytes).
void FillLeapParagraph(LeapScreen screen, const BcdDate& yearUnderTest, LeapFailureText& room, Paragraph& out);

}  // namespace biostest
