// libFuzzer: the DOS stand-in's FAT12 volume on a damaged diskette in memory, mounted and
// then asked to create and rename labels and to create, fill and commit files.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/fat12_volume.h"

namespace {

constexpr uint32_t Sector = 512;
constexpr uint8_t SectorNotFound = 0x04;

// The operation bytes, read a choice at a time; zeros once they run out.
class Steps {
public:
    Steps(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    size_t Remaining() const { return size_ - at_; }
    uint8_t Byte() { return at_ < size_ ? bytes_[at_++] : 0; }
    size_t Below(size_t limit) {
        size_t value = Byte() | size_t(Byte()) << 8 | size_t(Byte()) << 16;
        return limit ? value % limit : 0;
    }
    std::string Text(size_t longest) {
        std::string text;
        for (size_t length = Below(longest + 1); length > 0 && Remaining() > 0; --length) text += char(Byte());
        return text;
    }

private:
    const uint8_t* bytes_;
    size_t size_, at_ = 0;
};

class MemoryGlue : public dos::SectorGlue {
public:
    explicit MemoryGlue(std::vector<uint8_t> image) : image_(std::move(image)) {}
    uint8_t ReadSector(uint32_t sector, uint8_t* buffer) override {
        if (uint64_t(sector + 1) * Sector > image_.size()) return SectorNotFound;
        std::copy_n(image_.begin() + long(sector * Sector), Sector, buffer);
        return 0;
    }
    uint8_t WriteSector(uint32_t sector, const uint8_t* buffer) override {
        if (uint64_t(sector + 1) * Sector > image_.size()) return SectorNotFound;
        std::copy_n(buffer, Sector, image_.begin() + long(sector * Sector));
        return 0;
    }
    dos::DosStamp Now() override { return dos::PackDosStamp(1999, 12, 31, 23, 59, 58); }

private:
    std::vector<uint8_t> image_;
};

void DirNameFrom(Steps& steps, dos::DirName name) {
    std::string text = steps.Text(12);
    if (!dos::MakeDirName(text.c_str(), name)) dos::MakeDirName("BIOSTEST.SYS", name);
    if (steps.Byte() & 1) name[0] = steps.Byte();  // any byte, '?' and 0xE5 included
}

}  // namespace

// Input: one byte that chooses a diskette size (or none: the image is the rest alone), one
// byte that says how many operation bytes follow, those, then the start of the image.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 2) return 0;
    static const uint32_t sizes[] = {368640, 737280, 1228800, 1474560, 2949120, 0};
    uint32_t imageSize = sizes[bytes[0] % std::size(sizes)];
    size_t operationBytes = std::min<size_t>(bytes[1], size - 2);
    std::vector<uint8_t> operations(bytes + 2, bytes + 2 + operationBytes);
    std::vector<uint8_t> image(bytes + 2 + operationBytes, bytes + size);
    if (image.size() < imageSize) {
        // The rest of the diskette reads as zeros.
        image.resize(imageSize, 0);
    }
    MemoryGlue glue(std::move(image));
    std::unique_ptr<dos::Fat12Volume> volume;
    if (dos::Fat12Volume::Mount(glue, volume) != 0) return 0;

    Steps steps(operations.data(), operations.size());
    std::vector<uint8_t> payload(64 * 1024, 0xA5);
    while (steps.Remaining() > 0) {
        dos::DirName name, other;
        DirNameFrom(steps, name);
        switch (steps.Below(3)) {
            case 0: volume->CreateLabel(name); break;
            case 1:
                DirNameFrom(steps, other);
                volume->RenameLabel(name, other);
                break;
            default: {
                dos::FileCursor file;
                if (volume->CreateFile(name, steps.Byte(), file) != 0) break;
                for (size_t chunk = steps.Below(4); chunk > 0; --chunk) {
                    size_t written = 0;
                    volume->Append(file, payload.data(), steps.Below(payload.size() + 1), written);
                }
                volume->Commit(file);
                break;
            }
        }
        volume->FreeClusters();
    }
    return 0;
}
