// Clock values and the arithmetic on them: BCD, the packed FAT date and time, day and second carries.
// Freestanding: compiled into the real-mode program and into host tests.
#pragma once

#include <stdint.h>

namespace biostest {

// Century, year, month, day: BCD bytes as the firmware's clock date service gives them.
struct BcdDate {
    uint8_t century, year, month, day;
};

// Hours, minutes, seconds (BCD) and the firmware's daylight-saving flag.
struct BcdTime {
    uint8_t hours, minutes, seconds, daylight;
};

using DosDate = uint16_t;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
using DosTime = uint16_t;  // bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2

enum class DateClass : uint8_t { Year2000 = 0, Year1900 = 1, Other = 0xFF };

struct TimeAndDays {
    BcdTime time;   // daylight flag 0
    uint16_t days;  // whole days carried
};

struct Moment {
    BcdDate date;
    BcdTime time;
};

// Value must be valid BCD for a meaningful result.
inline uint8_t BcdToBinary(uint8_t v) { return uint8_t(v - 6 * (v >> 4)); }
// n must be 0 to 99.
inline uint8_t BinaryToBcd(uint8_t n) { return uint8_t(((n / 10) << 4) | (n % 10)); }

// Tens digit first; digits above 9 come out as the characters after '9'.
struct DigitPair {
    char tens, units;
};
inline DigitPair BcdToDigits(uint8_t v) { return {char('0' + (v >> 4)), char('0' + (v & 0x0F))}; }
// Writes the two digits and returns the place after them.
inline char* PutBcdDigits(char* out, uint8_t v) {
    DigitPair d = BcdToDigits(v);
    *out++ = d.tens;
    *out++ = d.units;
    return out;
}

// What the clock reads must be to be taken: BCD digits in range, century 0x19 to 0x20.
bool IsAcceptedDate(const BcdDate& date);
bool IsAcceptedTime(const BcdTime& time);

// Which century a reading of 1 January means; every other date is Other.
DateClass ClassifyDate(const BcdDate& date);

DosDate PackDate(const BcdDate& date);  // years outside 1980-2107 wrap in the 7-bit field
DosTime PackTime(const BcdTime& time);  // odd seconds round down
BcdDate UnpackDate(DosDate packed);
BcdTime UnpackTime(DosTime packed);  // flag 0; no range check

TimeAndDays AddSeconds(const BcdTime& time, uint32_t count);
// No check of the input: a day past its month's end goes on to the 1st of the next.
BcdDate NextDay(const BcdDate& date);

// Negative, zero or positive as a is earlier than, equal to or later than b; the daylight flag takes no part.
int CompareMoments(const Moment& a, const Moment& b);

// The boot within 60 seconds after the end of the last run asks before starting again.
enum class RerunDecision { NewRun, Ask };
RerunDecision DecideRerun(const Moment& savedEnd, const Moment& now);

// The real moment when the clock, set to 23:59:57 at savedStart, reads the test time testTime.
// Every whole hour and day of test time counts.
Moment RestoredMoment(const Moment& savedStart, const BcdTime& testTime);

// The rollover test starts at an even second other than 23:59:58, whose day would end
// before the clock is set.
inline bool IsUsableStartTime(const BcdTime& t) {
    bool even = (t.seconds & 1) == 0;
    bool lastEvenSecondOfDay = t.hours >= 0x23 && t.minutes >= 0x59 && t.seconds >= 0x58;
    return even && !lastEvenSecondOfDay;
}

// The kept time of day put back after a simulated day change: plus seconds, wrapping at midnight,
// daylight flag kept.
BcdTime AdvanceTimeOfDay(const BcdTime& time, uint16_t seconds);

// How a simulated change from 28 February came out: right (29 February in a year divisible
// by 4, else 1 March, with the same year), right once a century of 19 is read as 20, or wrong.
enum class LeapDayChange { Correct, CorrectAsCentury19, Wrong };
LeapDayChange JudgeLeapDayChange(const BcdDate& yearUnderTest, const BcdDate& reached);

// Seconds from 23:59:57 to midnight.
constexpr uint16_t SecondsToMidnight = 3;
// What a simulated day change runs, from 23:59:57 to 00:00:01.
constexpr uint16_t DayChangeSeconds = 4;

}  // namespace biostest
