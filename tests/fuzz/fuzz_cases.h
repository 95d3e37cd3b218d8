// The pieces the fuzzers share: diskettes to start from, seeded damage done to them, and one
// make of the maker in this process.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// A blank diskette as FORMAT leaves one, of a standard size in bytes.
Bytes BlankDiskette(uint64_t bytes);
// The standard diskette sizes, 360 KB to 2.88 MB.
const std::vector<uint64_t>& DisketteSizes();

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// Damage of the kinds a worn or mis-made diskette shows, chosen by the generator: parameter
// block fields set to edge values, bytes changed in the boot sector, the FATs, the root
// directory or the data, bits flipped, sectors filled, the image cut or lengthened. What was
// done is appended to what, one short phrase per change.
void Damage(Bytes& image, std::mt19937_64& random, std::string& what);
// Damage to a made test disk: its loader, test program, directory entries and FATs.
void DamageTestDisk(Bytes& image, std::mt19937_64& random, std::string& what);

struct MakeResult {
    bool made = false;          // the maker reported a verified disk
    std::string firstError;     // the first error box's text, if any

    std::string FirstErrorLine() const { return firstError.substr(0, firstError.find('\n')); }
    // Whether the make failed only after it had begun writing to the diskette (at the label).
    bool FailedAfterWriting() const;
};
// Runs the maker in this process on the image file as drive A: ("Make A:", then "Exit"),
// answering every box as batch mode does.
MakeResult MakeInProcess(const std::string& image);
// For an image the maker made: empty when the report reads it as a test disk not yet run, as
// the maker's and the report's rule of what is a diskette agree; else what the report said.
std::string ReportDisagreement(const std::string& image);

}  // namespace fuzz
