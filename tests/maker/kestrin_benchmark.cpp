// Prints the sector operations of one make run and the wall time of a batch make of a
// 1.44 MB image, beside the same disk made with mtools (mlabel, mcopy) and dd.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/machine.h"
#include "testdisk/layout.h"
#include "tests/maker/kestrin_harness.h"

using namespace kestrin_test;

namespace {

constexpr int Rounds = 7;
// Both ways start from the same blank diskette, serial number included.
const std::string SameSerial = "-i 19991231";

double MedianMilliseconds(const std::function<void()>& prepare, const std::function<void()>& timed) {
    std::vector<double> samples;
    for (int i = 0; i < Rounds; ++i) {
        prepare();
        auto start = std::chrono::steady_clock::now();
        timed();
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "benchmark: %s\n", what);
        std::exit(1);
    }
}

}  // namespace

int main() {
    ScratchDir scratch;
    const std::string image = scratch.File("bench.img");

    // Sector operations of one in-process make.
    FormatImage(image, 1440);
    FirmwareCalls() = {};
    TappedDrive* drive = nullptr;
    ScriptedUser user;
    user.Press(102).Press(2);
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

    // Wall time: the kestrin executable in batch mode against mtools and dd.
    const std::string kestrin = std::string(BUILD_DIR) + "/maker/kestrin";
    const std::string program = std::string(IMAGES_DIR) + "/BIOSTEST.SYS";
    const std::string bootFile = scratch.File("boot.bin");
    double kestrinMs = MedianMilliseconds([&] { FormatImage(image, 1440, SameSerial); }, [&] {
        Require(RunCommand(Quoted(kestrin) + " --batch A --drive-a " + Quoted(image) + " >/dev/null").exitCode == 0,
                "batch make failed");
    });
    const Bytes kestrinMade = ReadBytes(image);

    double toolsMs = MedianMilliseconds(
        [&] {
            FormatImage(image, 1440, SameSerial);
            Bytes blank = ReadBytes(image), loader = BuiltLoader(), boot(testdisk::SectorSize);
            testdisk::BuildBootSector(loader.data(), blank.data(), boot.data());
            WriteBytes(bootFile, boot);
        },
        [&] {
            Require(RunCommand("mlabel -i " + Quoted(image) + " ::BIOSTESTA && mcopy -i " + Quoted(image) + " " +
                               Quoted(program) + " ::BIOSTEST.SYS && dd if=" + Quoted(bootFile) + " of=" +
                               Quoted(image) + " bs=512 count=1 conv=notrunc status=none")
                            .exitCode == 0,
                    "mtools or dd failed");
        });
    const Bytes toolsMade = ReadBytes(image);

    bool sameBoot = std::equal(toolsMade.begin(), toolsMade.begin() + 512, kestrinMade.begin());
    // Name and attribute; the time stamps differ.
    Bytes toolsLabel = RootEntry(toolsMade, 0), kestrinLabel = RootEntry(kestrinMade, 0);
    bool sameLabel = std::equal(toolsLabel.begin(), toolsLabel.begin() + 12, kestrinLabel.begin());
    uint32_t data = testdisk::DataAreaStart(kestrinMade.data());
    bool sameFile = std::equal(kestrinMade.begin() + long(data) * 512, kestrinMade.begin() + long(data + 33) * 512,
                               toolsMade.begin() + long(data) * 512);
    std::printf("same result by both: boot sector %s, label %s, file sectors %s\n", sameBoot ? "yes" : "no",
                sameLabel ? "yes" : "no", sameFile ? "yes" : "no");
    std::printf("batch make of a 1.44 MB image (median of %d): kestrin %.1f ms, mlabel+mcopy+dd %.1f ms, ratio %.2f\n",
                Rounds, kestrinMs, toolsMs, kestrinMs / toolsMs);
    return 0;
}
