// A FAT12 volume with 512-byte sectors and a root directory, as the DOS stand-in keeps it:
// it creates files and volume labels, appends to files and renames labels. It reaches the
// medium only through SectorGlue, so the same code runs on a drive or on memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/common/reused_buffer.h"

namespace dos {

// DOS error codes as INT 21h returns them in AX.
namespace error {
constexpr uint16_t None = 0x00;
constexpr uint16_t InvalidFunction = 0x01;
constexpr uint16_t FileNotFound = 0x02;
constexpr uint16_t PathNotFound = 0x03;
constexpr uint16_t TooManyFiles = 0x04;  // also: no free root-directory entry
constexpr uint16_t AccessDenied = 0x05;
constexpr uint16_t InvalidHandle = 0x06;
constexpr uint16_t InvalidDrive = 0x0F;
constexpr uint16_t WriteProtected = 0x13;
constexpr uint16_t DriveNotReady = 0x15;
constexpr uint16_t UnknownMedia = 0x1A;  // the boot sector's parameter block makes no sense
constexpr uint16_t SectorNotFound = 0x1B;
constexpr uint16_t GeneralFailure = 0x1F;  // also: the FAT copies differ
constexpr uint16_t LockViolation = 0x21;  // another program holds the physical volume
}  // namespace error

// The DOS error that stands for a firmware disk status (0 for 0).
uint16_t DosErrorFromDiskStatus(uint8_t status);

// A directory-entry time stamp in the packed FAT form.
struct DosStamp {
    uint16_t time;
    uint16_t date;
};
// The packed form of a broken-down local time, clamped to the years 1980 to 2107.
DosStamp PackDosStamp(int year, int month, int day, int hour, int minute, int second);

// What the volume needs of the world. Sector numbers are logical; results are firmware status bytes.
class SectorGlue {
public:
    virtual ~SectorGlue() = default;
    virtual uint8_t ReadSector(uint32_t sector, uint8_t* buffer) = 0;
    // A run of sectors; in one request where the glue can, else one by one. 0 or the status of
    // a failure somewhere in the run.
    virtual uint8_t ReadSectors(uint32_t first, uint16_t count, uint8_t* buffer) {
        for (uint16_t k = 0; k < count; ++k)
            if (uint8_t status = ReadSector(first + k, buffer + size_t(k) * 512)) return status;
        return 0;
    }
    virtual uint8_t WriteSector(uint32_t sector, const uint8_t* buffer) = 0;
    // A run of sectors, as ReadSectors; sectors before a failure may have been written.
    virtual uint8_t WriteSectors(uint32_t first, uint16_t count, const uint8_t* buffer) {
        for (uint16_t k = 0; k < count; ++k)
            if (uint8_t status = WriteSector(first + k, buffer + size_t(k) * 512)) return status;
        return 0;
    }
    virtual DosStamp Now() = 0;
};

// Entry n of a FAT12 table. The table needs at least n + n / 2 + 2 bytes.
uint16_t GetFatEntry(const uint8_t* fat, uint16_t n);
void PutFatEntry(uint8_t* fat, uint16_t n, uint16_t value);

using DirName = uint8_t[11];  // name and extension, space-padded, as stored

// The 11-byte directory name of a file name such as "BIOSTEST.A" (upper-cased, base cut at
// 8 and extension at 3 characters as DOS does). False for an empty or invalid name.
bool MakeDirName(const char* fileName, DirName out);

// An open file: where it is and how far it reaches. Data is appended at the end.
struct FileCursor {
    uint16_t entry = 0;
    uint16_t firstCluster = 0;
    uint16_t lastCluster = 0;
    uint32_t size = 0;
};

// Memory for a volume's FAT and root directory, kept from one mount to the next so that a
// drive mounted again and again takes no fresh memory. It serves one mounted volume at a time.
using VolumeMemory = platform::ReusedBuffer;

class Fat12Volume {
public:
    // 0 and a mounted volume, or a DOS error: the glue's failure, UnknownMedia for a parameter
    // block that does not describe a FAT12 volume from the diskette's first sector that fits
    // its own sector count, GeneralFailure when two FAT copies both read but differ.
    static uint16_t Mount(SectorGlue& glue, std::unique_ptr<Fat12Volume>& volume);
    // The same in memory the caller keeps; no other volume may be mounted in it meanwhile.
    static uint16_t Mount(SectorGlue& glue, VolumeMemory& memory, std::unique_ptr<Fat12Volume>& volume);

    // Renames the first volume label whose name matches the pattern ('?' matches any byte);
    // a '?' in the new name keeps the old byte. FileNotFound when there is no such label.
    uint16_t RenameLabel(const DirName pattern, const DirName newName);
    // A volume-label entry in the first free root entry. AccessDenied when a label exists.
    uint16_t CreateLabel(const DirName name);
    // Creates the file in the first free root entry, or truncates an existing one.
    uint16_t CreateFile(const DirName name, uint8_t attribute, FileCursor& file);
    // Appends at the end of the file into the first free clusters. written tells how much
    // went out; a full disk is no error, only a short count. The FAT and the directory entry
    // change in memory; Commit writes them out.
    uint16_t Append(FileCursor& file, const uint8_t* data, size_t size, size_t& written);
    // Writes the changed FAT sectors of every copy and the file's directory entry.
    uint16_t Commit(const FileCursor& file);

    uint16_t ClusterCount() const { return clusterCount_; }
    uint16_t FreeClusters() const;

private:
    // In the memory given, or in memory of its own for null.
    static uint16_t MountIn(SectorGlue& glue, VolumeMemory* memory, std::unique_ptr<Fat12Volume>& volume);
    Fat12Volume(SectorGlue& glue, VolumeMemory* memory) : glue_(glue), memory_(memory ? *memory : own_) {}
    uint16_t Load(const uint8_t* bootSector);
    uint16_t LoadFat(uint8_t* scratch, uint8_t* sectorStates, uint8_t* lastFailures);
    uint8_t* Entry(uint16_t index) { return root_ + size_t(index) * 32; }
    int FindFreeEntry() const;
    int FindEntry(const DirName name) const;
    uint16_t WriteEntry(uint16_t index);
    uint16_t WriteFat();
    uint16_t FirstFreeCluster() const;
    uint16_t AppendRun(FileCursor& file, const uint8_t* data, uint32_t sectors, size_t& done);
    bool IsChainCluster(uint16_t value) const { return value >= 2 && value < clusterCount_ + 2u; }
    void SetFat(uint16_t cluster, uint16_t value);
    void FreeChain(uint16_t first);
    uint32_t ClusterSector(uint16_t cluster) const { return dataStart_ + uint32_t(cluster - 2u) * sectorsPerCluster_; }

    SectorGlue& glue_;
    VolumeMemory own_;
    VolumeMemory& memory_;
    uint16_t reservedSectors_ = 0;
    uint8_t fatCount_ = 0;
    uint16_t sectorsPerFat_ = 0;
    uint8_t sectorsPerCluster_ = 0;
    uint16_t rootEntries_ = 0;
    uint32_t rootStart_ = 0;
    uint32_t dataStart_ = 0;
    uint16_t clusterCount_ = 0;
    // In memory_, filled from the medium at the mount, every byte, so never zeroed before.
    uint8_t* fat_ = nullptr;
    uint8_t* root_ = nullptr;
    uint8_t* fatSectorDirty_ = nullptr;  // a flag for each FAT sector
};

}  // namespace dos
