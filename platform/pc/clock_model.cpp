// Clock model names, their descriptions and the BIOS start-up policies.
#include "platform/pc/clock_model.h"

#include <cstdio>

#include "platform/pc/emulated_pc.h"

namespace pc {
namespace {

// Translates clock model names into ClockModel values, lists them with descriptions, and applies a
// start-up policy to the chip's date. Three tables drive the names: chip behaviours, policy
// suffixes and complete firmwares. ParseClockModel and both listing functions loop over them, so a
// new row is accepted and listed without further code. A name is either a firmware, matched whole,
// or a chip with at most one suffix. ApplyStartupPolicy stands apart from the tables and works on
// the chip's registers.
struct ChipEntry {
    const char* name;
    ChipBehaviour chip;
    const char* description;
};

constexpr ChipEntry ChipTable[] = {
    {"y2k", ChipBehaviour::Y2k, "rolls 31 Dec 1999 to 1 Jan 2000; Gregorian leap years"},
    {"keeps19", ChipBehaviour::Keeps19,
     "century falls back to 19 at every change of day (1999 -> 1900); leap years by year mod 4"},
    {"bincentury", ChipBehaviour::BinCentury, "century byte counts in binary at the year wrap: 0x19 -> 0x1A"},
    {"nodate", ChipBehaviour::NoDate, "time wraps at midnight, the date never advances"},
    {"skip00", ChipBehaviour::Skip00, "second 59 goes to second 01; 00 is never seen"},
    {"frozen", ChipBehaviour::Frozen, "the clock never ticks (the timer tick count still does)"},
    {"noleap2000", ChipBehaviour::NoLeap2000, "2000 is taken as a common year: 28 Feb 2000 -> 1 Mar"},
    {"bcdleap", ChipBehaviour::BcdLeap, "leap rule applied to the BCD year byte as binary: 28 Feb 2010 -> 29 Feb"},
    {"flaky", ChipBehaviour::Flaky, "every read during the update cycle (first 2 ms of each second) fails"},
};

struct PolicyEntry {
    // Includes its plus sign, because ParseClockModel compares everything from the plus on.
    const char* suffix;
    StartupPolicy policy;
    const char* description;
};

constexpr PolicyEntry PolicyTable[] = {
    {"+century20", StartupPolicy::Century20, "at start-up the BIOS gives a year below 80 century 20"},
    {"+century19", StartupPolicy::Century19, "at start-up the BIOS forces century 19"},
    {"+1980", StartupPolicy::Reset1980,
     "at start-up the BIOS rewrites a date before 1980 or outside century 19 to 1 Jan 1980"},
};

// Each one reproduces what the test disk met on that firmware (tools/firmware-matrix).
struct FirmwareEntry {
    const char* name;
    // Complete with policy and timing, so it takes no suffix: "dosbox+1980" is looked up as chip
    // "dosbox", which ChipTable lacks, and is refused.
    ClockModel model;
    const char* description;
};

// Start-ups as tests/tools/firmware_startup_test measures them. Bochs 2.7 and QEMU with the
// Bochs BIOS start within a tick of each other; DOSBox's include its process starting, and a
// restart ends it and starts it again, as its harness does.
constexpr FirmwareTiming SeabiosTiming{100'000'000, 230'000'000, 300'000};
// Cold start, warm start and sector read in nanoseconds: here 3.09 s, 3.07 s and 1.5 ms.
constexpr FirmwareTiming BochsBiosTiming{3'090'000'000, 3'070'000'000, 1'500'000};
constexpr FirmwareTiming DosboxTiming{900'000'000, 4'050'000'000, 100'000};

const FirmwareEntry FirmwareTable[] = {
    {"qemu-seabios", {ChipBehaviour::OwnCentury, StartupPolicy::None, FirmwareDate::RamCentury, SeabiosTiming},
     "SeaBIOS 1.16 of QEMU 7.2 (qemu-system-i386 -fda IMAGE): century in BIOS RAM from start-up"},
    {"bochs-bios", {ChipBehaviour::Y2k, StartupPolicy::None, FirmwareDate::Chip, BochsBiosTiming},
     "the Bochs BIOS of Bochs 2.7 (romimage BIOS-bochs-latest), also on QEMU 7.2 (qemu-system-i386 "
     "-M isapc -bios /usr/share/bochs/BIOS-qemu-latest -fda IMAGE): century in the chip"},
    {"dosbox", {ChipBehaviour::Y2k, StartupPolicy::None, FirmwareDate::DosboxCalls, DosboxTiming},
     "DOSBox 0.74 (boot IMAGE): clock sets ignored, reads give the host's time; a restart is a new "
     "DOSBox"},
};

// 3'090'000'000 gives "3.09s". Sixteen characters hold even the longest int64_t value in this
// form, with its sign and the terminator.
std::string Seconds(int64_t nanos) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2fs", double(nanos) / 1e9);
    return text;
}

// Appended directly to a description, hence the leading semicolon; for SeabiosTiming it reads ";
// boot sector after 0.10s, 0.23s after a restart".
std::string StartupText(const FirmwareTiming& timing) {
    return "; boot sector after " + Seconds(timing.coldStart) + ", " + Seconds(timing.warmStart) +
           " after a restart";
}

}  // namespace

std::optional<ClockModel> ParseClockModel(const std::string& name) {
    for (const FirmwareEntry& entry : FirmwareTable)
        if (name == entry.name) return entry.model;
    std::string chipName = name, suffix;
    // Splits at the first plus: "keeps19+century20" becomes "keeps19" and "+century20". With two
    // policies the suffix would be "+century20+1980", which equals no row.
    if (size_t plus = name.find('+'); plus != std::string::npos) {
        chipName = name.substr(0, plus);
        suffix = name.substr(plus);
    }
    StartupPolicy policy = StartupPolicy::None;
    if (!suffix.empty()) {
        const PolicyEntry* found = nullptr;
        for (const PolicyEntry& entry : PolicyTable)
            if (suffix == entry.suffix) found = &entry;
        // An unknown suffix, even a bare "+", refuses the whole name instead of dropping the
        // policy.
        if (!found) return std::nullopt;
        policy = found->policy;
    }
    for (const ChipEntry& entry : ChipTable)
        if (chipName == entry.name) return ClockModel{entry.chip, policy};
    return std::nullopt;
}

// Suffixes are listed by themselves, though they parse only after a chip name; "+1980" alone
// leaves an empty chip name and is refused.
std::string ClockModelNameList() {
    std::string list;
    for (const ChipEntry& entry : ChipTable) list += std::string(list.empty() ? "" : ", ") + entry.name;
    for (const PolicyEntry& entry : PolicyTable) list += std::string(", ") + entry.suffix;
    for (const FirmwareEntry& entry : FirmwareTable) list += std::string(", ") + entry.name;
    return list;
}

std::vector<ClockModelInfo> ClockModelNames() {
    std::vector<ClockModelInfo> names;
    for (const ChipEntry& entry : ChipTable) names.push_back({entry.name, entry.description});
    for (const PolicyEntry& entry : PolicyTable) names.push_back({entry.suffix, entry.description});
    // The timing text is built from the model's own numbers, so changing a timing constant changes
    // the description too.
    for (const FirmwareEntry& entry : FirmwareTable)
        names.push_back({entry.name, entry.description + StartupText(entry.model.timing)});
    return names;
}

// Registers are compared and set in BCD, so 0x80 stands for year 80. The changes are made in a
// local copy and reach the chip only through the writes at the end.
void ApplyStartupPolicy(StartupPolicy policy, RtcChip& chip) {
    RtcRegisters r = chip.Registers();
    switch (policy) {
        // Returns rather than breaks, so that no register is written at all.
        case StartupPolicy::None: return;
        case StartupPolicy::Century20:
            // Year 0x05 gets century 0x20, whereas 0x85 keeps whatever century the chip holds.
            if (r.year < 0x80) r.century = 0x20;
            break;
        // Applies whatever the year: 2005 becomes 1905.
        case StartupPolicy::Century19: r.century = 0x19; break;
        case StartupPolicy::Reset1980:
            // 1999 passes unchanged, while 1979 fails on the year and 2000 on the century, and
            // both become 1 Jan 1980.
            if (r.century != 0x19 || r.year < 0x80) {
                r.century = 0x19;
                r.year = 0x80;
                r.month = 0x01;
                r.day = 0x01;
            }
            break;
    }
    // The BIOS writes the date bytes only; the chip's second keeps its phase.
    chip.Write(rtc_register::Century, r.century);
    // Year, month and day are written back as read unless Reset1980 replaced them.
    chip.Write(rtc_register::Year, r.year);
    chip.Write(rtc_register::Month, r.month);
    chip.Write(rtc_register::Day, r.day);
}

}  // namespace pc
