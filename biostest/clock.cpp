// Clock reads with their validity checks, and the day-change simulation built on them.
#include "biostest/clock.h"

#include "biostest/bios_services.h"
#include "biostest/console.h"
#include "biostest/screens.h"

namespace biostest {
namespace {

// Reads the real-time clock until a reading passes its checks or the attempts run out, and then
// follows it second by second. FatalError does not return, so a caller that gets a value back has
// an accepted one. SimulateDayChange sets the clock and leaves it on the simulated date; putting
// the real time back is the caller's task.
constexpr char DateUnreadable[] = "Cannot read date from real-time clock.";
constexpr char TimeUnreadable[] = "Cannot read time from real-time clock.";
constexpr BcdTime DayChangeStart{0x23, 0x59, 0x57, 0};

char dayChangeStatus[DayChangeStatusBytes];

}  // namespace

BcdDate ReadClockDate() {
    BcdDate date;
    for (uint8_t attempts = ClockReadAttempts; attempts > 0; --attempts)
        if (ReadRtcDate(date) && IsAcceptedDate(date)) return date;
    FatalError(DateUnreadable);
}

BcdTime ReadClockTime() {
    BcdTime time;
    for (uint8_t attempts = ClockReadAttempts; attempts > 0; --attempts)
        if (ReadRtcTime(time) && IsAcceptedTime(time)) return time;
    FatalError(TimeUnreadable);
}

BcdTime WaitClockTick() {
    // The firmware timer bounds the wait if the clock's seconds stand still: 92 ticks at 18.2 a
    // second are about 5 seconds.
    uint32_t start = ReadTimerTicks();
    uint8_t seconds = ReadClockTime().seconds;
    for (;;) {
        // Back-to-back reads, so that the change is seen within one read; the timer only now and then.
        for (uint8_t i = 0; i < ReadsPerTickCheck; ++i) {
            BcdTime time = ReadClockTime();
            if (time.seconds != seconds) return time;
        }
        if (TicksBetween(start, ReadTimerTicks()) > TickWaitLimit) FatalError(TimeUnreadable);
    }
}

BcdDate SimulateDayChange(const BcdDate& date) {
    BcdDate heldDate = date;
    BcdTime heldTime = DayChangeStart;
    // With the time set first, about three seconds remain to set the date. In the other order the
    // old time could pass midnight in between and move the new date on.
    SetRtcTime(DayChangeStart);
    SetRtcDate(date);
    for (;;) {
        FormatDayChangeStatus(dayChangeStatus, heldDate, heldTime);
        SetStatus(dayChangeStatus);
        heldTime = WaitClockTick();
        // The date is read at second 00 and returned one tick later. If no reading shows 00, the
        // date passed in comes back unchanged.
        if (heldTime.seconds == 0x01) return heldDate;
        if (heldTime.seconds == 0x00) heldDate = ReadClockDate();
    }
}

DateClass CheckDate() {
    SetStatus("Checking date");
    return ClassifyDate(ReadClockDate());
}

}  // namespace biostest
