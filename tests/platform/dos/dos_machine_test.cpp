// The DOS machine end to end on image files, its results checked by fsck.fat and mtools.
#include "platform/dos/machine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "platform/dos/fat12_volume.h"
#include "platform/dos/file_output.h"
#include "tests/platform/dos/image_tools.h"
#include "testdisk/layout.h"

namespace {

using namespace image_tools;
using firmware::BiosRegs;
// Runs the DOS machine through its interrupt, the crt file calls and the firmware disk call, then
// examines the image file itself, both byte by byte and with outside tools. A test typically makes
// an image, puts it in drive A: with Configure, performs the calls and reads the image again from
// the host side. The machine's configuration is global, so the fixture resets it after each test.
// Register results follow the DOS habit: with carry set AX holds an error code, otherwise the
// result, such as a handle.
constexpr size_t SectorBytes = testdisk::SectorSize;

bool Carry(const BiosRegs& regs) { return regs.flags & firmware::CarryFlag; }

// One pointer stands for DS:DX whichever way the data goes. The cast lets string literals through,
// so a service that writes to its buffer must be given writable memory by the caller.
BiosRegs Dos(uint16_t ax, uint16_t bx, uint16_t cx, const void* dsdx) {
    BiosRegs regs{};
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    dos::DosInterrupt(regs, const_cast<void*>(dsdx));
    return regs;
}

// 0 and the label made, or the DOS error of create or close.
uint16_t CreateLabel(const char* path) {
    // Function 3Ch with attribute 8 in CX creates a volume label instead of a file. AX is then
    // either the error returned on the next line or the handle that close takes in BX.
    BiosRegs create = Dos(0x3C00, 0, 0x0008, path);
    if (Carry(create)) return create.ax;
    BiosRegs close = Dos(0x3E00, create.ax, 0, nullptr);
    return Carry(close) ? close.ax : 0;
}

// Since i * 131 repeats after 256 bytes, 512-byte sectors would all look alike without the i >> 9
// term. With seed 1, sector 0 begins with 17 and sector 1 with 18, so a sector written to the
// wrong place shows up in a comparison.
std::vector<uint8_t> Pattern(size_t size, unsigned seed) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
    return data;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& data) {
    crt::File* file = crt::OpenForWrite(path);
    if (!file) return false;
    bool whole = crt::Write(data.data(), data.size(), file) == data.size();
    // Close stands first in the condition so that it runs after a short write too; the other order
    // would leave the file open.
    return crt::Close(file) == 0 && whole;
}

// fsck.fat finds nothing wrong beyond the two differing labels, which the layout intends.
void ExpectCleanFilesystem(const std::string& image) {
    // Lines known to be harmless are dropped and the remainder must be empty, so an unfamiliar
    // message fails the test by default. Exit code 1 is accepted below because the label
    // difference alone can cause it; real damage is caught by its text.
    CommandResult fsck = CheckFilesystem(image);
    std::string rest;
    std::istringstream lines(fsck.output);
    for (std::string line; std::getline(lines, line);) {
        bool expected = line.empty() || line.rfind("fsck.fat ", 0) == 0 || line.find(" files, ") != std::string::npos ||
                        line.find("label in boot sector") != std::string::npos ||
                        line.find("Auto-copying volume label") != std::string::npos ||
                        line == "Leaving filesystem unchanged.";
        if (!expected) rest += line + "\n";
    }
    EXPECT_EQ(rest, "") << fsck.output;
    EXPECT_TRUE(fsck.exitCode == 0 || fsck.exitCode == 1) << fsck.output;
}

class DosMachineTest : public ::testing::Test {
protected:
    // The configuration is taken by value, so the caller's copy keeps its own driveA while the one
    // given to the machine has it overwritten.
    void Configure(const std::string& driveA, dos::MachineConfig config = {}) {
        config.driveA = driveA;
        dos::ConfigureMachine(config);
    }
    // TearDown runs before the fixture's members are destroyed, so the machine gives up its drives
    // while dir still exists.
    void TearDown() override { dos::ConfigureMachine({}); }
    ScratchDir dir;
};

// Runs once for each entry of MkfsFormats, on volumes that an outside tool formatted rather than
// the machine itself.
class ToolsReadWhatDosWrote : public DosMachineTest, public ::testing::WithParamInterface<MkfsFormat> {};

TEST_P(ToolsReadWhatDosWrote, LabelAndFiles) {
    std::string image = dir.File("disk.img");
    ASSERT_EQ(MakeFat12Image(image, GetParam()), "");
    Configure(image);
    // The label is created before the files, so it takes root entry 0 and the program entry 1,
    // which the checks below rely on.
    ASSERT_EQ(CreateLabel("A:\\BIOSTEST.A"), 0);
    std::vector<uint8_t> program = Pattern(testdisk::ProgramImageSize, 1);
    std::vector<uint8_t> note = Pattern(1700, 2);
    ASSERT_TRUE(WriteFile("A:\\BIOSTEST.SYS", program));
    // Lower case and no backslash: the name must still end up as NOTE.TXT in the root of drive A:.
    ASSERT_TRUE(WriteFile("a:note.txt", note));

    std::vector<uint8_t> bytes = ReadAll(image);
    std::vector<uint8_t> root = RootSector(bytes);
    // Directory names are 8 + 3 characters without the dot, padded with blanks: BIOSTEST.A becomes
    // "BIOSTEST" and "A  ".
    EXPECT_EQ(EntryName(root, 0), "BIOSTESTA  ");
    EXPECT_EQ(root[testdisk::dirent::Attribute], testdisk::AttributeVolumeLabel);
    EXPECT_EQ(EntryName(root, 1), "BIOSTESTSYS");
    // Entries are 32 bytes long, so this is entry 1. Clusters are numbered from 2, and the label
    // uses none, so the first file starts there.
    EXPECT_EQ(testdisk::LoadWord(root.data() + 32 + testdisk::dirent::FirstCluster), 2);
    // The program lies in one run of sectors from the data area on.
    size_t dataStart = testdisk::DataAreaStart(bytes.data()) * SectorBytes;
    EXPECT_TRUE(std::equal(program.begin(), program.end(), bytes.begin() + long(dataStart)));

    ExpectCleanFilesystem(image);
    CommandResult mdir = Mtools("mdir", image, "::");
    EXPECT_EQ(mdir.exitCode, 0) << mdir.output;
    EXPECT_NE(mdir.output.find("Volume in drive : is BIOSTESTA"), std::string::npos) << mdir.output;
    for (auto [name, data] : {std::pair{"BIOSTEST.SYS", &program}, std::pair{"NOTE.TXT", &note}}) {
        CommandResult type = Mtools("mtype", image, std::string("::") + name);
        EXPECT_EQ(type.exitCode, 0) << name;
        EXPECT_TRUE(type.output == std::string(data->begin(), data->end())) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(MkfsFormats, ToolsReadWhatDosWrote, ::testing::ValuesIn(MkfsFormats),
                         [](const auto& info) { return std::string("Size") + info.param.name; });

TEST_F(DosMachineTest, FormattedImagesOfEveryStandardSizePassFsck) {
    for (uint64_t bytes : {163840u, 184320u, 327680u, 368640u, 737280u, 1228800u, 1474560u, 2949120u}) {
        std::string image = dir.File("f" + std::to_string(bytes) + ".img");
        ASSERT_TRUE(dos::FormatDiskette(image, bytes)) << bytes;
        EXPECT_EQ(std::filesystem::file_size(image), bytes);
        CommandResult fsck = CheckFilesystem(image);
        EXPECT_EQ(fsck.exitCode, 0) << bytes << "\n" << fsck.output;
    }
    // A size that is not in the list above is refused, and so is a path whose folder does not
    // exist.
    EXPECT_FALSE(dos::FormatDiskette(dir.File("odd.img"), 1000000));
    EXPECT_FALSE(dos::FormatDiskette(dir.File("missing/dir.img"), 1474560));
}

// What DOS FORMAT writes for each diskette size, as minfo reads it back.
struct DosLayout {
    // Size of the whole image, equal to sectors per track * heads * tracks * 512: 18 * 2 * 80 *
    // 512 = 1474560, and 8 * 1 * 40 * 512 = 163840.
    uint64_t bytes;
    // The media byte does not identify a size by itself: 0xF9 stands for both 737280 and 1228800
    // bytes, so the other fields must be checked as well.
    unsigned sectorsPerTrack, heads, rootEntries, sectorsPerCluster, sectorsPerFat, media;
};
constexpr DosLayout DosLayouts[] = {
    {163840, 8, 1, 64, 1, 1, 0xFE},     {184320, 9, 1, 64, 1, 2, 0xFC},    {327680, 8, 2, 112, 2, 1, 0xFF},
    {368640, 9, 2, 112, 2, 2, 0xFD},    {737280, 9, 2, 112, 2, 3, 0xF9},   {1228800, 15, 2, 224, 1, 7, 0xF9},
    {1474560, 18, 2, 224, 1, 9, 0xF0},  {2949120, 36, 2, 240, 2, 9, 0xF0},
};

// A make on a drive that formats: before any of its own steps the medium holds a fresh volume of
// the standard layout for its size, whatever was there (here every byte of the old volume
// spoilt), and the outside tools read it as an empty FAT12 diskette.
TEST_F(DosMachineTest, AMakeThatFormatsFindsAFreshVolumeOfEveryStandardSize) {
    for (const DosLayout& layout : DosLayouts) {
        std::string image = dir.File("used" + std::to_string(layout.bytes) + ".img");
        WriteAll(image, Pattern(layout.bytes, unsigned(layout.bytes)));
        dos::MachineConfig config;
        config.formatOnMake = true;
        Configure(image, config);
        // No step of a make runs between these two calls, so what is found in the image afterwards
        // comes from them alone.
        dos::BeginMake(0);
        dos::EndMake(0, true);

        std::vector<uint8_t> bytes = ReadAll(image);
        ASSERT_EQ(bytes.size(), layout.bytes);
        // Bytes before the data area, worked out from the new boot sector. For 1474560 bytes that
        // is 1 boot sector, 2 * 9 FAT sectors and 224 * 32 / 512 = 14 root sectors, 33 in all or
        // 16896 bytes.
        size_t system = size_t(testdisk::DataAreaStart(bytes.data())) * SectorBytes;
        std::vector<uint8_t> fresh = dos::FreshVolume(layout.bytes);
        // Must hold before the comparison, which runs over the length of fresh: a shorter one
        // would leave part of the root directory unchecked.
        ASSERT_EQ(fresh.size(), system) << layout.bytes;
        // Alike but for the serial number: nothing of the old boot sector, FATs or root is left.
        std::memcpy(fresh.data() + testdisk::boot::SerialNumber, bytes.data() + testdisk::boot::SerialNumber, 4);
        EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), bytes.begin())) << layout.bytes;

        CommandResult fsck = CheckFilesystem(image);
        EXPECT_EQ(fsck.exitCode, 0) << layout.bytes << "\n" << fsck.output;
        // mtools with its own checks of the parameter block against the medium.
        CommandResult mdir = RunCommand("mdir -i " + Quoted(image) + " ::");
        EXPECT_EQ(mdir.exitCode, 0) << layout.bytes << "\n" << mdir.output;
        EXPECT_NE(mdir.output.find("No files"), std::string::npos) << layout.bytes << "\n" << mdir.output;
        CommandResult minfo = RunCommand("minfo -i " + Quoted(image) + " ::");
        char media[8];
        // Two lower-case hex digits, as minfo prints them; the text must match exactly to be
        // found.
        std::snprintf(media, sizeof media, "0x%02x", layout.media);
        // Each line is searched for with its newline, so that "sectors per fat: 1" cannot be
        // satisfied by a number that merely begins with 1.
        for (const std::string& line :
             {"sectors per track: " + std::to_string(layout.sectorsPerTrack), "heads: " + std::to_string(layout.heads),
              "max available root directory slots: " + std::to_string(layout.rootEntries),
              "cluster size: " + std::to_string(layout.sectorsPerCluster) + " sectors",
              "sectors per fat: " + std::to_string(layout.sectorsPerFat),
              "media descriptor byte: " + std::string(media)})
            EXPECT_NE(minfo.output.find(line + "\n"), std::string::npos) << layout.bytes << ": " << line << "\n" << minfo.output;
    }
}

// A drive put in place of another (the window's choice) formats as the configured one did.
TEST_F(DosMachineTest, AChangedDriveFormatsToo) {
    std::string first = dir.File("first.img"), second = dir.File("second.img");
    ASSERT_TRUE(dos::FormatDiskette(first, 737280));
    // The second image holds a pattern and no file system, so it can pass fsck only if the make
    // formatted it. The first is valid from the start and would prove nothing.
    WriteAll(second, Pattern(737280, 5));
    dos::MachineConfig config;
    config.formatOnMake = true;
    Configure(first, config);
    // Only the image changes here; formatOnMake was given with the first drive and has to carry
    // over.
    ASSERT_TRUE(dos::ChangeDrive(0, second));
    dos::BeginMake(0);
    dos::EndMake(0, true);
    EXPECT_EQ(CheckFilesystem(second).exitCode, 0) << CheckFilesystem(second).output;
}

TEST_F(DosMachineTest, FormattedImageTakesLabelAndFileCleanly) {
    std::string image = dir.File("formatted.img");
    ASSERT_TRUE(dos::FormatDiskette(image, 1474560));
    std::vector<uint8_t> first = ReadAll(image);
    ASSERT_TRUE(dos::FormatDiskette(image, 1474560));
    // Formatting the same image twice must give two serial numbers, by which the volumes can be
    // told apart. The temporary from ReadAll lives until the whole expression is done, so its
    // pointer stays valid.
    EXPECT_NE(testdisk::LoadDword(first.data() + testdisk::boot::SerialNumber),
              testdisk::LoadDword(ReadAll(image).data() + testdisk::boot::SerialNumber));
    Configure(image);
    ASSERT_EQ(CreateLabel("A:\\BIOSTEST.A"), 0);
    ASSERT_TRUE(WriteFile("A:\\BIOSTEST.SYS", Pattern(testdisk::ProgramImageSize, 3)));
    ExpectCleanFilesystem(image);
    EXPECT_NE(Mtools("mdir", image, "::").output.find("BIOSTESTA"), std::string::npos);
}

TEST_F(DosMachineTest, DiskFullShortensTheWriteAndLeavesAConsistentVolume) {
    std::string image = dir.File("full.img");
    ASSERT_TRUE(dos::FormatDiskette(image, 368640));
    Configure(image);
    std::vector<uint8_t> data = Pattern(400000, 4);
    crt::File* file = crt::OpenForWrite("A:\\HUGE.BIN");
    ASSERT_NE(file, nullptr);
    size_t taken = crt::Write(data.data(), data.size(), file);
    EXPECT_LT(taken, data.size());
    // Of 720 sectors, 1 boot, 2 * 2 FAT and 112 * 32 / 512 = 7 root sectors are taken. The 708
    // left make 354 clusters of two sectors, 1 KB each, and the write fills them to the last.
    EXPECT_EQ(taken, 354u * 1024u);
    // Close reports the earlier short write too, so a caller that checks only the close still
    // learns of the failure.
    EXPECT_EQ(crt::Close(file), -1);
    ExpectCleanFilesystem(image);
}

// Each drive's volume is its own while files are open on both: written in turns, each file
// lands on its own disk.
TEST_F(DosMachineTest, FilesOpenOnBothDrivesAtOnceLandOnTheirOwnDisks) {
    std::string imageA = dir.File("a.img"), imageB = dir.File("b.img");
    ASSERT_TRUE(dos::FormatDiskette(imageA, 1474560));
    ASSERT_TRUE(dos::FormatDiskette(imageB, 737280));
    dos::MachineConfig config;
    config.driveB = imageB;
    Configure(imageA, config);
    std::vector<uint8_t> one = Pattern(5000, 3), two = Pattern(7000, 4);
    crt::File* fileA = crt::OpenForWrite("A:\\ONE.BIN");
    crt::File* fileB = crt::OpenForWrite("B:\\TWO.BIN");
    ASSERT_TRUE(fileA && fileB);
    // Pieces of 1500 bytes do not end on sector boundaries, so the drives change over while a
    // sector is partly filled. A: gets three full pieces and one of 500, B: four full pieces and
    // one of 1000.
    for (size_t at = 0; at < two.size(); at += 1500) {
        if (at < one.size()) ASSERT_EQ(crt::Write(one.data() + at, std::min<size_t>(1500, one.size() - at), fileA),
                                       std::min<size_t>(1500, one.size() - at));
        ASSERT_EQ(crt::Write(two.data() + at, std::min<size_t>(1500, two.size() - at), fileB),
                  std::min<size_t>(1500, two.size() - at));
    }
    ASSERT_EQ(crt::Close(fileA), 0);
    ASSERT_EQ(crt::Close(fileB), 0);

    for (auto [image, name, data] : {std::tuple{imageA, "ONE.BIN", &one}, std::tuple{imageB, "TWO.BIN", &two}}) {
        ExpectCleanFilesystem(image);
        CommandResult type = Mtools("mtype", image, std::string("::") + name);
        EXPECT_EQ(type.exitCode, 0) << name << type.output;
        EXPECT_TRUE(type.output == std::string(data->begin(), data->end())) << name;
    }
}

TEST_F(DosMachineTest, DiskResetWritesOutAnOpenFile) {
    std::string image = dir.File("reset.img");
    ASSERT_TRUE(dos::FormatDiskette(image, 1474560));
    Configure(image);
    BiosRegs create = Dos(0x3C00, 0, 0, "A:\\OPEN.BIN");
    ASSERT_FALSE(Carry(create));
    std::vector<uint8_t> data = Pattern(3000, 5);
    BiosRegs write = Dos(0x4000, create.ax, uint16_t(data.size()), data.data());
    ASSERT_FALSE(Carry(write));
    EXPECT_EQ(write.ax, data.size());
    // The write was accepted, but the directory entry on the medium still shows length 0 until
    // something writes it out.
    EXPECT_EQ(testdisk::LoadDword(RootSector(ReadAll(image)).data() + testdisk::dirent::FileSize), 0u);
    // Function 0Dh, the disk reset, brings the entry up to date and leaves the handle open, as the
    // first close below shows.
    Dos(0x0D00, 0, 0, nullptr);
    EXPECT_EQ(testdisk::LoadDword(RootSector(ReadAll(image)).data() + testdisk::dirent::FileSize), 3000u);
    EXPECT_FALSE(Carry(Dos(0x3E00, create.ax, 0, nullptr)));
    EXPECT_TRUE(Carry(Dos(0x3E00, create.ax, 0, nullptr))) << "a handle closes once";
    ExpectCleanFilesystem(image);
}

TEST_F(DosMachineTest, LabelRenameByFcbAndCreateRules) {
    std::string image = dir.File("label.img");
    ASSERT_EQ(MakeFat12Image(image, MkfsFormats[3], "OLDLABEL"), "");
    Configure(image);
    // An extended FCB for a rename: 0xFF marks it, byte 6 is the attribute (8 for a label), byte 7
    // the drive (1 is A:), bytes 8 to 18 the old name and bytes 24 to 34 the new one.
    uint8_t block[44] = {0xFF};
    block[6] = 0x08;
    block[7] = 1;
    // Question marks match any character, so the rename finds the label whatever it is called.
    std::memset(block + 8, '?', 11);
    std::memcpy(block + 24, "BIOSTESTA  ", 11);
    EXPECT_EQ(CreateLabel("A:\\OTHER"), dos::error::AccessDenied) << "one label per volume";
    EXPECT_EQ(Dos(0x1700, 0, 0, block).al, 0);
    std::vector<uint8_t> root = RootSector(ReadAll(image));
    EXPECT_EQ(EntryName(root, 0), "BIOSTESTA  ");
    // Entry 1 is still unused: the rename changed the label in its own entry and did not add a
    // second.
    EXPECT_EQ(root[32], 0);

    std::string blank = dir.File("blank.img");
    ASSERT_EQ(MakeFat12Image(blank, MkfsFormats[3]), "");
    Configure(blank);
    // With no label on the volume there is nothing to rename, and AL comes back as 0xFF.
    EXPECT_EQ(Dos(0x1700, 0, 0, block).al, 0xFF);
    block[0] = 0;
    EXPECT_EQ(Dos(0x1700, 0, 0, block).al, 0xFF) << "a plain FCB does not reach labels";
    Configure(blank, {.labelCreateForbidden = true});
    EXPECT_EQ(CreateLabel("A:\\BIOSTEST.A"), dos::error::AccessDenied);
    // A first byte of 0 marks an entry never used, so the refused creation left no trace in the
    // root.
    EXPECT_EQ(RootSector(ReadAll(blank))[0], 0);
}

TEST_F(DosMachineTest, BadMediaGiveErrorsAndAreNeverWritten) {
    struct Case {
        const char* what;
        // A plain function pointer, so the row's lambda can capture nothing and works only on the
        // image bytes it is handed.
        void (*spoil)(std::vector<uint8_t>& image);
        uint16_t error;
    };
    // The error tells how far the mount got. A block with impossible values gives UnknownMedia;
    // 0x4000 sectors per FAT, for one, exceed the 2880 of the medium. The image cut to 8 sectors
    // keeps a good boot sector, but its root directory would start at sector 19, hence
    // SectorNotFound. An empty file counts as no diskette.
    const Case cases[] = {
        {"bytes per sector 0", [](std::vector<uint8_t>& i) { testdisk::StoreWord(i.data() + 0x0B, 0); },
         dos::error::UnknownMedia},
        {"sectors per cluster 0", [](std::vector<uint8_t>& i) { i[0x0D] = 0; }, dos::error::UnknownMedia},
        {"root entries 0", [](std::vector<uint8_t>& i) { testdisk::StoreWord(i.data() + 0x11, 0); },
         dos::error::UnknownMedia},
        {"FAT beyond the end", [](std::vector<uint8_t>& i) { testdisk::StoreWord(i.data() + 0x16, 0x4000); },
         dos::error::UnknownMedia},
        {"garbage boot sector", [](std::vector<uint8_t>& i) { std::fill(i.begin(), i.begin() + 512, 0xF6); },
         dos::error::UnknownMedia},
        {"truncated image", [](std::vector<uint8_t>& i) { i.resize(8 * 512); }, dos::error::SectorNotFound},
        {"empty image", [](std::vector<uint8_t>& i) { i.clear(); }, dos::error::DriveNotReady},
    };
    for (const Case& c : cases) {
        std::string image = dir.File("bad.img");
        // The same file is formatted anew for each case, so one case's damage does not reach the
        // next.
        ASSERT_TRUE(dos::FormatDiskette(image, 1474560));
        std::vector<uint8_t> bytes = ReadAll(image);
        c.spoil(bytes);
        WriteAll(image, bytes);
        Configure(image);
        EXPECT_EQ(CreateLabel("A:\\BIOSTEST.A"), c.error) << c.what;
        EXPECT_EQ(crt::OpenForWrite("A:\\BIOSTEST.SYS"), nullptr) << c.what;
        // Comparing the whole image shows that neither refused call wrote a byte, and that the
        // file's length is unchanged.
        EXPECT_EQ(ReadAll(image), bytes) << c.what;
    }

    std::string folder = dir.File("folder");
    std::filesystem::create_directory(folder);
    Configure(folder);
    EXPECT_EQ(CreateLabel("A:\\BIOSTEST.A"), dos::error::DriveNotReady);
    Configure(dir.File("nothing-here.img"));
    EXPECT_EQ(CreateLabel("A:\\BIOSTEST.A"), dos::error::DriveNotReady);
    EXPECT_EQ(CreateLabel("B:\\BIOSTEST.A"), dos::error::InvalidDrive) << "no drive B:";
    EXPECT_EQ(CreateLabel("C:\\BIOSTEST.A"), dos::error::PathNotFound);
    // Drive A: has no image at this point, yet the answer is PathNotFound and not DriveNotReady:
    // the path is judged before the drive is asked.
    EXPECT_EQ(CreateLabel("A:\\SUB\\FILE"), dos::error::PathNotFound);
}

TEST_F(DosMachineTest, WriteProtectedImageRefusesCreation) {
    std::string image = dir.File("locked.img");
    ASSERT_TRUE(dos::FormatDiskette(image, 1474560));
    ::chmod(image.c_str(), 0444);
    // The file is already read-only when it goes into the drive; the firmware test further down
    // takes away write permission with the image in place.
    Configure(image);
    EXPECT_EQ(CreateLabel("A:\\BIOSTEST.A"), dos::error::WriteProtected);
    EXPECT_EQ(crt::OpenForWrite("A:\\BIOSTEST.SYS"), nullptr);
}

TEST_F(DosMachineTest, HandlesRunOutAndUnknownOnesAreRefused) {
    std::string image = dir.File("handles.img");
    ASSERT_TRUE(dos::FormatDiskette(image, 1474560));
    Configure(image);
    std::vector<uint16_t> handles;
    // DOS gives a process 20 handles, 5 of them taken by the standard devices, which leaves 15 to
    // create.
    for (int i = 0; i < 15; ++i) {
        BiosRegs create = Dos(0x3C00, 0, 0, ("A:\\H" + std::to_string(i)).c_str());
        ASSERT_FALSE(Carry(create)) << i;
        handles.push_back(create.ax);
    }
    BiosRegs oneMore = Dos(0x3C00, 0, 0, "A:\\LAST");
    EXPECT_TRUE(Carry(oneMore));
    EXPECT_EQ(oneMore.ax, dos::error::TooManyFiles);
    uint8_t byte = 0;
    // 99 was never handed out, so the write is refused before its buffer matters.
    EXPECT_EQ(Dos(0x4000, 99, 1, &byte).ax, dos::error::InvalidHandle);
    for (uint16_t handle : handles) EXPECT_FALSE(Carry(Dos(0x3E00, handle, 0, nullptr)));
    EXPECT_EQ(Dos(0x1234, 0, 0, nullptr).ax, dos::error::InvalidFunction);
}

TEST_F(DosMachineTest, PhysicalVolumeLockIsExclusiveAcrossHolders) {
    std::string image = dir.File("lock.img");
    ASSERT_TRUE(dos::FormatDiskette(image, 1474560));
    Configure(image);
    // A second holder of the same image within this process, so the lock must tell holders apart
    // and not just processes.
    disk::DisketteDrive otherMaker(image);
    ASSERT_TRUE(otherMaker.Lock());
    // Function 440Dh with CX 084Bh locks the physical volume, and 086Bh further down unlocks it.
    BiosRegs refused = Dos(0x440D, 0, 0x084B, nullptr);
    EXPECT_TRUE(Carry(refused));
    EXPECT_EQ(refused.ax, dos::error::LockViolation);
    otherMaker.Unlock();
    EXPECT_FALSE(Carry(Dos(0x440D, 0, 0x084B, nullptr)));
    EXPECT_FALSE(otherMaker.Lock()) << "the lock is held now";
    EXPECT_FALSE(Carry(Dos(0x440D, 0, 0x086B, nullptr)));
    // Shows that the unlock really released the image, since the same attempt failed two lines
    // earlier.
    EXPECT_TRUE(otherMaker.Lock());
    otherMaker.Unlock();

    // BX 0 reached the configured drive above; 1 names one that is not configured.
    EXPECT_EQ(Dos(0x440D, 1, 0x084B, nullptr).ax, dos::error::InvalidDrive);
    EXPECT_EQ(Dos(0x440D, 0, 0x0860, nullptr).ax, dos::error::InvalidFunction);
    Configure(dir.File("absent.img"));
    EXPECT_FALSE(Carry(Dos(0x440D, 0, 0x084B, nullptr))) << "an empty drive is left to the firmware call";
}

TEST_F(DosMachineTest, FirmwareDiskCallsReachTheDriveModel) {
    std::string image = dir.File("bios.img");
    ASSERT_TRUE(dos::FormatDiskette(image, 1474560));
    Configure(image);
    uint8_t sector[SectorBytes];
    std::memset(sector, 0xC3, sizeof sector);
    // The fields are the registers of the disk call: CH has the low 8 bits of the cylinder, CL the
    // sector in bits 0 to 5 and the cylinder's top two bits in 6 and 7, DH the head and DL the
    // drive. The last field is the status expected in AH.
    struct Call {
        uint8_t ah, ch, cl, dh, dl;
        uint8_t status;
    };
    // Makes one call for a single sector and checks the two signs of failure together: carry must
    // be set exactly when the status is not 0.
    auto run = [&](Call c, uint8_t* buffer) {
        BiosRegs regs{};
        regs.ah = c.ah;
        regs.al = 1;
        regs.ch = c.ch;
        regs.cl = c.cl;
        regs.dh = c.dh;
        regs.dl = c.dl;
        dos::FirmwareInterrupt(firmware::vector::Disk, regs, buffer);
        EXPECT_EQ(regs.ah, c.status) << int(c.ah) << " " << int(c.ch) << "/" << int(c.dh) << "/" << int(c.cl);
        EXPECT_EQ(Carry(regs), c.status != 0);
    };
    run({0x03, 1, 1, 0, 0, 0}, sector);  // cylinder 1, head 0, sector 1 = logical 36
    // Logical sector = (cylinder * heads + head) * sectors per track + sector - 1, here (1 * 2 +
    // 0) * 18 + 0 = 36.
    EXPECT_EQ(ReadAll(image)[36 * SectorBytes], 0xC3);
    // Zeroed first, so the comparison can succeed only if the read really delivered the bytes.
    uint8_t back[SectorBytes] = {};
    run({0x02, 1, 1, 0, 0, 0}, back);
    EXPECT_EQ(std::memcmp(back, sector, SectorBytes), 0);
    run({0x00, 0, 0, 0, 0, 0}, nullptr);
    // Beyond the drive is refused before the drive is asked, as a firmware does.
    run({0x02, 0, 19, 0, 0, 0x01}, back);          // beyond the track
    // CL 0x41 is sector 1 with 01 in the top two bits, so the cylinder is 256 + 0x40 = 320.
    run({0x02, 0x40, 0x41, 0, 0, 0x01}, back);     // cylinder 320 by CL's high bits
    run({0x02, 0, 1, 0, 1, 0x01}, back);           // no drive B:
    run({0x02, 0, 1, 0, 0, 0x01}, nullptr);        // no buffer
    // Function 01h repeats the status of the call before it, so this must stay directly after a
    // failing one.
    run({0x01, 0, 0, 0, 0, 0x01}, back);           // the last status
    BiosRegs parameters{};
    parameters.ah = 0x08;
    dos::FirmwareInterrupt(firmware::vector::Disk, parameters, nullptr);
    EXPECT_FALSE(Carry(parameters));
    EXPECT_EQ(parameters.bl, 4) << "a 1.44 MB drive";
    // The highest cylinder number, not the count: 80 cylinders are 0 to 79. The head in DH is
    // likewise the last of two, while sectors count from 1 and so CL is 18.
    EXPECT_EQ(parameters.ch, 79);
    EXPECT_EQ(parameters.cl, 18);
    EXPECT_EQ(parameters.dh, 1);
    EXPECT_EQ(parameters.dl, 1) << "drives installed";
    BiosRegs video{};
    dos::FirmwareInterrupt(firmware::vector::Video, video, nullptr);
    EXPECT_TRUE(Carry(video));
    ::chmod(image.c_str(), 0444);
    // The image was made read-only while in the drive, and the write reports status 3,
    // write-protected.
    run({0x03, 0, 1, 0, 0, 0x03}, sector);
    Configure(dir.File("absent.img"));
    run({0x02, 0, 1, 0, 0, 0x80}, back);
    // Within the drive but beyond the medium: the drive finds no such sector.
    std::string small = dir.File("small.img");
    ASSERT_TRUE(dos::FormatDiskette(small, 737280));
    Configure(small);
    // Sector 10 is past the 9 that a 720 KB track has but within the drive's 18, so the status is
    // 4, sector not found, where sector 19 above gave 1.
    run({0x02, 0, 10, 0, 0, 0x04}, back);
}

}  // namespace
