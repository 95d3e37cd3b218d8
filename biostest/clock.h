// Clock access: checked reads with retries, the wait for the next second, the simulated day
// change and the classification of the date the clock shows.
#pragma once

#include <stdint.h>

#include "biostest/date_math.h"

namespace biostest {

constexpr uint8_t ClockReadAttempts = 10;
// About five seconds of the firmware's timer (18.2 ticks a second), and the count at which it wraps.
constexpr uint32_t TickWaitLimit = 92;
constexpr uint32_t TicksPerDay = 0x1800B0;
constexpr uint8_t ReadsPerTickCheck = 32;

// Ticks from start to now on a count that wraps at midnight.
inline uint32_t TicksBetween(uint32_t start, uint32_t now) {
    return now >= start ? now - start : now + TicksPerDay - start;
}

// Each ends the run through FatalError after ten refused readings.
BcdDate ReadClockDate();
BcdTime ReadClockTime();
// The reading just after the seconds changed; a clock that does not tick ends the run.
BcdTime WaitClockTick();
// Sets 23:59:57 on date and returns the date the clock showed at second 00 of the next day.
BcdDate SimulateDayChange(const BcdDate& date);
DateClass CheckDate();

}  // namespace biostest
