// The two marks of a test disk's boot sector, checked by the test program and the report alike.
// Freestanding, like the layout it reads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "testdisk/layout.h"
#include "testdisk/loader_crc.h"

namespace testdisk {

// The boot sector's label field holds the stem, all eleven bytes.
inline bool BootLabelHasStem(const uint8_t* bootSector) {
    for (size_t i = 0; i < sizeof LabelStem - 1; ++i)
        if (bootSector[boot::VolumeLabel + i] != uint8_t(LabelStem[i])) return false;
    return true;
}

// The loader in it is the test loader as built: a short jump, and the fixed range unchanged.
inline bool HoldsTestLoader(const uint8_t* bootSector) {
    return bootSector[boot::Jump] == ShortJumpOpcode && FixedRangeCrc(bootSector) == LoaderFixedRangeCrc;
}

}  // namespace testdisk
