// The firmware harnesses read the PC's screen as the emulated PC draws it: the same disk's
// title screen, characters and colours, on QEMU with SeaBIOS, Bochs and DOSBox.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include "platform/pc/emulated_pc.h"
#include "tests/support/bochs_pc.h"
#include "tests/support/dosbox_pc.h"
#include "tests/support/qemu_pc.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screen_picture.h"
#include "tests/support/test_disk.h"

namespace {

using testsupport::FirmwarePc;

constexpr int TitleRows = 11;  // the box with the title, the same on every screen of a run
constexpr double StartSeconds = 60;

std::vector<uint16_t> TitleOf(const std::vector<uint16_t>& cells) {
    if (cells.size() < size_t(80 * TitleRows)) return {};
    return std::vector<uint16_t>(cells.begin(), cells.begin() + 80 * TitleRows);
}

// The title rows as the emulated PC draws them at the first key the program waits for.
std::vector<uint16_t> EmulatedTitle(const std::string& image) {
    pc::PcConfig config;
    config.driveA = image;
    pc::EmulatedPc machine(config);
    machine.Run(pc::RunLimits{});
    std::vector<uint16_t> cells;
    for (int r = 0; r < TitleRows; ++r)
        for (int c = 0; c < 80; ++c) {
            pc::Cell cell = machine.CellAt(r, c);
            cells.push_back(uint16_t(cell.attribute << 8 | cell.character));
        }
    return cells;
}

struct Harness {
    const char* name;
    std::function<bool()> available;
    std::function<std::unique_ptr<FirmwarePc>(const std::string& image)> start;
};

TEST(FirmwarePc, EachHarnessReadsTheTitleScreenAsTheEmulatedPcDrawsIt) {
    const Harness harnesses[] = {
        {"QEMU + SeaBIOS", testsupport::QemuPc::Available,
         [](const std::string& image) { return std::unique_ptr<FirmwarePc>(new testsupport::QemuPc(image)); }},
        {"Bochs", testsupport::BochsPc::Available,
         [](const std::string& image) {
             return std::unique_ptr<FirmwarePc>(new testsupport::BochsPc(image, 899461231));
         }},
        {"DOSBox", testsupport::DosboxPc::Available,
         [](const std::string& image) { return std::unique_ptr<FirmwarePc>(new testsupport::DosboxPc(image)); }},
    };
    testsupport::ScratchDir dir;
    testsupport::TestDisk disk;
    disk.Program(testsupport::ReadFileBytes(IMAGES_DIR "/BIOSTEST.SYS"));
    disk.WriteTo(dir.File("emulated.img"));
    std::vector<uint16_t> expected = EmulatedTitle(dir.File("emulated.img"));
    std::vector<uint8_t> font = testsupport::VgaFont();
    for (const Harness& h : harnesses) {
        SCOPED_TRACE(h.name);
        if (!h.available()) {
            std::cout << h.name << " not installed: not run\n";
            continue;
        }
        std::string image = dir.File(std::string(h.name).substr(0, 4) + ".img");
        disk.WriteTo(image);
        std::unique_ptr<FirmwarePc> pc = h.start(image);
        std::vector<uint16_t> title;
        auto began = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - began < std::chrono::duration<double>(StartSeconds) &&
               pc->KeepRunning()) {
            // Read at once after the start too: a harness must answer then.
            title = TitleOf(pc->ScreenCells());
            if (testsupport::ScreensLookAlike(title, expected, font)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        EXPECT_TRUE(testsupport::ScreensLookAlike(title, expected, font))
            << "shown:\n" << testsupport::ScreenTextOf(title) << "\nexpected:\n" << testsupport::ScreenTextOf(expected);
    }
}

// The Bochs harness's check of its clock against the wall clock: samples every half second,
// the chip read in whole seconds.
TEST(BochsClockRate, IsTheMedianRateOverSpansThatAClockSetDoesNotMislead) {
    auto samples = [](double rate, double wallSeconds, double jumpAt, double jump) {
        std::vector<testsupport::ClockSample> taken;
        for (double wall = 0; wall <= wallSeconds; wall += 0.5)
            taken.push_back({1798272000.25 + wall, std::floor(rate * wall + (wall >= jumpAt ? jump : 0))});
        return taken;
    };
    const struct Case {
        const char* what;
        std::vector<testsupport::ClockSample> samples;
        double rate;
    } cases[] = {
        {"real time", samples(1, 60, 1e9, 0), 1},
        {"the emulated time's pace", samples(70, 60, 1e9, 0), 70},
        {"set back 27 years once", samples(1, 60, 20, -27 * 365.25 * 86400), 1},
        {"shorter than a span", samples(70, 9, 1e9, 0), 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(testsupport::MachineClockRate(c.samples), c.rate, 0.1 * c.rate + 0.01) << c.what;
}

}  // namespace
