// What is wrong with a diskette drive's path or its medium, in words a user can act on.
// The batch and terminal front ends both say it beside the dialog's own messages.
#pragma once

#include <cstdint>
#include <string>

namespace disk {

// Why the path cannot serve as a diskette drive ("a directory", "no such folder: /x"), or a
// note on a drive that can ("no such file: the drive is empty"); empty for a usable drive
// with a medium in it.
std::string DriveProblem(const std::string& path);

// DriveProblem's words for a path whose folder does not exist; empty for any other path.
std::string MissingFolderProblem(const std::string& path);

// What a readable medium holds when it is no diskette image ("no FAT parameter block; 10240
// KB is no diskette format"); empty when it looks like one or cannot be read.
std::string MediumProblem(const std::string& path);

// Why a medium of that many bytes with this boot sector breaks the rule of what is a
// diskette (testdisk::DisketteFaultOf), in words; empty when it is one.
std::string DisketteProblem(const uint8_t* bootSector, uint64_t bytes);

// A path under /dev/: a missing one is a device that is not there, never an image to make.
bool NamesADevice(const std::string& path);

// Both, for one line about a drive: the drive's problem when it has one, else its medium's.
std::string DriveAndMediumProblem(const std::string& path);

}  // namespace disk
