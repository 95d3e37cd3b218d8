// Makes on blank diskettes whose parameter block differs from the one the loader image carries:
// the finished boot sector must carry the diskette's own values, and DOS, mtools and fsck.fat
// must read the finished disk as a whole.
#include <gtest/gtest.h>

#include <functional>

#include "maker/resources.h"
#include "tests/maker/kestrin_harness.h"
#include "tests/support/laid_out_disk.h"

namespace kestrin_test {
namespace {

struct BlankCase {
    const char* name;
    const char* mkfsOptions;
    std::function<void(Bytes&)> patch;  // after mkfs.fat; may be empty
};

const BlankCase Blanks[] = {
    {"ThreeReservedOneFatTwoSectorClusters", "-R 3 -f 1 -s 2 -r 112", {}},
    // A formatter may give the total in the 32-bit field and leave the 16-bit one zero.
    {"TotalInThe32BitField", "", [](Bytes& disk) {
         disk[0x13] = 0, disk[0x14] = 0;                                   // 16-bit total
         disk[0x20] = 0x40, disk[0x21] = 0x0B, disk[0x22] = 0, disk[0x23] = 0;  // 2880
     }},
};

class UnusualBlank : public testing::TestWithParam<BlankCase> {};

TEST_P(UnusualBlank, GetsItsOwnParameterBlockInTheFinishedBootSector) {
    ScratchDir scratch;
    const std::string image = scratch.File("a.img");
    FormatImage(image, 1440, GetParam().mkfsOptions);
    if (GetParam().patch) {
        Bytes disk = ReadBytes(image);
        GetParam().patch(disk);
        WriteBytes(image, disk);
    }
    const Bytes blank = ReadBytes(image);
    ScriptedUser user;
    user.Press(resource::MakeAButtonId).Press(resource::ExitButtonId);
    RunKestrin(user, image);
    ASSERT_EQ(user.TextsOf("Instructions").size(), 1u) << testing::PrintToString(user.Boxes());

    const Bytes disk = ReadBytes(image);
    const Bytes expected = testsupport::LoaderWithBlockOf(BuiltLoader(), blank);
    for (size_t i = 0; i < 512; ++i) EXPECT_EQ(disk[i], expected[i]) << "boot sector byte 0x" << std::hex << i;

    CommandResult label = RunCommand("mlabel -s -i " + Quoted(image) + " ::");
    EXPECT_NE(label.output.find("Volume label is BIOSTESTA"), std::string::npos) << label.output;
    ASSERT_EQ(RunCommand("mcopy -n -i " + Quoted(image) + " ::BIOSTEST.SYS " + Quoted(scratch.File("copy"))).exitCode, 0);
    EXPECT_EQ(ReadBytes(scratch.File("copy")), BuiltTestProgram());
    CommandResult fsck = RunCommand("fsck.fat -n " + Quoted(image));
    EXPECT_EQ(fsck.output.find("Both FATs"), std::string::npos) << fsck.output;
    EXPECT_EQ(fsck.output.find("Error"), std::string::npos) << fsck.output;
}

INSTANTIATE_TEST_SUITE_P(Layouts, UnusualBlank, testing::ValuesIn(Blanks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrin_test
