// Prints what BIOSTEST.SYS costs: image bytes used, the program's own machine time beside its clock
// waits (step 'A', each leap year) and the wall time of a whole run in the emulated PC.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/biostest/emulated_run.h"

namespace {

using biostest::Machine;

struct Call {
    double at;
    uint8_t vector, function;
};

bool IsClockPoll(const Call& c) { return c.vector == 0x1A && (c.function == 0x02 || c.function == 0x00); }

// Machine time between from and to that is not spent in the clock reads of a wait: the firmware
// lets the time of a wait pass inside the read that sees the change.
double OwnSeconds(const std::vector<Call>& calls, double from, double to) {
    double waiting = 0;
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        if (calls[i].at < from || calls[i + 1].at > to) continue;
        if (IsClockPoll(calls[i])) waiting += calls[i + 1].at - calls[i].at;
    }
    return (to - from) - waiting;
}

}  // namespace

int main() {
    std::ifstream used(IMAGES_DIR "/BIOSTEST.SYS.used");
    long usedBytes = 0;
    used >> usedBytes;
    std::printf("image: %ld of %u bytes used, %ld free\n", usedBytes, unsigned(testdisk::ProgramImageSize),
                long(testdisk::ProgramImageSize) - usedBytes);

    auto wallStart = std::chrono::steady_clock::now();
    Machine m("y2k", {1998, 7, 3, 10, 20, 31}, biostest::StandardDisk());
    std::vector<Call> calls;
    m.Pc().OnInterrupt([&](uint8_t vector, const firmware::BiosRegs& in) {
        calls.push_back({m.Pc().ElapsedSeconds(), vector, in.ah});
    });

    if (m.RunUntilStatus("Selecting test") != pc::StopReason::Condition) return std::puts("no step 'A'"), 1;
    double stepStart = m.Pc().ElapsedSeconds();
    m.RunUntil([](const pc::EmulatedPc& p) { return p.events().resets > 0; });
    // Up to the label write; the restart's self-test is the firmware's time.
    double stepEnd = stepStart;
    for (const Call& c : calls)
        if (c.vector == 0x13 && c.function == 0x03) stepEnd = c.at;
    if (m.Run() != pc::StopReason::KeyWait) return std::puts("no leap-year question"), 1;
    m.Pc().TypeText("y");
    m.RunUntil([](const pc::EmulatedPc& p) {
        return p.ScreenText().find("The leap year calculation is now being tested") != std::string::npos;
    });
    double leapStart = m.Pc().ElapsedSeconds();
    if (m.RunUntilStatus("Awaiting RTC tick") != pc::StopReason::Condition) return std::puts("no restore"), 1;
    double leapEnd = m.Pc().ElapsedSeconds();
    if (m.Run() != pc::StopReason::KeyWait) return std::puts("no final prompt"), 1;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    std::printf("step 'A': %.3f s of machine time, %.3f s of it the program's own beside the clock waits\n",
                stepEnd - stepStart, OwnSeconds(calls, stepStart, stepEnd));
    std::printf("leap-year test: %.3f s of machine time, %.3f s a year the program's own beside the clock waits\n",
                leapEnd - leapStart, OwnSeconds(calls, leapStart, leapEnd) / 16);
    std::printf("whole run (two boots, leap-year test, restore): %.3f s wall, %.1f s machine time, %zu firmware calls\n",
                wall, m.Pc().ElapsedSeconds(), calls.size());
    std::printf("label at the end: %s\n", m.LabelName().c_str());
    return 0;
}
