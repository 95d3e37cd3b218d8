// What the test program must end with on each firmware of the matrix, and why.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tools/firmware_matrix/matrix.h"

namespace matrix {

struct ExpectedRow {
    const char* key;
    const char* startName;
    const char* label;    // the label's 11 name bytes at the end
    const char* verdict;  // the recommendation, or the fatal message
    const char* leap;
    const char* why;
};

constexpr char Fully[] = "This system fully supports the century change and does not require Corvane.";
constexpr char NoDate[] = "Cannot read date from real-time clock.";

const ExpectedRow ExpectedRows[] = {
    {"qemu-seabios", "1998-07-03", "BIOSTEST21+",
     "If the system is likely to be running when the century changes then install Corvane or replace the BIOS.",
     "correct",
     "SeaBIOS answers a date read with the century in its RAM, 19 from the start-up, so the day change while "
     "running reads 1 Jan 1900; the restart takes the chip's 20: 1 Jan 2000; each leap year is set under 20 "
     "and changes day right"},
    {"qemu-seabios", "today", "BIOSTESTA  ", NoDate, "",
     "the set of 1999 lands under the chip's century 20 (2099); its day change reaches 2100, the restart "
     "takes century 21, which no clock reading may have: the fatal screen, the label left at A"},
    {"qemu-seabios", "1999-12-31 23:59:58", "BIOSTESTA  ", NoDate, "",
     "the century changes in the chip during the first boot, so the set of 1999 lands in 2099 as from today"},
    {"qemu-bochsbios", "1998-07-03", "BIOSTEST11+", Fully, "correct",
     "the Bochs BIOS sets and reads the century in the chip, which carries 1999 to 2000 and keeps it"},
    {"qemu-bochsbios", "today", "BIOSTEST11+", Fully, "correct", "as from 1998: the set takes its century"},
    {"bochs", "1998-07-03", "BIOSTEST11+", Fully, "correct", "the same BIOS on Bochs's own clock"},
    {"bochs", "today", "BIOSTEST11+", Fully, "correct", "as from 1998"},
    {"dosbox", "today (host clock)", "BIOSTEST33 ", "Replace the BIOS.", "not-offered",
     "DOSBox refuses every set, so the clock never shows 31 Dec 1999: the day change watched is today's "
     "(other), so is the date after the restart: other and other, no leap-year test"},
};

inline const ExpectedRow* ExpectedFor(const RowResult& row) {
    for (const ExpectedRow& e : ExpectedRows)
        if (row.plan.key == e.key && row.plan.startName == e.startName) return &e;
    return nullptr;
}

// The row ended as the program ends a run, as reasoned when it is one of the reasoned rows,
// and the emulated PC with the firmware's model ended the same way on every screen compared.
inline void ExpectAsReasoned(const RowResult& row) {
    SCOPED_TRACE(row.plan.firmware + ", clock from " + row.plan.startName);
    EXPECT_TRUE(row.ended) << row.verdict;
    if (row.plan.screen) EXPECT_FALSE(row.finalScreen.Empty()) << "no final screen";
    if (!row.finalText.empty()) {
        EXPECT_NE(row.finalText.find("Remove or replace disk, then press any key to reboot."), std::string::npos);
    }
    EXPECT_EQ(row.modelLabel, row.label) << "the emulated PC with " << row.model;
    EXPECT_TRUE(row.ModelAgrees()) << "the emulated PC with " << row.model << ": " << row.Difference();
    const ExpectedRow* expected = ExpectedFor(row);
    if (!expected) return;  // a start chosen to find differences: the model is the reference
    SCOPED_TRACE(expected->why);
    // Declined, an offered leap-year test leaves the label's last place blank.
    bool declined = row.leapAnswer == 'n' && std::string(expected->leap) == "correct";
    std::string label = expected->label;
    if (declined) label.back() = ' ';
    EXPECT_EQ(row.label, label);
    EXPECT_EQ(row.verdict, expected->verdict);
    EXPECT_EQ(row.leap, declined ? "declined" : expected->leap);
}

}  // namespace matrix
