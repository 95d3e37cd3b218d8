// Clock value checks and calendar arithmetic, hardware-free.
#include "biostest/date_math.h"

namespace biostest {
namespace {

// Checks BCD clock readings, converts them to and from the packed form, and does calendar
// arithmetic by going through binary and back. AddSeconds carries seconds up to whole days and
// NextDay moves a date by one; DecideRerun and RestoredMoment combine the two. The arithmetic does
// not check its input, so readings should pass the IsAccepted functions first.
bool UnitsDigitValid(uint8_t v) { return (v & 0x0F) <= 9; }
// The range comparison alone would let 0x1A through as a day between 0x01 and 0x31; the units
// check refuses it.
bool BcdInRange(uint8_t v, uint8_t low, uint8_t high) { return v >= low && v <= high && UnitsDigitValid(v); }

int CompareBytes(const uint8_t* a, const uint8_t* b, int n) {
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

uint8_t MonthLength(uint8_t century, uint8_t year, uint8_t month) {
    if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
    if (month != 2) return 31;
    if (year % 4 != 0) return 28;
    if (year != 0) return 29;
    // Only years ending in 00 get here, and they are leap when the century divides by 4: 20 gives
    // 29 days for 2000, 19 gives 28 for 1900.
    return century % 4 == 0 ? 29 : 28;
}

}  // namespace

bool IsAcceptedDate(const BcdDate& d) {
    return BcdInRange(d.day, 0x01, 0x31) && BcdInRange(d.month, 0x01, 0x12) && BcdInRange(d.year, 0x00, 0x99) &&
           d.century >= 0x19 && d.century <= 0x20;
}

bool IsAcceptedTime(const BcdTime& t) {
    return BcdInRange(t.seconds, 0x00, 0x59) && BcdInRange(t.minutes, 0x00, 0x59) && BcdInRange(t.hours, 0x00, 0x23);
}

DateClass ClassifyDate(const BcdDate& d) {
    if (d.day != 0x01 || d.month != 0x01 || d.year != 0x00) return DateClass::Other;
    if (d.century == 0x20) return DateClass::Year2000;
    if (d.century == 0x19) return DateClass::Year1900;
    return DateClass::Other;
}

DosDate PackDate(const BcdDate& d) {
    uint16_t fullYear = uint16_t(100 * BcdToBinary(d.century) + BcdToBinary(d.year));
    // 1 January 2000 packs as 20 << 9 | 1 << 5 | 1 = 0x2821.
    return uint16_t(((fullYear - 1980u) << 9) | (BcdToBinary(d.month) << 5) | BcdToBinary(d.day));
}

DosTime PackTime(const BcdTime& t) {
    // Halving loses the odd second: 59 is stored as 29 and unpacks as 58.
    return uint16_t((BcdToBinary(t.hours) << 11) | (BcdToBinary(t.minutes) << 5) | (BcdToBinary(t.seconds) >> 1));
}

BcdDate UnpackDate(DosDate v) {
    uint16_t fullYear = uint16_t((v >> 9) + 1980);
    return {BinaryToBcd(uint8_t(fullYear / 100)), BinaryToBcd(uint8_t(fullYear % 100)),
            BinaryToBcd(uint8_t((v >> 5) & 0x0F)), BinaryToBcd(uint8_t(v & 0x1F))};
}

BcdTime UnpackTime(DosTime v) {
    return {BinaryToBcd(uint8_t(v >> 11)), BinaryToBcd(uint8_t((v >> 5) & 0x3F)), BinaryToBcd(uint8_t(2 * (v & 0x1F))), 0};
}

TimeAndDays AddSeconds(const BcdTime& time, uint32_t count) {
    // Each quotient carries into the next field. 23:59:57 plus 4 gives 61 seconds, so 01 carry 1;
    // then 60 minutes, so 00 carry 1; then 24 hours, so 00 and one day.
    uint32_t t = BcdToBinary(time.seconds) + count;
    uint8_t seconds = uint8_t(t % 60);
    t = BcdToBinary(time.minutes) + t / 60;
    uint8_t minutes = uint8_t(t % 60);
    t = BcdToBinary(time.hours) + t / 60;
    uint8_t hours = uint8_t(t % 24);
    return {{BinaryToBcd(hours), BinaryToBcd(minutes), BinaryToBcd(seconds), 0}, uint16_t(t / 24)};
}

BcdDate NextDay(const BcdDate& date) {
    uint8_t century = BcdToBinary(date.century), year = BcdToBinary(date.year);
    uint8_t month = BcdToBinary(date.month), day = BcdToBinary(date.day);
    // 28 February 2000 becomes the 29th, as the month has 29 days, while 31 December 1999 carries
    // through month, year and century to 1 January 2000.
    if (++day > MonthLength(century, year, month)) {
        day = 1;
        if (++month > 12) {
            month = 1;
            if (++year > 99) {
                year = 0;
                ++century;
            }
        }
    }
    return {BinaryToBcd(century), BinaryToBcd(year), BinaryToBcd(month), BinaryToBcd(day)};
}

// Field by field from the century down to the seconds; BCD bytes order like their numbers.
int CompareMoments(const Moment& a, const Moment& b) {
    const uint8_t left[] = {a.date.century, a.date.year, a.date.month,  a.date.day,
                            a.time.hours,   a.time.minutes, a.time.seconds};
    const uint8_t right[] = {b.date.century, b.date.year, b.date.month,  b.date.day,
                             b.time.hours,   b.time.minutes, b.time.seconds};
    return CompareBytes(left, right, int(sizeof left));
}

RerunDecision DecideRerun(const Moment& savedEnd, const Moment& now) {
    if (CompareMoments(savedEnd, now) > 0) return RerunDecision::NewRun;  // clock set back
    TimeAndDays later = AddSeconds(savedEnd.time, 60);
    // The window may cross midnight: an end at 23:59:30 gives 00:00:30 on the next day. A boot
    // exactly at the window's end still asks.
    Moment windowEnd{later.days ? NextDay(savedEnd.date) : savedEnd.date, later.time};
    return CompareMoments(windowEnd, now) < 0 ? RerunDecision::NewRun : RerunDecision::Ask;
}

Moment RestoredMoment(const Moment& savedStart, const BcdTime& testTime) {
    // The test clock began 3 seconds before midnight, so a reading of 00:00:10 means 13 seconds
    // have passed. A start at 23:59:56 then gives 00:00:09 and one day to carry into the date.
    uint32_t elapsed = 3600u * BcdToBinary(testTime.hours) + 60u * BcdToBinary(testTime.minutes) +
                       BcdToBinary(testTime.seconds) + SecondsToMidnight;
    TimeAndDays real = AddSeconds(savedStart.time, elapsed);
    Moment result{savedStart.date, real.time};
    for (uint16_t day = 0; day < real.days; ++day) result.date = NextDay(result.date);
    return result;
}

BcdTime AdvanceTimeOfDay(const BcdTime& time, uint16_t seconds) {
    BcdTime advanced = AddSeconds(time, seconds).time;
    // AddSeconds returns the flag as 0, so it is copied back from the input.
    advanced.daylight = time.daylight;
    return advanced;
}

LeapDayChange JudgeLeapDayChange(const BcdDate& yearUnderTest, const BcdDate& reached) {
    bool century19 = reached.century == 0x19;
    // A clock that shows century 19 is judged as if it showed 20, so that the rest of the date
    // still counts: 29 February 1900 reached for the year 2000 comes out as CorrectAsCentury19.
    uint8_t century = century19 ? uint8_t(0x20) : reached.century;
    if (century != yearUnderTest.century || reached.year != yearUnderTest.year) return LeapDayChange::Wrong;
    // Divisibility by 4 is enough for 2000 to 2015, because 2000 is itself a leap year.
    bool leap = BcdToBinary(yearUnderTest.year) % 4 == 0;
    uint8_t month = leap ? 0x02 : 0x03, day = leap ? 0x29 : 0x01;
    if (reached.month != month || reached.day != day) return LeapDayChange::Wrong;
    return century19 ? LeapDayChange::CorrectAsCentury19 : LeapDayChange::Correct;
}

}  // namespace biostest
