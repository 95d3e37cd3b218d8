// Each firmware's start-up as a boot sector times it with the firmware's own clock, against the
// emulated PC with that firmware's model: from power-on and from the warm restart to the boot
// sector's first instruction, and a sector read. A model whose start-up is not the firmware's
// puts the program's first clock reads on other seconds, which the matrix rows near a minute's
// or a day's change show. The firmwares' own times move with the host's load (QEMU's clock
// runs on while a busy host emulates slowly), so they are timed under the label matrix, and
// the quick suite holds the models to the figures measured on a quiet host.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/pc/emulated_pc.h"
#include "tests/support/bochs_pc.h"
#include "tests/support/dosbox_pc.h"
#include "tests/support/qemu_pc.h"
#include "tests/support/scratch_dir.h"

namespace {

using testsupport::FirmwarePc;

constexpr double TickHertz = 1193182.0 / 65536;
constexpr int SectorsRead = 72;
constexpr long long WholeMinute = 1798272000;  // 2026-12-26 08:00:00 UTC
constexpr double ProbeTimeout = 60;

struct Startup {
    double cold = 0, warm = 0, sector = 0;  // seconds
};

double Bcd(unsigned value) { return (value >> 4) * 10 + (value & 15); }
double Within60(double seconds) { return std::fmod(seconds + 120, 60); }

// "W ss tttt uuuu SS TTTT UUUU VVVV RR" (see startup_probe.asm); powerOn: the second of the
// minute at which the machine's clock began to run. Nothing before the probe has written it.
std::optional<Startup> ReadProbeRow(const std::string& row, double powerOn) {
    unsigned s, t, u, cs, ct, cu, cv, restart;
    if (std::sscanf(row.c_str(), "W %2x %4x %4x %2x %4x %4x %4x %2x", &s, &t, &u, &cs, &ct, &cu, &cv, &restart) != 8)
        return std::nullopt;
    auto tickSpan = [](unsigned from, unsigned to) { return double(uint16_t(to - from)) / TickHertz; };
    Startup figures;
    figures.cold = Within60(Bcd(cs) + 1 - tickSpan(ct, cu) - powerOn);
    figures.warm = Within60(Bcd(s) + 1 - tickSpan(t, u) - (Bcd(restart) + 1));
    figures.sector = tickSpan(cu, cv) / SectorsRead;
    return figures;
}

std::string RowText(const std::vector<uint16_t>& cells) {
    std::string row;
    for (size_t i = 0; i < cells.size() && i < 80; ++i) row += char(cells[i] & 0xFF);
    return row;
}

std::string ProbeImage(const testsupport::ScratchDir& dir) {
    std::string image = dir.File("probe.img");
    std::ifstream probe(STARTUP_PROBE, std::ios::binary);
    std::string sector((std::istreambuf_iterator<char>(probe)), std::istreambuf_iterator<char>());
    sector.resize(1474560, '\0');
    std::ofstream(image, std::ios::binary) << sector;
    return image;
}

Startup OnModel(const std::string& model) {
    testsupport::ScratchDir dir;
    pc::PcConfig config;
    config.driveA = ProbeImage(dir);
    config.clockModel = model;
    config.clockStart = {2026, 12, 26, 8, 0, 0};
    pc::EmulatedPc machine(config);
    pc::RunLimits limits;
    limits.maxSeconds = 30;
    machine.Run(limits);
    std::vector<uint16_t> cells;
    for (int c = 0; c < 80; ++c) cells.push_back(machine.CellAt(0, c).character);
    std::optional<Startup> figures = ReadProbeRow(RowText(cells), 0);
    if (!figures) throw std::runtime_error("no probe row on the emulated PC: " + RowText(cells));
    return *figures;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Polls the firmware as the matrix does until the probe's row shows.
Startup OnFirmware(FirmwarePc& machine, const std::function<std::vector<uint16_t>()>& row, double powerOn) {
    auto began = std::chrono::steady_clock::now();
    std::string last;
    while (std::chrono::steady_clock::now() - began < std::chrono::duration<double>(ProbeTimeout) &&
           machine.KeepRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        last = RowText(row());
        if (std::optional<Startup> figures = ReadProbeRow(last, powerOn)) return *figures;
    }
    throw std::runtime_error("no probe row on the firmware: \"" + last + "\"");
}

struct Firmware {
    const char* name;
    const char* model;
    std::function<bool()> available;
    std::function<Startup(const std::string& image)> run;
};

Startup OnQemu(const std::string& image, std::vector<std::string> arguments) {
    testsupport::QemuOptions options;
    options.StartClockAt(WholeMinute);
    options.extraArguments = std::move(arguments);
    testsupport::QemuPc qemu(image, options);
    return OnFirmware(qemu, [&] { return qemu.ReadWords(0x500, 36); }, 0);
}

const Firmware Firmwares[] = {
    {"QEMU + SeaBIOS", "qemu-seabios", [] { return testsupport::QemuPc::Available(); },
     [](const std::string& image) { return OnQemu(image, {}); }},
    {"QEMU + Bochs BIOS", "bochs-bios",
     [] { return testsupport::QemuPc::Available() && std::ifstream("/usr/share/bochs/BIOS-qemu-latest").good(); },
     [](const std::string& image) {
         return OnQemu(image, {"-M", "isapc", "-bios", "/usr/share/bochs/BIOS-qemu-latest"});
     }},
    {"Bochs", "bochs-bios", [] { return testsupport::BochsPc::Available(); },
     [](const std::string& image) {
         testsupport::BochsPc bochs(image, WholeMinute);
         return OnFirmware(bochs, [&] { return bochs.ScreenCells(); }, 0);
     }},
    // DOSBox's clock is the host's: its power-on is the moment the process starts.
    {"DOSBox", "dosbox", [] { return testsupport::DosboxPc::Available(); },
     [](const std::string& image) {
         double powerOn = std::fmod(WallSeconds(), 60);
         testsupport::DosboxPc dosbox(image, "UTC0");
         return OnFirmware(dosbox, [&] { return dosbox.ScreenCells(); }, powerOn);
     }},
};

// Within a tick and a half of the probe's clock. DOSBox's starts are its process starting,
// within 0.3 s here, and its restarts that process ending and another starting, within 1 s.
void ExpectModelStartsAsFirmware(const Firmware& firmware) {
    SCOPED_TRACE(std::string(firmware.name) + " and the model " + firmware.model);
    if (!firmware.available()) {
        std::cout << firmware.name << ": not installed\n";
        return;
    }
    testsupport::ScratchDir dir;
    Startup real = firmware.run(ProbeImage(dir));
    Startup model = OnModel(firmware.model);
    std::printf("%-18s cold %5.2f s  warm %5.2f s  sector %6.4f s   model %s: %5.2f  %5.2f  %6.4f\n", firmware.name,
                real.cold, real.warm, real.sector, firmware.model, model.cold, model.warm, model.sector);
    bool dosbox = std::string(firmware.model) == "dosbox";
    EXPECT_NEAR(model.cold, real.cold, dosbox ? 0.3 : 1.5 / TickHertz) << "from power-on";
    EXPECT_NEAR(model.warm, real.warm, dosbox ? 1.0 : 1.5 / TickHertz) << "from the warm restart";
    EXPECT_NEAR(model.sector, real.sector, 1.5 / TickHertz / SectorsRead) << "a sector read";
}

TEST(FirmwareStartup, ProbeRowReadsAsTheFirmwareClockShowedIt) {
    // First boot entered 0.5 s before its second 03 ended; 72 reads took 18 ticks; the restart
    // as second 04 ended reached its boot sector 0.5 s before second 06 ended.
    auto figures = ReadProbeRow("W 05 0100 0109 03 0020 0029 003B 04", 0);
    ASSERT_TRUE(figures);
    EXPECT_NEAR(figures->cold, 3.5, 0.01);
    EXPECT_NEAR(figures->warm, 0.5, 0.01);
    EXPECT_NEAR(figures->sector, 18 / TickHertz / 72, 1e-6);
    // A tick count that wraps and a power-on late in a minute.
    figures = ReadProbeRow("W 01 FFFC 0005 59 FFF0 0002 0002 00", 58.0);
    ASSERT_TRUE(figures);
    EXPECT_NEAR(figures->cold, 2 - 18 / TickHertz, 0.01);
    EXPECT_FALSE(ReadProbeRow("C 05 0100", 0));
}

// The figures the probe measured on each firmware here (Debian 12, 2026-12-26, a quiet host).
TEST(FirmwareStartup, ModelsStartAsTheFirmwaresMeasured) {
    const struct Measured {
        const char* model;
        Startup firmware;  // seconds
    } measured[] = {
        {"qemu-seabios", {0.12, 0.26, 0.0008}},  // QEMU 7.2 + SeaBIOS 1.16
        {"bochs-bios", {3.07, 3.07, 0.0008}},    // QEMU 7.2 with the Bochs BIOS
        {"bochs-bios", {3.12, 3.10, 0.0020}},    // Bochs 2.7
        {"dosbox", {0.90, 4.10, 0.0}},           // DOSBox 0.74: its process, and a new one
    };
    for (const Measured& m : measured) {
        SCOPED_TRACE(m.model);
        Startup model = OnModel(m.model);
        bool dosbox = std::string(m.model) == "dosbox";
        EXPECT_NEAR(model.cold, m.firmware.cold, dosbox ? 0.3 : 1.5 / TickHertz) << "from power-on";
        EXPECT_NEAR(model.warm, m.firmware.warm, dosbox ? 1.0 : 1.5 / TickHertz) << "from the warm restart";
        EXPECT_NEAR(model.sector, m.firmware.sector, 1.5 / TickHertz / SectorsRead) << "a sector read";
    }
}

TEST(FirmwareStartupSlow, ModelsStartAsTheirFirmwares) {
    for (const Firmware& firmware : Firmwares) ExpectModelStartsAsFirmware(firmware);
}

}  // namespace
