// Test diskettes built without the maker: FAT12 images with our loader, a state label and
// BIOSTEST.SYS, with knobs for the broken disks that the error paths need.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk/diskette_drive.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// The standard diskette formats with the parameter block a formatter writes for each.
enum class DisketteFormat { Kb360, Kb720, Mb120, Mb144, Mb288 };

struct FormatParameters {
    uint16_t cylinders;
    uint16_t heads;
    uint16_t sectorsPerTrack;
    uint8_t sectorsPerCluster;
    uint16_t rootEntries;
    uint8_t mediaDescriptor;
    uint16_t sectorsPerFat;
    uint32_t TotalSectors() const { return uint32_t(cylinders) * heads * sectorsPerTrack; }
    uint32_t ImageBytes() const { return TotalSectors() * 512u; }
};
const FormatParameters& ParametersOf(DisketteFormat format);

// The built images of the project (TESTLDR.BIN, BIOSTEST.SYS) and other files; throws
// std::runtime_error when the file cannot be read.
Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
Bytes BuiltLoader();  // images/TESTLDR.BIN of this build

// A test diskette. Defaults: 1.44 MB, our loader, label "BIOSTESTA  " in entry 0, no program
// (give one with Program), the program in entry 1 from cluster 2 on.
class TestDisk {
public:
    TestDisk& Format(DisketteFormat format);
    TestDisk& Loader(Bytes loader);
    TestDisk& Serial(uint32_t serial);
    // 11 name bytes of the volume label in entry 0; NoLabel leaves entry 0 free.
    TestDisk& Label(const std::string& name11);
    TestDisk& NoLabel();
    // The root entry of the label (0 to 15); the entries before it are free.
    TestDisk& LabelEntry(int index);
    int LabelEntryIndex() const { return labelEntry_; }
    // The contents of BIOSTEST.SYS.
    TestDisk& Program(Bytes image);
    // Root entry of BIOSTEST.SYS (0 to root entries - 1); the entries between the label and it
    // hold empty files. Entry 16 and later lie in the second root-directory sector.
    TestDisk& ProgramEntry(int index);
    // The size field of the entry instead of the real size (the data written stays the image).
    TestDisk& ProgramSizeField(uint32_t size);
    // Parameter block values instead of the format's, as a strange diskette could carry them;
    // the image keeps the format's real layout.
    TestDisk& HeadsField(uint16_t heads);
    TestDisk& SectorsPerTrackField(uint16_t sectorsPerTrack);

    Bytes Build() const;
    void WriteTo(const std::string& path) const;

    // Where things are on the built disk, from the format's real layout.
    uint32_t RootDirectorySector() const;
    uint32_t DataAreaSector() const;
    uint32_t ProgramFirstSector() const;  // cluster 2
    uint32_t ProgramSectorCount() const;  // whole sectors of the image

private:
    DisketteFormat format_ = DisketteFormat::Mb144;
    std::optional<Bytes> loader_;
    uint32_t serial_ = 0x1999'1231;
    std::optional<std::string> label_ = std::string("BIOSTESTA  ");
    std::optional<Bytes> program_;
    int labelEntry_ = 0;
    int programEntry_ = 1;
    std::optional<uint32_t> sizeField_;
    std::optional<uint16_t> headsField_;
    std::optional<uint16_t> sectorsPerTrackField_;
};

// A temporary image file, removed again at destruction.
class TempImage {
public:
    explicit TempImage(const Bytes& image);
    ~TempImage();
    TempImage(const TempImage&) = delete;
    TempImage& operator=(const TempImage&) = delete;
    const std::string& Path() const { return path_; }
    Bytes Contents() const { return ReadFileBytes(path_); }

private:
    std::string path_;
};

// One read or reset as the drive saw it; logical sector by the medium's own geometry.
struct DriveRequest {
    enum class Kind { Reset, Read, Write } kind;
    uint32_t logical;  // 0 for a reset
    friend bool operator==(const DriveRequest&, const DriveRequest&) = default;
};

// A drive over an image that fails reads or writes of chosen logical sectors (by the medium's
// geometry), or every reset, with a chosen firmware status, and records what it was asked for.
class FailingDrive : public disk::DisketteDrive {
public:
    explicit FailingDrive(std::string path);

    FailingDrive& FailRead(uint32_t logical, uint8_t status = 0x04);
    FailingDrive& FailReset(uint8_t status = 0x80);
    // From the fromWrite-th write of that sector on (1: every write).
    FailingDrive& FailWrite(uint32_t logical, uint8_t status = 0x04, int fromWrite = 1);

    uint8_t Reset() override;
    uint8_t ReadSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count, uint8_t* buffer) override;
    uint8_t WriteSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                         const uint8_t* buffer) override;

    const std::vector<DriveRequest>& Requests() const { return requests_; }
    // How often a logical sector was read.
    int ReadsOf(uint32_t logical) const;

private:
    uint32_t Logical(uint16_t cylinder, uint8_t head, uint8_t sector) const;

    disk::Geometry geometry_;
    std::map<uint32_t, uint8_t> failingReads_;
    struct WriteFailure {
        uint8_t status;
        int fromWrite;
    };
    std::map<uint32_t, WriteFailure> failingWrites_;
    std::map<uint32_t, int> writesOf_;
    std::optional<uint8_t> failingReset_;
    std::vector<DriveRequest> requests_;
};

}  // namespace testsupport
