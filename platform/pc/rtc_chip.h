// The battery-backed real-time clock chip: BCD registers that count seconds by
// themselves, with the ways real chips get the calendar wrong. No firmware logic here.
#pragma once

#include <cstdint>

namespace pc {

// How the chip carries its calendar forward.
enum class ChipBehaviour {
    Y2k,         // Gregorian calendar, the century register carries 19 to 20
    Keeps19,     // every change of day puts 19 back into the century register; leap by year mod 4
    BinCentury,  // the century byte counts in binary at the year wrap: 0x19 becomes 0x1A
    NoDate,      // the time wraps at midnight, the date stands still
    Skip00,      // second 59 is followed by second 01
    Frozen,      // the clock never ticks
    NoLeap2000,  // 2000 is taken as a common year
    BcdLeap,     // the leap rule is applied to the BCD year byte as if it were binary
    Flaky,       // reads during the update cycle fail
    OwnCentury,  // Gregorian like Y2k, but the century register takes no writes: the chip counts
                 // whole years itself, so a written year lands under the century it already has
};

// Register indices as in the chip's register file; the century sits in battery RAM.
namespace rtc_register {
constexpr uint8_t Seconds = 0x00;
constexpr uint8_t Minutes = 0x02;
constexpr uint8_t Hours = 0x04;
constexpr uint8_t Day = 0x07;
constexpr uint8_t Month = 0x08;
constexpr uint8_t Year = 0x09;
constexpr uint8_t StatusA = 0x0A;  // bit 7: update in progress
constexpr uint8_t StatusB = 0x0B;  // bit 0: daylight saving
constexpr uint8_t Century = 0x32;
}  // namespace rtc_register

constexpr uint8_t UpdateInProgressBit = 0x80;
constexpr uint8_t DaylightSavingBit = 0x01;
constexpr int64_t NanosPerSecond = 1'000'000'000;
// The chip's update cycle at the start of each second, during which it cannot be read.
constexpr int64_t UpdateCycleNanos = 2'000'000;

// The clock registers as BCD bytes.
struct RtcRegisters {
    uint8_t century, year, month, day, hours, minutes, seconds;
    friend bool operator==(const RtcRegisters&, const RtcRegisters&) = default;
};

uint8_t BcdToBinary(uint8_t bcd);
uint8_t BinaryToBcd(int value);  // value must be 0 to 99

class RtcChip {
public:
    explicit RtcChip(ChipBehaviour behaviour) : behaviour_(behaviour) {}

    ChipBehaviour Behaviour() const { return behaviour_; }

    uint8_t Read(uint8_t index) const;
    void Write(uint8_t index, uint8_t value);

    RtcRegisters Registers() const;
    // Sets all registers and starts a fresh second.
    void SetRegisters(const RtcRegisters& registers);

    // Lets time pass; the chip ticks at every whole second of its own divider.
    void Advance(int64_t nanos);
    bool UpdateInProgress() const;
    // Time until what a reader sees can next change (a tick or the end of an update cycle);
    // negative when it never changes.
    int64_t NanosToNextChange() const;

private:
    void Tick();
    void NextDay();
    int MonthLength(int century, int year, int month) const;
    bool LeapYear(int century, int year) const;

    ChipBehaviour behaviour_;
    uint8_t registers_[0x40] = {};
    int64_t phase_ = 0;  // nanoseconds into the current second
};

}  // namespace pc
