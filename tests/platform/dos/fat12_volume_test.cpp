// The FAT12 volume on a memory image: entry packing, names, mount checks, allocation, failures.
#include "platform/dos/fat12_volume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "platform/dos/machine.h"
#include "tests/platform/dos/image_tools.h"
#include "testdisk/layout.h"

namespace {

using namespace dos;
using testdisk::LoadWord;
constexpr size_t SectorBytes = testdisk::SectorSize;

// Backs SectorGlue with a byte vector and can be told to fail. Its members are public so that a
// test can damage the image, set faults before or between calls, and inspect afterwards what
// reached the medium.
class MemoryGlue : public SectorGlue {
public:
    explicit MemoryGlue(std::vector<uint8_t> image) : image(std::move(image)) {}
    uint8_t ReadSector(uint32_t sector, uint8_t* buffer) override {
        // Adding 1ull widens the sum to 64 bits, so sector 0xFFFFFFFF cannot wrap to 0 and pass. A
        // sector that lies partly past the end of the image counts as missing.
        if ((sector + 1ull) * SectorBytes > image.size() || unreadable.count(sector))
            return firmware::disk_status::SectorNotFound;
        std::memcpy(buffer, image.data() + size_t(sector) * SectorBytes, SectorBytes);
        return 0;
    }
    uint8_t WriteSector(uint32_t sector, const uint8_t* buffer) override {
        // The write limit is tested before the range. At zero the call fails and leaves the image
        // untouched; a negative count skips both this line and the countdown.
        if (writesLeft == 0) return writeFailure;
        if (writesLeft > 0) --writesLeft;
        if ((sector + 1ull) * SectorBytes > image.size()) return firmware::disk_status::SectorNotFound;
        std::memcpy(image.data() + size_t(sector) * SectorBytes, buffer, SectorBytes);
        return 0;
    }
    DosStamp Now() override { return stamp; }

    std::vector<uint8_t> image;
    // Affects reads alone: a write to a sector listed here still goes through.
    std::set<uint32_t> unreadable;
    int writesLeft = -1;  // -1: no limit
    uint8_t writeFailure = firmware::disk_status::WriteProtected;
    // The seconds are even because a DOS time counts in steps of two seconds; 58 is stored
    // exactly.
    DosStamp stamp = PackDosStamp(1999, 12, 31, 23, 59, 58);
};

// Formats a real image file in a scratch directory and hands back its bytes, so tests start from
// what FormatDiskette writes. The check is EXPECT_TRUE because the fatal ASSERT macros need a
// function returning void.
std::vector<uint8_t> BlankImage(uint64_t bytes) {
    image_tools::ScratchDir dir;
    std::string path = dir.File("blank.img");
    EXPECT_TRUE(FormatDiskette(path, bytes));
    return image_tools::ReadAll(path);
}

// Finds a FAT copy from the image's own boot sector: past the reserved sectors, then one FAT
// length per copy. On a 1.44 MB diskette copy 1 starts at sector 1 + 1 * 9 = 10. The pointer leads
// into the vector, so it holds until the vector is resized or replaced.
const uint8_t* Fat(const std::vector<uint8_t>& image, int copy) {
    return image.data() + SectorBytes * (LoadWord(image.data() + testdisk::boot::ReservedSectors) +
                                         size_t(copy) * LoadWord(image.data() + testdisk::boot::SectorsPerFat));
}

// A directory entry is 32 bytes long. With the root at sector 19, entry 1 starts at byte 19 * 512
// + 32 = 9760. The pointer has the same lifetime as the one from Fat.
const uint8_t* RootEntry(const std::vector<uint8_t>& image, size_t index) {
    return image.data() + size_t(testdisk::RootDirectoryStart(image.data())) * SectorBytes + index * 32;
}

TEST(FatEntry, PutChangesOnlyItsOwnTwelveBits) {
    struct Case {
        uint16_t entry;
        uint16_t value;
    };
    // Even and odd entry numbers are both present, since the two kinds sit differently within
    // their shared three bytes.
    const Case cases[] = {{0, 0xABC}, {1, 0xABC}, {2, 0xFFF}, {3, 0x001}, {4, 0x800}, {5, 0x7FE}};
    for (const Case& c : cases) {
        // A background of zeros shows bits wrongly set in a neighbour, and one of ones shows bits
        // wrongly cleared.
        for (uint8_t background : {uint8_t(0x00), uint8_t(0xFF)}) {
            uint8_t fat[16];
            std::memset(fat, background, sizeof fat);
            uint16_t other = background ? 0xFFF : 0x000;
            PutFatEntry(fat, c.entry, c.value);
            // Entries 0 to 8 take 13.5 bytes, which stays inside the 16-byte buffer.
            for (uint16_t n = 0; n < 9; ++n)
                EXPECT_EQ(GetFatEntry(fat, n), n == c.entry ? c.value : other)
                    << "entry " << c.entry << " background " << int(background) << " read " << n;
        }
    }
}

// The middle byte is shared: its low half holds the top digit of entry 0 and its high half the
// bottom digit of entry 1. So 0x123 and 0x456 become 23 61 45.
TEST(FatEntry, PacksTwoEntriesIntoThreeBytes) {
    uint8_t fat[4] = {};
    PutFatEntry(fat, 0, 0x123);
    PutFatEntry(fat, 1, 0x456);
    EXPECT_EQ(fat[0], 0x23);
    EXPECT_EQ(fat[1], 0x61);
    EXPECT_EQ(fat[2], 0x45);
}

TEST(DirName, FormsTheStoredElevenBytes) {
    struct Case {
        const char* name;
        const char* stored;  // null: refused
    };
    // Names are put in upper case, cut to eight and three characters and padded with spaces:
    // LONGFILENAME.TEXT keeps LONGFILE and TEX. A trailing dot gives an empty extension, while an
    // empty base, a wildcard, a second dot or a leading space is refused.
    const Case cases[] = {
        {"BIOSTEST.A", "BIOSTESTA  "}, {"biostest.sys", "BIOSTESTSYS"}, {"LABEL", "LABEL      "},
        {"LONGFILENAME.TEXT", "LONGFILETEX"}, {"A.", "A          "}, {"", nullptr}, {".SYS", nullptr},
        {"A*B", nullptr}, {"A?.SYS", nullptr}, {"A.B.C", nullptr}, {" LEAD", nullptr},
    };
    for (const Case& c : cases) {
        DirName out;
        bool made = MakeDirName(c.name, out);
        EXPECT_EQ(made, c.stored != nullptr) << c.name;
        // The length 11 is given explicitly, so the padding spaces are compared too and no
        // terminator is needed. The bytes are read only if MakeDirName succeeded, as out starts
        // uninitialised.
        if (made && c.stored) EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 11), c.stored) << c.name;
    }
}

TEST(DosStampPacking, ClampsToTheRangeOfTheFields) {
    struct Case {
        int year, month, day, hour, minute, second;
        uint16_t time, date;
    };
    // A date packs year - 1980, month and day into 7, 4 and 5 bits: 2000-01-01 is 20 * 512 + 32 +
    // 1 = 0x2821. Outside 1980 to 2107 the whole stamp is clamped, time included: noon in 1970
    // becomes midnight on 1980-01-01, and midnight in 2200 becomes 23:59:58 on 2107-12-31.
    const Case cases[] = {
        {2000, 1, 1, 0, 0, 0, 0x0000, 0x2821},     {1999, 12, 31, 23, 59, 59, 0xBF7D, 0x279F},
        {1970, 6, 15, 12, 0, 0, 0x0000, 0x0021},   {2200, 1, 1, 0, 0, 0, 0xBF7D, 0xFF9F},
    };
    for (const Case& c : cases) {
        DosStamp stamp = PackDosStamp(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(stamp.time, c.time) << c.year;
        EXPECT_EQ(stamp.date, c.date) << c.year;
    }
}

TEST(Mount, RefusesAParameterBlockThatMakesNoSense) {
    using testdisk::StoreWord;
    namespace boot = testdisk::boot;
    struct Case {
        const char* what;
        void (*spoil)(uint8_t* bootSector);
    };
    // The values are chosen against a 1.44 MB diskette of 2880 sectors and 2847 clusters. One FAT
    // sector holds 512 * 8 / 12 = 341 entries, too few for them, and a FAT of 3000 sectors is
    // longer than the medium.
    const Case cases[] = {
        {"bytes per sector 0", [](uint8_t* bs) { StoreWord(bs + boot::BytesPerSector, 0); }},
        {"bytes per sector 1024", [](uint8_t* bs) { StoreWord(bs + boot::BytesPerSector, 1024); }},
        {"sectors per cluster 0", [](uint8_t* bs) { bs[boot::SectorsPerCluster] = 0; }},
        {"sectors per cluster 3", [](uint8_t* bs) { bs[boot::SectorsPerCluster] = 3; }},
        {"reserved sectors 0", [](uint8_t* bs) { StoreWord(bs + boot::ReservedSectors, 0); }},
        {"no FAT", [](uint8_t* bs) { bs[boot::FatCount] = 0; }},
        {"sectors per FAT 0", [](uint8_t* bs) { StoreWord(bs + boot::SectorsPerFat, 0); }},
        {"FAT too small for the clusters", [](uint8_t* bs) { StoreWord(bs + boot::SectorsPerFat, 1); }},
        {"root entries 0", [](uint8_t* bs) { StoreWord(bs + boot::RootEntries, 0); }},
        {"total sectors 0", [](uint8_t* bs) { StoreWord(bs + boot::TotalSectors16, 0); }},
        {"FAT beyond the end", [](uint8_t* bs) { StoreWord(bs + boot::SectorsPerFat, 3000); }},
        {"too many clusters for FAT12", [](uint8_t* bs) {
             // A zero in the 16-bit count means that the 32-bit field gives the size. With one
             // sector per cluster, 100000 sectors make far more clusters than 12-bit entries can
             // number.
             StoreWord(bs + boot::TotalSectors16, 0);
             testdisk::StoreDword(bs + boot::TotalSectors32, 100000);
         }},
    };
    const std::vector<uint8_t> blank = BlankImage(1474560);
    for (const Case& c : cases) {
        // A fresh copy of the blank image for every case keeps the damage of one case out of the
        // next.
        MemoryGlue glue(blank);
        c.spoil(glue.image.data());
        std::unique_ptr<Fat12Volume> volume;
        EXPECT_EQ(Fat12Volume::Mount(glue, volume), error::UnknownMedia) << c.what;
        EXPECT_EQ(volume, nullptr) << c.what;
    }
}

TEST(Mount, ReportsAMediumThatCannotBeReadAsDosDoes) {
    MemoryGlue empty(std::vector<uint8_t>{});
    std::unique_ptr<Fat12Volume> volume;
    EXPECT_EQ(Fat12Volume::Mount(empty, volume), error::SectorNotFound);

    // A truncated image: the boot sector promises a root directory that is not there.
    std::vector<uint8_t> truncated = BlankImage(1474560);
    // Ten sectors leave the boot sector and FAT copy 0 readable. The FAT can therefore be served
    // from that copy, and it is the root directory, from sector 19, that fails.
    truncated.resize(10 * SectorBytes);
    MemoryGlue glue(truncated);
    EXPECT_EQ(Fat12Volume::Mount(glue, volume), error::SectorNotFound);

    struct StatusCase {
        uint8_t status;
        uint16_t dosError;
    };
    // The conversion is called directly because MemoryGlue's reads fail with just one status. The
    // last case has no DOS error of its own and falls back to the general failure.
    for (StatusCase c : {StatusCase{0x80, error::DriveNotReady}, StatusCase{0x03, error::WriteProtected},
                         StatusCase{0x04, error::SectorNotFound}, StatusCase{0x20, error::GeneralFailure}})
        EXPECT_EQ(DosErrorFromDiskStatus(c.status), c.dosError) << int(c.status);
}

// Two FAT copies: either serves where the other cannot be read, copies that both read must
// agree. A 1.44 MB diskette: copy 0 in sectors 1 to 9, copy 1 in 10 to 18, the root from 19.
TEST(Mount, ReadsEachFatSectorFromACopyThatCanBeReadAndRefusesCopiesThatDiffer) {
    struct Case {
        const char* what;
        std::set<uint32_t> unreadable;
        uint32_t altered;  // a sector given other bytes, 0 for none
        uint16_t result;
    };
    // Sector n of copy 0 pairs with sector n + 9 of copy 1, so 3 and 12 are the same FAT sector,
    // while 3 and 14 are not. In the last two cases order decides: the pair 3 and 12 comes before
    // the differing 6 and 15, and the differing 2 and 11 come before the pair 7 and 16.
    const Case cases[] = {
        {"first copy's sector unreadable", {3}, 0, error::None},
        {"second copy's sector unreadable", {12}, 0, error::None},
        {"a sector unreadable in each copy, not the same", {3, 14}, 0, error::None},
        {"one sector unreadable in both copies", {3, 12}, 0, error::SectorNotFound},
        {"copies differ", {}, 13, error::GeneralFailure},
        {"copies differ, a sector elsewhere unreadable", {3}, 13, error::GeneralFailure},
        {"the differing sector unreadable", {13}, 13, error::None},
        {"a root directory sector unreadable", {25}, 0, error::SectorNotFound},
        // Every copy is read first; then the first sector in order that fails decides.
        {"a sector unreadable in both copies before copies that differ", {3, 12}, 15, error::SectorNotFound},
        {"copies that differ before a sector unreadable in both", {7, 16}, 11, error::GeneralFailure},
    };
    const std::vector<uint8_t> blank = BlankImage(1474560);
    for (const Case& c : cases) {
        MemoryGlue glue(blank);
        glue.unreadable = c.unreadable;
        // An XOR with a nonzero mask changes the byte whatever it held. Sector 0 can mean "none"
        // because it is the boot sector and belongs to no FAT copy.
        if (c.altered) glue.image[c.altered * SectorBytes + 100] ^= 0x5A;
        std::unique_ptr<Fat12Volume> volume;
        EXPECT_EQ(Fat12Volume::Mount(glue, volume), c.result) << c.what;
        // 2880 sectors less 1 boot, 18 FAT and 14 root directory sectors leave 2847 clusters of
        // one sector. The test of volume avoids a null dereference when the expectation above has
        // failed.
        if (c.result == error::None && volume) EXPECT_EQ(volume->FreeClusters(), 2847) << c.what;
    }
}

// Memory kept from one mount to the next holds nothing of the volume mounted in it before:
// not its FAT sectors left unwritten, not what its FAT copies read, not its size.
TEST(Mount, MemoryKeptBetweenMountsStartsAfreshEachTime) {
    // Declared before volume, so it is destroyed after it.
    VolumeMemory memory;
    std::unique_ptr<Fat12Volume> volume;
    DirName name;
    ASSERT_TRUE(MakeDirName("LEFT.BIN", name));

    MemoryGlue earlier(BlankImage(1474560));
    ASSERT_EQ(Fat12Volume::Mount(earlier, memory, volume), 0);
    FileCursor left;
    ASSERT_EQ(volume->CreateFile(name, 0x20, left), 0);
    std::vector<uint8_t> data(3 * SectorBytes, 0x77);
    size_t written = 0;
    ASSERT_EQ(volume->Append(left, data.data(), data.size(), written), 0);
    volume.reset();  // its FAT changes never committed

    // An empty file on a fresh volume writes its entry and no FAT sector.
    MemoryGlue next(BlankImage(1474560));
    // The one permitted write is spent on the directory entry. A FAT sector still marked as
    // changed from the earlier mount would need a second write, and CreateFile would fail.
    next.writesLeft = 1;
    ASSERT_EQ(Fat12Volume::Mount(next, memory, volume), 0);
    FileCursor empty;
    EXPECT_EQ(volume->CreateFile(name, 0x20, empty), 0) << "a FAT sector of the volume before written";
    volume.reset();

    MemoryGlue unreadable(BlankImage(1474560));
    // Both copies of one FAT sector are unreadable, so the mount can succeed only by using what an
    // earlier mount left in memory.
    unreadable.unreadable = {3, 12};
    EXPECT_EQ(Fat12Volume::Mount(unreadable, memory, volume), error::SectorNotFound);
    EXPECT_EQ(volume, nullptr);

    struct Size {
        uint64_t bytes;
        uint16_t freeClusters;
    };
    // The sizes go from small to large and down again, so a cluster count or FAT length left over
    // from the mount before would show in either direction.
    for (Size size : {Size{163840, 313}, Size{2949120, 2863}, Size{368640, 354}}) {
        MemoryGlue glue(BlankImage(size.bytes));
        ASSERT_EQ(Fat12Volume::Mount(glue, memory, volume), 0) << size.bytes;
        EXPECT_EQ(volume->FreeClusters(), size.freeClusters) << size.bytes;
        FileCursor file;
        ASSERT_EQ(volume->CreateFile(name, 0x20, file), 0) << size.bytes;
        ASSERT_EQ(volume->Append(file, data.data(), data.size(), written), 0) << size.bytes;
        ASSERT_EQ(volume->Commit(file), 0) << size.bytes;
        EXPECT_EQ(testdisk::LoadDword(RootEntry(glue.image, 0) + testdisk::dirent::FileSize), data.size()) << size.bytes;
        // Entry 2 pointing to 3 shows that the new chain starts at the first cluster. Reading copy
        // 1 shows that Commit reached the second FAT as well.
        EXPECT_EQ(GetFatEntry(Fat(glue.image, 1), 2), 3) << size.bytes;
        // The volume must go before the glue it is mounted on, which ends with this pass of the
        // loop.
        volume.reset();
    }
}

// Gives each test a freshly formatted and mounted 1.44 MB volume. The helpers act through the
// volume, while Chain and RootEntry look at the image, so a test can tell what was written from
// what the volume still holds in memory.
class VolumeTest : public ::testing::Test {
protected:
    void SetUp() override { MountBlank(1474560); }
    // A test calls this again to switch to another format; cursors obtained before the switch
    // belong to the old volume. A failed ASSERT here leaves this helper but does not by itself end
    // the test body that called it.
    void MountBlank(uint64_t bytes) {
        glue = std::make_unique<MemoryGlue>(BlankImage(bytes));
        ASSERT_EQ(Fat12Volume::Mount(*glue, volume), 0);
    }
    // Creates the file or, if the name exists, truncates it. The cursor is returned even when
    // creation failed, since the expectation here does not stop the test.
    FileCursor Create(const char* name, uint8_t attribute = 0x20) {
        DirName dirName;
        EXPECT_TRUE(MakeDirName(name, dirName));
        FileCursor file;
        EXPECT_EQ(volume->CreateFile(dirName, attribute, file), 0) << name;
        return file;
    }
    // Returns the count the volume accepted, which is short when the disk fills up; that case must
    // still report error 0. Nothing is committed here, so a test that reads the FAT in the image
    // has to call Commit first.
    size_t Append(FileCursor& file, size_t bytes, uint8_t fill) {
        std::vector<uint8_t> data(bytes, fill);
        size_t written = 0;
        EXPECT_EQ(volume->Append(file, data.data(), data.size(), written), 0);
        return written;
    }
    // The clusters of a chain, as written to FAT copy `copy`.
    std::vector<uint16_t> Chain(uint16_t first, int copy = 0) {
        std::vector<uint16_t> chain;
        // Stops at an end mark (0xFF8 and up) and at 0 or 1, which are no data clusters. The limit
        // of 5000 is above what FAT12 can number, so it cuts off a loop but no proper chain.
        for (uint16_t c = first; c >= 2 && c < 0xFF8 && chain.size() < 5000; c = GetFatEntry(Fat(glue->image, copy), c))
            chain.push_back(c);
        return chain;
    }

    // Declared before volume because members are destroyed in reverse order: the volume goes
    // first, while its glue still exists.
    std::unique_ptr<MemoryGlue> glue;
    std::unique_ptr<Fat12Volume> volume;
};

TEST_F(VolumeTest, FileTakesTheFirstFreeEntryAndConsecutiveClustersInBothFats) {
    DirName label;
    ASSERT_TRUE(MakeDirName("BIOSTEST.A", label));
    // The label occupies root entry 0, which is why the file below must get entry 1.
    ASSERT_EQ(volume->CreateLabel(label), 0);
    FileCursor file = Create("BIOSTEST.SYS");
    EXPECT_EQ(file.entry, 1);
    // 16896 bytes are exactly 33 sectors, hence 33 clusters on this format with no partly filled
    // one.
    EXPECT_EQ(Append(file, 16896, 0x5A), 16896u);
    ASSERT_EQ(volume->Commit(file), 0);

    const uint8_t* entry = RootEntry(glue->image, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry), 11), "BIOSTESTSYS");
    EXPECT_EQ(testdisk::LoadDword(entry + testdisk::dirent::FileSize), 16896u);
    EXPECT_EQ(LoadWord(entry + testdisk::dirent::FirstCluster), 2);
    std::vector<uint16_t> chain = Chain(2);
    ASSERT_EQ(chain.size(), 33u);
    for (size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(chain[i], 2 + i);
    EXPECT_EQ(std::memcmp(Fat(glue->image, 0), Fat(glue->image, 1), 9 * SectorBytes), 0);
    // Cluster 2 is the first data sector (33 on this format).
    EXPECT_EQ(glue->image[33 * SectorBytes], 0x5A);
    // Sector 66 is the first one after the file's 33 clusters and must still be blank.
    EXPECT_EQ(glue->image[(33 + 33) * SectorBytes], 0x00);
}

TEST_F(VolumeTest, AppendsAcrossSectorAndClusterEdgesInSmallPieces) {
    MountBlank(737280);  // two sectors per cluster
    FileCursor file = Create("PIECES.BIN");
    std::vector<uint8_t> expected;
    // The running totals are 100, 512, 513, 2048 and 2748: the pieces stop inside a sector,
    // exactly at a sector's end, one byte past it, exactly at a cluster's end, and inside the
    // third cluster.
    for (size_t piece : {100u, 412u, 1u, 1535u, 700u}) {
        std::vector<uint8_t> data(piece);
        for (uint8_t& b : data) b = uint8_t(expected.size() + (&b - data.data()) * 7);
        size_t written = 0;
        ASSERT_EQ(volume->Append(file, data.data(), data.size(), written), 0);
        ASSERT_EQ(written, piece);
        expected.insert(expected.end(), data.begin(), data.end());
    }
    ASSERT_EQ(volume->Commit(file), 0);
    std::vector<uint16_t> chain = Chain(file.firstCluster);
    ASSERT_EQ(chain.size(), (expected.size() + 1023) / 1024);
    uint32_t dataStart = testdisk::DataAreaStart(glue->image.data());
    for (size_t i = 0; i < expected.size(); ++i) {
        size_t cluster = chain[i / 1024];
        // Cluster numbers start at 2 and a cluster is two sectors here. Byte 1500 lies in the
        // second cluster of the chain, 476 bytes in; for cluster 3 that is sector dataStart + 2.
        size_t at = (dataStart + (cluster - 2) * 2) * SectorBytes + i % 1024;
        ASSERT_EQ(glue->image[at], expected[i]) << "byte " << i;
    }
}

TEST_F(VolumeTest, AllocationSkipsClustersInUse) {
    FileCursor first = Create("FIRST.BIN");
    Append(first, 2 * SectorBytes, 1);
    FileCursor second = Create("SECOND.BIN");
    // Neither file is committed yet, so clusters 2 and 3 must count as used from the volume's
    // state in memory; this file gets 4.
    Append(second, SectorBytes, 2);
    Append(first, SectorBytes, 1);  // grows past the other file
    ASSERT_EQ(volume->Commit(first), 0);
    ASSERT_EQ(volume->Commit(second), 0);
    EXPECT_EQ(Chain(first.firstCluster), (std::vector<uint16_t>{2, 3, 5}));
    EXPECT_EQ(Chain(second.firstCluster), (std::vector<uint16_t>{4}));
}

// A large block goes out in runs of sectors that lie one after another, and takes the
// clusters that small pieces would take: the rest of the last cluster, then the first free ones.
TEST_F(VolumeTest, ABlockTakesTheClustersThatPiecesWouldTakeAcrossAClusterInUse) {
    MountBlank(737280);  // two sectors per cluster
    FileCursor first = Create("FIRST.BIN");
    Append(first, SectorBytes, 1);  // half of cluster 2
    FileCursor second = Create("SECOND.BIN");
    Append(second, SectorBytes, 2);  // cluster 3
    // The block is 2660 bytes. The first 512 fill the free half of cluster 2, and the other 2148
    // need three more clusters; as 3 is taken, these are 4, 5 and 6.
    std::vector<uint8_t> block(5 * SectorBytes + 100);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 13 + 1);
    size_t written = 0;
    ASSERT_EQ(volume->Append(first, block.data(), block.size(), written), 0);
    EXPECT_EQ(written, block.size());
    ASSERT_EQ(volume->Commit(first), 0);
    ASSERT_EQ(volume->Commit(second), 0);
    EXPECT_EQ(Chain(first.firstCluster), (std::vector<uint16_t>{2, 4, 5, 6}));
    EXPECT_EQ(Chain(second.firstCluster), (std::vector<uint16_t>{3}));
    uint32_t dataStart = testdisk::DataAreaStart(glue->image.data());
    std::vector<uint16_t> chain = Chain(first.firstCluster);
    for (size_t i = 0; i < block.size(); ++i) {
        // The block starts one sector into the file, after the bytes of the first append.
        size_t at = SectorBytes + i;  // in the file
        size_t onDisk = (dataStart + (chain[at / 1024] - 2) * 2) * SectorBytes + at % 1024;
        ASSERT_EQ(glue->image[onDisk], block[i]) << "byte " << i;
    }

    // A run whose write fails part way links none of its clusters.
    FileCursor third = Create("THIRD.BIN");
    uint16_t freeBefore = volume->FreeClusters();
    // Four sectors make two clusters, and the third sector write fails. Even the first cluster, by
    // then fully written, must stay free and unlinked.
    glue->writesLeft = 2;
    EXPECT_EQ(volume->Append(third, block.data(), 4 * SectorBytes, written), error::WriteProtected);
    // A first cluster of 0 marks a file that owns no cluster.
    EXPECT_EQ(third.firstCluster, 0);
    EXPECT_EQ(volume->FreeClusters(), freeBefore);
}

TEST_F(VolumeTest, CreatingAnExistingFileTruncatesItAndFreesItsClusters) {
    FileCursor file = Create("AGAIN.BIN");
    Append(file, 5 * SectorBytes, 1);
    ASSERT_EQ(volume->Commit(file), 0);
    uint16_t freeBefore = volume->FreeClusters();
    FileCursor again = Create("AGAIN.BIN");
    EXPECT_EQ(again.entry, file.entry);
    EXPECT_EQ(volume->FreeClusters(), freeBefore + 5);
    // There is no Commit after the second Create, so creating over an existing file must itself
    // write the freed entries to the medium, to copy 1 too.
    for (uint16_t c = 2; c < 7; ++c) EXPECT_EQ(GetFatEntry(Fat(glue->image, 1), c), 0) << c;
    EXPECT_EQ(testdisk::LoadDword(RootEntry(glue->image, file.entry) + testdisk::dirent::FileSize), 0u);
}

TEST_F(VolumeTest, ALoopInADamagedFatEndsTheTruncation) {
    FileCursor file = Create("LOOP.BIN");
    Append(file, 3 * SectorBytes, 1);
    ASSERT_EQ(volume->Commit(file), 0);
    // Point the last cluster back at the first, on disk, and mount afresh.
    for (int copy = 0; copy < 2; ++copy) PutFatEntry(const_cast<uint8_t*>(Fat(glue->image, copy)), 4, 2);
    // The chain now runs 2, 3, 4, 2. Both copies were altered alike, since Mount refuses copies
    // that differ.
    ASSERT_EQ(Fat12Volume::Mount(*glue, volume), 0);
    Create("LOOP.BIN");
    // Each of the three clusters must be freed and counted once: following the loop would never
    // end, and counting a cluster twice would put the total above ClusterCount.
    EXPECT_EQ(volume->FreeClusters(), volume->ClusterCount());
}

TEST_F(VolumeTest, ReadOnlyFilesAndRootFullAreRefused) {
    // 0x21 is the default 0x20 plus the read-only bit, which makes a second CreateFile fail
    // instead of truncating.
    FileCursor locked = Create("LOCKED.TXT", 0x21);
    DirName name;
    ASSERT_TRUE(MakeDirName("LOCKED.TXT", name));
    FileCursor ignored;
    EXPECT_EQ(volume->CreateFile(name, 0x20, ignored), error::AccessDenied);
    EXPECT_EQ(locked.entry, 0);
    // LOCKED.TXT holds entry 0, and F1 to F223 fill the rest of the 224 root entries. Empty files
    // take no cluster, so the directory is what runs out, not the disk.
    for (int i = 1; i < 224; ++i) Create(("F" + std::to_string(i)).c_str());
    ASSERT_TRUE(MakeDirName("ONEMORE", name));
    EXPECT_EQ(volume->CreateFile(name, 0x20, ignored), error::TooManyFiles);
    EXPECT_EQ(volume->CreateLabel(name), error::TooManyFiles);
}

TEST_F(VolumeTest, AFullDiskGivesAShortCountAndAConsistentFat) {
    MountBlank(368640);
    FileCursor file = Create("BIG.BIN");
    size_t capacity = size_t(volume->ClusterCount()) * 2 * SectorBytes;
    // The 5000 surplus bytes are dropped, and the caller learns of it from the count alone, as the
    // helper expects error 0.
    EXPECT_EQ(Append(file, capacity + 5000, 7), capacity);
    ASSERT_EQ(volume->Commit(file), 0);
    EXPECT_EQ(volume->FreeClusters(), 0);
    EXPECT_EQ(Chain(file.firstCluster).size(), volume->ClusterCount());
    EXPECT_EQ(testdisk::LoadDword(RootEntry(glue->image, 0) + testdisk::dirent::FileSize), capacity);
}

TEST_F(VolumeTest, AFailedDataWriteLinksNoCluster) {
    FileCursor file = Create("FAIL.BIN");
    // One sector fills cluster 2 completely, so the next append has to take a new cluster.
    Append(file, SectorBytes, 1);
    glue->writesLeft = 0;
    std::vector<uint8_t> more(SectorBytes, 2);
    // Starts at a value other than 0, so the check below proves that Append sets the count even
    // when it fails.
    size_t written = 99;
    EXPECT_EQ(volume->Append(file, more.data(), more.size(), written), error::WriteProtected);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(file.size, SectorBytes);
    // The failed Commit must keep the pending changes, because the same call is repeated below
    // once writing works again.
    EXPECT_EQ(volume->Commit(file), error::WriteProtected);
    glue->writesLeft = -1;
    ASSERT_EQ(volume->Commit(file), 0);
    EXPECT_EQ(Chain(file.firstCluster), (std::vector<uint16_t>{2}));
    EXPECT_EQ(GetFatEntry(Fat(glue->image, 0), 3), 0);
}

TEST_F(VolumeTest, LabelRenameKeepsTheEntryAndHonoursWildcards) {
    DirName pattern, name;
    // Eleven question marks match any label, so the first rename can fail only because the volume
    // has none.
    std::memset(pattern, '?', sizeof pattern);
    ASSERT_TRUE(MakeDirName("NEWNAME", name));
    EXPECT_EQ(volume->RenameLabel(pattern, name), error::FileNotFound);

    // This file takes entry 0 and its name fits the pattern too; the rename must pass over it and
    // change the label in entry 1.
    Create("FIRST.TXT");
    ASSERT_TRUE(MakeDirName("OLD.LBL", name));
    ASSERT_EQ(volume->CreateLabel(name), 0);
    EXPECT_EQ(volume->CreateLabel(name), error::AccessDenied);
    ASSERT_TRUE(MakeDirName("BIOSTEST.A", name));
    ASSERT_EQ(volume->RenameLabel(pattern, name), 0);
    // Points into the image itself, so the checks after the next rename see the new bytes without
    // another lookup.
    const uint8_t* entry = RootEntry(glue->image, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry), 11), "BIOSTESTA  ");
    EXPECT_EQ(entry[testdisk::dirent::Attribute], testdisk::AttributeVolumeLabel);

    // A '?' in the new name keeps the old byte; a pattern that does not match renames nothing.
    std::memcpy(name, "????????B??", 11);
    // Eight question marks keep BIOSTEST, B replaces the A of the extension, and the last two keep
    // its spaces.
    ASSERT_EQ(volume->RenameLabel(pattern, name), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry), 11), "BIOSTESTB  ");
    std::memcpy(pattern, "OTHER??????", 11);
    EXPECT_EQ(volume->RenameLabel(pattern, name), error::FileNotFound);
}

}  // namespace
