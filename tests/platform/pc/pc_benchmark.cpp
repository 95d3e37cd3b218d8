// Prints how fast the emulated PC runs a program that waits on the clock by reading it
// back to back, as the test program does for most of its run. Figures only, no verdicts.
#include <chrono>
#include <cstdio>

#include "testdisk/layout.h"
#include "tests/platform/pc/pc_test_machine.h"
#include "tests/support/test_disk.h"

namespace {

void Measure(const char* model, uint16_t seconds) {
    std::filesystem::path image = std::filesystem::temp_directory_path() / "pc_benchmark.img";
    pc::testing::WriteImage(image, pc::testing::FixtureSector("clock_wait"));
    pc::PcConfig config;
    config.driveA = image;
    config.clockModel = model;
    pc::EmulatedPc machine(config);
    long calls = 0;
    machine.OnInterrupt([&](uint8_t, const firmware::BiosRegs&) { ++calls; });
    machine.WriteMemory(0x502, {uint8_t(seconds), uint8_t(seconds >> 8)});
    auto start = std::chrono::steady_clock::now();
    pc::StopReason reason = machine.Run({.maxSeconds = 10.0 * seconds});
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<uint8_t> counters = machine.ReadMemory(0x500, 8);
    std::printf("%-8s %-8s machine %7.2f s  wall %6.3f s  firmware calls %8ld  changes seen %u  failed reads %u\n",
                model, pc::StopReasonName(reason), machine.ElapsedSeconds(), wall, calls,
                testdisk::LoadWord(&counters[0]), testdisk::LoadWord(&counters[4]));
    std::filesystem::remove(image);
}

// The whole boot-time test from a made test disk: rollover, restart, verdict, leap years.
void MeasureTestProgram() {
    std::string program = std::string(IMAGES_DIR) + "/BIOSTEST.SYS";
    if (!std::filesystem::exists(program)) {
        std::printf("test program: no %s\n", program.c_str());
        return;
    }
    testsupport::TestDisk disk;
    disk.Program(testsupport::ReadFileBytes(program));
    std::filesystem::path image = std::filesystem::temp_directory_path() / "pc_benchmark_test.img";
    disk.WriteTo(image);
    pc::PcConfig config;
    config.driveA = image;
    pc::EmulatedPc machine(config);
    long calls = 0;
    machine.OnInterrupt([&](uint8_t, const firmware::BiosRegs&) { ++calls; });
    machine.TypeText("y");
    auto start = std::chrono::steady_clock::now();
    pc::StopReason reason = machine.Run({.maxSeconds = 600});
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("test program, complete run with the leap-year test: %s  machine %.2f s  wall %.3f s  boots %d  "
                "firmware calls %ld\n",
                pc::StopReasonName(reason), machine.ElapsedSeconds(), wall, machine.events().boots, calls);
    std::filesystem::remove(image);
}

}  // namespace

int main() {
    MeasureTestProgram();
    std::printf("clock waiting, 100 changes of the second (a test program's whole run is about 100 s):\n");
    for (const char* model : {"y2k", "flaky", "skip00"}) Measure(model, 100);
    std::printf("one hour of clock waiting:\n");
    Measure("y2k", 3600);
    return 0;
}
