// The firmware harnesses read the PC's screen as the emulated PC draws it: the same disk's
// title screen, characters and colours, on QEMU with SeaBIOS, Bochs and DOSBox.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// A Bochs without its X display library (Debian's bochs alone, without bochs-x): the plugins it
// loads are all of its own but that one. The failed start names the package and leaves no folder.
TEST(BochsPc, AStartWithoutItsDisplayLibraryNamesThePackageAndLeavesNothing) {
    if (!testsupport::BochsPc::Available()) GTEST_SKIP() << "Bochs is not installed";
    testsupport::ScratchDir dir;
    std::filesystem::create_directories(dir.File("plugins"));
    std::filesystem::create_directories(dir.File("tmp"));
    for (const std::string& folder : testsupport::BochsPc::PluginFolders())
        for (const auto& plugin : std::filesystem::directory_iterator(folder)) {
            std::string name = plugin.path().filename().string();
            std::string display = testsupport::BochsPc::DisplayLibrary;
            if (name.rfind(display.substr(0, display.find('.')), 0) != 0)
                std::filesystem::create_symlink(plugin.path(), dir.File("plugins/" + name));
        }
    ::setenv("LTDL_LIBRARY_PATH", dir.File("plugins").c_str(), 1);
    ::setenv("TMPDIR", dir.File("tmp").c_str(), 1);
    testsupport::TestDisk disk;
    disk.Program(testsupport::ReadFileBytes(IMAGES_DIR "/BIOSTEST.SYS"));
    disk.WriteTo(dir.File("disk.img"));
    std::string error;
    try {
        testsupport::BochsPc pc(dir.File("disk.img"), 899461231);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    ::unsetenv("LTDL_LIBRARY_PATH");
    ::unsetenv("TMPDIR");
    EXPECT_NE(error.find("Bochs did not start"), std::string::npos) << error;
    EXPECT_NE(error.find("install the Debian package bochs-x"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("tmp")));
}

// Reads one right after another, from the start on: each interrupts the machine just after the
// last one let it run on, before Bochs may have taken that "continue", so that the interrupt is
// lost and has to be sent again while Bochs waits at its debugger.
TEST(BochsPc, ReadsTheScreenBackToBackFromTheStart) {
    if (!testsupport::BochsPc::Available()) GTEST_SKIP() << "Bochs is not installed";
    testsupport::ScratchDir dir;
    testsupport::TestDisk disk;
    disk.Program(testsupport::ReadFileBytes(IMAGES_DIR "/BIOSTEST.SYS"));
    disk.WriteTo(dir.File("disk.img"));
    testsupport::BochsPc pc(dir.File("disk.img"), 899461231);
    for (int read = 0; read < 40; ++read) {
        SCOPED_TRACE(read);
        ASSERT_EQ(pc.ScreenCells().size(), size_t(FirmwarePc::Rows * FirmwarePc::Columns));
        ASSERT_TRUE(pc.KeepRunning());
    }
}

// The Bochs harness's check of its clock against the wall clock: samples about every 1.1 s,
// the chip read in whole seconds.
TEST(BochsClock, RateSeesPastTheClockSetsOfARun) {
    // The leap-year test's sets as a run showed them: every few seconds a year forward, then
    // the time a few seconds forward.
    auto samples = [](double rate, int count, bool leapTest) {
        std::vector<testsupport::ClockSample> taken;
        double moved = 0;
        for (int i = 0; i < count; ++i) {
            if (leapTest && i % 4 == 1) moved += 31535982;
            if (leapTest && i % 4 == 2) moved += 15 + i % 7;
            double wall = i * 1.1;
            taken.push_back({1798272000.25 + wall, std::floor(rate * wall + moved)});
        }
        return taken;
    };
    const struct Case {
        const char* what;
        std::vector<testsupport::ClockSample> samples;
        double lowest, highest;
    } cases[] = {
        {"real time", samples(1, 80, false), 0.8, 1.2},
        {"real time through the leap-year test", samples(1, 80, true), 0.8, 1.2},
        {"the emulated time's pace", samples(70, 80, false), 60, 80},
        {"the emulated time's pace through the leap-year test", samples(70, 80, true), 60, 80},
        {"one sample", samples(1, 1, false), 0, 0},
    };
    for (const Case& c : cases) {
        double rate = testsupport::MachineClockRate(c.samples);
        EXPECT_GE(rate, c.lowest) << c.what;
        EXPECT_LE(rate, c.highest) << c.what;
    }
}

}  // namespace
