// Prints how fast the emulated PC runs: a whole test run (both boots, verdict, leap-year test,
// restore) beside the floor of the same machine time spent only waiting on the clock, runs
// interleaved A B A B with medians of wall and CPU time; pcemu's start-up beside an empty static
// program; then every clock model over the five diskette formats on all cores. Figures only.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/clock_model.h"
#include "testdisk/layout.h"
#include "tests/platform/pc/every_clock_model.h"
#include "tests/platform/pc/pc_test_machine.h"
#include "tests/support/figures.h"
#include "tests/support/test_disk.h"

namespace {

using testsupport::DisketteFormat;

constexpr int Rounds = 9;
constexpr char FinalPrompt[] = "Remove or replace disk, then press any key to reboot.";

struct Timing {
    double wall, cpu, machine;
    bool finished;
};

// Times only the machine's Run; the image is written before.
Timing TimeRun(pc::EmulatedPc& machine, const pc::RunLimits& limits, const std::function<bool()>& finished) {
    auto wallStart = std::chrono::steady_clock::now();
    double cpuStart = testsupport::ThreadCpuSeconds();
    machine.Run(limits);
    double cpu = testsupport::ThreadCpuSeconds() - cpuStart;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return {wall, cpu, machine.ElapsedSeconds(), finished()};
}

// A whole run of a fresh test disk: y to the leap-year question, up to the final prompt.
Timing WholeRun(const testsupport::Bytes& image, const std::string& path, const std::string& model) {
    testsupport::WriteFileBytes(path, image);
    pc::PcConfig config;
    config.driveA = path;
    config.clockModel = model;
    pc::EmulatedPc machine(config);
    machine.TypeText("y");
    return TimeRun(machine, {.maxSeconds = 600},
                   [&] { return machine.ScreenText().find(FinalPrompt) != std::string::npos; });
}

// The floor: the same machine time spent by a boot sector that only reads the clock back to back.
Timing ClockWaitRun(const std::string& path, double machineSeconds) {
    pc::testing::WriteImage(path, pc::testing::FixtureSector("clock_wait"));
    pc::PcConfig config;
    config.driveA = path;
    pc::EmulatedPc machine(config);
    uint16_t changes = uint16_t(machineSeconds);
    machine.WriteMemory(0x502, {uint8_t(changes), uint8_t(changes >> 8)});
    return TimeRun(machine, {.maxSeconds = 2 * machineSeconds}, [] { return true; });
}

testsupport::Bytes TestDiskImage(DisketteFormat format) {
    testsupport::TestDisk disk;
    disk.Format(format).Program(testsupport::ReadFileBytes(std::string(IMAGES_DIR) + "/BIOSTEST.SYS"));
    return disk.Build();
}

void CompareWithTheFloor(const std::string& scratch) {
    testsupport::Bytes image = TestDiskImage(DisketteFormat::Mb144);
    std::vector<double> runWall, runCpu, floorWall, floorCpu;
    double machine = 0;
    for (int round = 0; round < Rounds; ++round) {
        Timing run = WholeRun(image, scratch + "/run.img", "y2k");
        if (!run.finished) {
            std::printf("whole run: did not reach the final prompt\n");
            return;
        }
        machine = run.machine;
        Timing floor = ClockWaitRun(scratch + "/floor.img", machine);
        runWall.push_back(run.wall);
        runCpu.push_back(run.cpu);
        floorWall.push_back(floor.wall);
        floorCpu.push_back(floor.cpu);
    }
    double wall = testsupport::Median(runWall), cpu = testsupport::Median(runCpu);
    std::printf("whole test run on a 1.44 MB disk (y2k; both boots, verdict, leap years, restore),\n"
                "%d runs interleaved with %d of the floor, medians:\n", Rounds, Rounds);
    std::printf("  whole run  %.3f s wall  %.3f s CPU  for %.1f s machine time: %.0f x real time\n", wall, cpu,
                machine, machine / wall);
    std::printf("  floor      %.3f s wall  %.3f s CPU  (the same machine time, clock reads only)\n",
                testsupport::Median(floorWall), testsupport::Median(floorCpu));
    std::printf("  run / floor: %.1f wall, %.1f CPU\n", wall / testsupport::Median(floorWall), cpu / testsupport::Median(floorCpu));
}

// pcemu --version beside a static program that does nothing, turn about, in CPU time of the
// processes (user and system) and in wall time.
void CompareStartUp() {
    constexpr int Turns = 15, RunsATurn = 40;
    std::vector<double> pcemuCpu, pcemuWall, emptyCpu, emptyWall;
    for (int turn = 0; turn < Turns; ++turn) {
        for (bool pcemu : {true, false}) {
            testsupport::ChildCost cost = testsupport::MeasureChildren([&] {
                for (int i = 0; i < RunsATurn; ++i)
                    testsupport::SpawnQuietly(pcemu ? std::vector<std::string>{PCEMU, "--version"}
                                                    : std::vector<std::string>{EMPTY_PROGRAM});
            });
            (pcemu ? pcemuCpu : emptyCpu).push_back(cost.cpuMs / RunsATurn);
            (pcemu ? pcemuWall : emptyWall).push_back(cost.wallMs / RunsATurn);
        }
    }
    double cpu = testsupport::Median(pcemuCpu), wall = testsupport::Median(pcemuWall);
    double floorCpu = testsupport::Median(emptyCpu), floorWall = testsupport::Median(emptyWall);
    std::printf("start-up, %d turns of %d runs interleaved, medians:\n", Turns, RunsATurn);
    std::printf("  pcemu --version        %.3f ms wall  %.3f ms CPU\n", wall, cpu);
    std::printf("  empty static program   %.3f ms wall  %.3f ms CPU\n", floorWall, floorCpu);
    std::printf("  pcemu / empty: %.2f wall, %.2f CPU\n", wall / floorWall, cpu / floorCpu);
}

void SweepOnAllCores(const std::string& scratch) {
    std::vector<testsupport::Bytes> images;
    for (DisketteFormat format : pc::testing::EveryFormat) images.push_back(TestDiskImage(format));
    std::vector<std::string> models = pc::testing::EveryClockModel();
    size_t total = models.size() * images.size();
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<size_t> next{0};
    std::atomic<int> unfinished{0};
    std::atomic<long> machineMillis{0};
    auto worker = [&](unsigned id) {
        std::string path = scratch + "/sweep" + std::to_string(id) + ".img";
        for (size_t i = next++; i < total; i = next++) {
            // A model without a leap test or with a fatal screen stops at another prompt: any key wait counts.
            testsupport::WriteFileBytes(path, images[i % images.size()]);
            pc::PcConfig config;
            config.driveA = path;
            config.clockModel = models[i / images.size()];
            pc::EmulatedPc machine(config);
            machine.TypeText("y");
            if (machine.Run({.maxSeconds = 600}) != pc::StopReason::KeyWait) ++unfinished;
            machineMillis += long(machine.ElapsedSeconds() * 1000);
        }
    };
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (unsigned id = 0; id < cores; ++id) threads.emplace_back(worker, id);
    for (std::thread& thread : threads) thread.join();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("sweep: %zu clock models x %zu formats = %zu whole runs on %u cores: %.2f s wall,\n"
                "  %.1f runs per second, %.0f s of machine time in all; %d ended other than at a key wait\n",
                models.size(), images.size(), total, cores, wall, double(total) / wall, machineMillis / 1000.0,
                int(unfinished));
}

}  // namespace

int main() {
    testsupport::ScratchDir scratch;
    const std::string& folder = scratch.Path();
    CompareWithTheFloor(folder);
    CompareStartUp();
    SweepOnAllCores(folder);
    return 0;
}
