// Builds FAT12 test diskettes and the drive that fails chosen sectors.
#include "tests/support/test_disk.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "testdisk/layout.h"

#ifndef TEST_SUPPORT_IMAGES_DIR
#error TEST_SUPPORT_IMAGES_DIR must name the images folder of the build
#endif

namespace testsupport {
namespace {

using namespace testdisk;

// ParametersOf hands out references into the table of these rows, so they stay valid for the whole
// run.
struct FormatRow {
    DisketteFormat format;
    FormatParameters parameters;
};

// What a formatter writes for each standard format.
constexpr FormatRow Formats[] = {
    {DisketteFormat::Kb360, {40, 2, 9, 2, 112, 0xFD, 2}},
    {DisketteFormat::Kb720, {80, 2, 9, 2, 112, 0xF9, 3}},
    {DisketteFormat::Mb120, {80, 2, 15, 1, 224, 0xF9, 7}},
    {DisketteFormat::Mb144, {80, 2, 18, 1, 224, 0xF0, 9}},
    {DisketteFormat::Mb288, {80, 2, 36, 2, 240, 0xF0, 9}},
};

// FAT packs a time as hours from bit 11, minutes from bit 5 and two-second units below, so noon is
// 0x6000.
constexpr uint16_t LabelTime = (12 << 11) | (0 << 5);           // 12:00:00
// Years count from 1980 in the top seven bits, then four bits of month and five of day: 18, 7 and
// 3 give 0x24E3.
constexpr uint16_t LabelDate = ((1998 - 1980) << 9) | (7 << 5) | 3;  // 3 July 1998

// The boot sector of a freshly formatted diskette: only its parameter block and serial matter.
Bytes FormattedBootSector(const FormatParameters& p, uint32_t serial) {
    Bytes sector(SectorSize, 0);
    StoreWord(&sector[boot::BytesPerSector], SectorSize);
    sector[boot::SectorsPerCluster] = p.sectorsPerCluster;
    // One reserved sector and two FATs are also built into RootDirectorySector() and Build();
    // change them together.
    StoreWord(&sector[boot::ReservedSectors], 1);
    sector[boot::FatCount] = 2;
    StoreWord(&sector[boot::RootEntries], p.rootEntries);
    // The largest format has 80 * 2 * 36 = 5760 sectors, so the 16-bit field holds every total in
    // the table.
    StoreWord(&sector[boot::TotalSectors16], uint16_t(p.TotalSectors()));
    sector[boot::MediaDescriptor] = p.mediaDescriptor;
    StoreWord(&sector[boot::SectorsPerFat], p.sectorsPerFat);
    StoreWord(&sector[boot::SectorsPerTrack], p.sectorsPerTrack);
    StoreWord(&sector[boot::HeadCount], p.heads);
    StoreDword(&sector[boot::SerialNumber], serial);
    return sector;
}

// FAT12 packs two 12-bit entries into three bytes: an even entry takes a byte and the low
// nibble of the next, an odd one the high nibble and the byte after.
void SetFat12(uint8_t* fat, uint16_t cluster, uint16_t value) {
    // Entries 2 and 3 start at bytes 2 * 3 / 2 = 3 and 3 * 3 / 2 = 4 and share byte 4, so each
    // branch masks that byte to keep its neighbour's nibble. Entry 2 = 0x003 and entry 3 = 0xFFF
    // are stored as 03 F0 FF.
    uint8_t* p = fat + cluster * 3 / 2;
    if (cluster & 1) {
        p[0] = uint8_t((p[0] & 0x0F) | (value << 4));
        p[1] = uint8_t(value >> 4);
    } else {
        p[0] = uint8_t(value);
        p[1] = uint8_t((p[1] & 0xF0) | ((value >> 8) & 0x0F));
    }
}

// A short name is padded with spaces and a long one cut at 11 bytes. Entry bytes not stored here
// keep the zeros Build filled the image with.
void PutEntry(uint8_t* entry, const std::string& name11, uint8_t attribute, uint16_t cluster, uint32_t size) {
    for (size_t i = 0; i < 11; ++i) entry[i] = i < name11.size() ? uint8_t(name11[i]) : uint8_t(' ');
    entry[dirent::Attribute] = attribute;
    StoreWord(entry + dirent::Time, LabelTime);
    StoreWord(entry + dirent::Date, LabelDate);
    StoreWord(entry + dirent::FirstCluster, cluster);
    StoreDword(entry + dirent::FileSize, size);
}

// Index 5 gives FILLER05TXT, 11 characters and the terminator. From 100 on snprintf drops the last
// T (FILLER100TX), so the names still fill 11 bytes and stay distinct.
std::string FillerName(int index) {
    char name[12];
    std::snprintf(name, sizeof name, "FILLER%02dTXT", index);
    return name;
}

}  // namespace

const FormatParameters& ParametersOf(DisketteFormat format) {
    for (const FormatRow& row : Formats)
        if (row.format == format) return row.parameters;
    // Reached only by a value without a row in the table, so a new format needs its row there.
    throw std::invalid_argument("unknown diskette format");
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())))
        throw std::runtime_error("cannot write " + path);
}

Bytes BuiltLoader() { return ReadFileBytes(std::string(TEST_SUPPORT_IMAGES_DIR) + "/TESTLDR.BIN"); }

// The setters only store a value and return the disk for chaining. Nothing is checked before
// Build, so different settings may come in any order, and the last call for the same one wins.
TestDisk& TestDisk::Format(DisketteFormat format) {
    format_ = format;
    return *this;
}
TestDisk& TestDisk::Loader(Bytes loader) {
    loader_ = std::move(loader);
    return *this;
}
TestDisk& TestDisk::Serial(uint32_t serial) {
    serial_ = serial;
    return *this;
}
TestDisk& TestDisk::Label(const std::string& name11) {
    label_ = name11;
    return *this;
}
// Without a label the filler files in front of a program start at entry 0.
TestDisk& TestDisk::NoLabel() {
    label_.reset();
    return *this;
}
TestDisk& TestDisk::LabelEntry(int index) {
    labelEntry_ = index;
    return *this;
}
TestDisk& TestDisk::Program(Bytes image) {
    program_ = std::move(image);
    return *this;
}
TestDisk& TestDisk::ProgramEntry(int index) {
    programEntry_ = index;
    return *this;
}
TestDisk& TestDisk::ProgramSizeField(uint32_t size) {
    sizeField_ = size;
    return *this;
}
TestDisk& TestDisk::HeadsField(uint16_t heads) {
    headsField_ = heads;
    return *this;
}
TestDisk& TestDisk::SectorsPerTrackField(uint16_t sectorsPerTrack) {
    sectorsPerTrackField_ = sectorsPerTrack;
    return *this;
}

uint32_t TestDisk::RootDirectorySector() const { return 1u + 2u * ParametersOf(format_).sectorsPerFat; }

// On 1.44 MB the root directory starts at 1 + 2 * 9 = 19 and its 224 entries of 32 bytes fill 14
// sectors, so the data starts at 33.
uint32_t TestDisk::DataAreaSector() const {
    return RootDirectorySector() + RootDirectorySectorsRoundedUp(ParametersOf(format_).rootEntries);
}

uint32_t TestDisk::ProgramFirstSector() const { return DataAreaSector(); }

// Rounds up: 5000 bytes take 10 sectors. An empty program takes none, just as no program does.
uint32_t TestDisk::ProgramSectorCount() const {
    return program_ ? uint32_t((program_->size() + SectorSize - 1) / SectorSize) : 0;
}

Bytes TestDisk::Build() const {
    const FormatParameters& p = ParametersOf(format_);
    Bytes image(p.ImageBytes(), 0);

    Bytes formatted = FormattedBootSector(p, serial_);
    // The odd values go into the boot sector only; the layout below keeps using p, so the files
    // stay where the format puts them.
    if (headsField_) StoreWord(&formatted[boot::HeadCount], *headsField_);
    if (sectorsPerTrackField_) StoreWord(&formatted[boot::SectorsPerTrack], *sectorsPerTrackField_);
    Bytes loader = loader_ ? *loader_ : BuiltLoader();
    // BuildBootSector gets bare pointers without lengths, so the size has to be checked before the
    // call.
    if (loader.size() != LoaderSize) throw std::invalid_argument("a loader image is 512 bytes");
    BuildBootSector(loader.data(), formatted.data(), image.data());

    const uint32_t fatBytes = uint32_t(p.sectorsPerFat) * SectorSize;
    const uint32_t clusterBytes = uint32_t(p.sectorsPerCluster) * SectorSize;
    // Rounds up: 5000 bytes make 5 clusters of 1024 bytes or 10 of 512. An empty program gets no
    // chain.
    uint16_t clusters = program_ ? uint16_t((program_->size() + clusterBytes - 1) / clusterBytes) : 0;
    for (int copy = 0; copy < 2; ++copy) {
        uint8_t* fat = &image[SectorSize + copy * fatBytes];
        // The first two entries belong to no cluster: entry 0 repeats the media descriptor (0xFF0
        // on 1.44 MB) and data clusters count from 2.
        SetFat12(fat, 0, uint16_t(0xF00 | p.mediaDescriptor));
        SetFat12(fat, 1, 0xFFF);
        // Each cluster points to the next and the last holds the end mark: three clusters give 2
        // -> 3, 3 -> 4, 4 -> 0xFFF.
        for (uint16_t i = 0; i < clusters; ++i)
            SetFat12(fat, uint16_t(2 + i), i + 1 == clusters ? 0xFFF : uint16_t(3 + i));
    }

    uint8_t* root = &image[size_t(RootDirectorySector()) * SectorSize];
    if (label_) {
        // On the same entry the program, written later, would replace the label.
        if (labelEntry_ < 0 || labelEntry_ >= int(dirent::PerSector) || (program_ && labelEntry_ == programEntry_))
            throw std::invalid_argument("label entry outside the first root sector or on the program's");
        PutEntry(DirectoryEntry(root, size_t(labelEntry_)), *label_, AttributeVolumeLabel, 0, 0);
    }
    if (program_) {
        if (programEntry_ < 0 || programEntry_ >= p.rootEntries)
            throw std::invalid_argument("program entry outside the root directory");
        // A zero first name byte ends a FAT directory, so a gap here would hide the program from
        // readers that stop at it. With the label in 0 and the program in 16, entries 1 to 15 get
        // fillers.
        for (int i = label_ ? labelEntry_ + 1 : 0; i < programEntry_; ++i)
            PutEntry(DirectoryEntry(root, size_t(i)), FillerName(i), AttributeArchive, 0, 0);
        uint32_t size = sizeField_.value_or(uint32_t(program_->size()));
        // An empty file has first cluster 0, as no chain was written for it. A size set by the
        // knob changes neither chain nor data.
        PutEntry(DirectoryEntry(root, size_t(programEntry_)), ProgramDirName, AttributeArchive, clusters ? 2 : 0,
                 size);
        // The chain runs through consecutive clusters, so the program can be copied in one piece.
        std::copy(program_->begin(), program_->end(), image.begin() + size_t(ProgramFirstSector()) * SectorSize);
    }
    return image;
}

void TestDisk::WriteTo(const std::string& path) const { WriteFileBytes(path, Build()); }

TempImage::TempImage(const Bytes& image) {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkstemp replaces the X's in place and creates the file, so
    // each image gets a name of its own.
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/testdisk-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("cannot create a temporary image");
    ::close(fd);
    path_ = pattern;
    WriteFileBytes(path_, image);
}

TempImage::~TempImage() { std::remove(path_.c_str()); }

// The geometry is taken once, after the base class is constructed, and Logical uses it for every
// later request.
FailingDrive::FailingDrive(std::string path)
    : disk::DisketteDrive(std::move(path)), geometry_(DriveGeometry()) {}

FailingDrive& FailingDrive::FailRead(uint32_t logical, uint8_t status) {
    failingReads_[logical] = status;
    return *this;
}

// The count covers all writes of the sector since the drive was made, not since this call: after
// two earlier writes, fromWrite = 3 fails the next one.
FailingDrive& FailingDrive::FailWrite(uint32_t logical, uint8_t status, int fromWrite) {
    failingWrites_[logical] = {status, fromWrite};
    return *this;
}

FailingDrive& FailingDrive::FailReset(uint8_t status) {
    failingReset_ = status;
    return *this;
}

uint8_t FailingDrive::Reset() {
    requests_.push_back({DriveRequest::Kind::Reset, 0});
    return failingReset_ ? *failingReset_ : disk::DisketteDrive::Reset();
}

// A chosen sector fails the whole request before the base drive is called. Reading three sectors
// from 33 with 34 failing records 33 and 34, not 35, and leaves the buffer untouched.
uint8_t FailingDrive::ReadSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count, uint8_t* buffer) {
    uint32_t first = Logical(cylinder, head, sector);
    for (uint32_t i = 0; i < count; ++i) {
        requests_.push_back({DriveRequest::Kind::Read, first + i});
        auto failing = failingReads_.find(first + i);
        if (failing != failingReads_.end()) return failing->second;
    }
    return disk::DisketteDrive::ReadSectors(cylinder, head, sector, count, buffer);
}

// Works like ReadSectors: on a failure none of the request's sectors reach the image, though those
// up to the failing one are recorded and counted.
uint8_t FailingDrive::WriteSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                                   const uint8_t* buffer) {
    uint32_t first = Logical(cylinder, head, sector);
    for (uint32_t i = 0; i < count; ++i) {
        requests_.push_back({DriveRequest::Kind::Write, first + i});
        int writes = ++writesOf_[first + i];
        auto failing = failingWrites_.find(first + i);
        if (failing != failingWrites_.end() && writes >= failing->second.fromWrite) return failing->second.status;
    }
    return disk::DisketteDrive::WriteSectors(cylinder, head, sector, count, buffer);
}

// Counts attempts, so a read that failed on this sector is included.
int FailingDrive::ReadsOf(uint32_t logical) const {
    int reads = 0;
    for (const DriveRequest& r : requests_)
        if (r.kind == DriveRequest::Kind::Read && r.logical == logical) ++reads;
    return reads;
}

uint32_t FailingDrive::Logical(uint16_t cylinder, uint8_t head, uint8_t sector) const {
    // Sectors count from 1: cylinder 0, head 1, sector 16 on 1.44 MB is (0 * 2 + 1) * 18 + 15 =
    // 33. Sector 0 is taken like sector 1, which keeps the subtraction from wrapping around.
    return (uint32_t(cylinder) * geometry_.heads + head) * geometry_.sectorsPerTrack + (sector ? sector - 1u : 0u);
}

}  // namespace testsupport
