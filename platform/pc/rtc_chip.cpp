// The real-time clock chip model: ticking, calendar carries and the update cycle.
#include "platform/pc/rtc_chip.h"

namespace pc {

namespace reg = rtc_register;

// A tens digit adds 16 to the byte but is worth only 10, so 6 comes off for each ten: 0x59 is 89,
// less 6 * 5 gives 59.
uint8_t BcdToBinary(uint8_t bcd) { return uint8_t(bcd - 6 * (bcd >> 4)); }

uint8_t BinaryToBcd(int value) { return uint8_t(((value / 10) << 4) | (value % 10)); }

uint8_t RtcChip::Read(uint8_t index) const {
    // Status A is worked out from the divider at each read and never stored, which is why Write
    // drops values sent to it.
    if (index == reg::StatusA) return UpdateInProgress() ? UpdateInProgressBit : 0;
    return index < sizeof registers_ ? registers_[index] : 0;
}

void RtcChip::Write(uint8_t index, uint8_t value) {
    // Only this path is closed to the century; SetRegisters fills the array directly and can still
    // set it.
    if (index == reg::Century && behaviour_ == ChipBehaviour::OwnCentury) return;
    if (index < sizeof registers_ && index != reg::StatusA) registers_[index] = value;
}

RtcRegisters RtcChip::Registers() const {
    return {registers_[reg::Century], registers_[reg::Year],    registers_[reg::Month],  registers_[reg::Day],
            registers_[reg::Hours],   registers_[reg::Minutes], registers_[reg::Seconds]};
}

void RtcChip::SetRegisters(const RtcRegisters& r) {
    registers_[reg::Century] = r.century;
    registers_[reg::Year] = r.year;
    registers_[reg::Month] = r.month;
    registers_[reg::Day] = r.day;
    registers_[reg::Hours] = r.hours;
    registers_[reg::Minutes] = r.minutes;
    registers_[reg::Seconds] = r.seconds;
    phase_ = 0;
}

void RtcChip::Advance(int64_t nanos) {
    if (nanos <= 0) return;
    phase_ += nanos;
    // One Tick per whole second, so a long jump passes through every carry, and the remainder
    // stays: 0.7 s in plus 1.5 s makes two ticks and leaves 0.2 s.
    while (phase_ >= NanosPerSecond) {
        phase_ -= NanosPerSecond;
        Tick();
    }
}

bool RtcChip::UpdateInProgress() const { return behaviour_ == ChipBehaviour::Flaky && phase_ < UpdateCycleNanos; }

int64_t RtcChip::NanosToNextChange() const {
    if (behaviour_ == ChipBehaviour::Frozen) return -1;
    // The bit falls before the next tick comes: at phase 500,000 the answer is 1,500,000.
    if (UpdateInProgress()) return UpdateCycleNanos - phase_;
    return NanosPerSecond - phase_;
}

void RtcChip::Tick() {
    if (behaviour_ == ChipBehaviour::Frozen) return;
    int seconds = BcdToBinary(registers_[reg::Seconds]) + 1;
    bool minuteCarry = seconds >= 60;
    if (minuteCarry) seconds = behaviour_ == ChipBehaviour::Skip00 ? 1 : 0;
    registers_[reg::Seconds] = BinaryToBcd(seconds);
    if (!minuteCarry) return;
    int minutes = BcdToBinary(registers_[reg::Minutes]) + 1;
    registers_[reg::Minutes] = BinaryToBcd(minutes % 60);
    // The unwrapped count tells whether an hour has passed; the register already holds the wrapped
    // one, so 59 + 1 stores 00 and carries on.
    if (minutes < 60) return;
    int hours = BcdToBinary(registers_[reg::Hours]) + 1;
    registers_[reg::Hours] = BinaryToBcd(hours % 24);
    if (hours >= 24) NextDay();
}

void RtcChip::NextDay() {
    if (behaviour_ == ChipBehaviour::NoDate) return;
    int century = BcdToBinary(registers_[reg::Century]);
    int year = BcdToBinary(registers_[reg::Year]) % 100;
    int month = BcdToBinary(registers_[reg::Month]);
    int day = BcdToBinary(registers_[reg::Day]) + 1;
    // The registers must still hold the old date here, because LeapYear reads the raw year and
    // century bytes for BcdLeap.
    if (day > MonthLength(century, year, month)) {
        day = 1;
        ++month;
    }
    if (month > 12) {
        month = 1;
        ++year;
    }
    // From 99 the year returns to 0 and the century moves on: 31 December 1999 gives century 0x20,
    // or 0x1A when it counts in binary.
    if (year > 99) {
        year = 0;
        if (behaviour_ == ChipBehaviour::BinCentury)
            ++registers_[reg::Century];
        else
            registers_[reg::Century] = BinaryToBcd((century + 1) % 100);
    }
    if (behaviour_ == ChipBehaviour::Keeps19) registers_[reg::Century] = 0x19;
    registers_[reg::Year] = BinaryToBcd(year);
    registers_[reg::Month] = BinaryToBcd(month % 100);
    registers_[reg::Day] = BinaryToBcd(day % 100);
}

// Month must be 1 to 12; any other value is counted as a 31-day month.
int RtcChip::MonthLength(int century, int year, int month) const {
    switch (month) {
        case 4: case 6: case 9: case 11: return 30;
        case 2: return LeapYear(century, year) ? 29 : 28;
        default: return 31;
    }
}

bool RtcChip::LeapYear(int century, int year) const {
    switch (behaviour_) {
        case ChipBehaviour::Keeps19: return year % 4 == 0;
        case ChipBehaviour::BcdLeap: {
            // Raw bytes move the leap years: 1992 is 0x92, or 146, and counts as common, while
            // 1990 is 0x90, or 144, and counts as leap.
            uint8_t rawYear = registers_[reg::Year], rawCentury = registers_[reg::Century];
            return rawYear % 4 == 0 && (rawYear != 0 || rawCentury % 4 == 0);
        }
        case ChipBehaviour::NoLeap2000:
            if (century == 20 && year == 0) return false;
            break;
        default: break;
    }
    // Only year 0 of a century needs the century test: 20 divides by 4, so 2000 is leap; 19 does
    // not, so 1900 is common.
    return year % 4 == 0 && (year != 0 || century % 4 == 0);
}

}  // namespace pc
