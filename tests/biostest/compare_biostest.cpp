// Runs two builds of BIOSTEST.SYS over every clock model and diskette format and tells whether
// they show and leave the same: every firmware call but the clock reads, the screen at every key
// read and sector write, the stop, the final screen, every byte of the diskette and the clock
// as left. Machine time may differ (it
// counts the instructions run); the figures of both are printed beside each other.
// Usage: biostest_compare OTHER.SYS
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/biostest/emulated_run.h"
#include "tests/platform/pc/every_clock_model.h"

namespace {

constexpr pc::DateTime Start{1998, 7, 3, 10, 20, 31};

struct Outcome {
    std::vector<std::string> record;  // what must match, in order
    double machineSeconds = 0;
};

Outcome RunOnce(const testsupport::Bytes& program, testsupport::DisketteFormat format, const std::string& model) {
    testsupport::TestDisk disk;
    disk.Format(format).Program(program);
    biostest::Machine m(model, Start, disk);
    Outcome outcome;
    // Every firmware call but the clock reads, whose number follows the machine time, with the
    // registers it was given; the screen besides at every key read and sector write.
    std::string calls;
    m.Pc().OnInterrupt([&](uint8_t vector, const firmware::BiosRegs& in) {
        if (vector == firmware::vector::Clock && (in.ah == 0x00 || in.ah == 0x02 || in.ah == 0x04)) return;
        // A disk call's BX is the buffer, wherever the build put it.
        bool disk = vector == firmware::vector::Disk;
        char line[64];
        std::snprintf(line, sizeof line, "%02X %04X %04X %04X %04X\n", vector, in.ax, disk ? 0 : in.bx, in.cx, in.dx);
        calls += line;
        bool keyRead = vector == firmware::vector::Keyboard && in.ah == 0x00;
        bool sectorWrite = disk && in.ah == firmware::disk_function::Write;
        if (keyRead || sectorWrite) {
            outcome.record.push_back(calls + "screen:\n" + m.Pc().ScreenText());
            calls.clear();
        }
    });
    m.Pc().TypeText("y");
    pc::StopReason stop = m.Run(600);
    outcome.record.push_back(calls + "stop " + std::to_string(int(stop)) + ", clock " + biostest::Show(m.Pc().ClockNow()) +
                             ":\n" + m.Pc().ScreenText());
    // Every byte but the program's own, which are the difference between the two builds.
    testsupport::Bytes bytes = testsupport::ReadFileBytes(m.ImagePath());
    auto at = std::search(bytes.begin(), bytes.end(), program.begin(), program.end());
    if (at == bytes.end()) outcome.record.push_back("program not found whole on the diskette");
    else std::fill(at, at + long(program.size()), uint8_t(0));
    outcome.record.push_back("diskette:\n" + std::string(bytes.begin(), bytes.end()));
    outcome.machineSeconds = m.Pc().ElapsedSeconds();
    return outcome;
}

// The first entry in which the two differ, or -1.
long FirstDifference(const Outcome& a, const Outcome& b) {
    size_t n = std::min(a.record.size(), b.record.size());
    for (size_t i = 0; i < n; ++i)
        if (a.record[i] != b.record[i]) return long(i);
    return a.record.size() == b.record.size() ? -1 : long(n);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "Usage: biostest_compare OTHER.SYS\n");
        return 2;
    }
    testsupport::Bytes built = biostest::BuiltProgram(), other;
    try {
        other = testsupport::ReadFileBytes(argv[1]);
    } catch (const std::exception& e) {
        return std::fprintf(stderr, "biostest_compare: %s\n", e.what()), 1;
    }
    std::vector<std::string> models = pc::testing::EveryClockModel();
    size_t formats = std::size(pc::testing::EveryFormat), total = models.size() * formats;
    std::atomic<size_t> next{0};
    std::atomic<int> differing{0};
    std::atomic<long> builtMillis{0}, otherMillis{0};
    std::mutex printing;
    auto worker = [&] {
        for (size_t i = next++; i < total; i = next++) {
            const std::string& model = models[i / formats];
            testsupport::DisketteFormat format = pc::testing::EveryFormat[i % formats];
            Outcome a = RunOnce(built, format, model), b = RunOnce(other, format, model);
            builtMillis += long(a.machineSeconds * 1000);
            otherMillis += long(b.machineSeconds * 1000);
            long at = FirstDifference(a, b);
            if (at < 0) continue;
            ++differing;
            std::lock_guard<std::mutex> lock(printing);
            std::printf("%s, format %d: they differ at entry %ld of %zu\n--- built:\n%s\n--- other:\n%s\n", model.c_str(),
                        int(i % formats), at, a.record.size(),
                        size_t(at) < a.record.size() ? a.record[at].substr(0, 2000).c_str() : "(none)",
                        size_t(at) < b.record.size() ? b.record[at].substr(0, 2000).c_str() : "(none)");
        }
    };
    std::vector<std::thread> threads;
    for (unsigned id = 0; id < std::max(1u, std::thread::hardware_concurrency()); ++id) threads.emplace_back(worker);
    for (std::thread& thread : threads) thread.join();
    std::printf("%zu clock models x %zu formats: %d of %zu runs differ\n", models.size(), formats, int(differing), total);
    std::printf("machine time in all: %.1f s built, %.1f s other\n", builtMillis / 1000.0, otherMillis / 1000.0);
    return differing == 0 ? 0 : 1;
}
