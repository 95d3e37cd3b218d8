// Byte layout of the test diskette: boot sector, directory entries, the state label.
// Freestanding: compiled into the host programs and into the real-mode test program.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace testdisk {

constexpr uint16_t SectorSize = 512;
constexpr uint16_t LoaderSize = 512;            // TESTLDR.BIN
constexpr uint16_t ProgramImageSize = 16896;    // BIOSTEST.SYS as built
constexpr uint16_t MaxProgramSize = 0x7400;     // loaded at 0000:0700, ends by 0000:7AFF
constexpr uint32_t ProgramLoadAddress = 0x0700; // linear; entered at 0070:0000

// Little-endian field access; a C struct is not a portable byte layout.
inline uint16_t LoadWord(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadDword(const uint8_t* p) {
    return uint32_t(LoadWord(p)) | (uint32_t(LoadWord(p + 2)) << 16);
}
inline void StoreWord(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void StoreDword(uint8_t* p, uint32_t v) {
    StoreWord(p, uint16_t(v));
    StoreWord(p + 2, uint16_t(v >> 16));
}

// Boot sector (sector 0) field offsets.
namespace boot {
constexpr size_t Jump = 0x00;               // EB 5A 90
constexpr size_t OemName = 0x03;            // 8 bytes
constexpr size_t BytesPerSector = 0x0B;     // word, must be 512
constexpr size_t SectorsPerCluster = 0x0D;  // byte
constexpr size_t ReservedSectors = 0x0E;    // word, boot sector included
constexpr size_t FatCount = 0x10;           // byte
constexpr size_t RootEntries = 0x11;        // word
constexpr size_t TotalSectors16 = 0x13;     // word
constexpr size_t MediaDescriptor = 0x15;    // byte
constexpr size_t SectorsPerFat = 0x16;      // word
constexpr size_t SectorsPerTrack = 0x18;    // word
constexpr size_t HeadCount = 0x1A;          // word
constexpr size_t HiddenSectors = 0x1C;      // dword
constexpr size_t TotalSectors32 = 0x20;     // dword
constexpr size_t DriveNumber = 0x24;        // byte
constexpr size_t Reserved = 0x25;           // byte
constexpr size_t ExtendedSignature = 0x26;  // byte, 0x29
constexpr size_t SerialNumber = 0x27;       // dword
constexpr size_t VolumeLabel = 0x2B;        // 11 bytes
constexpr size_t FileSystemType = 0x36;     // 8 bytes
constexpr size_t ParameterTableCopy = 0x3E; // 11 bytes, filled by the loader at boot
constexpr size_t LoadFileName = 0x49;       // 11 bytes, directory form
constexpr size_t DataStart = 0x54;          // dword, computed by the loader at boot
constexpr size_t RootStart = 0x58;          // dword, computed by the loader at boot
constexpr size_t Code = 0x5C;               // loader code from here ...
constexpr size_t CodeEnd = 0x1EE;           // ... to before here, then zeros
constexpr size_t Signature = 0x1FE;         // 0x55, 0xAA
}  // namespace boot

constexpr uint8_t ShortJumpOpcode = 0xEB;
constexpr uint8_t ExtendedBootSignature = 0x29;
constexpr char OemName[] = "Harbeck ";           // 8
constexpr char LabelStem[] = "BIOSTEST   ";      // 11: the boot sector's label field
constexpr size_t LabelStemLength = 8;            // "BIOSTEST" in the state label's name
constexpr char FileSystemType[] = "FAT12   ";    // 8
constexpr char ProgramDirName[] = "BIOSTESTSYS"; // 11
constexpr char ProgramFileName[] = "BIOSTEST.SYS";
constexpr char LoaderFileName[] = "TESTLDR.BIN";

// A field that the maker copies from the blank diskette's own boot sector.
struct FieldSpan {
    uint8_t offset;
    uint8_t width;
};

constexpr FieldSpan DisketteFields[] = {
    {boot::BytesPerSector, 2}, {boot::SectorsPerCluster, 1}, {boot::ReservedSectors, 2},
    {boot::FatCount, 1},       {boot::RootEntries, 2},       {boot::TotalSectors16, 2},
    {boot::MediaDescriptor, 1}, {boot::SectorsPerFat, 2},    {boot::SectorsPerTrack, 2},
    {boot::HeadCount, 2},      {boot::HiddenSectors, 4},     {boot::TotalSectors32, 4},
    {boot::SerialNumber, 4},
};

// The loader image with the diskette's own parameter block and serial number; all else from the image.
inline void BuildBootSector(const uint8_t* loader, const uint8_t* diskette, uint8_t* out) {
    for (size_t i = 0; i < SectorSize; ++i) out[i] = loader[i];
    for (const FieldSpan& f : DisketteFields)
        for (size_t i = 0; i < f.width; ++i) out[f.offset + i] = diskette[f.offset + i];
}

// CRC-16/ARC: polynomial 0x8005 reflected (0xA001), initial 0, no final inversion.
inline uint16_t Crc16Arc(const uint8_t* data, size_t length, uint16_t crc = 0) {
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// The fixed range runs from the jump target to the end of the sector, signature included.
inline size_t FixedRangeStart(const uint8_t* bootSector) { return 2u + bootSector[1]; }
inline uint16_t FixedRangeCrc(const uint8_t* bootSector) {
    size_t start = FixedRangeStart(bootSector);
    return Crc16Arc(bootSector + start, SectorSize - start);
}

// Sector arithmetic, shared by every reader of the diskette.
inline uint32_t RootDirectoryStart(const uint8_t* bootSector) {
    return uint32_t(bootSector[boot::FatCount]) * LoadWord(bootSector + boot::SectorsPerFat) +
           LoadDword(bootSector + boot::HiddenSectors) + LoadWord(bootSector + boot::ReservedSectors);
}
// The loader rounds up; the maker's verification rounds down. They agree for multiples of 16 entries.
inline uint16_t RootDirectorySectorsRoundedUp(uint16_t rootEntries) {
    return uint16_t((32u * rootEntries + 511u) / 512u);
}
inline uint16_t RootDirectorySectorsRoundedDown(uint16_t rootEntries) {
    return uint16_t(uint16_t(32u * rootEntries) / 512u);
}
inline uint32_t DataAreaStart(const uint8_t* bootSector) {
    return RootDirectoryStart(bootSector) + RootDirectorySectorsRoundedUp(LoadWord(bootSector + boot::RootEntries));
}
// Cluster must be 2 or more.
inline uint32_t ClusterStart(uint32_t dataAreaStart, uint8_t sectorsPerCluster, uint16_t cluster) {
    return dataAreaStart + uint32_t(cluster - 2u) * sectorsPerCluster;
}

struct Chs {
    uint16_t cylinder;
    uint8_t head;
    uint8_t sector;  // 1-based
};

// False when the sector cannot be addressed: a high word not below the sectors per track
// (the 32-by-16-bit division would overflow), or a geometry with no heads or no sectors.
inline bool LogicalToChs(uint32_t logical, uint16_t sectorsPerTrack, uint16_t heads, Chs& out) {
    if (sectorsPerTrack == 0 || heads == 0) return false;
    if ((logical >> 16) >= sectorsPerTrack) return false;
    uint32_t track = logical / sectorsPerTrack;
    out.sector = uint8_t(logical % sectorsPerTrack + 1);
    out.head = uint8_t(track % heads);
    out.cylinder = uint16_t(track / heads);
    return true;
}

// Directory entries: 32 bytes, 16 to a sector.
namespace dirent {
constexpr size_t Size = 32;
constexpr size_t PerSector = SectorSize / Size;
constexpr size_t Name = 0;          // 8 bytes
constexpr size_t Extension = 8;     // 3 bytes
constexpr size_t Attribute = 11;
constexpr size_t Time = 22;         // DosTime
constexpr size_t Date = 24;         // DosDate
constexpr size_t FirstCluster = 26; // word
constexpr size_t FileSize = 28;     // dword
}  // namespace dirent

// Directory-entry attribute bits.
constexpr uint8_t AttributeReadOnly = 0x01;
constexpr uint8_t AttributeVolumeLabel = 0x08;
constexpr uint8_t AttributeDirectory = 0x10;
constexpr uint8_t AttributeArchive = 0x20;
constexpr uint8_t AttributeLongName = 0x0F;  // read-only, hidden, system and label together: a long-name part
constexpr uint8_t FreeEntryMark = 0x00;
constexpr uint8_t DeletedEntryMark = 0xE5;

inline uint8_t* DirectoryEntry(uint8_t* sector, size_t index) { return sector + index * dirent::Size; }
inline const uint8_t* DirectoryEntry(const uint8_t* sector, size_t index) { return sector + index * dirent::Size; }

// All 16 entries free, except that entry 0 may be a volume label.
inline bool IsBlankRootSector(const uint8_t* sector) {
    for (size_t i = 0; i < dirent::PerSector; ++i) {
        const uint8_t* entry = DirectoryEntry(sector, i);
        if (entry[0] == FreeEntryMark) continue;
        if (i == 0 && (entry[dirent::Attribute] & AttributeVolumeLabel)) continue;
        return false;
    }
    return true;
}

// The first entry with the volume-label bit, or -1.
inline int FindStateLabel(const uint8_t* sector) {
    for (size_t i = 0; i < dirent::PerSector; ++i)
        if (DirectoryEntry(sector, i)[dirent::Attribute] & AttributeVolumeLabel) return int(i);
    return -1;
}

// The first entry named BIOSTESTSYS, or -1.
inline int FindProgramEntry(const uint8_t* sector) {
    for (size_t i = 0; i < dirent::PerSector; ++i) {
        const uint8_t* entry = DirectoryEntry(sector, i);
        size_t k = 0;
        while (k < 11 && entry[k] == uint8_t(ProgramDirName[k])) ++k;
        if (k == 11) return int(i);
    }
    return -1;
}

// State label: the name bytes of the volume-label entry carry the test's progress.
namespace label {
constexpr size_t StageCode = 8;
constexpr size_t ResultCode = 9;
constexpr size_t LeapCode = 10;
}  // namespace label

constexpr char InitialLabel[] = "BIOSTESTA";  // padded with two spaces in the entry

namespace stage {
constexpr uint8_t RolloverTest = 'A';
constexpr uint8_t Evaluate2000 = 'B';
constexpr uint8_t Evaluate1900 = 'C';
constexpr uint8_t EvaluateOther = 'D';
constexpr uint8_t Finished2000 = '1';
constexpr uint8_t Finished1900 = '2';
constexpr uint8_t FinishedOther = '3';
constexpr uint8_t Halt = ' ';  // never written: ends the boot at once
}  // namespace stage

namespace result {
constexpr uint8_t NotEvaluated = ' ';
constexpr uint8_t Year2000 = '1';
constexpr uint8_t Year1900 = '2';
constexpr uint8_t Other = '3';
}  // namespace result

namespace leap {
constexpr uint8_t NotRun = ' ';
constexpr uint8_t AllCorrect = '+';
constexpr uint8_t CorrectWithCentury19 = '-';
// The year under test as one upper-case hexadecimal digit of its offset from 2000. Offset must be 0 to 15.
inline uint8_t YearDigit(uint8_t offset) { return uint8_t(offset < 10 ? '0' + offset : 'A' + offset - 10); }
}  // namespace leap

// A view of the state label inside the root-directory sector buffer.
class StateLabel {
public:
    explicit StateLabel(uint8_t* entry) : entry_(entry) {}

    bool HasStem() const {
        for (size_t i = 0; i < LabelStemLength; ++i)
            if (entry_[i] != uint8_t(LabelStem[i])) return false;
        return true;
    }
    uint8_t StageCode() const { return entry_[label::StageCode]; }
    uint8_t ResultCode() const { return entry_[label::ResultCode]; }
    uint8_t LeapCode() const { return entry_[label::LeapCode]; }
    void SetStageCode(uint8_t v) { entry_[label::StageCode] = v; }
    void SetResultCode(uint8_t v) { entry_[label::ResultCode] = v; }
    void SetLeapCode(uint8_t v) { entry_[label::LeapCode] = v; }
    uint16_t SavedTime() const { return LoadWord(entry_ + dirent::Time); }
    uint16_t SavedDate() const { return LoadWord(entry_ + dirent::Date); }
    void SetSavedTime(uint16_t v) { StoreWord(entry_ + dirent::Time, v); }
    void SetSavedDate(uint16_t v) { StoreWord(entry_ + dirent::Date, v); }

private:
    uint8_t* entry_;
};

}  // namespace testdisk
