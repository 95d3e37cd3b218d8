// The leap-year test: 28 February of each year from 2000 to 2015 run over midnight.
#include "biostest/bios_services.h"
#include "biostest/clock.h"
#include "biostest/console.h"
#include "biostest/screens.h"
#include "biostest/steps.h"

namespace biostest {
namespace {

// Asks whether to run the leap-year test, then takes the clock over the end of 28 February for one
// year after another. SimulateDayChange gives the date reached and JudgeLeapDayChange rates it;
// the first wrong year ends the loop. The time of day is put back after each year, the date once
// after the loop, and the state label records how far the test came.
constexpr uint8_t YearsTested = 16;  // 2000 to 2015

void Show(LeapScreen which, const BcdDate& year) {
    TextBuilder screen(ScreenBuffer(), ScreenBytes);
    ComposeLeapScreen(screen, which, year);
    ShowScreen(screen.Text());
}

void MoveCursorUpOneRow() {
    CursorState at = ReadCursor();
    SetCursorPosition(uint8_t(at.row - 1), at.column);
}

// Blanks the answered question's row and leaves the cursor at the start of the row above it.
void RemoveQuestionLine() {
    MoveCursorUpOneRow();
    PutChar('\r');
    // One blank fewer than the row's 80 columns keeps the cursor on this row; another would wrap
    // it and put the next move up one row off.
    for (uint8_t i = 0; i < LastColumn; ++i) PutChar(' ');
    PutChar('\r');
    MoveCursorUpOneRow();
}

}  // namespace

void LeapYearTest() {
    testdisk::StateLabel label = CurrentLabel();
    SetStatus("");
    if (AskYesNo("\r\n        Do you wish to test leap year calculation?") == 'N') {
        label.SetLeapCode(testdisk::leap::NotRun);
        RemoveQuestionLine();
        return;
    }
    BcdDate yearUnderTest{0x20, 0x00, 0x02, 0x28};
    Show(LeapScreen::Running, yearUnderTest);
    BcdDate dateBefore = ReadClockDate();
    bool century19 = false;
    LeapScreen outcome = LeapScreen::Success;
    for (uint8_t offset = 0; offset < YearsTested; ++offset) {
        yearUnderTest.year = BinaryToBcd(offset);
        // Starting on a fresh second lets whole seconds be added afterwards: a kept 10:15:20 is
        // set back as 10:15:24 after the 4-second simulation.
        BcdTime kept = WaitClockTick();
        BcdDate reached = SimulateDayChange(yearUnderTest);
        SetRtcTime(AdvanceTimeOfDay(kept, DayChangeSeconds));
        // Written before the verdict, so that after a wrong result the label still holds the digit
        // of the year that failed.
        label.SetLeapCode(testdisk::leap::YearDigit(offset));
        SetStatus("Verifying day change");
        LeapDayChange change = JudgeLeapDayChange(yearUnderTest, reached);
        if (change == LeapDayChange::Wrong) {
            outcome = LeapScreen::Failure;
            break;
        }
        if (change == LeapDayChange::CorrectAsCentury19) century19 = true;
    }
    if (outcome == LeapScreen::Success) {
        if (century19) outcome = LeapScreen::Conditional;
        label.SetLeapCode(century19 ? testdisk::leap::CorrectWithCentury19 : testdisk::leap::AllCorrect);
    }
    SetRtcDate(dateBefore);
    Show(outcome, yearUnderTest);
}

}  // namespace biostest
