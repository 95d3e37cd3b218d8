// libFuzzer: the whole make of the maker on a damaged diskette image (a file in memory),
// its checks first. A diskette that the maker refuses, before or after it began writing,
// must be left as it was; one that it makes must be read by the report as a test disk.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/fuzz/fuzz_cases.h"

namespace {

// Never destroyed: the exit handler that removes the file runs after static destructors.
const std::string& ImagePath() {
    static const std::string* path = [] {
        std::filesystem::path folder =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        auto* name = new std::string((folder / ("disk_check_fuzzer_" + std::to_string(getpid()) + ".img")).string());
        std::atexit([] { std::filesystem::remove(ImagePath()); });
        return name;
    }();
    return *path;
}

}  // namespace

// Input: one byte that chooses a diskette size (or none: the image is the input alone),
// then bytes laid over the start of a blank diskette of that size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    const std::string& path = ImagePath();
    const std::vector<uint64_t>& sizes = fuzz::DisketteSizes();
    size_t choice = bytes[0] % (sizes.size() + 1);
    fuzz::Bytes image = choice < sizes.size() ? fuzz::BlankDiskette(sizes[choice]) : fuzz::Bytes();
    if (image.size() < size - 1) image.resize(size - 1);
    std::copy(bytes + 1, bytes + size, image.begin());
    fuzz::WriteFileBytes(path, image);

    fuzz::MakeResult result = fuzz::MakeInProcess(path);
    if (result.made) {
        if (std::string disagreement = fuzz::ReportDisagreement(path); !disagreement.empty()) {
            std::fprintf(stderr, "%s\n", disagreement.c_str());
            std::filesystem::remove(path);
            std::abort();
        }
    }
    if (!result.made && fuzz::ReadFileBytes(path) != image) {
        std::fprintf(stderr, "refused, but the image was changed: %s\n", result.FirstErrorLine().c_str());
        std::filesystem::remove(path);
        std::abort();
    }
    return 0;
}
