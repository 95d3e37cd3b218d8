// The test state of a diskette, read the way the test program reads it at boot, for host
// programs. Reads an image file or a device opened read-only; never writes.
#pragma once

#include <cstdint>
#include <string>

namespace testdisk {

enum class DiskKind {
    NotADiskette,  // a directory, a short file, no FAT boot sector, a FAT volume of another size
    NotATestDisk,  // a blank or foreign diskette, or one the test program refuses
    NotRun,        // StageCode 'A': the next boot starts the test from the beginning
    Interrupted,   // StageCode 'B' to 'D': the rollover ran, the evaluation did not
    Finished,      // StageCode a digit
    Halted,        // StageCode a space: every boot stops at once (never written by the system)
};

struct DiskState {
    DiskKind kind = DiskKind::NotADiskette;
    std::string reason;  // for NotADiskette and NotATestDisk: why, in words
    bool blank = false;  // NotATestDisk: no entry in the first root-directory sector but a label
    int labelEntry = -1; // root entry of the state label, 0 to 15
    std::string name;    // its 11 name bytes
    uint16_t savedTime = 0, savedDate = 0;

    uint8_t StageCode() const { return uint8_t(name.size() == 11 ? name[8] : 0); }
    uint8_t ResultCode() const { return uint8_t(name.size() == 11 ? name[9] : 0); }
    uint8_t LeapCode() const { return uint8_t(name.size() == 11 ? name[10] : 0); }
};

DiskState ReadDiskState(const std::string& path);

// The bytes in double quotes, each one outside printable ASCII (and quote and backslash) as \xNN.
std::string Printable(const std::string& bytes);

}  // namespace testdisk
