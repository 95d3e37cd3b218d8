// Where the test program finds its state label and what it takes for a finished run: a label in
// another root entry, diskettes laid out by mkfs.fat with the root directory elsewhere, and every
// digit as a finished StageCode.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/biostest/emulated_run.h"
#include "tests/biostest/screen_expectations.h"
#include "tests/support/laid_out_disk.h"

namespace biostest {
namespace {

using pc::StopReason;
using testsupport::Bytes;
using testsupport::TestDisk;

const pc::DateTime RealStart{1998, 7, 3, 10, 20, 31};

struct LayoutRun {
    const char* name;
    std::function<std::unique_ptr<Machine>()> machine;
    int labelEntry;
};

void PrintTo(const LayoutRun& c, std::ostream* out) { *out << c.name; }

std::unique_ptr<Machine> LaidOut(const testsupport::DiskLayout& layout, uint32_t rootSector) {
    return std::make_unique<Machine>("y2k", RealStart, testsupport::LaidOutTestDisk(layout, BuiltProgram()), rootSector);
}

const LayoutRun LayoutRuns[] = {
    {"LabelInEntry3", [] { return std::make_unique<Machine>("y2k", RealStart, StandardDisk().LabelEntry(3)); }, 3},
    // Root sectors worked out by hand: 3 reserved + 1 FAT of 5; 6 hidden + 2 reserved + 2 FATs of 3.
    {"ThreeReservedOneFat", [] { return LaidOut({"", "-R 3 -f 1 -s 2 -r 112", 0, 1500}, 8); }, 0},
    {"SixHiddenSectors", [] { return LaidOut({"", "-R 2 -s 4 -r 64", 6, 3000}, 14); }, 0},
};

class WholeRun : public testing::TestWithParam<LayoutRun> {};

TEST_P(WholeRun, KeepsItsStateInTheLabelWhereTheDiskHasIt) {
    std::unique_ptr<Machine> m = GetParam().machine();
    ASSERT_EQ(m->Run(), StopReason::KeyWait) << m->Pc().ScreenText();
    ASSERT_TRUE(m->Shows(LeapQuestion)) << m->Pc().ScreenText();
    EXPECT_EQ(m->Pc().events().warmResets, 1);
    m->Pc().TypeText("n");
    ASSERT_EQ(m->Run(), StopReason::KeyWait);
    EXPECT_TRUE(m->Shows(FinalPrompt)) << m->Pc().ScreenText();
    EXPECT_EQ(m->LabelName(), "BIOSTEST11 ");
    // Entry 1 holds the program on the standard disk.
    for (int entry = 0; entry < GetParam().labelEntry; ++entry)
        if (entry != 1) EXPECT_EQ(m->RootEntry(entry)[0], '\0') << "entry " << entry << " stays free";
}

INSTANTIATE_TEST_SUITE_P(Layouts, WholeRun, testing::ValuesIn(LayoutRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// A label saying that a run ended 30 seconds ago: any digit as StageCode is a finished run,
// which leads to the rerun question.
TEST(FinishedStageCodes, EveryDigitLeadsToTheRerunQuestion) {
    const pc::DateTime now{1998, 7, 3, 10, 20, 30};
    const uint16_t savedTime = (10 << 11) | (20 << 5), savedDate = ((1998 - 1980) << 9) | (7 << 5) | 3;
    for (const char* label : {"BIOSTEST0  ", "BIOSTEST22-", "BIOSTEST33+", "BIOSTEST9  "}) {
        SCOPED_TRACE(label);
        TestDisk disk = StandardDisk();
        disk.Label(label);
        Bytes image = disk.Build();
        uint8_t* entry = image.data() + disk.RootDirectorySector() * testdisk::SectorSize;
        testdisk::StoreWord(entry + 22, savedTime);
        testdisk::StoreWord(entry + 24, savedDate);
        Machine m("y2k", now, image, disk.RootDirectorySector());
        ASSERT_EQ(m.RunUntilStatus("Getting drive parameters"), StopReason::Condition);
        m.Pc().SetClock(now);
        ASSERT_EQ(m.Run(), StopReason::KeyWait) << m.Pc().ScreenText();
        EXPECT_TRUE(m.Shows(RerunQuestion)) << m.Pc().ScreenText();
        EXPECT_TRUE(m.Pc().events().diskWrites.empty());
        EXPECT_EQ(m.LabelName(), label);
    }
}

}  // namespace
}  // namespace biostest
