// Clock models by name: a chip behaviour and, optionally, the start-up policy of the
// BIOS that looks at the chip's date at every power-on and reset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/pc/rtc_chip.h"

namespace pc {

enum class StartupPolicy {
    None,       // the BIOS leaves the date as the chip has it
    Century20,  // a year below 80 gets century 20
    Century19,  // century 19 is forced
    Reset1980,  // a date before 1980 or outside century 19 becomes 1 Jan 1980
};

// What the firmware's clock services do with the date besides passing it to the chip.
enum class FirmwareDate {
    Chip,         // reads and sets go to the chip's registers
    RamCentury,   // the century lives in firmware RAM: taken from the chip at every start-up,
                  // replaced by a date set, given by every date read
    DosboxCalls,  // time and date sets change nothing and return with carry clear and AH
                  // left as called; so do reads, which succeed
};

// Machine time the firmware takes to start and to read the diskette, in ns. The program's
// first clock reads after a start fall on other seconds when these are not the firmware's own.
struct FirmwareTiming {
    int64_t coldStart = 1'510'000'000;  // power-on to the boot sector's first instruction
    int64_t warmStart = 510'000'000;    // the jump to the reset entry with the warm-boot flag, to the same
    int64_t sectorRead = 10'000'000;    // one sector, the boot sector's included in the starts
};

struct ClockModel {
    ChipBehaviour chip;
    StartupPolicy startup;
    FirmwareDate firmware = FirmwareDate::Chip;
    FirmwareTiming timing{};
};

// "y2k", "keeps19+century20", or a measured firmware such as "qemu-seabios"; nullopt for an
// unknown name.
std::optional<ClockModel> ParseClockModel(const std::string& name);
// The names that ParseClockModel takes, for error messages: "y2k, keeps19, ..., +1980".
std::string ClockModelNameList();

// What the BIOS does to the chip's date during its power-on self-test.
void ApplyStartupPolicy(StartupPolicy policy, RtcChip& chip);

}  // namespace pc
