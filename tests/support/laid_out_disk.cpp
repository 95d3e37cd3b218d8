// Test diskettes made with mkfs.fat and mtools.
#include "tests/support/laid_out_disk.h"

#include <stdexcept>

#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"

namespace testsupport {
namespace {

// Builds raw diskette images as byte vectors by running mkfs.fat and mtools through the shell on
// files in a scratch directory; a command that fails throws with its output. For a full disk the
// volume is formatted, labelled and filled first, then read back, and only then does the loader
// take over its parameter block and replace its boot sector. Hidden sectors are put in front last.
constexpr uint32_t DisketteSectors = 2880;
constexpr size_t Sector = 512;
// mtools checks that the total is whole cylinders; a volume behind hidden sectors is not.
constexpr char Mtools[] = "MTOOLS_SKIP_CHECK=1 ";

void Run(const std::string& command) {
    CommandResult result = RunCommand(command);
    if (result.exitCode != 0) throw std::runtime_error(command + " failed:\n" + result.output);
}

// mkfs.fat over a file of that many sectors.
void Format(const std::string& path, uint32_t sectors, uint32_t hidden, const std::string& options) {
    // Removing an old file first makes truncate produce zeros throughout; 2880 sectors give
    // 1474560 bytes.
    Run("rm -f " + Quoted(path) + " && truncate -s " + std::to_string(sectors * Sector) + " " + Quoted(path));
    Run("mkfs.fat -g 2/18 -i 19991231 -h " + std::to_string(hidden) + " " + options + " " + Quoted(path) +
        " >/dev/null");
}

}  // namespace

Bytes FormattedBlank(const std::string& mkfsOptions) {
    ScratchDir scratch;
    std::string path = scratch.File("blank.img");
    Format(path, DisketteSectors, 0, mkfsOptions);
    return ReadFileBytes(path);
}

Bytes LoaderWithBlockOf(const Bytes& loader, const Bytes& disketteBootSector) {
    if (loader.size() != Sector || disketteBootSector.size() < Sector)
        throw std::invalid_argument("a boot sector is 512 bytes");
    Bytes sector = loader;
    // Bytes 0x24 to 0x26, between the two ranges, stay the loader's own, as does its code.
    for (size_t i = 0x0B; i < 0x24; ++i) sector[i] = disketteBootSector[i];
    for (size_t i = 0x27; i < 0x2B; ++i) sector[i] = disketteBootSector[i];
    return sector;
}

Bytes LaidOutTestDisk(const DiskLayout& layout, const Bytes& program, const Bytes& loader) {
    ScratchDir scratch;
    const std::string volume = scratch.File("volume.img"), image = Quoted(volume);
    // The volume gives up the hidden sectors, so the whole disk stays at 2880: 18 hidden leave
    // 2862.
    Format(volume, DisketteSectors - layout.hiddenSectors, layout.hiddenSectors, layout.mkfsOptions);
    Run(Mtools + std::string("mlabel -i ") + image + " ::BIOSTESTA");
    if (layout.deletedFileBytes) {
        WriteFileBytes(scratch.File("filler"), Bytes(layout.deletedFileBytes, 0xF6));
        Run(Mtools + std::string("mcopy -i ") + image + " " + Quoted(scratch.File("filler")) + " ::FILLER.TXT");
    }
    WriteFileBytes(scratch.File("program"), program);
    Run(Mtools + std::string("mcopy -i ") + image + " " + Quoted(scratch.File("program")) + " ::BIOSTEST.SYS");
    // Deleted only after the program is copied; earlier, the program could land in the freed
    // clusters.
    if (layout.deletedFileBytes) Run(Mtools + std::string("mdel -i ") + image + " ::FILLER.TXT");

    Bytes contents = ReadFileBytes(volume);
    Bytes boot = LoaderWithBlockOf(loader, contents);
    std::copy(boot.begin(), boot.end(), contents.begin());
    Bytes disk(size_t(layout.hiddenSectors) * Sector, 0);
    disk.insert(disk.end(), contents.begin(), contents.end());
    // Without hidden sectors this rewrites the same bytes; otherwise it fills sector 0, which is
    // still zero.
    std::copy(boot.begin(), boot.end(), disk.begin());
    return disk;
}

}  // namespace testsupport
