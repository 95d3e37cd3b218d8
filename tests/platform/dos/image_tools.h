// Test helpers: scratch diskette images made by mkfs.fat, outside tools run on them, raw sector access.
#pragma once

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "testdisk/layout.h"
#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"

namespace image_tools {

// A diskette format as mkfs.fat makes it with the options of its standard format.
struct MkfsFormat {
    const char* name;
    unsigned kilobytes;
    const char* options;
};

inline void PrintTo(const MkfsFormat& format, std::ostream* out) { *out << format.name; }

inline const MkfsFormat MkfsFormats[] = {
    {"360K", 360, "-s 2 -r 112 -g 2/9 -M 0xFD"},   {"720K", 720, "-s 2 -r 112 -g 2/9 -M 0xF9"},
    {"1200K", 1200, "-s 1 -r 224 -g 2/15 -M 0xF9"}, {"1440K", 1440, "-s 1 -r 224 -g 2/18 -M 0xF0"},
    {"2880K", 2880, "-s 2 -r 240 -g 2/36 -M 0xF0"},
};

using testsupport::CommandResult;
using testsupport::Quoted;
using testsupport::RunCommand;

using testsupport::ScratchDir;

// Empty string on success, else what mkfs.fat said.
inline std::string MakeFat12Image(const std::string& path, const MkfsFormat& format, const char* label = nullptr) {
    std::string command = "mkfs.fat -C -f 2 -F 12 " + std::string(format.options) +
                          (label ? std::string(" -n ") + Quoted(label) : std::string()) + " " + Quoted(path) + " " +
                          std::to_string(format.kilobytes);
    CommandResult result = RunCommand(command);
    return result.exitCode == 0 ? std::string() : result.output;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The first root-directory sector of an image.
inline std::vector<uint8_t> RootSector(const std::vector<uint8_t>& image) {
    size_t at = size_t(testdisk::RootDirectoryStart(image.data())) * testdisk::SectorSize;
    return std::vector<uint8_t>(image.begin() + long(at), image.begin() + long(at + testdisk::SectorSize));
}

inline std::string EntryName(const std::vector<uint8_t>& rootSector, size_t index) {
    const uint8_t* entry = testdisk::DirectoryEntry(rootSector.data(), index);
    return std::string(reinterpret_cast<const char*>(entry), 11);
}

// fsck.fat -n, with its note that the boot sector's label and the root label differ left out.
inline CommandResult CheckFilesystem(const std::string& path) { return RunCommand("fsck.fat -n " + Quoted(path)); }

inline CommandResult Mtools(const std::string& tool, const std::string& image, const std::string& arguments) {
    return RunCommand("MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 " + tool + " -i " + Quoted(image) + " " + arguments);
}

}  // namespace image_tools
