// Blank diskette images and fresh volumes of the standard sizes, as FORMAT leaves them.
#include <ctime>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/dos/fat12_volume.h"
#include "platform/dos/machine.h"
#include "testdisk/layout.h"

namespace dos {
namespace {

using testdisk::StoreWord;
namespace boot = testdisk::boot;

// Builds blank diskette images in memory for a fixed table of sizes. A size must be found both in
// this table and among the standard geometries; the two records then fill the boot sector, and two
// FAT copies follow it, with the rest left zero. The whole image can go to a file, or be cut down
// to the sectors ahead of the data area. An empty vector stands for an unknown size, and the
// callers here test for it.
struct FormatParameters {
    uint64_t bytes;
    uint8_t sectorsPerCluster;
    uint16_t rootEntries;
    uint8_t media;
    uint16_t sectorsPerFat;
};

constexpr FormatParameters Formats[] = {
    {163840, 1, 64, 0xFE, 1},   {184320, 1, 64, 0xFC, 2},   {327680, 2, 112, 0xFF, 1},
    {368640, 2, 112, 0xFD, 2},  {737280, 2, 112, 0xF9, 3},  {1228800, 1, 224, 0xF9, 7},
    {1474560, 1, 224, 0xF0, 9}, {2949120, 2, 240, 0xF0, 9},
};

// The short jump is 2 bytes long and skips 0x3C more, landing at 2 + 0x3C = 0x3E, which is
// NonSystemCode; the two must change together.
constexpr uint8_t NonSystemJump[] = {0xEB, 0x3C, 0x90};
constexpr size_t NonSystemCode = 0x3E;
// cli; hlt; jmp $-1: a diskette without a system stops here when booted.
constexpr uint8_t NonSystemLoop[] = {0xFA, 0xF4, 0xEB, 0xFD};

// Like FORMAT, a serial number from the moment of formatting; successive calls differ.
uint32_t NewSerialNumber() {
    // The counter separates two calls within the same second, when the time alone would give equal
    // numbers.
    static uint32_t sequence = 0;
    std::time_t now = std::time(nullptr);
    return uint32_t(now) * 2654435761u + ++sequence;
}

void BuildBlankBootSector(const FormatParameters& format, const disk::Geometry& geometry, uint8_t* bs) {
    std::memset(bs, 0, testdisk::SectorSize);
    std::memcpy(bs + boot::Jump, NonSystemJump, sizeof NonSystemJump);
    std::memcpy(bs + boot::OemName, "STANDIN ", 8);
    StoreWord(bs + boot::BytesPerSector, testdisk::SectorSize);
    bs[boot::SectorsPerCluster] = format.sectorsPerCluster;
    StoreWord(bs + boot::ReservedSectors, 1);
    bs[boot::FatCount] = 2;
    StoreWord(bs + boot::RootEntries, format.rootEntries);
    StoreWord(bs + boot::TotalSectors16, uint16_t(geometry.Sectors()));
    bs[boot::MediaDescriptor] = format.media;
    StoreWord(bs + boot::SectorsPerFat, format.sectorsPerFat);
    StoreWord(bs + boot::SectorsPerTrack, geometry.sectorsPerTrack);
    StoreWord(bs + boot::HeadCount, geometry.heads);
    bs[boot::ExtendedSignature] = testdisk::ExtendedBootSignature;
    testdisk::StoreDword(bs + boot::SerialNumber, NewSerialNumber());
    std::memcpy(bs + boot::VolumeLabel, "NO NAME    ", 11);
    std::memcpy(bs + boot::FileSystemType, testdisk::FileSystemType, 8);
    std::memcpy(bs + NonSystemCode, NonSystemLoop, sizeof NonSystemLoop);
    bs[boot::Signature] = 0x55;
    bs[boot::Signature + 1] = 0xAA;
}

}  // namespace

std::vector<uint8_t> BlankDisketteImage(uint64_t bytes) {
    std::optional<disk::Geometry> geometry = disk::StandardGeometry(bytes);
    const FormatParameters* format = nullptr;
    for (const FormatParameters& f : Formats)
        if (f.bytes == bytes) format = &f;
    if (!geometry || !format) return {};

    std::vector<uint8_t> image(bytes, 0);
    BuildBlankBootSector(*format, *geometry, image.data());
    // Each FAT starts with the media byte in entry 0 and an end-of-chain mark in entry 1.
    for (int copy = 0; copy < 2; ++copy) {
        // The 1 skips the boot sector, so with 9 sectors per FAT the copies begin at sectors 1 and
        // 10.
        uint8_t* fat = image.data() + testdisk::SectorSize * (1 + size_t(copy) * format->sectorsPerFat);
        PutFatEntry(fat, 0, uint16_t(0xF00 | format->media));
        PutFatEntry(fat, 1, 0xFFF);
    }
    return image;
}

std::vector<uint8_t> FreshVolume(uint64_t bytes) {
    std::vector<uint8_t> volume = BlankDisketteImage(bytes);
    // For 1474560 bytes this keeps 1 + 2 * 9 + 14 = 33 sectors, or 16896 bytes. An empty vector
    // has no boot sector to take the layout from.
    if (!volume.empty()) volume.resize(size_t(testdisk::DataAreaStart(volume.data())) * testdisk::SectorSize);
    return volume;
}

bool FormatDiskette(const std::string& path, uint64_t bytes) {
    // Built before the file is opened, because opening truncates: an unknown size leaves an
    // existing file as it was.
    std::vector<uint8_t> image = BlankDisketteImage(bytes);
    if (image.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // Closing flushes what is still buffered and records a failure in the stream, so the result is
    // taken only afterwards.
    out.close();
    return bool(out);
}

}  // namespace dos
