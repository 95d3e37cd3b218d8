// The shared set-up of the emulated PC tests: a machine booted from a tiny fixture in one
// call, firmware calls made through that fixture, and a stop check that shows the engine's error.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/emulated_pc.h"
#include "tests/support/scratch_dir.h"

namespace pc::testing {

constexpr uint32_t ImageBytes144 = 1474560;
constexpr uint32_t ImageBytes720 = 737280;

// The assembled boot sector of a fixture in tests/platform/pc/fixtures.
std::vector<uint8_t> FixtureSector(const std::string& name);

// A diskette image whose sector 0 is the boot sector and every other sector n holds n in its
// first four bytes and the low byte of n in the rest.
void WriteImage(const std::filesystem::path& path, const std::vector<uint8_t>& bootSector,
                uint32_t bytes = ImageBytes144);
std::vector<uint8_t> PatternSector(uint32_t logical);
// A bootable sector: the code, zeros, the signature.
std::vector<uint8_t> BootSectorWith(std::vector<uint8_t> code);

// Passes when the Run stopped as expected; otherwise names both and the engine's error text.
::testing::AssertionResult StoppedWith(StopReason expected, StopReason actual, const EmulatedPc& machine);

class MachineTest : public ::testing::Test {
protected:
    ~MachineTest() override;

    // A machine with the fixture on a fresh image in drive A:, run to its first key wait
    // (or to the stop expected).
    void Boot(const std::string& fixture, PcConfig config = {}, StopReason expected = StopReason::KeyWait,
              RunLimits limits = {});
    // A firmware call made by the service_call fixture, which must be running.
    firmware::BiosRegs Call(uint8_t vector, firmware::BiosRegs in, StopReason expected = StopReason::KeyWait,
                            RunLimits limits = {});
    // Restarts the machine through the reset entry and runs up to the new boot sector.
    void ResetThroughEntry();

    std::filesystem::path Scratch(const std::string& name) const { return scratch_.File(name); }

    std::unique_ptr<EmulatedPc> pc;

private:
    testsupport::ScratchDir scratch_;
};

// Register record with AH and AL set, the rest zero.
firmware::BiosRegs Function(uint8_t ah, uint8_t al = 0);
inline bool Carry(const firmware::BiosRegs& r) { return r.flags & firmware::CarryFlag; }

}  // namespace pc::testing
