// The rule of what is a diskette, on parameter blocks as formatters write them and as they
// go wrong.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "testdisk/diskette.h"

namespace {

using namespace testdisk;

// The parameter block DOS gives a 1.44 MB diskette.
std::vector<uint8_t> HighDensityBoot() {
    // All else stays zero, the 32-bit total among it, so the 16-bit total counts.
    std::vector<uint8_t> b(SectorSize, 0);
    StoreWord(&b[boot::BytesPerSector], 512);
    b[boot::SectorsPerCluster] = 1;
    StoreWord(&b[boot::ReservedSectors], 1);
    b[boot::FatCount] = 2;
    StoreWord(&b[boot::RootEntries], 224);
    StoreWord(&b[boot::TotalSectors16], 2880);
    b[boot::MediaDescriptor] = 0xF0;
    // 1 reserved, 18 FAT and 14 root sectors leave 2847 of 2880 for data, clusters 2 to 2848. At
    // 12 bits each, 2849 FAT entries take 4274 bytes, which fit in 9 sectors (4608) but not in 8.
    StoreWord(&b[boot::SectorsPerFat], 9);
    StoreWord(&b[boot::SectorsPerTrack], 18);
    StoreWord(&b[boot::HeadCount], 2);
    return b;
}

// The block mkfs.fat writes for 160 KB, where it knows no diskette geometry.
void AsMkfsWrites160(std::vector<uint8_t>& b) {
    b[boot::SectorsPerCluster] = 4;
    StoreWord(&b[boot::RootEntries], 512);
    // 320 sectors of 512 bytes are exactly 163840, so the size agrees and only the geometry is
    // left to object to.
    StoreWord(&b[boot::TotalSectors16], 320);
    b[boot::MediaDescriptor] = 0xF8;
    StoreWord(&b[boot::SectorsPerFat], 1);
    StoreWord(&b[boot::SectorsPerTrack], 16);
    StoreWord(&b[boot::HeadCount], 2);
}

TEST(DisketteRule, TakesStandardDiskettesAndNamesWhatIsWrongWithOthers) {
    // Each case spoils a good block in one respect, so that the fault named can be put down to it.
    // Two sectors of FAT hold 682 entries where 2849 are needed; 0xFFF0 root entries fill 4095
    // sectors, more than the whole volume's 2880.
    const struct {
        const char* name;
        uint64_t bytes;
        std::function<void(std::vector<uint8_t>&)> change;
        DisketteFault fault;
    } cases[] = {
        {"1.44 MB as DOS formats it", 1474560, {}, DisketteFault::None},
        {"total in the 32-bit field", 1474560,
         [](auto& b) { StoreWord(&b[boot::TotalSectors16], 0), StoreDword(&b[boot::TotalSectors32], 2880); },
         DisketteFault::None},
        {"one byte longer", 1474561, {}, DisketteFault::Size},
        {"one byte shorter", 1474559, {}, DisketteFault::Size},
        {"cut to 832 KB", 851968, {}, DisketteFault::Size},
        {"no parameter block", 1474560, [](auto& b) { std::fill(b.begin(), b.end(), 0); }, DisketteFault::NoParameterBlock},
        {"three FATs", 1474560, [](auto& b) { b[boot::FatCount] = 3; }, DisketteFault::NoParameterBlock},
        {"1024-byte sectors", 1474560, [](auto& b) { StoreWord(&b[boot::BytesPerSector], 1024); }, DisketteFault::SectorSize},
        {"media byte 0", 1474560, [](auto& b) { b[boot::MediaDescriptor] = 0; }, DisketteFault::MediaByte},
        {"FAT too small for its clusters", 1474560, [](auto& b) { StoreWord(&b[boot::SectorsPerFat], 2); },
         DisketteFault::Layout},
        {"root past the volume's end", 1474560, [](auto& b) { StoreWord(&b[boot::RootEntries], 0xFFF0); },
         DisketteFault::Layout},
        {"volume of 720 KB", 1474560, [](auto& b) { StoreWord(&b[boot::TotalSectors16], 1440); }, DisketteFault::VolumeSize},
        {"15 sectors a track", 1474560, [](auto& b) { StoreWord(&b[boot::SectorsPerTrack], 15); }, DisketteFault::Geometry},
        {"one head", 1474560, [](auto& b) { StoreWord(&b[boot::HeadCount], 1); }, DisketteFault::Geometry},
        {"mkfs.fat's 160 KB", 163840, AsMkfsWrites160, DisketteFault::Geometry},
        {"mkfs.fat's 160 KB with the diskette's geometry", 163840,
         [](auto& b) { AsMkfsWrites160(b), StoreWord(&b[boot::SectorsPerTrack], 8), StoreWord(&b[boot::HeadCount], 1); },
         DisketteFault::None},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b = HighDensityBoot();
        // Cases written with {} hold an empty function, and calling that would throw.
        if (c.change) c.change(b);
        EXPECT_EQ(int(DisketteFaultOf(b.data(), c.bytes)), int(c.fault)) << c.name;
    }
}

TEST(DisketteRule, KnowsEveryFormatBySize) {
    for (const DisketteFormat& f : DisketteFormats) {
        EXPECT_EQ(uint64_t(f.cylinders) * f.heads * f.sectorsPerTrack * SectorSize, f.bytes);
        // Compares addresses: the lookup has to return the table's own entry, so two formats of
        // equal size would fail here.
        EXPECT_EQ(FindDisketteFormat(f.bytes), &f);
    }
    EXPECT_EQ(FindDisketteFormat(0), nullptr);
    // One sector more than a known size must find nothing; the nearest format is no answer.
    EXPECT_EQ(FindDisketteFormat(1474560 + 512), nullptr);
}

// A 1.44 MB volume's FAT and root directory, with the FAT's first two entries set.
struct SmallVolume {
    std::vector<uint8_t> boot = HighDensityBoot();
    // The lengths follow the boot block: 9 sectors a FAT, and 224 entries of 32 bytes in 14
    // sectors.
    std::vector<uint8_t> fat = std::vector<uint8_t>(9 * SectorSize, 0);
    std::vector<uint8_t> root = std::vector<uint8_t>(14 * SectorSize, 0);
    // Two 12-bit entries packed in three bytes: 0xFF0, with the media byte in its low part, and
    // 0xFFF.
    SmallVolume() { fat[0] = 0xF0, fat[1] = 0xFF, fat[2] = 0xFF; }
    // Writes the directory entry alone. The FAT still calls the cluster free until MarkUsed is
    // called, and that is what makes a file "lost" in the cases below.
    void File(int index, uint16_t cluster) {
        uint8_t* entry = &root[size_t(index) * dirent::Size];
        entry[0] = 'F';
        StoreWord(entry + dirent::FirstCluster, cluster);
    }
    void MarkUsed(uint16_t cluster) {  // end of chain
        // Entries are 12 bits, so cluster n starts at byte n * 1.5. Cluster 2 takes byte 3 and the
        // low half of byte 4; cluster 3 takes the high half of byte 4 and byte 5. The OR keeps the
        // neighbour's half.
        uint8_t* at = &fat[cluster + cluster / 2];
        if (cluster & 1) at[0] |= 0xF0, at[1] = 0xFF;
        else at[0] = 0xFF, at[1] |= 0x0F;
    }
    bool Takes(uint32_t bytes) const { return NewFileTakesUsedCluster(boot.data(), fat.data(), root.data(), 224, bytes); }
};

TEST(NewFileSpace, IsRefusedWhereAnEntryStartsOnAClusterTheFatCallsFree) {
    // 16896 bytes are 33 clusters of 512, so on an empty volume the file takes 2 to 34: an entry
    // at 34 is hit and one at 35 is not. With cluster 2 in use it reaches 35.
    const struct {
        const char* name;
        std::function<void(SmallVolume&)> set;
        uint32_t fileBytes;
        bool takesUsed;
    } cases[] = {
        {"empty volume", {}, 16896, false},
        {"lost file at the first free cluster", [](SmallVolume& v) { v.File(20, 2); }, 512, true},
        {"lost file at the last cluster the file takes", [](SmallVolume& v) { v.File(200, 34); }, 16896, true},
        {"lost file just past what the file takes", [](SmallVolume& v) { v.File(200, 35); }, 16896, false},
        {"recorded file: passed over", [](SmallVolume& v) { v.File(20, 2), v.MarkUsed(2); }, 16896, false},
        {"recorded cluster: the file reaches one further",
         [](SmallVolume& v) { v.File(20, 2), v.MarkUsed(2), v.File(200, 35); }, 16896, true},
        {"nearly full disk: the file takes every free cluster",
         [](SmallVolume& v) {
             // Leaves 2840 to 2848 free, 9 clusters for a file that wants 33, so the volume's last
             // cluster is among those taken.
             for (uint16_t c = 2; c < 2840; ++c) v.MarkUsed(c);
             v.File(200, 2848);
         },
         16896, true},
        {"long-name part", [](SmallVolume& v) {
             // The entry still names free cluster 2, but with this attribute it is no file's start
             // and must not count.
             v.File(20, 2), v.root[20 * dirent::Size + dirent::Attribute] = AttributeLongName; }, 512, false},
        {"empty file", [](SmallVolume& v) { v.File(20, 2); }, 0, false},
        {"deleted entry", [](SmallVolume& v) { v.File(20, 2), v.root[20 * dirent::Size] = DeletedEntryMark; }, 512, false},
        {"label at cluster 2", [](SmallVolume& v) {
             v.File(0, 2), v.root[dirent::Attribute] = AttributeVolumeLabel; }, 512, true},
    };
    for (const auto& c : cases) {
        SmallVolume volume;
        if (c.set) c.set(volume);
        EXPECT_EQ(volume.Takes(c.fileBytes), c.takesUsed) << c.name;
    }
}

TEST(NewFileSpace, ALabelClaimsSpaceWithAClusterOrTheDirectoryBit) {
    uint8_t label[dirent::Size] = {};
    label[dirent::Attribute] = AttributeVolumeLabel;
    EXPECT_FALSE(LabelClaimsSpace(label));
    StoreWord(label + dirent::FirstCluster, 5);
    EXPECT_TRUE(LabelClaimsSpace(label));
    // Clears the cluster again, so that the directory bit alone has to make the claim.
    StoreWord(label + dirent::FirstCluster, 0);
    label[dirent::Attribute] |= AttributeDirectory;
    EXPECT_TRUE(LabelClaimsSpace(label));
}

}  // namespace
