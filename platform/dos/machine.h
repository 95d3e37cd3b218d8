// The DOS machine the maker runs on: its drives, its DOS version, and the two interrupt
// doors (INT 21h and the firmware's INT 13h) that the maker's disk layer goes through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/diskette_drive.h"
#include "platform/firmware/bios_regs.h"
#include "testdisk/diskette.h"

namespace dos {

struct MachineConfig {
    std::string driveA, driveB;  // image or device paths; empty for no drive
    uint16_t dosVersion = 0x070A;  // major << 8 | minor: DOS 7.10
    // A system like Windows NT: creating a volume label through a handle fails with 5.
    bool labelCreateForbidden = false;
    // Drive A: is an image to make, a blank 1.44 MB one, when a make begins and it is missing.
    bool makeMissingDriveA = false;
    // Each drive formats its diskette when a make begins (FormatWhenMakeBegins).
    bool formatOnMake = false;
};

// Replaces the machine: attaches the drives, drops open files and DOS buffers.
void ConfigureMachine(const MachineConfig& config);
// The drives; tests may Attach their own disk::DisketteDrive subclasses.
disk::DriveBay& Drives();
// Puts another path in the drive (firmware number; empty for no drive), as the command line
// would have: DOS forgets what it knew of the old medium. False, and nothing changed, while the
// drive is held: a make or a lock on it, or a file open on it.
bool ChangeDrive(uint8_t driveNumber, const std::string& path);
// The drive (firmware number) makes its image, a blank, when a make begins and it is missing;
// for a drive a test attached in place of the configured one.
void MakeMissingImage(uint8_t driveNumber);
// The drive (firmware number) writes a fresh volume of the standard layout for its medium's size
// when a make begins, inside the make (disk::DisketteDrive::FormatWhenMakeBegins); a medium of
// no diskette size is left to the make as it is.
void FormatWhenMakeBegins(uint8_t driveNumber);
uint16_t DosVersion();

// A make on the drive (firmware number): the drive is held for it and what it changes is kept
// (disk::DisketteDrive::BeginMake). EndMake keeps a verified make; any other is put back, so
// the diskette is as it was. EndMake after EndMake does nothing.
void BeginMake(uint8_t driveNumber);
void EndMake(uint8_t driveNumber, bool verified);
// The make goes on to its next step: the drive looks at its medium again at the next request.
void NextMakeStep(uint8_t driveNumber);

// How the medium in the drive (firmware number), whose boot sector is given, breaks the rule of
// what is a diskette; None also when its size cannot be told.
testdisk::DisketteFault MediumFault(uint8_t driveNumber, const uint8_t* bootSector);

// Whether a new file of fileBytes on the medium in the drive, whose boot sector is given, would
// take a cluster where a root entry starts that the FAT calls free (testdisk::NewFileTakesUsedCluster).
// Read from the drive itself, beside the firmware calls; false when the FAT or the root
// directory cannot be read, which the make then meets itself.
bool NewFileTakesUsedSpace(uint8_t driveNumber, const uint8_t* bootSector, uint32_t fileBytes);

// Writes a blank diskette image of a standard size, as FORMAT leaves one: a boot sector with
// a parameter block and a serial number, empty FATs, an empty root directory. False for a
// size that is no standard format or a path that cannot be written.
bool FormatDiskette(const std::string& path, uint64_t bytes);
// The same blank as bytes; empty for a size that is no standard format.
std::vector<uint8_t> BlankDisketteImage(uint64_t bytes);
// What FORMAT writes of that blank on a diskette: the boot sector, both FATs and the whole root
// directory. The data area is not wiped: nothing of the volume leads there any more.
std::vector<uint8_t> FreshVolume(uint64_t bytes);
// The size of the image a drive makes when it is missing (MachineConfig::makeMissingDriveA).
constexpr uint64_t MissingImageBytes = testdisk::HighDensityFormat.bytes;

// INT 21h. dsdx stands for the far pointer DS:DX (an FCB, a path or a data buffer).
// Functions 0Dh, 17h, 3Ch, 3Eh, 40h, 440Dh (CX 084Bh/086Bh); carry and AX as DOS gives them.
void DosInterrupt(firmware::BiosRegs& regs, void* dsdx);
// A firmware interrupt; INT 13h is the firmware disk service (disk::AnswerDiskService), the
// one the emulated PC gives. esbx stands for the far pointer ES:BX (the sector buffer).
void FirmwareInterrupt(uint8_t vector, firmware::BiosRegs& regs, void* esbx);

}  // namespace dos
