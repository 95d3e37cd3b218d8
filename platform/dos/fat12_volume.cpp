// FAT12 volume of the DOS stand-in: mount checks, 12-bit FAT entries, root directory, file growth.
#include "platform/dos/fat12_volume.h"

#include <algorithm>
#include <cstring>

#include "platform/firmware/bios_regs.h"
#include "testdisk/diskette.h"
#include "testdisk/layout.h"

namespace dos {
namespace {

using testdisk::LoadWord;
using testdisk::StoreWord;
namespace boot = testdisk::boot;
namespace dirent = testdisk::dirent;

constexpr size_t SectorBytes = testdisk::SectorSize;
constexpr uint16_t EndOfChain = 0xFFF;
using testdisk::AttributeDirectory;
using testdisk::AttributeLongName;
using testdisk::AttributeReadOnly;
// Offsets of the creation and access stamps that DOS 7 fills in.
constexpr size_t CreateTime = 14, CreateDate = 16, AccessDate = 18;


bool IsUnused(const uint8_t* entry) {
    return entry[0] == testdisk::FreeEntryMark || entry[0] == testdisk::DeletedEntryMark;
}
bool IsLongNamePart(const uint8_t* entry) { return (entry[dirent::Attribute] & AttributeLongName) == AttributeLongName; }
bool IsLabel(const uint8_t* entry) {
    return !IsUnused(entry) && !IsLongNamePart(entry) && (entry[dirent::Attribute] & testdisk::AttributeVolumeLabel);
}
bool IsFile(const uint8_t* entry) {
    return !IsUnused(entry) && !IsLongNamePart(entry) && !(entry[dirent::Attribute] & testdisk::AttributeVolumeLabel);
}

bool IsForbiddenNameChar(unsigned char c) {
    return c < 0x20 || std::strchr("\"*+,./:;<=>?[\\]|", c) != nullptr;
}

// Copies up to width characters of [begin, end) upper-cased and space-padded; false on a bad character.
bool PutNamePart(const char* begin, const char* end, uint8_t* out, size_t width) {
    std::memset(out, ' ', width);
    for (size_t i = 0; begin + i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(begin[i]);
        if (IsForbiddenNameChar(c)) return false;
        if (i < width) out[i] = uint8_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return true;
}

void StampEntry(uint8_t* entry, DosStamp stamp) {
    StoreWord(entry + dirent::Time, stamp.time);
    StoreWord(entry + dirent::Date, stamp.date);
}

}  // namespace

uint16_t DosErrorFromDiskStatus(uint8_t status) {
    namespace status_ = firmware::disk_status;
    switch (status) {
        case status_::Ok: return error::None;
        case status_::WriteProtected: return error::WriteProtected;
        case status_::NotReady: return error::DriveNotReady;
        case status_::SectorNotFound: return error::SectorNotFound;
        default: return error::GeneralFailure;
    }
}

DosStamp PackDosStamp(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980) return {0, uint16_t((1 << 5) | 1)};
    if (year > 2107) return {uint16_t((23 << 11) | (59 << 5) | 29), uint16_t((127 << 9) | (12 << 5) | 31)};
    return {uint16_t((hour << 11) | (minute << 5) | (second / 2)), uint16_t(((year - 1980) << 9) | (month << 5) | day)};
}

uint16_t GetFatEntry(const uint8_t* fat, uint16_t n) { return testdisk::Fat12Entry(fat, n); }

void PutFatEntry(uint8_t* fat, uint16_t n, uint16_t value) {
    uint8_t* at = fat + n + n / 2;
    uint16_t pair = LoadWord(at);
    pair = (n & 1) ? uint16_t((pair & 0x000F) | (value << 4)) : uint16_t((pair & 0xF000) | (value & 0x0FFF));
    StoreWord(at, pair);
}

bool MakeDirName(const char* fileName, DirName out) {
    const char* end = fileName + std::strlen(fileName);
    const char* dot = std::strchr(fileName, '.');
    const char* baseEnd = dot ? dot : end;
    if (baseEnd == fileName || *fileName == ' ') return false;
    if (!PutNamePart(fileName, baseEnd, out, 8)) return false;
    return PutNamePart(dot ? dot + 1 : end, end, out + 8, 3);
}

uint16_t Fat12Volume::Mount(SectorGlue& glue, std::unique_ptr<Fat12Volume>& volume) {
    return MountIn(glue, nullptr, volume);
}

uint16_t Fat12Volume::Mount(SectorGlue& glue, VolumeMemory& memory, std::unique_ptr<Fat12Volume>& volume) {
    return MountIn(glue, &memory, volume);
}

uint16_t Fat12Volume::MountIn(SectorGlue& glue, VolumeMemory* memory, std::unique_ptr<Fat12Volume>& volume) {
    uint8_t bootSector[SectorBytes];
    if (uint16_t failure = DosErrorFromDiskStatus(glue.ReadSector(0, bootSector))) return failure;
    std::unique_ptr<Fat12Volume> mounted(new Fat12Volume(glue, memory));
    if (uint16_t failure = mounted->Load(bootSector)) return failure;
    volume = std::move(mounted);
    return error::None;
}

uint16_t Fat12Volume::Load(const uint8_t* bs) {
    reservedSectors_ = LoadWord(bs + boot::ReservedSectors);
    fatCount_ = bs[boot::FatCount];
    sectorsPerFat_ = LoadWord(bs + boot::SectorsPerFat);
    sectorsPerCluster_ = bs[boot::SectorsPerCluster];
    rootEntries_ = LoadWord(bs + boot::RootEntries);
    uint32_t totalSectors = testdisk::VolumeSectors(bs);
    uint32_t hidden = testdisk::LoadDword(bs + boot::HiddenSectors);

    if (testdisk::ParameterBlockFault(bs) != testdisk::DisketteFault::None) return error::UnknownMedia;
    // A diskette's volume begins at its first sector; a parameter block that puts it elsewhere
    // would send every write where other readers do not look.
    if (hidden != 0) return error::UnknownMedia;
    rootStart_ = testdisk::RootDirectoryStart(bs);
    dataStart_ = testdisk::DataAreaStart(bs);
    uint64_t clusters = (totalSectors - dataStart_) / sectorsPerCluster_;
    clusterCount_ = uint16_t(clusters);

    // One block: the FAT, the root directory (where the other FAT copies are read first, so
    // it holds a copy at least), a dirty flag and two bytes of load state for each FAT sector.
    size_t fatBytes = size_t(sectorsPerFat_) * SectorBytes;
    uint16_t rootSectors = testdisk::RootDirectorySectorsRoundedUp(rootEntries_);
    size_t rootBytes = std::max(size_t(rootSectors) * SectorBytes, fatBytes);
    fat_ = memory_.Take(fatBytes + rootBytes + 3 * size_t(sectorsPerFat_));
    root_ = fat_ + fatBytes;
    fatSectorDirty_ = root_ + rootBytes;
    std::memset(fatSectorDirty_, 0, sectorsPerFat_);
    uint8_t* sectorStates = fatSectorDirty_ + sectorsPerFat_;
    if (uint16_t failure = LoadFat(root_, sectorStates, sectorStates + sectorsPerFat_)) return failure;
    if (glue_.ReadSectors(rootStart_, rootSectors, root_) != 0)
        for (uint16_t s = 0; s < rootSectors; ++s)
            if (uint16_t failure = DosErrorFromDiskStatus(glue_.ReadSector(rootStart_ + s, root_ + s * SectorBytes)))
                return failure;
    return error::None;
}

namespace {
// What a FAT sector's copies read so far gave.
enum SectorState : uint8_t { NoneRead, Kept, CopiesDiffer };
}  // namespace

uint16_t Fat12Volume::LoadFat(uint8_t* scratch, uint8_t* sectorStates, uint8_t* lastFailures) {
    // Each copy in one run where the disk reads it so; where it does not, sector by sector, as
    // a sector that cannot be read in one copy may still be read in the other. The first copy
    // is read in place, the others into scratch. Each sector keeps the first copy that could be
    // read; every copy is read before the first sector in order that has none, or whose copies
    // both read but differ, decides the failure.
    std::memset(sectorStates, NoneRead, sectorsPerFat_);
    for (uint8_t copy = 0; copy < fatCount_; ++copy) {
        uint32_t start = reservedSectors_ + uint32_t(copy) * sectorsPerFat_;
        uint8_t* bytes = copy == 0 ? fat_ : scratch;
        bool whole = glue_.ReadSectors(start, sectorsPerFat_, bytes) == 0;
        for (uint16_t s = 0; s < sectorsPerFat_; ++s) {
            uint8_t* sector = bytes + s * SectorBytes;
            if (uint8_t status = whole ? 0 : glue_.ReadSector(start + s, sector)) {
                lastFailures[s] = status;
                continue;
            }
            uint8_t* kept = fat_ + s * SectorBytes;
            if (sectorStates[s] == NoneRead) {
                if (sector != kept) std::memcpy(kept, sector, SectorBytes);
                sectorStates[s] = Kept;
            } else if (sectorStates[s] == Kept && std::memcmp(kept, sector, SectorBytes) != 0) {
                // Copies that both read but differ leave no way to tell the good one, and
                // writing either over both would lose the other.
                sectorStates[s] = CopiesDiffer;
            }
        }
    }
    for (uint16_t s = 0; s < sectorsPerFat_; ++s) {
        if (sectorStates[s] == CopiesDiffer) return error::GeneralFailure;
        if (sectorStates[s] == NoneRead) return DosErrorFromDiskStatus(lastFailures[s]);
    }
    return error::None;
}

uint16_t Fat12Volume::FreeClusters() const {
    uint16_t count = 0;
    for (uint16_t c = 2; c < clusterCount_ + 2u; ++c) count += GetFatEntry(fat_, c) == 0;
    return count;
}

int Fat12Volume::FindFreeEntry() const {
    for (uint16_t i = 0; i < rootEntries_; ++i)
        if (IsUnused(root_ + size_t(i) * 32)) return i;
    return -1;
}

int Fat12Volume::FindEntry(const DirName name) const {
    for (uint16_t i = 0; i < rootEntries_; ++i) {
        const uint8_t* entry = root_ + size_t(i) * 32;
        if (IsFile(entry) && std::memcmp(entry, name, sizeof(DirName)) == 0) return i;
    }
    return -1;
}

uint16_t Fat12Volume::WriteEntry(uint16_t index) {
    uint16_t s = index / testdisk::dirent::PerSector;
    return DosErrorFromDiskStatus(glue_.WriteSector(rootStart_ + s, root_ + size_t(s) * SectorBytes));
}

uint16_t Fat12Volume::WriteFat() {
    uint32_t fatStart = rootStart_ - uint32_t(fatCount_) * sectorsPerFat_;
    for (uint16_t s = 0; s < sectorsPerFat_; ++s) {
        if (!fatSectorDirty_[s]) continue;
        for (uint8_t copy = 0; copy < fatCount_; ++copy) {
            uint8_t status = glue_.WriteSector(fatStart + uint32_t(copy) * sectorsPerFat_ + s, fat_ + s * SectorBytes);
            if (status != 0) return DosErrorFromDiskStatus(status);
        }
        fatSectorDirty_[s] = false;
    }
    return error::None;
}

void Fat12Volume::SetFat(uint16_t cluster, uint16_t value) {
    size_t at = cluster + cluster / 2;
    PutFatEntry(fat_, cluster, value);
    fatSectorDirty_[at / SectorBytes] = true;
    fatSectorDirty_[(at + 1) / SectorBytes] = true;
}

uint16_t Fat12Volume::FirstFreeCluster() const {
    for (uint16_t c = 2; c < clusterCount_ + 2u; ++c)
        if (GetFatEntry(fat_, c) == 0) return c;
    return 0;
}

void Fat12Volume::FreeChain(uint16_t first) {
    // A damaged FAT may loop; no chain is longer than the volume.
    uint16_t cluster = first;
    for (uint16_t steps = 0; IsChainCluster(cluster) && steps < clusterCount_; ++steps) {
        uint16_t next = GetFatEntry(fat_, cluster);
        SetFat(cluster, 0);
        cluster = next;
    }
}

uint16_t Fat12Volume::RenameLabel(const DirName pattern, const DirName newName) {
    for (uint16_t i = 0; i < rootEntries_; ++i) {
        uint8_t* entry = Entry(i);
        if (!IsLabel(entry)) continue;
        bool matches = true;
        for (size_t k = 0; k < sizeof(DirName); ++k) matches &= pattern[k] == '?' || pattern[k] == entry[k];
        if (!matches) continue;
        for (size_t k = 0; k < sizeof(DirName); ++k)
            if (newName[k] != '?') entry[k] = newName[k];
        return WriteEntry(i);
    }
    return error::FileNotFound;
}

uint16_t Fat12Volume::CreateLabel(const DirName name) {
    for (uint16_t i = 0; i < rootEntries_; ++i)
        if (IsLabel(Entry(i))) return error::AccessDenied;
    int index = FindFreeEntry();
    if (index < 0) return error::TooManyFiles;
    uint8_t* entry = Entry(uint16_t(index));
    std::memset(entry, 0, dirent::Size);
    std::memcpy(entry, name, sizeof(DirName));
    entry[dirent::Attribute] = testdisk::AttributeVolumeLabel;
    StampEntry(entry, glue_.Now());
    return WriteEntry(uint16_t(index));
}

uint16_t Fat12Volume::CreateFile(const DirName name, uint8_t attribute, FileCursor& file) {
    DosStamp now = glue_.Now();
    int index = FindEntry(name);
    if (index >= 0) {
        uint8_t* entry = Entry(uint16_t(index));
        if (entry[dirent::Attribute] & (AttributeReadOnly | AttributeDirectory)) return error::AccessDenied;
        FreeChain(LoadWord(entry + dirent::FirstCluster));
    } else {
        index = FindFreeEntry();
        if (index < 0) return error::TooManyFiles;
        uint8_t* entry = Entry(uint16_t(index));
        std::memset(entry, 0, dirent::Size);
        std::memcpy(entry, name, sizeof(DirName));
        StoreWord(entry + CreateTime, now.time);
        StoreWord(entry + CreateDate, now.date);
    }
    uint8_t* entry = Entry(uint16_t(index));
    entry[dirent::Attribute] = attribute;
    StoreWord(entry + AccessDate, now.date);
    file = FileCursor{uint16_t(index), 0, 0, 0};
    return Commit(file);
}

uint16_t Fat12Volume::Append(FileCursor& file, const uint8_t* data, size_t size, size_t& written) {
    const uint32_t clusterBytes = uint32_t(sectorsPerCluster_) * SectorBytes;
    written = 0;
    while (written < size) {
        uint32_t inCluster = file.size % clusterBytes;
        bool needCluster = file.firstCluster == 0 || inCluster == 0;
        uint16_t cluster = needCluster ? FirstFreeCluster() : file.lastCluster;
        if (cluster == 0) return error::None;  // disk full: a short count, as DOS gives it
        uint32_t sector = ClusterSector(cluster) + inCluster / SectorBytes;
        size_t inSector = inCluster % SectorBytes;
        if (inSector == 0 && size - written >= 2 * SectorBytes) {
            size_t done = 0;
            if (uint16_t failure = AppendRun(file, data + written, uint32_t((size - written) / SectorBytes), done))
                return failure;
            if (done == 0) return error::None;  // disk full
            written += done;
            continue;
        }
        size_t chunk = std::min(SectorBytes - inSector, size - written);
        uint8_t buffer[SectorBytes] = {};
        if (chunk < SectorBytes && inSector > 0)
            if (uint16_t failure = DosErrorFromDiskStatus(glue_.ReadSector(sector, buffer))) return failure;
        std::memcpy(buffer + inSector, data + written, chunk);
        // The cluster joins the chain only once its data is out, so a failed write loses nothing.
        if (uint16_t failure = DosErrorFromDiskStatus(glue_.WriteSector(sector, buffer))) return failure;
        if (needCluster) {
            SetFat(cluster, EndOfChain);
            if (file.firstCluster == 0) file.firstCluster = cluster;
            else SetFat(file.lastCluster, cluster);
            file.lastCluster = cluster;
        }
        file.size += uint32_t(chunk);
        written += chunk;
    }
    return error::None;
}

// Whole sectors in one write as far as they lie one after another on the disk: the rest of
// the file's last cluster, then the clusters that Append would take one by one, while each
// follows the one before. They join the chain once the write is out, as there.
uint16_t Fat12Volume::AppendRun(FileCursor& file, const uint8_t* data, uint32_t sectors, size_t& done) {
    done = 0;
    uint32_t inCluster = file.size % (uint32_t(sectorsPerCluster_) * SectorBytes);
    uint32_t first = 0, run = 0;
    uint16_t last = 0;
    if (file.firstCluster != 0 && inCluster != 0) {
        last = file.lastCluster;
        first = ClusterSector(last) + inCluster / SectorBytes;
        run = std::min<uint32_t>(sectors, sectorsPerCluster_ - uint32_t(inCluster / SectorBytes));
    }
    // The clusters taken follow one another: the first free one and those after it.
    uint16_t firstTaken = 0, taken = 0;
    while (run < sectors) {
        // Every cluster below the run's first is in use and the run's own are held: the one
        // after the run is the first free one, if it is free at all.
        bool joins = taken == 0 || (IsChainCluster(uint16_t(last + 1)) && GetFatEntry(fat_, last + 1) == 0);
        uint16_t next = taken == 0 ? FirstFreeCluster() : joins ? uint16_t(last + 1) : 0;
        if (next == 0 || (run > 0 && next != last + 1)) break;
        if (run == 0) first = ClusterSector(next);
        SetFat(next, EndOfChain);  // held while the run is gathered
        if (taken++ == 0) firstTaken = next;
        last = next;
        run += std::min<uint32_t>(sectorsPerCluster_, sectors - run);
    }
    if (run == 0) return error::None;
    if (uint8_t status = glue_.WriteSectors(first, uint16_t(run), data)) {
        for (uint16_t k = 0; k < taken; ++k) SetFat(uint16_t(firstTaken + k), 0);
        return DosErrorFromDiskStatus(status);
    }
    for (uint16_t k = 0; k < taken; ++k) {
        uint16_t cluster = uint16_t(firstTaken + k);
        if (file.firstCluster == 0) file.firstCluster = cluster;
        else SetFat(file.lastCluster, cluster);
        file.lastCluster = cluster;
    }
    file.size += run * uint32_t(SectorBytes);
    done = size_t(run) * SectorBytes;
    return error::None;
}

uint16_t Fat12Volume::Commit(const FileCursor& file) {
    // FAT before the entry: an interruption leaves lost clusters, never a file over free ones.
    if (uint16_t failure = WriteFat()) return failure;
    uint8_t* entry = Entry(file.entry);
    StoreWord(entry + dirent::FirstCluster, file.firstCluster);
    testdisk::StoreDword(entry + dirent::FileSize, file.size);
    StampEntry(entry, glue_.Now());
    return WriteEntry(file.entry);
}

}  // namespace dos
