// Writes the header with the CRC of the loader image's fixed range: loader_crc LOADER.BIN OUT.h
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testdisk/layout.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "loader_crc: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Fail("usage: loader_crc LOADER.BIN OUTPUT.h");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return Fail(std::string("cannot read ") + argv[1]);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() != testdisk::LoaderSize)
        return Fail(std::string(argv[1]) + " is " + std::to_string(image.size()) + " bytes, not 512");
    if (image[0] != testdisk::ShortJumpOpcode || testdisk::FixedRangeStart(image.data()) >= testdisk::SectorSize)
        return Fail(std::string(argv[1]) + " does not start with a short jump into the sector");

    char value[8];
    std::snprintf(value, sizeof value, "0x%04X", testdisk::FixedRangeCrc(image.data()));
    const std::string wanted = std::string("// Generated from TESTLDR.BIN when it is built; do not edit.\n") +
                               "#pragma once\n#include <stdint.h>\n" +
                               "namespace testdisk { constexpr uint16_t LoaderFixedRangeCrc = " + value + "; }\n";
    // Rewritten only when the value changes, so dependants do not rebuild for nothing.
    std::ifstream old(argv[2], std::ios::binary);
    std::string existing((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (existing == wanted) return 0;
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!(out << wanted)) return Fail(std::string("cannot write ") + argv[2]);
    return 0;
}
