// A libFuzzer target without libFuzzer: seeded inputs of the target's own form (a size
// choice, for the volume target the operation bytes, then the start of a damaged blank
// diskette), so that the targets build and run with every compiler, in the tests.
//   TARGET_replay INPUTS SEED
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/fuzz/fuzz_cases.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size);

namespace {

// How much of the diskette an input carries: its system area and the first files' clusters.
constexpr size_t ImageBytes = 16384;

fuzz::Bytes Input(std::mt19937_64& random) {
    const std::vector<uint64_t>& sizes = fuzz::DisketteSizes();
    uint8_t choice = uint8_t(random() % sizes.size());
    fuzz::Bytes image = fuzz::BlankDiskette(sizes[choice]);
    std::string what;
    fuzz::Damage(image, random, what);
    if (image.size() > ImageBytes) image.resize(ImageBytes);
    fuzz::Bytes input{choice};
#ifdef FUZZ_INPUT_OPERATIONS
    uint8_t operations = uint8_t(random());
    input.push_back(operations);
    for (int i = 0; i < operations; ++i) input.push_back(uint8_t(random()));
#endif
    input.insert(input.end(), image.begin(), image.end());
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: %s INPUTS SEED\n", argv[0]);
        return 2;
    }
    long inputs = std::atol(argv[1]);
    std::mt19937_64 random(std::strtoull(argv[2], nullptr, 10));
    for (long i = 0; i < inputs; ++i) {
        fuzz::Bytes input = Input(random);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%ld inputs, none failed\n", inputs);
    return 0;
}
