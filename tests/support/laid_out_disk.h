// Diskettes laid out by mkfs.fat and mtools instead of by our own code, in valid formats other
// than the default one: more reserved sectors, one FAT, larger clusters, hidden sectors, and the
// program behind a deleted file. What a reader must find on them follows from the options, not
// from the layout code under test.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/test_disk.h"

namespace testsupport {

struct DiskLayout {
    const char* name;
    std::string mkfsOptions;      // besides the 1.44 MB size and geometry, e.g. "-R 3 -f 1 -s 2"
    uint32_t hiddenSectors = 0;   // the volume begins this many sectors into the diskette
    size_t deletedFileBytes = 0;  // copied before BIOSTEST.SYS and deleted: the program lands behind it
};

// A blank 1.44 MB diskette as `mkfs.fat -C` writes it with these options (serial 19991231).
Bytes FormattedBlank(const std::string& mkfsOptions = {});

// The loader image with the parameter block (bytes 0x0B to 0x23) and the serial number (0x27 to
// 0x2A) of the diskette's own boot sector: the boot sector a finished disk must carry.
Bytes LoaderWithBlockOf(const Bytes& loader, const Bytes& disketteBootSector);

// A finished test disk in that layout: the label "BIOSTESTA" in root entry 0, BIOSTEST.SYS with
// the program, and the loader in sector 0. A volume with hidden sectors starts that far in, and
// sector 0 carries its boot sector, as on a disk whose boot sector precedes the volume.
Bytes LaidOutTestDisk(const DiskLayout& layout, const Bytes& program, const Bytes& loader = BuiltLoader());

}  // namespace testsupport
