// BIOSTEST.SYS as built, started by our loader in the emulated PC: the verdict cells on clocks that
// really behave so, the leap-year outcomes, the rerun decision, every error exit and the clock reads.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/biostest/emulated_run.h"
#include "tests/biostest/screen_expectations.h"
#include "tests/support/test_names.h"

namespace biostest {
namespace {

using pc::StopReason;
using testsupport::Bytes;
using testsupport::TestDisk;

// The moment at which most machines here start. Other expectations lean on it: a full run must end
// by setting the date 19 98 07 03, and the first RolloverStep case uses the same odd second 31 to
// show it moving to 32.
const pc::DateTime RealStart{1998, 7, 3, 10, 20, 31};

// Rows from..to of the screen equal the expected rows, shifted up by scroll.
void ExpectRows(pc::EmulatedPc& pc, const std::vector<std::string>& expected, int scroll, const std::string& what) {
    // The first scroll rows have left the top of the screen and are skipped. With scroll 2,
    // expected row 2 is compared with screen row 0. Screen rows below the expected text are not
    // looked at, so the status row needs its own check.
    for (int row = scroll; row < int(expected.size()); ++row)
        EXPECT_EQ(pc.RowText(row - scroll), expected[size_t(row)]) << what << ", row " << row - scroll;
}

// Stops once a screen text of the given length has been drawn to its bottom border.
std::function<bool(const pc::EmulatedPc&)> ScreenDrawn(int lines) {
    // A text of n lines has its bottom border on row 10 + n and leaves the cursor at the start of
    // the row below: 17 and 18 for 7 lines, 23 and 24 for 13. 0xC8 is the lower left double corner
    // of code page 437. The cast matters, because a signed char would never compare equal to 0xC8.
    return [lines](const pc::EmulatedPc& m) {
        return m.CursorRow() == 11 + lines && m.CursorColumn() == 0 && uint8_t(m.RowText(10 + lines)[4]) == 0xC8;
    };
}

// After the last key of a run: the program blanks the screen in the plain attribute itself before
// it restarts the PC (the firmware's start-up would blank it anyway, so look before the restart).
void ExpectBlankedBeforeTheRestart(Machine& m) {
    // Taken before the machine runs on, since earlier restarts of the same run are already in the
    // count. Callers type the last key first and call this before RunBoots.
    const int resets = m.Pc().events().resets;
    auto blank = [](const pc::EmulatedPc& p) {
        for (int row = 0; row < 25; ++row)
            for (int column = 0; column < 80; ++column) {
                // A zero character shows as a blank too, so both count. The attribute must be
                // 0x07, so a screen cleared in the 0x17 of the test screens does not pass.
                pc::Cell cell = p.CellAt(row, column);
                if ((cell.character != ' ' && cell.character != 0) || cell.attribute != 0x07) return false;
            }
        return true;
    };
    // Waiting for either event keeps a missing blank from letting the machine run on into the next
    // boot. The reset count afterwards tells which of the two ended the wait.
    ASSERT_EQ(m.RunUntil([&](const pc::EmulatedPc& p) { return p.events().resets > resets || blank(p); }),
              StopReason::Condition);
    EXPECT_EQ(m.Pc().events().resets, resets) << "the restart came with the screen still shown:\n" << m.Pc().ScreenText();
}

// Rows the leap question and its answer scroll the screen by, after a screen of this many lines.
int ScrollAfterQuestion(int lines) { return lines > 11 ? lines - 11 : 0; }

// One combination of what the clock shows after the century change, while the machine keeps
// running and after the restart, with the label characters and the leap question that must follow
// from it.
struct VerdictCell {
    const char* clockModel;
    DateClass running, reboot;
    const char* label;  // StageCode and ResultCode behind the stem; LeapCode follows
    bool leapOffered;
};

class VerdictCells : public testing::TestWithParam<VerdictCell> {};

// Follows one clock through both boots: the rollover screen, the restart, the verdict screen, then
// the leap question or the final prompt. The screens are checked while the machine is stopped
// between them, because a later step may scroll or replace them.
TEST_P(VerdictCells, ShowTheirScreenAndLeaveTheirCodes) {
    const VerdictCell& cell = GetParam();
    Machine m(cell.clockModel, RealStart, StandardDisk());
    // The expected text also supplies the length to wait for, so the stop condition and the row
    // comparison cannot disagree about how long the verdict is.
    ScreenLines text = VerdictLines(cell.running, cell.reboot);
    int lines = int(text.size());
    ASSERT_EQ(m.RunUntil(ScreenDrawn(7)), StopReason::Condition) << "no rollover screen";
    ExpectRows(m.Pc(), TestScreenRows(RolloverLines()), 0, "rollover screen");
    ASSERT_EQ(m.RunUntil(ScreenDrawn(lines)), StopReason::Condition) << m.Pc().ScreenText();
    EXPECT_EQ(m.Pc().events().warmResets, 1) << "step 'A' restarts without a key";
    EXPECT_EQ(m.Pc().events().keyWaits, 0);
    ExpectRows(m.Pc(), TestScreenRows(text), 0, cell.clockModel);
    // The full width is checked, not just the box, because the background colour has to reach both
    // screen edges on the border row.
    for (int column = 0; column < 80; ++column)
        ASSERT_EQ(m.Pc().CellAt(10 + lines, column).attribute, 0x17) << "bottom border row, column " << column;

    // The next wait for a key is the leap question where it is offered and the final prompt where
    // it is not, so the same stop serves both kinds of cell.
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    EXPECT_EQ(m.Shows(LeapQuestion), cell.leapOffered) << m.Pc().ScreenText();
    // Declining leaves the leap code blank, so the label ends in a space in either case. Without
    // this answer the run would still be waiting at the question and the final prompt check would
    // fail.
    if (cell.leapOffered) {
        m.Pc().TypeText("n");
        ASSERT_EQ(m.Run(), StopReason::KeyWait);
    }
    EXPECT_TRUE(m.Shows(FinalPrompt)) << m.Pc().ScreenText();
    // Stem, two codes and a blank make the 11 characters of a volume label, for example
    // "BIOSTEST12 " for a clock that shows 2000 while running and 1900 after the restart.
    EXPECT_EQ(m.LabelName(), std::string("BIOSTEST") + cell.label + " ");
    // The run has moved the clock to the end of 1999 in between, so a small offset here shows that
    // it was put back and that the time spent testing was added. Two seconds are allowed for
    // whole-second steps.
    EXPECT_LE(std::abs(m.ClockOffsetFromReal()), 2) << "clock " << Show(m.Pc().ClockNow()) << ", real " << Show(m.RealNow());
}

using D = DateClass;
// The first digit stands for the running clock and the second for the restart: 1 for 2000, 2 for
// 1900, 3 for another date. The leap question is missing exactly where the second digit is 3,
// whatever the first one is.
INSTANTIATE_TEST_SUITE_P(
    NineClocks, VerdictCells,
    testing::Values(VerdictCell{"y2k", D::Year2000, D::Year2000, "11", true},
                    VerdictCell{"y2k+century19", D::Year2000, D::Year1900, "12", true},
                    VerdictCell{"y2k+1980", D::Year2000, D::Other, "13", false},
                    VerdictCell{"keeps19+century20", D::Year1900, D::Year2000, "21", true},
                    VerdictCell{"keeps19", D::Year1900, D::Year1900, "22", true},
                    VerdictCell{"keeps19+1980", D::Year1900, D::Other, "23", false},
                    VerdictCell{"bincentury+century20", D::Other, D::Year2000, "31", true},
                    VerdictCell{"bincentury+century19", D::Other, D::Year1900, "32", true},
                    VerdictCell{"bincentury", D::Other, D::Other, "33", false}),
    [](const testing::TestParamInfo<VerdictCell>& info) { return testsupport::IdentifierOf(info.param.clockModel); });

// Thirteen lines are the tightest fit: 10 + 13 puts the border on row 23, and the cursor lands on
// row 24, which is the status row. One more row would scroll the box, so the position, the cursor
// and the colour of rows 0 to 23 are checked together.
TEST(Evaluation, ThirteenLineScreensEndOnRow23AboveTheStatusRow) {
    for (const char* model : {"keeps19+century20", "bincentury+century19"}) {
        Machine m(model, RealStart, StandardDisk());
        ASSERT_EQ(m.RunUntil(ScreenDrawn(13)), StopReason::Condition) << model;
        EXPECT_EQ(uint8_t(m.Pc().RowText(23)[4]), 0xC8) << model;
        EXPECT_EQ(m.Pc().CursorRow(), 24) << model;
        EXPECT_EQ(m.Pc().CursorColumn(), 0) << model;
        for (int row = 0; row < 24; ++row) EXPECT_EQ(m.Pc().CellAt(row, 0).attribute, 0x17) << model << " row " << row;
    }
}

// The longest path: both boots, an accepted leap question, the leap test, the final prompt and the
// last restart. It stops at the status "Awaiting RTC tick" to see the clock after the leap test
// has put its date back but before the real time is restored.
TEST(FullRun, FromAFreshDiskToTheFinalPromptWithAllLeapYearsRight) {
    Machine m("y2k", RealStart, StandardDisk());
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    ASSERT_TRUE(m.Shows(LeapQuestion));
    m.Pc().TypeText("y");
    ASSERT_EQ(m.RunUntil(ScreenDrawn(5)), StopReason::Condition);
    ExpectRows(m.Pc(), TestScreenRows(LeapLines(LeapScreen::Running)), 0, "leap test running");
    // Read with the running screen just drawn, together with the machine's own time, so that the
    // progress of the PC clock can be compared with the time that really passed.
    pc::DateTime before = m.Pc().ClockNow();
    double machineBefore = m.Pc().ElapsedSeconds();
    ASSERT_EQ(m.RunUntilStatus("Awaiting RTC tick"), StopReason::Condition);
    // The date from before the test, the time of day run on by what the test took.
    pc::DateTime after = m.Pc().ClockNow();
    // The time of day is zeroed on both sides so that only the dates are compared. The time of day
    // has moved on and is judged separately below.
    EXPECT_EQ((pc::DateTime{after.year, after.month, after.day, 0, 0, 0}), (pc::DateTime{before.year, before.month, before.day, 0, 0, 0}));
    double took = m.Pc().ElapsedSeconds() - machineBefore;
    long long counted = SecondsOf(after) - SecondsOf(before);
    // Each of the sixteen years puts the kept time back in whole seconds, as the ClockSets test
    // lists, so up to about a second per year may be lost or gained. The slack of 16 allows for
    // that.
    EXPECT_NEAR(double(counted), took, 16.0) << Show(before) << " to " << Show(after);
    // Eighty seconds are five for each of the sixteen years.
    EXPECT_NEAR(took, 80.0, 17.0);
    ExpectRows(m.Pc(), TestScreenRows(LeapLines(LeapScreen::Success)), 0, "leap success");

    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    EXPECT_TRUE(m.Shows(FinalPrompt));
    EXPECT_EQ(m.LabelName(), "BIOSTEST11+");
    EXPECT_LE(std::abs(m.ClockOffsetFromReal()), 2) << Show(m.Pc().ClockNow()) << " vs " << Show(m.RealNow());
    m.Pc().TypeText(" ");
    ExpectBlankedBeforeTheRestart(m);
    ASSERT_EQ(m.RunBoots(1), StopReason::BootLimit);
    // One restart came after step 'A' and one from the key at the final prompt.
    EXPECT_EQ(m.Pc().events().warmResets, 2);
}

// Bytes of the program's code: the .text section of the linked image, which starts at offset 0.
size_t CodeBytes() {
    // Walks the section headers of the linked file: header number i lies at e_shoff + i *
    // e_shentsize. The headers are copied out with memcpy because a byte buffer gives no promise
    // of alignment or type for a struct read in place.
    Bytes elf = testsupport::ReadFileBytes(BIOSTEST_ELF);
    Elf32_Ehdr header;
    std::memcpy(&header, elf.data(), sizeof header);
    auto section = [&](size_t index) {
        Elf32_Shdr s;
        std::memcpy(&s, elf.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
        return s;
    };
    // Section names are offsets into a string table, which is itself a section, the one numbered
    // e_shstrndx. It has to be found before a name can be compared.
    const char* names = reinterpret_cast<const char*>(elf.data() + section(header.e_shstrndx).sh_offset);
    for (size_t i = 0; i < header.e_shnum; ++i)
        if (std::strcmp(names + section(i).sh_name, ".text") == 0) return section(i).sh_size;
    ADD_FAILURE() << "no .text in " << BIOSTEST_ELF;
    // The caller asserts that the size is above 0, so a missing section stops the test there
    // instead of passing an empty comparison.
    return 0;
}

// The program calls the firmware through fixed INT instructions, never patched: its code is as
// loaded at the end of a whole run. Each call keeps the interrupts enabled, as the loader left them.
TEST(FirmwareDoor, LeavesTheCodeAsLoadedAndTheInterruptsEnabled) {
    Machine m("y2k", RealStart, StandardDisk());
    // A real-mode segment is the linear address divided by 16. This value tells calls made by the
    // program from those made by the loader or other code.
    const uint16_t programSegment = uint16_t(testdisk::ProgramLoadAddress >> 4);
    int programCalls = 0, withInterruptsOff = 0;
    // Installed before the machine first runs, so the calls of both boots are counted.
    m.Pc().OnInterrupt([&](uint8_t, const firmware::BiosRegs& in) {
        if (m.Pc().CodeSegment() != programSegment) return;
        ++programCalls;
        // Bit 9 of the flags, 0x200, is the interrupt enable flag.
        if ((in.eflags & 0x200) == 0) ++withInterruptsOff;
    });
    ASSERT_TRUE(RunWhole(m)) << m.Pc().ScreenText();
    // Guards the check below: if the segment comparison matched nothing, the count of calls with
    // interrupts off would be 0 without proving anything.
    EXPECT_GT(programCalls, 1000);
    EXPECT_EQ(withInterruptsOff, 0) << "of " << programCalls << " calls";

    Bytes program = BuiltProgram();
    size_t code = CodeBytes();
    ASSERT_GT(code, 0u);
    // std::mismatch reads as many bytes from the built program as were loaded, so the program must
    // be at least as long as its code section.
    ASSERT_LE(code, program.size());
    std::vector<uint8_t> loaded = m.Pc().ReadMemory(testdisk::ProgramLoadAddress, code);
    auto changed = std::mismatch(loaded.begin(), loaded.end(), program.begin()).first;
    EXPECT_TRUE(changed == loaded.end()) << "code byte changed at offset " << std::hex << (changed - loaded.begin());
}

// The pause is 12034 seconds, or 3:20:34, so a clock standing at 21:30:10 passes midnight and the
// turn of the year to about 00:50:44 on 1 January 1999, plus the time of the run. The restore
// therefore has to carry the elapsed time into the date, which the year check confirms.
TEST(FullRun, RestoresTheClockAfterHoursAtTheLeapQuestion) {
    Machine m("y2k", {1998, 12, 31, 21, 30, 10}, StandardDisk());
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    ASSERT_TRUE(m.Shows(LeapQuestion));
    m.Pc().PauseBeforeNextKey(3 * 3600 + 1234);
    m.Pc().TypeText("n");
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    EXPECT_TRUE(m.Shows(FinalPrompt));
    EXPECT_LE(std::abs(m.ClockOffsetFromReal()), 2) << Show(m.Pc().ClockNow()) << " vs " << Show(m.RealNow());
    EXPECT_EQ(m.Pc().ClockNow().year, 1999);
}

TEST(StatusRow, KeepsTheCursorWhereItWasAndNeverWritesColumn79) {
    Machine m("y2k", RealStart, StandardDisk());
    ASSERT_EQ(m.RunUntilStatus("Getting drive parameters"), StopReason::Condition);
    // Remembered early in the run, so that a status write which hides the cursor and does not
    // bring it back shows up in the later comparison.
    uint16_t shape = m.Pc().CursorShape();
    ASSERT_EQ(m.RunUntil(ScreenDrawn(7)), StopReason::Condition);
    ASSERT_EQ(m.RunUntilStatus("Reading RTC date"), StopReason::Condition);
    std::string status = "Status: Reading RTC date";
    // A status is padded with spaces to 79 columns, so that a shorter text leaves nothing of a
    // longer one behind.
    EXPECT_EQ(m.Pc().RowText(24).substr(0, 79), status + std::string(79 - status.size(), ' '));
    EXPECT_EQ(m.Pc().CellAt(24, 79).attribute, 0x17) << "cleared with the screen, never written";
    // Row 18 is 11 + 7, just under the seven-line rollover screen, where the cursor stood before
    // the status was written.
    EXPECT_EQ(m.Pc().CursorRow(), 18);
    EXPECT_EQ(m.Pc().CursorColumn(), 0);
    EXPECT_EQ(m.Pc().CursorShape(), shape);
    ExpectRows(m.Pc(), TestScreenRows(RolloverLines()), 0, "a write to column 79 would have scrolled it");
    // The blank status that the sequencer shows before the final prompt.
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    m.Pc().TypeText("n");
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    EXPECT_EQ(m.Pc().RowText(24).substr(0, 79), std::string(79, ' '));
}

TEST(StatusRow, ShowsTheStepsOfARunInOrder) {
    Machine m("y2k", RealStart, StandardDisk());
    std::vector<std::string> shown;
    // Used as a stop condition that never holds, so the machine halts only at the next key wait
    // while the function sees the screen along the way. Calling it for both halves of the run
    // collects one continuous list.
    auto record = [&shown](const pc::EmulatedPc& pc) {
        // Shape 0x2000 is a hidden cursor. Skipping those moments keeps half-written texts out of
        // the list.
        if (pc.CursorShape() == 0x2000) return false;  // still being written
        std::string row = pc.RowText(24);
        if (row.rfind("Status: ", 0) != 0) return false;
        // Cuts off the 8 characters of the prefix and the padding. For "Status: Checking date" the
        // last letter is at index 20, and 20 - 7 gives the 13 characters of "Checking date".
        std::string text = row.substr(8, row.find_last_not_of(' ') - 7);
        // The screen is looked at many times while one status stands, so a text is added only when
        // it differs from the last. The same status shown twice in a row therefore counts once.
        if (shown.empty() || shown.back() != text) shown.push_back(text);
        return false;
    };
    ASSERT_EQ(m.RunUntil(record), StopReason::KeyWait) << "the leap-year question";
    m.Pc().TypeText("n");
    ASSERT_EQ(m.RunUntil(record), StopReason::KeyWait) << "the final prompt";
    // The four simulated times are the seconds of the rollover itself. The second boot repeats the
    // disk steps and the index reset, but goes on to check the date instead of setting it.
    const std::vector<std::string> expected = {
        "Getting drive parameters", "Reading boot sector", "Reading root directory", "Searching root directory",
        "Resetting test index", "Selecting test", "Reading RTC date",
        "Simulating day change (1999-12-31 23:59:57)", "Simulating day change (1999-12-31 23:59:58)",
        "Simulating day change (1999-12-31 23:59:59)", "Simulating day change (2000-01-01 00:00:00)",
        "Checking date", "Finished test", "Updating diskette",
        // The boot after the restart.
        "Getting drive parameters", "Reading boot sector", "Reading root directory", "Searching root directory",
        "Resetting test index", "Selecting test", "Checking date",
        "Awaiting RTC tick", "Restoring RTC", "Setting RTC time", "Setting RTC date",
        "Finished test", "Updating diskette"};
    EXPECT_EQ(shown, expected);
}

// Clock sets (INT 1Ah 03h time, 05h date) as the firmware was asked for them.
struct ClockSet {
    // The same registers mean different things for the two functions: hours, minutes, seconds and
    // daylight flag for 03h, century, year, month and day for 05h, in BCD apart from the flag.
    // Keeping them raw lets one list hold both kinds in the order they came.
    uint8_t function, ch, cl, dh, dl;
    friend bool operator==(const ClockSet&, const ClockSet&) = default;
};
// Lets the test framework print a failing set as readable hex instead of a byte dump.
std::ostream& operator<<(std::ostream& os, const ClockSet& s) {
    char text[32];
    std::snprintf(text, sizeof text, "%02Xh %02X %02X %02X %02X", s.function, s.ch, s.cl, s.dh, s.dl);
    return os << text;
}

int SecondsOfDay(uint8_t hours, uint8_t minutes, uint8_t seconds) {
    // Each BCD byte holds two decimal digits, so 0x23 becomes 2 * 10 + 3 = 23. The set 23 59 57
    // gives 86397, three seconds short of a day.
    auto binary = [](uint8_t bcd) { return (bcd >> 4) * 10 + (bcd & 0x0F); };
    return binary(hours) * 3600 + binary(minutes) * 60 + binary(seconds);
}

// Records the time and date sets requested of the firmware during a run with the leap test, then
// compares order, registers and count with a list built by rule. Sets of fixed values must match
// exactly, those that depend on the running clock within a second.
TEST(ClockSets, PutTheTimeBeforeTheDateAndTheDateBackAfterTheLeapYears) {
    Machine m("y2k", RealStart, StandardDisk());
    std::vector<ClockSet> sets;
    std::vector<double> setAt;  // machine seconds of each set
    pc::EmulatedPc* pc = &m.Pc();
    m.Pc().OnInterrupt([&sets, &setAt, pc](uint8_t vector, const firmware::BiosRegs& in) {
        if (vector != 0x1A || (in.ah != 0x03 && in.ah != 0x05)) return;
        sets.push_back({in.ah, in.ch, in.cl, in.dh, in.dl});
        setAt.push_back(pc->ElapsedSeconds());
    });
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    // Daylight time from the leap question on: the kept time must carry the flag back.
    m.Pc().SetDaylightSaving(true);
    // Clock and machine time are read at the same point. Together they give the time of day an
    // untouched clock would show at any later set.
    const pc::DateTime atQuestion = m.Pc().ClockNow();
    const double questionAt = m.Pc().ElapsedSeconds();
    m.Pc().TypeText("y");
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    ASSERT_EQ(m.LabelName(), "BIOSTEST11+");

    // Kept and restored times: compared with the clock as it would have run untouched.
    constexpr uint8_t Kept = 0xEE, Restored = 0xDD;
    // The rollover of step 'A': three seconds before midnight on 31 December 1999.
    std::vector<ClockSet> expected = {{0x03, 0x23, 0x59, 0x57, 0}, {0x05, 0x19, 0x99, 0x12, 0x31}};
    // Each year from 2000 to 2015 takes three sets: the time just before midnight, 28 February,
    // and the kept time put back. With the two sets before and the three after, the list has 2 +
    // 48 + 3 = 53 entries.
    for (uint8_t year = 0; year < 16; ++year) {
        expected.push_back({0x03, 0x23, 0x59, 0x57, 0});
        // The year is packed into BCD: 12 becomes 1 << 4 | 2 = 0x12.
        expected.push_back({0x05, 0x20, uint8_t((year / 10) << 4 | year % 10), 0x02, 0x28});
        // The last value is the daylight flag, 1 because it was switched on at the question. The
        // rollover and the final restore expect 0.
        expected.push_back({0x03, Kept, 0, 0, 1});
    }
    expected.push_back({0x05, 0x20, 0x00, 0x01, 0x01});  // the date from before the leap years
    expected.push_back({0x03, Restored, 0, 0, 0});       // the restore: real time, then real date
    expected.push_back({0x05, 0x19, 0x98, 0x07, 0x03});
    // Asserted, since the loop below indexes both lists with the same counter.
    ASSERT_EQ(sets.size(), expected.size());
    for (size_t i = 0; i < sets.size(); ++i) {
        const ClockSet& set = sets[i];
        if (expected[i].ch != Kept && expected[i].ch != Restored) {
            EXPECT_EQ(set, expected[i]) << "set " << i;
            continue;
        }
        EXPECT_EQ(set.function, 0x03) << "set " << i << ": " << set;
        EXPECT_EQ(set.dl, expected[i].dl) << "set " << i << ": the daylight-saving flag";
        // A kept time continues from the clock at the question, while a restored time continues
        // from the real start of the machine. The second is reduced by 86400 because it is counted
        // from a full date, and only the time of day is in the registers.
        long long untouched = expected[i].ch == Kept
                                  ? atQuestion.hour * 3600 + atQuestion.minute * 60 + atQuestion.second +
                                        std::llround(setAt[i] - questionAt)
                                  : (SecondsOf(RealStart) + std::llround(setAt[i])) % 86400;
        EXPECT_NEAR(SecondsOfDay(set.ch, set.cl, set.dh), double(untouched), 1.0) << "set " << i << ": " << set;
    }
}

// One clock model and how its leap test must end: the eleventh label character, the screen, and
// the year that the failure screen names, empty where no year failed.
struct LeapCase {
    const char* clockModel;
    char leapCode;
    LeapScreen screen;
    const char* failingYear;  // as the failure screen names it
};

class LeapOutcomes : public testing::TestWithParam<LeapCase> {};

// Accepts the question and stops at "Awaiting RTC tick", where the result screen is up and the
// date from before the test must already be back. The code is read only at the final prompt, after
// the label has been written.
TEST_P(LeapOutcomes, LeaveTheirCodeTheirScreenAndTheDateFromBefore) {
    const LeapCase& c = GetParam();
    Machine m(c.clockModel, RealStart, StandardDisk());
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    ASSERT_TRUE(m.Shows(LeapQuestion)) << m.Pc().ScreenText();
    pc::DateTime before = m.Pc().ClockNow();
    m.Pc().TypeText("y");
    ASSERT_EQ(m.RunUntilStatus("Awaiting RTC tick"), StopReason::Condition);
    pc::DateTime after = m.Pc().ClockNow();
    EXPECT_EQ(std::make_tuple(after.year, after.month, after.day), std::make_tuple(before.year, before.month, before.day));
    ExpectRows(m.Pc(), TestScreenRows(LeapLines(c.screen, c.failingYear)), 0, c.clockModel);
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    EXPECT_EQ(m.LabelName()[10], c.leapCode);
}

// The code is '+' for success, '-' for the conditional result, and otherwise one digit for the
// failing year counted from 2000: 2000 gives '0' and 2010 gives 'A'.
INSTANTIATE_TEST_SUITE_P(
    Clocks, LeapOutcomes,
    testing::Values(LeapCase{"y2k", '+', LeapScreen::Success, ""}, LeapCase{"keeps19", '-', LeapScreen::Conditional, ""},
                    LeapCase{"noleap2000", '0', LeapScreen::Failure, "2000"},
                    LeapCase{"bcdleap", 'A', LeapScreen::Failure, "2010"},
                    LeapCase{"skip00", '0', LeapScreen::Failure, "2000"}),
    [](const testing::TestParamInfo<LeapCase>& info) { return std::string(info.param.clockModel); });

// Steps into the simulated night of 28 February 2004 and puts the clock on 1 March 1904. A wrong
// century alone gives the conditional '-', as the keeps19 clock shows, but here the leap day is
// missing too, so the code must be the failing year, '4'.
TEST(LeapYearTest, Century19WithAWrongDayIsAFailure) {
    Machine m("y2k", RealStart, StandardDisk());
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    m.Pc().TypeText("y");
    // The registers have to be changed in the last second before midnight. Earlier, the simulated
    // clock would run on from the new values; later, the program might have read the date already.
    ASSERT_EQ(m.RunUntil([](const pc::EmulatedPc& pc) {
        return pc.RowText(24).find("Simulating day change (2004-02-28 23:59:59)") != std::string::npos;
    }), StopReason::Condition);
    m.Pc().SetClockRegisters(0x19, 0x04, 0x03, 0x01, 0x00, 0x00, 0x00);
    ASSERT_EQ(m.RunUntilStatus("Awaiting RTC tick"), StopReason::Condition);
    ExpectRows(m.Pc(), TestScreenRows(LeapLines(LeapScreen::Failure, "2004")), 0, "failure screen");
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    EXPECT_EQ(m.LabelName(), "BIOSTEST114");
}

TEST(LeapYearTest, DecliningRemovesOnlyTheQuestionLine) {
    // The last model has a thirteen-line screen, so the question scrolls it by 13 - 11 = 2 rows.
    // It covers the case where the box must stay scrolled after the question is removed.
    for (const char* model : {"y2k", "keeps19", "keeps19+century20"}) {
        Machine m(model, RealStart, StandardDisk());
        ASSERT_EQ(m.Run(), StopReason::KeyWait) << model;
        ASSERT_TRUE(m.Shows(LeapQuestion)) << model;
        DateClass running = std::string(model) == "y2k" ? D::Year2000 : D::Year1900;
        DateClass reboot = std::string(model) == "keeps19" ? D::Year1900 : D::Year2000;
        ScreenLines text = VerdictLines(running, reboot);
        int lines = int(text.size()), scroll = ScrollAfterQuestion(lines);
        m.Pc().TypeText("N");
        ASSERT_EQ(m.RunUntilStatus("Awaiting RTC tick"), StopReason::Condition) << model;
        ExpectRows(m.Pc(), TestScreenRows(text), scroll, model);
        // For thirteen lines this is 11 + 13 - 2 = 22, which puts the question on row 23, directly
        // above the status row. Both must be as if the question had never been asked, apart from
        // the scroll.
        int underBox = 11 + lines - scroll;
        EXPECT_EQ(m.Pc().CursorRow(), underBox) << model;
        EXPECT_EQ(m.Pc().CursorColumn(), 0) << model;
        EXPECT_EQ(m.Pc().RowText(underBox + 1), std::string(80, ' ')) << model << ": question row";
        ASSERT_EQ(m.Run(), StopReason::KeyWait);
        EXPECT_EQ(m.LabelName()[10], ' ') << model;
    }
}

// Three unsuitable keys, a letter, Enter and one without a character, must each beep once and
// leave the question standing. The lower-case "n" that follows must still be accepted.
TEST(AskYesNo, BeepsAtOtherKeysAndTakesLowerCase) {
    Machine m("y2k", RealStart, StandardDisk());
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    int beeps = m.Pc().events().beeps;
    m.Pc().TypeText("x\r");
    m.Pc().PressKey(0, 0x48);  // cursor up: no character
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    EXPECT_EQ(m.Pc().events().beeps, beeps + 3);
    EXPECT_TRUE(m.Shows(LeapQuestion)) << m.Pc().ScreenText();
    m.Pc().TypeText("n");
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    EXPECT_TRUE(m.Shows(FinalPrompt));
}

// The disk with its label's time stamp saying that a run ended at savedEnd.
Bytes FinishedDisk(const TestDisk& disk, const pc::DateTime& savedEnd) {
    // The label is the first entry of the root directory, so the start of that sector is the entry
    // itself.
    Bytes image = disk.Build();
    uint8_t* entry = image.data() + disk.RootDirectorySector() * testdisk::SectorSize;
    testdisk::StateLabel state(entry);
    // The packed date of a FAT directory entry: years from 1980 in the upper bits, then month and
    // day. 3 July 1998 is 18 << 9 | 7 << 5 | 3 = 0x24E3.
    state.SetSavedDate(uint16_t(((savedEnd.year - 1980) << 9) | (savedEnd.month << 5) | savedEnd.day));
    // Seconds are stored halved, so an odd second would come back one lower. The saved ends used
    // in these tests are even, which keeps the tested distances exact.
    state.SetSavedTime(uint16_t((savedEnd.hour << 11) | (savedEnd.minute << 5) | (savedEnd.second / 2)));
    return image;
}

struct RerunCase {
    const char* what;
    pc::DateTime savedEnd;
    pc::DateTime now;
    bool asks;
};

class RerunDecisions : public testing::TestWithParam<RerunCase> {};

// Starts from a disk with a finished label and a chosen end time, sets the clock, and sees which
// comes first: a wait for a key, meaning the question, or the status "Selecting test", meaning a
// new run began unasked.
TEST_P(RerunDecisions, AskOnlyWithinAMinuteOfTheLastRun) {
    const RerunCase& c = GetParam();
    TestDisk disk = StandardDisk();
    disk.Label("BIOSTEST11+");
    Machine m("y2k", c.now, FinishedDisk(disk, c.savedEnd), disk.RootDirectorySector());
    // The clock reads now when the program looks, whatever the boot took.
    ASSERT_EQ(m.RunUntilStatus("Getting drive parameters"), StopReason::Condition);
    m.Pc().SetClock(c.now);
    StopReason stop = m.RunUntil([](const pc::EmulatedPc& pc) { return pc.RowText(24).find("Selecting test") != std::string::npos; });
    ASSERT_TRUE(stop == StopReason::KeyWait || stop == StopReason::Condition) << m.Pc().ScreenText();
    EXPECT_EQ(stop == StopReason::KeyWait, c.asks) << c.what;
    bool asked = m.Shows("        It appears that you just tested the BIOS of this machine.\n" + RerunQuestion);
    EXPECT_EQ(asked, c.asks) << c.what << "\n" << m.Pc().ScreenText();
}

// Sixty seconds still ask and 62 do not. A saved end later than the clock does not count as
// recent, and the distance is taken over the full date, so 23:59:30 to 00:00:20 across New Year is
// 50 seconds.
INSTANTIATE_TEST_SUITE_P(
    Windows, RerunDecisions,
    testing::Values(RerunCase{"30 s", {1998, 7, 3, 10, 20, 0}, {1998, 7, 3, 10, 20, 30}, true},
                    RerunCase{"60 s", {1998, 7, 3, 10, 20, 0}, {1998, 7, 3, 10, 21, 0}, true},
                    RerunCase{"62 s", {1998, 7, 3, 10, 20, 0}, {1998, 7, 3, 10, 21, 2}, false},
                    RerunCase{"clock set back", {1998, 7, 3, 10, 21, 0}, {1998, 7, 3, 10, 20, 0}, false},
                    RerunCase{"across New Year", {1998, 12, 31, 23, 59, 30}, {1999, 1, 1, 0, 0, 20}, true}),
    [](const testing::TestParamInfo<RerunCase>& info) { return testsupport::IdentifierOf(info.param.what); });

TEST(RerunQuestion, NoEndsWithoutWritingAndYesStartsARun) {
    TestDisk disk = StandardDisk();
    disk.Label("BIOSTEST11+");
    const pc::DateTime saved{1998, 7, 3, 10, 20, 0}, now{1998, 7, 3, 10, 20, 30};
    {
        Machine m("y2k", now, FinishedDisk(disk, saved), disk.RootDirectorySector());
        ASSERT_EQ(m.Run(), StopReason::KeyWait);
        m.Pc().TypeText("n");
        ASSERT_EQ(m.Run(), StopReason::KeyWait);
        // The answer is echoed as a capital although a lower-case letter was typed.
        EXPECT_TRUE(m.Shows("Do you wish to run the test again? (Y/N) N\n\n" + FinalPrompt)) << m.Pc().ScreenText();
        EXPECT_TRUE(m.Pc().events().diskWrites.empty());
        EXPECT_EQ(m.LabelName(), "BIOSTEST11+");
    }
    {
        Machine m("y2k", now, FinishedDisk(disk, saved), disk.RootDirectorySector());
        ASSERT_EQ(m.Run(), StopReason::KeyWait);
        m.Pc().TypeText("y");
        ASSERT_EQ(m.RunUntil(ScreenDrawn(7)), StopReason::Condition);
        // Starting again wipes the old result codes at once: the label goes back to stage 'A' with
        // blanks before the step has finished, and only the completed step moves it to 'B'.
        EXPECT_EQ(m.LabelName(), "BIOSTESTA  ");
        ASSERT_EQ(m.RunBoots(1), StopReason::BootLimit);
        EXPECT_EQ(m.LabelName()[8], 'B');
    }
}

// The moment read for the rerun decision: date, time, date again, and the time once more only when
// midnight passed in between, with the second date.
TEST(RerunQuestion, ReadsTheTimeAgainWhenTheDateChangedBetweenTheReads) {
    struct Case {
        const char* what;
        pc::DateTime atFirstTimeRead;  // the clock as the first time read finds it
        std::vector<uint8_t> reads;    // INT 1Ah functions before the question or the new run
        bool asks;
    } cases[] = {
        {"same day", {1998, 12, 31, 23, 59, 50}, {0x04, 0x02, 0x04}, true},
        {"midnight between the reads", {1999, 1, 1, 0, 0, 5}, {0x04, 0x02, 0x04, 0x02}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDisk disk = StandardDisk();
        disk.Label("BIOSTEST11+");
        Machine m("y2k", {1998, 12, 31, 23, 59, 40}, FinishedDisk(disk, {1998, 12, 31, 23, 59, 30}),
                  disk.RootDirectorySector());
        // The recorder is installed only from here on, so clock reads made earlier in the boot do
        // not appear in the list.
        ASSERT_EQ(m.RunUntilStatus("Searching root directory"), StopReason::Condition);
        std::vector<uint8_t> reads;
        pc::EmulatedPc* pc = &m.Pc();
        m.Pc().OnInterrupt([&reads, &c, pc](uint8_t vector, const firmware::BiosRegs& in) {
            if (vector != 0x1A || (in.ah != 0x02 && in.ah != 0x04)) return;
            // The clock is moved as the first time read arrives. In the second case the first date
            // read is still 31 December while the time is 00:00:05; those two together would lie
            // almost a day before the saved 23:59:30 and the question would not come.
            if (in.ah == 0x02 && std::find(reads.begin(), reads.end(), 0x02) == reads.end()) pc->SetClock(c.atFirstTimeRead);
            reads.push_back(in.ah);
        });
        StopReason stop = m.RunUntil([](const pc::EmulatedPc& p) { return p.RowText(24).find("Selecting test") != std::string::npos; });
        EXPECT_EQ(stop == StopReason::KeyWait, c.asks) << m.Pc().ScreenText();
        // Compared only when the program stopped at the question, since a new run would add clock
        // reads of its own.
        if (c.asks) EXPECT_EQ(reads, c.reads);
    }
}

// A blank stage code means nothing is left to do, so the final prompt comes at once. An unknown
// stage or a different stem is answered like an ordinary data disk. None of the four may cause a
// write.
TEST(StageCodes, SpaceEndsAtOnceAndForeignCodesAreNoTestDisk) {
    struct Case {
        const char* label;
        bool testDisk;
    } cases[] = {{"BIOSTEST   ", true}, {"BIOSTESTZ  ", false}, {"BIOSTESX1  ", false}, {"MYDISK     ", false}};
    for (const Case& c : cases) {
        TestDisk disk = StandardDisk();
        disk.Label(c.label);
        Machine m("y2k", RealStart, disk);
        ASSERT_EQ(m.Run(), StopReason::KeyWait) << c.label;
        EXPECT_TRUE(m.Pc().events().diskWrites.empty()) << c.label;
        if (c.testDisk) {
            EXPECT_TRUE(m.Shows(FinalPrompt)) << c.label;
            continue;
        }
        EXPECT_TRUE(m.Shows("Non-System disk or disk error\nReplace and strike any key when ready")) << c.label;
        m.Pc().TypeText(" ");
        ASSERT_EQ(m.RunBoots(1), StopReason::BootLimit) << c.label;
        // Leaving this way goes through the bootstrap interrupt and not through a reset, so the
        // two counters are checked against each other.
        EXPECT_EQ(m.Pc().events().bootstraps, 1) << c.label << ": back to the loader, which boots again";
        EXPECT_EQ(m.Pc().events().resets, 0) << c.label;
    }
}

TEST(StageCodes, ABootSectorLabelFieldOfAnotherDiskIsNoTestDisk) {
    // All 11 bytes count, the spaces after the stem too; the loader does not look at them.
    for (const char* field : {"BIOXTEST   ", "BIOSTESTDSK"}) {
        SCOPED_TRACE(field);
        TestDisk disk = StandardDisk();
        Bytes image = disk.Build();
        // Only the field in the boot sector is changed. The label entry in the root directory
        // stays valid, so the refusal must come from the boot sector field.
        std::copy(field, field + 11, image.begin() + testdisk::boot::VolumeLabel);
        Machine m("y2k", RealStart, image, disk.RootDirectorySector());
        ASSERT_EQ(m.Run(), StopReason::KeyWait);
        EXPECT_TRUE(m.Shows("Non-System disk or disk error\nReplace and strike any key when ready"));
        EXPECT_TRUE(m.Pc().events().diskWrites.empty());
        m.Pc().TypeText(" ");
        ASSERT_EQ(m.RunBoots(1), StopReason::BootLimit);
        EXPECT_EQ(m.Pc().events().bootstraps, 1);
    }
}

// A drive over an image file whose writes fail as on a write-protected diskette.
class WriteProtectedDrive : public disk::DisketteDrive {
public:
    using disk::DisketteDrive::DisketteDrive;
    // Returns the status without touching the file, so the image keeps the last state written
    // through another drive. Reads are inherited and keep working.
    uint8_t WriteSectors(uint16_t, uint8_t, uint8_t, uint8_t, const uint8_t*) override {
        return firmware::disk_status::WriteProtected;
    }
};

// When the drive is exchanged: not at all, as soon as the program runs, or after the index reset
// has been written but before the step.
enum class Swap { None, AtProgramStart, BeforeStep };

// One way for a run to end in an error message. Empty functions stand for no change: without a
// drive factory, the exchanged disk is served by an ordinary drive over the swapped image.
struct ExitCase {
    const char* what;
    std::function<void(TestDisk&)> disk;                            // changes to the disk booted
    std::function<void(Bytes&, const TestDisk&)> swappedImage;      // the disk put in once the program runs
    std::function<std::unique_ptr<disk::DisketteDrive>(const std::string&)> drive;  // null: image file
    Swap swap;
    std::string message;  // the line shown, "(Error 0x..)" included
};

// Boots from a good disk, so that the loader gets through, and then exchanges the drive or the
// image under the running program. Only the missing label is there from the start, because the
// program itself has to find that.
TEST(ErrorExits, ShowTheirMessageAndEndWithTheRebootPrompt) {
    auto failRead = [](uint32_t sector, uint8_t status) {
        // The inner function copies the sector and status. It is called long after failRead has
        // returned, so references to the parameters would dangle.
        return [=](const std::string& path) {
            auto drive = std::make_unique<testsupport::FailingDrive>(path);
            drive->FailRead(sector, status);
            return std::unique_ptr<disk::DisketteDrive>(std::move(drive));
        };
    };
    auto writeProtected = [](const std::string& path) {
        return std::unique_ptr<disk::DisketteDrive>(std::make_unique<WriteProtectedDrive>(path));
    };
    auto patch = [](size_t offset, uint8_t value) {
        return [=](Bytes& image, const TestDisk&) { image[offset] = value; };
    };
    const std::string corrupt = "Boot sector corrupt.  IT MAY HAVE A VIRUS!";
    // The status cases cover plain digits, one letter digit and two, to exercise the hex output.
    // The cases with impossible sector addresses or zero counts also show 0x04, the code of a
    // sector that was not found, though the drive itself works.
    const std::vector<ExitCase> cases = {
        {"no drive parameters", nullptr, nullptr, [](const std::string&) { return std::unique_ptr<disk::DisketteDrive>(); },
         Swap::AtProgramStart, "Unable to get drive parameters. (Error 0x01)"},
        {"boot sector unreadable", nullptr, nullptr, failRead(0, 0x80), Swap::AtProgramStart,
         "Unable to read boot sector. (Error 0x80)"},
        {"boot sector unreadable, status with a letter digit", nullptr, nullptr, failRead(0, 0x0C), Swap::AtProgramStart,
         "Unable to read boot sector. (Error 0x0C)"},
        {"root directory unreadable, status with two letter digits", nullptr, nullptr, failRead(19, 0xAF),
         Swap::AtProgramStart, "Unable to read root directory. (Error 0xAF)"},
        {"jump changed to 0xE9", nullptr, patch(0, 0xE9), nullptr, Swap::AtProgramStart, corrupt},
        {"one loader byte changed", nullptr, patch(0x100, 0x5A), nullptr, Swap::AtProgramStart, corrupt},
        {"boot signature changed", nullptr, patch(0x1FF, 0xAB), nullptr, Swap::AtProgramStart, corrupt},
        {"root directory unreadable", nullptr, nullptr, failRead(19, 0x04), Swap::AtProgramStart,
         "Unable to read root directory. (Error 0x04)"},
        {"root directory beyond the addressable sectors", nullptr,
         [](Bytes& image, const TestDisk&) { testdisk::StoreDword(image.data() + testdisk::boot::HiddenSectors, 0x00200000); },
         nullptr, Swap::AtProgramStart, "Unable to read root directory. (Error 0x04)"},
        {"no heads in the parameter block", nullptr,
         [](Bytes& image, const TestDisk&) { testdisk::StoreWord(image.data() + testdisk::boot::HeadCount, 0); },
         nullptr, Swap::AtProgramStart, "Unable to read root directory. (Error 0x04)"},
        {"no sectors per track in the parameter block", nullptr,
         [](Bytes& image, const TestDisk&) { testdisk::StoreWord(image.data() + testdisk::boot::SectorsPerTrack, 0); },
         nullptr, Swap::AtProgramStart, "Unable to read root directory. (Error 0x04)"},
        {"no volume label", [](TestDisk& d) { d.NoLabel(); }, nullptr, nullptr, Swap::None, "Unable to find volume label."},
        {"write-protected", nullptr, nullptr, writeProtected, Swap::AtProgramStart, "Unable to write to disk. (Error 0x03)"},
        {"write-protected after the reset write", nullptr, nullptr, writeProtected, Swap::BeforeStep,
         "Unable to write to disk. (Error 0x03)"},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestDisk disk = StandardDisk();
        if (c.disk) c.disk(disk);
        Machine m("y2k", RealStart, disk);
        // Built after the case's own changes, so the swapped disk differs from the booted one only
        // in what swappedImage does to it.
        Bytes swapped = disk.Build();
        if (c.swappedImage) c.swappedImage(swapped, disk);
        testsupport::TempImage swappedFile(swapped);
        if (c.swap != Swap::None) {
            // "Getting drive parameters" is the first status of the program and comes before its
            // own disk reads. "Selecting test" comes after the reset write, so only the write at
            // the end of the step fails.
            ASSERT_EQ(m.RunUntilStatus(c.swap == Swap::BeforeStep ? "Selecting test" : "Getting drive parameters"),
                      StopReason::Condition);
            m.Pc().AttachDrive(0, c.drive ? c.drive(swappedFile.Path())
                                          : std::make_unique<disk::DisketteDrive>(swappedFile.Path()));
        }
        ASSERT_EQ(m.Run(), StopReason::KeyWait) << m.Pc().ScreenText();
        EXPECT_TRUE(m.Shows("        " + c.message + "\n" + FinalPrompt)) << m.Pc().ScreenText();
        if (c.message.find("(Error") == std::string::npos) EXPECT_FALSE(m.Shows("(Error"));
        // Nothing is written before the reset write; a failed write is the last one tried.
        size_t writesTried = c.swap == Swap::BeforeStep ? 2 : c.message.rfind("Unable to write", 0) == 0 ? 1 : 0;
        EXPECT_EQ(m.Pc().events().diskWrites.size(), writesTried);
        EXPECT_LE(std::abs(m.ClockOffsetFromReal()), 2) << "clock " << Show(m.Pc().ClockNow());
        // This text must be on the screen only where a step has run, so the other cases prove that
        // they ended before one.
        EXPECT_EQ(m.Pc().ScreenText().find("Brimwaldeck") != std::string::npos, c.swap == Swap::BeforeStep)
            << "a step ran";
        m.Pc().TypeText(" ");
        StopReason after = m.RunBoots(1);  // without a drive nothing boots
        EXPECT_TRUE(after == StopReason::BootLimit || after == StopReason::NoBootDevice) << pc::StopReasonName(after);
        EXPECT_EQ(m.Pc().events().warmResets, 1);
    }
}

// The sector number is pushed beyond what the firmware call can express. The read count grows by
// one, for the boot sector alone, so the error shown comes from the program's own check and not
// from the drive.
TEST(ErrorExits, UnaddressableSectorIsRefusedWithoutAFirmwareCall) {
    TestDisk disk = StandardDisk();
    Machine m("y2k", RealStart, disk);
    Bytes swapped = disk.Build();
    testdisk::StoreDword(swapped.data() + testdisk::boot::HiddenSectors, 0x00120000);
    testsupport::TempImage swappedFile(swapped);
    ASSERT_EQ(m.RunUntilStatus("Getting drive parameters"), StopReason::Condition);
    size_t reads = m.Pc().events().diskReads.size();
    m.Pc().AttachDrive(0, std::make_unique<disk::DisketteDrive>(swappedFile.Path()));
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    EXPECT_EQ(m.Pc().events().diskReads.size(), reads + 1) << "only the boot sector was read";
    EXPECT_TRUE(m.Shows("Unable to read root directory. (Error 0x04)"));
}

// Changing one loader byte makes a disk corrupt, but the serial number differs from disk to disk
// and must be left out of that comparison. Reaching stage 'B' shows that the whole first step was
// accepted.
TEST(ErrorExits, ADifferentSerialNumberIsStillATestDisk) {
    TestDisk disk = StandardDisk();
    disk.Serial(0x12345678);
    Machine m("y2k", RealStart, disk);
    ASSERT_EQ(m.RunBoots(2), StopReason::BootLimit);  // power-on and the restart after step 'A'
    EXPECT_EQ(m.LabelName()[8], 'B');
}

TEST(ErrorExits, AFailedWriteAfterTheRolloverRestoresTheClockFirst) {
    TestDisk disk = StandardDisk();
    Machine m("y2k", RealStart, disk);
    ASSERT_EQ(m.RunUntilStatus("Selecting test"), StopReason::Condition);
    // Opened on the same image file, so the label read at the end is the one the reset write left
    // there.
    m.Pc().AttachDrive(0, std::make_unique<WriteProtectedDrive>(m.ImagePath()));
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    EXPECT_TRUE(m.Shows("        Unable to write to disk. (Error 0x03)\n" + FinalPrompt));
    // Step 'A' has moved the clock to the century change before its write fails. The error path
    // must therefore restore the clock itself, as there will be no second boot to do it.
    EXPECT_LE(std::abs(m.ClockOffsetFromReal()), 2) << Show(m.Pc().ClockNow()) << " vs " << Show(m.RealNow());
    EXPECT_EQ(m.LabelName(), "BIOSTESTA  ");
}

// Here the write fails in the second boot, after the evaluation has already restored the clock.
// The error path must notice that and not restore again.
TEST(ErrorExits, AFailedWriteAfterTheEvaluationLeavesTheRestoredClockAlone) {
    Machine m("y2k", RealStart, StandardDisk());
    ASSERT_EQ(m.RunBoots(2), StopReason::BootLimit);
    ASSERT_EQ(m.RunUntilStatus("Selecting test"), StopReason::Condition);
    m.Pc().AttachDrive(0, std::make_unique<WriteProtectedDrive>(m.ImagePath()));
    m.Pc().PauseBeforeNextKey(25 * 60);  // a restore run twice would add these minutes again
    m.Pc().TypeText("n");
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    ASSERT_EQ(m.Run(), StopReason::KeyWait);
    EXPECT_TRUE(m.Shows("        Unable to write to disk. (Error 0x03)\n" + FinalPrompt)) << m.Pc().ScreenText();
    EXPECT_LE(std::abs(m.ClockOffsetFromReal()), 2) << Show(m.Pc().ClockNow()) << " vs " << Show(m.RealNow());
    // The first boot left stage 'B', but the second boot's index reset has put the label back to
    // 'A' before its step. The failed write leaves it so, and the next run starts from the
    // beginning.
    EXPECT_EQ(m.LabelName(), "BIOSTESTA  ");
}

// The rows are padded to 80 characters because RowText returns the full width. The rows left empty
// are compared as well, so stray remains of the earlier screen are noticed.
std::vector<std::string> FatalRows(const std::string& message) {
    std::vector<std::string> rows(11);
    rows[2] = "***** FATAL ERROR *****";
    rows[4] = message;
    rows[6] = "* The system clock may need to be reset.";
    rows[10] = FinalPrompt;
    for (auto& row : rows) row.resize(80, ' ');
    return rows;
}

// One disturbance of the clock and the message it must lead to.
struct ClockFault {
    const char* what;
    const char* clockModel;
    std::function<void(pc::EmulatedPc&)> fault;  // done when step 'A' is about to run
    const char* message;                         // null: the run goes on
};

// Ten failed reads in a row end the run and nine do not, which fixes the number of tries. Dates
// out of range are refused even when they are proper BCD, such as month 0x13.
TEST(ClockReads, RefusedReadingsEndInTheFatalScreenAndPassingOnesGoOn) {
    const ClockFault cases[] = {
        {"century 0x21", "y2k", [](pc::EmulatedPc& p) { p.SetClockRegisters(0x21, 0x98, 0x07, 0x03, 0x10, 0x20, 0x31); },
         "Cannot read date from real-time clock."},
        {"day 0x00", "y2k", [](pc::EmulatedPc& p) { p.SetClockRegisters(0x19, 0x98, 0x07, 0x00, 0x10, 0x20, 0x31); },
         "Cannot read date from real-time clock."},
        {"month 0x13", "y2k", [](pc::EmulatedPc& p) { p.SetClockRegisters(0x19, 0x98, 0x13, 0x03, 0x10, 0x20, 0x31); },
         "Cannot read date from real-time clock."},
        {"ten failed reads", "y2k", [](pc::EmulatedPc& p) { p.FailClockReads(10); }, "Cannot read time from real-time clock."},
        {"nine failed reads", "y2k", [](pc::EmulatedPc& p) { p.FailClockReads(9); }, nullptr},
        {"frozen clock", "frozen", [](pc::EmulatedPc&) {}, "Cannot read time from real-time clock."},
        {"carry during the update cycle", "flaky", [](pc::EmulatedPc&) {}, nullptr},
    };
    for (const ClockFault& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m(c.clockModel, RealStart, StandardDisk());
        // Waiting for this status lets the boot and the rerun decision read a good clock, so that
        // the fault first meets step 'A'.
        ASSERT_EQ(m.RunUntilStatus("Selecting test"), StopReason::Condition);
        c.fault(m.Pc());
        if (!c.message) {
            ASSERT_EQ(m.RunBoots(1), StopReason::BootLimit) << m.Pc().ScreenText();
            EXPECT_EQ(m.LabelName()[8], 'B');
            continue;
        }
        // The limit matters for the frozen clock: a wait for a tick without a bound of its own
        // would run into it and not reach the key wait.
        ASSERT_EQ(m.Run(120), StopReason::KeyWait) << m.Pc().ScreenText();
        EXPECT_LT(m.Pc().ElapsedSeconds(), 120.0);
        ExpectRows(m.Pc(), FatalRows(c.message), 0, c.what);
        EXPECT_EQ(m.Pc().CellAt(2, 0).attribute, 0x07);
        // A fatal end writes nothing more, so the label keeps the 'A' of the index reset.
        EXPECT_EQ(m.LabelName(), "BIOSTESTA  ");
        m.Pc().TypeText(" ");
        ExpectBlankedBeforeTheRestart(m);
        ASSERT_EQ(m.RunBoots(1), StopReason::BootLimit);
        EXPECT_EQ(m.Pc().events().warmResets, 1);
    }
}

// Checks the moment kept in the label's time stamp, which holds only even seconds. 10:20:31
// becomes 32, stored as 16, and 23:59:55 becomes 56, stored as 28. From 23:59:57 the next even
// second would be 58, the last of the day; it is skipped, and midnight of 1 January 1999 is
// stored.
TEST(RolloverStep, TakesAnEvenSecondAndPassesOverTheLastOfTheDay) {
    struct Case {
        pc::DateTime start;
        uint16_t savedTime, savedDate;
    } cases[] = {
        {{1998, 7, 3, 10, 20, 31}, uint16_t((10 << 11) | (20 << 5) | 16), uint16_t((18 << 9) | (7 << 5) | 3)},
        {{1998, 7, 3, 23, 59, 55}, uint16_t((23 << 11) | (59 << 5) | 28), uint16_t((18 << 9) | (7 << 5) | 3)},
        {{1998, 12, 31, 23, 59, 57}, 0, uint16_t((19 << 9) | (1 << 5) | 1)},
    };
    for (const Case& c : cases) {
        Machine m("y2k", c.start, StandardDisk());
        ASSERT_EQ(m.RunUntilStatus("Selecting test"), StopReason::Condition);
        // The boot has used up some seconds by now, so the clock is set again to make the step
        // begin at the chosen second.
        m.Pc().SetClock(c.start);
        ASSERT_EQ(m.RunBoots(1), StopReason::BootLimit);
        std::string entry = m.LabelEntry();
        // Points into the string above, which has to stay alive while the two words are read.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(entry.data());
        EXPECT_EQ(testdisk::LoadWord(bytes + testdisk::dirent::Time), c.savedTime) << Show(c.start);
        EXPECT_EQ(testdisk::LoadWord(bytes + testdisk::dirent::Date), c.savedDate) << Show(c.start);
    }
}

}  // namespace
}  // namespace biostest
