// What is a diskette: one rule for the maker, the drive's diagnosis, the DOS stand-in's volume
// and the report. Freestanding, like the layout it reads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "testdisk/layout.h"

namespace testdisk {

struct DisketteFormat {
    uint32_t bytes;
    uint16_t cylinders;
    uint16_t heads;
    uint16_t sectorsPerTrack;
};

// 1.44 MB: the drive's own format, and the blank image made where none is given.
constexpr DisketteFormat HighDensityFormat{1474560, 80, 2, 18};

// The diskette formats: 160 KB to 2.88 MB, as drives read them.
constexpr DisketteFormat DisketteFormats[] = {
    {163840, 40, 1, 8},   {184320, 40, 1, 9},   {327680, 40, 2, 8},   {368640, 40, 2, 9},
    {737280, 80, 2, 9},   {1228800, 80, 2, 15}, HighDensityFormat,    {2949120, 80, 2, 36},
};

// The format of a medium of that many bytes, or null for a size no diskette has.
inline const DisketteFormat* FindDisketteFormat(uint64_t bytes) {
    for (const DisketteFormat& f : DisketteFormats)
        if (f.bytes == bytes) return &f;
    return nullptr;
}

enum class DisketteFault : uint8_t {
    None,
    Size,              // the medium's size is no diskette format's
    NoParameterBlock,  // the boot sector holds no FAT parameter block
    SectorSize,        // a parameter block of sectors other than 512 bytes
    MediaByte,         // a media descriptor below F0h, which no FAT volume has
    Layout,            // its FATs, root directory and clusters do not make a FAT12 volume
    VolumeSize,        // the volume it describes is not the medium's size
    Geometry,          // sectors per track or heads other than the medium's format
};

constexpr uint16_t MaxFat12Clusters = 4084;

inline bool IsPowerOfTwo(unsigned v) { return v != 0 && (v & (v - 1)) == 0; }

inline uint32_t VolumeSectors(const uint8_t* bootSector) {
    uint32_t sectors = LoadWord(bootSector + boot::TotalSectors16);
    return sectors ? sectors : LoadDword(bootSector + boot::TotalSectors32);
}

// The parameter block alone: what every FAT12 reader needs to find the FATs, the root
// directory and the clusters.
inline DisketteFault ParameterBlockFault(const uint8_t* bs) {
    unsigned bytesPerSector = LoadWord(bs + boot::BytesPerSector);
    if (!IsPowerOfTwo(bytesPerSector) || bytesPerSector < 128 || bytesPerSector > 4096 ||
        !IsPowerOfTwo(bs[boot::SectorsPerCluster]) || LoadWord(bs + boot::ReservedSectors) == 0 ||
        bs[boot::FatCount] == 0 || bs[boot::FatCount] > 2 || LoadWord(bs + boot::RootEntries) == 0 ||
        LoadWord(bs + boot::SectorsPerFat) == 0 || VolumeSectors(bs) == 0)
        return DisketteFault::NoParameterBlock;
    if (bytesPerSector != SectorSize) return DisketteFault::SectorSize;
    if (bs[boot::MediaDescriptor] < 0xF0) return DisketteFault::MediaByte;
    uint32_t sectors = VolumeSectors(bs);
    uint64_t dataStart = uint64_t(bs[boot::FatCount]) * LoadWord(bs + boot::SectorsPerFat) +
                         LoadWord(bs + boot::ReservedSectors) +
                         RootDirectorySectorsRoundedUp(LoadWord(bs + boot::RootEntries));
    if (dataStart >= sectors) return DisketteFault::Layout;
    uint64_t clusters = (sectors - dataStart) / bs[boot::SectorsPerCluster];
    uint64_t fatBytesNeeded = (clusters + 1) + (clusters + 1) / 2 + 2;
    if (clusters == 0 || clusters > MaxFat12Clusters ||
        fatBytesNeeded > uint64_t(LoadWord(bs + boot::SectorsPerFat)) * SectorSize)
        return DisketteFault::Layout;
    return DisketteFault::None;
}

// The rule: a medium of a diskette format's size, holding a FAT12 volume of exactly that size
// whose geometry is the format's (the loader reads the diskette by that geometry at boot).
inline DisketteFault DisketteFaultOf(const uint8_t* bootSector, uint64_t mediumBytes) {
    const DisketteFormat* format = FindDisketteFormat(mediumBytes);
    if (!format) return DisketteFault::Size;
    DisketteFault block = ParameterBlockFault(bootSector);
    if (block != DisketteFault::None) return block;
    if (uint64_t(VolumeSectors(bootSector)) * SectorSize != mediumBytes) return DisketteFault::VolumeSize;
    if (LoadWord(bootSector + boot::SectorsPerTrack) != format->sectorsPerTrack ||
        LoadWord(bootSector + boot::HeadCount) != format->heads)
        return DisketteFault::Geometry;
    return DisketteFault::None;
}

// Two entries share three bytes. Entry n starts at byte n + n / 2: an even entry is that
// byte plus the low nibble of the next, an odd entry the high nibble of that byte plus the
// next byte. Reading the little-endian word there and taking the low or high 12 bits is both.
inline uint16_t Fat12Entry(const uint8_t* fat, uint16_t n) {
    uint16_t pair = LoadWord(fat + n + n / 2);
    return (n & 1) ? uint16_t(pair >> 4) : uint16_t(pair & 0x0FFF);
}

// A volume label that claims disk space, as no label does: a start cluster or the directory bit.
inline bool LabelClaimsSpace(const uint8_t* entry) {
    return LoadWord(entry + dirent::FirstCluster) != 0 || (entry[dirent::Attribute] & AttributeDirectory);
}

// Whether a file of fileBytes, given the free clusters in order as DOS gives them, would take a
// cluster that an entry of the root directory (rootEntries of them) starts at although the FAT
// calls it free: writing the file there would join it to that entry's data. False for a
// parameter block that ParameterBlockFault refuses.
inline bool NewFileTakesUsedCluster(const uint8_t* bootSector, const uint8_t* fat, const uint8_t* root,
                                    uint16_t rootEntries, uint32_t fileBytes) {
    uint32_t clusterBytes = uint32_t(bootSector[boot::SectorsPerCluster]) * SectorSize;
    uint32_t needed = (fileBytes + clusterBytes - 1) / clusterBytes;
    uint32_t dataStart = DataAreaStart(bootSector);
    if (ParameterBlockFault(bootSector) != DisketteFault::None || dataStart >= VolumeSectors(bootSector)) return false;
    uint32_t clusters = (VolumeSectors(bootSector) - dataStart) / bootSector[boot::SectorsPerCluster];
    // The file takes every free cluster up to the last one it needs (all of them on a disk
    // with fewer free): an entry starting at a free cluster no later than that is in its way.
    uint32_t last = 0;
    for (uint32_t cluster = 2; cluster < clusters + 2 && needed > 0; ++cluster)
        if (Fat12Entry(fat, uint16_t(cluster)) == 0) --needed, last = cluster;
    for (uint16_t i = 0; i < rootEntries; ++i) {
        const uint8_t* entry = root + size_t(i) * dirent::Size;
        if (entry[0] == FreeEntryMark || entry[0] == DeletedEntryMark) continue;
        if (entry[dirent::Attribute] == AttributeLongName) continue;
        uint16_t cluster = LoadWord(entry + dirent::FirstCluster);
        if (cluster >= 2 && cluster <= last && Fat12Entry(fat, cluster) == 0) return true;
    }
    return false;
}

}  // namespace testdisk
