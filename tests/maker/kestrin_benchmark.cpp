// Prints the sector operations of one make and the cost of a batch make of a 1.44 MB image
// beside the same disk made with mtools (mlabel, mcopy) and dd, and beside the floor (a static
// program that makes only the make's sector transfers, with its bytes, and one fsync). Every
// side makes its writes durable once (dd's conv=fsync syncs the whole image); the sides take
// turns, and the medians of wall and CPU time are compared, beside the page faults of a make.
// The programs are timed as an install leaves them, and one make again as the linker wrote
// them. Figures only: nothing is asserted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "maker/resources.h"
#include "platform/dos/machine.h"
#include "testdisk/layout.h"
#include "tests/maker/kestrin_harness.h"
#include "tests/support/figures.h"

using namespace kestrin_test;

namespace {

constexpr int SingleRounds = 101;
constexpr int BatchRounds = 5;
constexpr int BatchDisks = 100;
// Every side starts from the same blank diskette, serial number included.
const std::string SameSerial = "-i 19991231";

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "benchmark: %s\n", what);
        std::exit(1);
    }
}

// One way of making a disk of a blank image.
struct Side {
    const char* name;
    std::function<void(const std::string& image)> make;
    std::vector<double> wall, cpu, faults;
};

// A blank diskette is on the medium before a make: its own writing is not the make's to sync.
void WriteBlank(const std::string& image, const Bytes& blank) {
    WriteBytes(image, blank);
    int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    Require(fd >= 0 && ::fsync(fd) == 0, "cannot sync a blank image");
    ::close(fd);
}

// rounds turns of every side in order (A, B, C, A, B, C ...), each on disks fresh images.
void TakeTurns(std::vector<Side>& sides, int rounds, int disks, const ScratchDir& scratch, const Bytes& blank) {
    std::vector<std::string> images;
    for (int i = 0; i < disks; ++i) images.push_back(scratch.File("disk" + std::to_string(i) + ".img"));
    for (int round = 0; round < rounds; ++round) {
        for (Side& side : sides) {
            for (const std::string& image : images) WriteBlank(image, blank);
            testsupport::ChildCost cost = testsupport::MeasureChildren([&] {
                for (const std::string& image : images) side.make(image);
            });
            side.wall.push_back(cost.wallMs);
            side.cpu.push_back(cost.cpuMs);
            side.faults.push_back(double(cost.faults) / disks);
        }
    }
}

void Report(const char* title, std::vector<Side>& sides) {
    std::printf("%s\n", title);
    double kestrinWall = testsupport::Median(sides[0].wall), kestrinCpu = testsupport::Median(sides[0].cpu);
    for (Side& side : sides) {
        double wall = testsupport::Median(side.wall), cpu = testsupport::Median(side.cpu);
        std::printf("  %-16s wall %8.2f ms  cpu %8.2f ms", side.name, wall, cpu);
        if (&side != &sides[0])
            std::printf("   kestrin/this: wall %.2fx  cpu %.2fx", kestrinWall / wall, kestrinCpu / cpu);
        std::printf("\n");
    }
    std::printf("  page faults of one make (median):");
    for (Side& side : sides)
        std::printf("%s %s %.0f", &side == &sides[0] ? "" : ",", side.name, testsupport::Median(side.faults));
    std::printf("\n");
}

// A program as an install leaves it: written whole into a file of its own. How a program's
// file came into the page cache moves what each start costs; the file as the linker wrote it
// starts slower, by as much as a tenth of a make.
std::string InstalledCopy(const std::string& program, const ScratchDir& scratch) {
    std::string copy = scratch.File("installed-" + program.substr(program.rfind('/') + 1));
    WriteBytes(copy, ReadBytes(program));
    Require(::chmod(copy.c_str(), 0755) == 0, "cannot make a program's copy runnable");
    return copy;
}

// The sectors the make writes, in runs of neighbours, for the floor program: those it changed
// outside the file, then the file's, zeros at its end included, as the last run. The floor's
// reads are the boot sector and the root before, and after the sync the boot sector, the root
// and the file.
void WriteFloorSectors(const Bytes& blank, const Bytes& made, uint32_t fileSectors, const std::string& path) {
    Bytes out;
    uint32_t written = 0;
    auto run = [&](uint32_t first, uint32_t end) {
        for (uint32_t value : {first, end - first})
            for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
        out.insert(out.end(), made.begin() + long(first) * 512, made.begin() + long(end) * 512);
        written += end - first;
    };
    uint32_t fileStart = testdisk::DataAreaStart(made.data()), fileEnd = fileStart + fileSectors;
    auto changed = [&](uint32_t sector) {
        return (sector < fileStart || sector >= fileEnd) &&
               !std::equal(made.begin() + long(sector) * 512, made.begin() + long(sector + 1) * 512,
                           blank.begin() + long(sector) * 512);
    };
    uint32_t sectors = uint32_t(made.size() / 512);
    for (uint32_t first = 0; first < sectors;) {
        uint32_t end = first;
        while (end < sectors && changed(end)) ++end;
        if (end > first) run(first, end);
        first = end + 1;
    }
    run(fileStart, fileEnd);
    WriteBytes(path, out);
    std::printf("the floor: %u sector transfers (2 reads, %u writes, %u read-backs) and one fsync\n",
                2 + written + 2 + fileSectors, written, 2 + fileSectors);
}

void CountSectorOperations(const std::string& image) {
    FormatImage(image, 1440);
    FirmwareCalls() = {};
    TappedDrive* drive = nullptr;
    ScriptedUser user;
    user.Press(resource::MakeAButtonId).Press(resource::ExitButtonId);
    RunKestrin(user, image, [&] {
        auto tapped = std::make_unique<TappedDrive>(image);
        drive = tapped.get();
        dos::Drives().Attach(0, std::move(tapped));
    });
    Require(user.TextsOf("Instructions").size() == 1, "the make failed");
    std::printf("sector operations of the maker (INT 13h): %d (%d reads, %d writes)\n", FirmwareCalls().Total(),
                FirmwareCalls().reads, FirmwareCalls().writes);
    std::printf("sector transfers at the drive, DOS file system included: %d (%d reads, %d writes)\n",
                drive->reads + drive->writes, drive->reads, drive->writes);
}

}  // namespace

int main() {
    ScratchDir scratch;
    const std::string image = scratch.File("bench.img");
    CountSectorOperations(image);

    FormatImage(image, 1440, SameSerial);
    const Bytes blank = ReadBytes(image);
    const std::string builtKestrin = std::string(BUILD_DIR) + "/maker/kestrin";
    const std::string builtFloor = std::string(BUILD_DIR) + "/tests/maker/make_floor";
    const std::string kestrin = InstalledCopy(builtKestrin, scratch), floor = InstalledCopy(builtFloor, scratch);
    const std::string program = std::string(IMAGES_DIR) + "/BIOSTEST.SYS";
    const std::string bootFile = scratch.File("boot.bin");
    Bytes boot(testdisk::SectorSize);
    testdisk::BuildBootSector(BuiltLoader().data(), blank.data(), boot.data());
    WriteBytes(bootFile, boot);

    auto kestrinMakeBy = [](const std::string& path) {
        return [path](const std::string& disk) {
            Require(testsupport::SpawnQuietly({path, "--batch", "A", "--drive-a", disk}) == 0, "batch make failed");
        };
    };
    auto kestrinMake = kestrinMakeBy(kestrin);
    auto toolsMake = [&](const std::string& disk) {
        using testsupport::SpawnQuietly;
        Require(SpawnQuietly({"mlabel", "-i", disk, "::BIOSTESTA"}) == 0 &&
                    SpawnQuietly({"mcopy", "-i", disk, program, "::BIOSTEST.SYS"}) == 0 &&
                    SpawnQuietly({"dd", "if=" + bootFile, "of=" + disk, "bs=512", "count=1", "conv=notrunc,fsync",
                                  "status=none"}) == 0,
                "mtools or dd failed");
    };

    // Both makers give the same disk (the time stamps aside).
    WriteBytes(image, blank);
    kestrinMake(image);
    const Bytes kestrinMade = ReadBytes(image);
    WriteBytes(image, blank);
    toolsMake(image);
    const Bytes toolsMade = ReadBytes(image);
    bool sameBoot = std::equal(toolsMade.begin(), toolsMade.begin() + 512, kestrinMade.begin());
    Bytes toolsLabel = RootEntry(toolsMade, 0), kestrinLabel = RootEntry(kestrinMade, 0);
    bool sameLabel = std::equal(toolsLabel.begin(), toolsLabel.begin() + 12, kestrinLabel.begin());
    uint32_t data = testdisk::DataAreaStart(kestrinMade.data());
    bool sameFile = std::equal(kestrinMade.begin() + long(data) * 512, kestrinMade.begin() + long(data + 33) * 512,
                               toolsMade.begin() + long(data) * 512);
    std::printf("same result by both: boot sector %s, label %s, file sectors %s\n", sameBoot ? "yes" : "no",
                sameLabel ? "yes" : "no", sameFile ? "yes" : "no");

    const std::string floorSectors = scratch.File("floor.sectors");
    WriteFloorSectors(blank, kestrinMade, uint32_t((ReadBytes(program).size() + 511) / 512), floorSectors);
    auto floorMakeBy = [&](const std::string& path) {
        return [path, &floorSectors](const std::string& disk) {
            Require(testsupport::SpawnQuietly({path, disk, floorSectors}) == 0, "the floor program failed");
        };
    };
    auto floorMake = floorMakeBy(floor);

    std::vector<Side> single = {{"kestrin", kestrinMake, {}, {}, {}},
                                {"mlabel+mcopy+dd", toolsMake, {}, {}, {}},
                                {"floor", floorMake, {}, {}, {}}};
    TakeTurns(single, SingleRounds, 1, scratch, blank);
    std::vector<Side> asBuilt = {{"kestrin", kestrinMakeBy(builtKestrin), {}, {}, {}},
                                 {"floor", floorMakeBy(builtFloor), {}, {}, {}}};
    TakeTurns(asBuilt, SingleRounds, 1, scratch, blank);
    std::vector<Side> batch = single;
    for (Side& side : batch) side.wall.clear(), side.cpu.clear(), side.faults.clear();
    TakeTurns(batch, BatchRounds, BatchDisks, scratch, blank);

    char title[128];
    std::snprintf(title, sizeof title, "one batch make of a 1.44 MB image (median of %d turns):", SingleRounds);
    Report(title, single);
    std::snprintf(title, sizeof title, "the same, the programs as the linker wrote them (median of %d turns):",
                  SingleRounds);
    Report(title, asBuilt);
    std::snprintf(title, sizeof title, "%d disks in a row (median of %d turns):", BatchDisks, BatchRounds);
    Report(title, batch);
    std::printf("targets: kestrin/tools at most 0.60x for one disk and 1.00x for %d; kestrin/floor at most 1.3x CPU\n",
                BatchDisks);
    return 0;
}
