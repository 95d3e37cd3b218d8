// What the firmware model records for those who look at the machine from outside: the screen's
// cells and a count of what happened.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

// One text-mode cell of page 0.
struct Cell {
    uint8_t character;
    uint8_t attribute;
};

// What happened so far, for tests that look behind the screen.
struct Events {
    int boots = 0;              // boot sectors started: power-on, INT 19h and resets alike
    int resets = 0;             // far jumps to F000:FFF0
    int bootstraps = 0;         // INT 19h calls
    int warmResets = 0;         // resets that found 0x1234 at 0040:0072 (memory test skipped)
    int beeps = 0;              // BEL written by teletype output
    int keyWaits = 0;           // INT 16h reads
    uint32_t vector1EAtBootstrap = 0;  // segment:offset in vector 1Eh at the last INT 19h
    uint32_t firmwareVector1E = 0;     // the firmware's own table pointer
    std::vector<uint32_t> diskReads;   // logical sector (by the drive's geometry) of every INT 13h read, drive 0;
                                       // one entry per call, its first sector, failed calls included
    std::vector<uint32_t> diskWrites;  // likewise for writes
};

}  // namespace pc
