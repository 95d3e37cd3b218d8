// A test diskette with the built BIOSTEST.SYS in the emulated PC, and ways to read its outcome.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "platform/pc/emulated_pc.h"
#include "tests/support/test_disk.h"
#include "testdisk/layout.h"

namespace biostest {

inline testsupport::Bytes BuiltProgram() { return testsupport::ReadFileBytes(IMAGES_DIR "/BIOSTEST.SYS"); }

inline long long SecondsOf(const pc::DateTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return static_cast<long long>(timegm(&tm));
}

inline pc::DateTime DateTimeOf(long long seconds) {
    std::time_t s = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&s, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

inline std::string Show(const pc::DateTime& t) {
    char s[40];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return s;
}

// The standard disk: 1.44 MB, label "BIOSTESTA  ", the program in entry 1.
inline testsupport::TestDisk StandardDisk() {
    testsupport::TestDisk disk;
    disk.Program(BuiltProgram());
    return disk;
}

class Machine {
public:
    // rootSector and labelEntry: where the disk was given its state label.
    Machine(const std::string& clockModel, const pc::DateTime& start, const testsupport::Bytes& image,
            uint32_t rootSector, int labelEntry = 0)
        : image_(image), rootSector_(rootSector), labelEntry_(labelEntry), start_(start) {
        pc::PcConfig config;
        config.driveA = image_.Path();
        config.clockModel = clockModel;
        config.clockStart = start;
        pc_ = std::make_unique<pc::EmulatedPc>(config);
    }
    Machine(const std::string& clockModel, const pc::DateTime& start, const testsupport::TestDisk& disk)
        : Machine(clockModel, start, disk.Build(), disk.RootDirectorySector(), disk.LabelEntryIndex()) {}

    pc::EmulatedPc& Pc() { return *pc_; }
    const std::string& ImagePath() const { return image_.Path(); }

    pc::StopReason Run(double maxSeconds = 4 * 3600) {
        pc::RunLimits limits;
        limits.maxSeconds = maxSeconds;
        return pc_->Run(limits);
    }
    pc::StopReason RunUntil(const std::function<bool(const pc::EmulatedPc&)>& until, double maxSeconds = 4 * 3600) {
        pc::RunLimits limits;
        limits.maxSeconds = maxSeconds;
        limits.until = until;
        return pc_->Run(limits);
    }
    pc::StopReason RunUntilStatus(const std::string& status) {
        // Shown, and the cursor given back its shape: SetStatus has finished.
        std::string wanted = "Status: " + status;
        return RunUntil([wanted](const pc::EmulatedPc& m) {
            return m.RowText(24).rfind(wanted, 0) == 0 && m.CursorShape() != 0x2000;
        });
    }
    pc::StopReason RunBoots(int boots) {
        pc::RunLimits limits;
        limits.maxBoots = boots;
        return pc_->Run(limits);
    }

    bool Shows(const std::string& text) const { return pc_->ScreenText().find(text) != std::string::npos; }

    // The 32 bytes of a root entry as they are on the diskette now; by default the one the
    // state label was put in.
    std::string LabelEntry() const { return RootEntry(labelEntry_); }
    std::string RootEntry(int index) const {
        testsupport::Bytes bytes = image_.Contents();
        size_t at = rootSector_ * testdisk::SectorSize + size_t(index) * 32;
        return std::string(reinterpret_cast<const char*>(bytes.data() + at), 32);
    }
    std::string LabelName() const { return LabelEntry().substr(0, 11); }

    // The real time as the clock should show it, had nobody touched it.
    pc::DateTime RealNow() const { return DateTimeOf(SecondsOf(start_) + static_cast<long long>(pc_->ElapsedSeconds())); }
    long long ClockOffsetFromReal() const { return SecondsOf(pc_->ClockNow()) - SecondsOf(RealNow()); }

private:
    testsupport::TempImage image_;
    uint32_t rootSector_;
    int labelEntry_;
    pc::DateTime start_;
    std::unique_ptr<pc::EmulatedPc> pc_;
};

// A whole run on a fresh disk: both boots, the verdict, the leap-year test (answered Y) and the
// restore, up to the final prompt. False when the run stops anywhere else.
inline bool RunWhole(Machine& m) {
    m.Pc().TypeText("y");
    return m.Run() == pc::StopReason::KeyWait && m.Shows("Remove or replace disk, then press any key to reboot.");
}

}  // namespace biostest
