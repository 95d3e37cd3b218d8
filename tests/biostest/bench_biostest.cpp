// Prints what BIOSTEST.SYS costs: image bytes used, the program's own machine time beside its clock
// waits (step 'A', each leap year) and the wall time of a whole run in the emulated PC.
// Usage: biostest_bench [OTHER.SYS]; with another image, whole runs of both side by side.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "tests/biostest/emulated_run.h"
#include "tests/support/figures.h"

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

struct WholeRuns {
    const char* name;
    testsupport::Bytes image;
    std::vector<double> wall, cpu;
    double machine = 0;
};

// One whole run of the image on a fresh disk; false if it did not reach the final prompt.
bool TimeWholeRun(WholeRuns& runs) {
    testsupport::TestDisk disk;
    disk.Program(runs.image);
    Machine m("y2k", {1998, 7, 3, 10, 20, 31}, disk);
    auto wallStart = std::chrono::steady_clock::now();
    double cpuStart = testsupport::ProcessCpuSeconds();
    if (!biostest::RunWhole(m)) return false;
    runs.cpu.push_back(testsupport::ProcessCpuSeconds() - cpuStart);
    runs.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
    runs.machine = m.Pc().ElapsedSeconds();
    return true;
}

// Whole runs of each image in turn, A B A B, so that the machine's load falls on both alike.
int CompareWholeRuns(std::vector<WholeRuns>& sides, int rounds) {
    for (int round = 0; round < rounds; ++round)
        for (WholeRuns& side : sides)
            if (!TimeWholeRun(side)) return std::printf("%s: no final prompt\n", side.name), 1;
    std::printf("whole runs, %d of each interleaved, medians:\n", rounds);
    for (const WholeRuns& side : sides)
        std::printf("  %-44s %.3f s wall, %.3f s CPU for %.1f s machine time\n", side.name, testsupport::Median(side.wall),
                    testsupport::Median(side.cpu), side.machine);
    if (sides.size() == 2)
        std::printf("  ratio built / other: %.2f wall, %.2f CPU\n", testsupport::Median(sides[0].wall) / testsupport::Median(sides[1].wall),
                    testsupport::Median(sides[0].cpu) / testsupport::Median(sides[1].cpu));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "Usage: biostest_bench [OTHER.SYS]\n");
        return 2;
    }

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

    std::vector<WholeRuns> sides{{"built BIOSTEST.SYS", biostest::BuiltProgram(), {}, {}}};
    if (argc == 2) {
        try {
            sides.push_back({argv[1], testsupport::ReadFileBytes(argv[1]), {}, {}});
        } catch (const std::exception& e) {
            return std::fprintf(stderr, "biostest_bench: %s\n", e.what()), 1;
        }
    }
    return CompareWholeRuns(sides, 11);
}
