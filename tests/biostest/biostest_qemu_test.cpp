// The whole program in QEMU with its own firmware: boot, rollover, the restart without a key, the
// evaluation with the screen that the codes on the diskette call for, and the rerun question.
#include <gtest/gtest.h>

#include <ctime>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/biostest/screen_expectations.h"
#include "tests/support/qemu_pc.h"
#include "tests/support/test_disk.h"
#include "testdisk/layout.h"

namespace biostest {
namespace {

using testsupport::QemuPc;

constexpr double ScreenTimeout = 60;

// The entry the disk was given its label in, read where it lies.
const uint8_t* LabelEntry(const testsupport::TestDisk& disk, const testsupport::Bytes& image) {
    return image.data() + disk.RootDirectorySector() * testdisk::SectorSize + disk.LabelEntryIndex() * 32;
}

std::string LabelName(const testsupport::TestDisk& disk, const testsupport::Bytes& image) {
    return std::string(reinterpret_cast<const char*>(LabelEntry(disk, image)), 11);
}

DateClass ClassOfCode(char code) {
    return code == '1' ? DateClass::Year2000 : code == '2' ? DateClass::Year1900 : DateClass::Other;
}

// Rows of a test screen, shifted up by scroll, must be on the screen once it is drawn.
void ExpectRows(QemuPc& qemu, const ScreenLines& screen, int scroll, const std::string& what) {
    std::vector<std::string> expected = TestScreenRows(screen);
    std::string lastRow = testsupport::TrimmedRow(expected.back());
    qemu.WaitForScreen(
        [&](const std::string&) {
            return testsupport::TrimmedRow(qemu.ScreenRows()[expected.size() - 1 - size_t(scroll)]) == lastRow;
        },
        10);
    std::vector<std::string> rows = qemu.ScreenRows();
    for (int row = scroll; row < int(expected.size()); ++row)
        EXPECT_EQ(testsupport::TrimmedRow(rows[size_t(row - scroll)]), testsupport::TrimmedRow(expected[size_t(row)]))
            << what << ", row " << row - scroll;
}

// QEMU's own clock, read through the monitor from its clock device; tm_year counts from 1900.
struct QemuClockMoment {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    long long Seconds() const {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        return static_cast<long long>(timegm(&tm));
    }
};

int FieldOf(const std::string& json, const std::string& name) {
    size_t at = json.find("\"" + name + "\":");
    if (at == std::string::npos) throw std::runtime_error("no " + name + " in " + json);
    return std::stoi(json.substr(at + name.size() + 3));
}

QemuClockMoment ReadQemuClock(QemuPc& qemu) {
    std::string tree = qemu.Monitor("info qom-tree");
    size_t device = tree.find("(mc146818rtc)");
    if (device == std::string::npos) throw std::runtime_error("no clock device in " + tree);
    size_t slash = tree.rfind('/', device);
    std::string path = "/machine/unattached" + tree.substr(slash, device - slash - 1);
    std::string date = qemu.Monitor("qom-get " + path + " date");
    return {FieldOf(date, "tm_year") + 1900, FieldOf(date, "tm_mon") + 1, FieldOf(date, "tm_mday"),
            FieldOf(date, "tm_hour"), FieldOf(date, "tm_min"), FieldOf(date, "tm_sec")};
}

// SavedDate and SavedTime of the label as seconds.
long long SavedEndOf(const testsupport::TestDisk& disk, const testsupport::Bytes& image) {
    const uint8_t* entry = LabelEntry(disk, image);
    uint16_t d = testdisk::LoadWord(entry + 24), t = testdisk::LoadWord(entry + 22);
    QemuClockMoment m{(d >> 9) + 1980, (d >> 5) & 0x0F, d & 0x1F, t >> 11, (t >> 5) & 0x3F, 2 * (t & 0x1F)};
    return m.Seconds();
}

TEST(BiostestInQemu, RunsARolloverAndAnEvaluationAndAsksBeforeRunningAgain) {
    if (!QemuPc::Available()) GTEST_SKIP() << "qemu-system-i386 not installed";
    testsupport::TestDisk disk;
    disk.Program(testsupport::ReadFileBytes(IMAGES_DIR "/BIOSTEST.SYS"));
    testsupport::TempImage image(disk.Build());
    testsupport::QemuOptions options;
    options.rtcBase = "1998-07-03T10:20:31";
    QemuPc qemu(image.Path(), options);

    ASSERT_TRUE(qemu.WaitForText("The system will reboot in a few seconds, then display the results.", ScreenTimeout))
        << qemu.ScreenText() << "\n" << qemu.Log();
    ExpectRows(qemu, RolloverLines(), 0, "rollover screen");

    // No key: the restart and the evaluation follow by themselves.
    ASSERT_TRUE(qemu.WaitForText("RECOMMENDATION:", ScreenTimeout)) << qemu.ScreenText();
    bool leapOffered = qemu.WaitForText(LeapQuestion, 5);
    if (!leapOffered) ASSERT_TRUE(qemu.WaitForText(FinalPrompt, ScreenTimeout)) << qemu.ScreenText();
    std::cout << "QEMU verdict screen:\n" << qemu.ScreenText() << "\n";
    if (leapOffered) qemu.SendKey("n");
    ASSERT_TRUE(qemu.WaitForText(FinalPrompt, ScreenTimeout)) << qemu.ScreenText();

    // The screen is the one that the codes written to the diskette call for.
    std::string label = LabelName(disk, image.Contents());
    std::cout << "QEMU label: [" << label << "]\n";
    ASSERT_EQ(label.substr(0, 8), "BIOSTEST");
    ASSERT_TRUE(label[8] >= '1' && label[8] <= '3') << label;
    ASSERT_TRUE(label[9] >= '1' && label[9] <= '3') << label;
    EXPECT_EQ(label[10], ' ');
    ScreenLines verdict = VerdictLines(ClassOfCode(label[8]), ClassOfCode(label[9]));
    EXPECT_EQ(leapOffered, label[9] != '3');
    int lines = int(verdict.size());
    ExpectRows(qemu, verdict, leapOffered && lines > 11 ? lines - 11 : 0, "verdict screen");
    EXPECT_EQ(qemu.ScreenText().find("Do you wish to test leap year"), std::string::npos) << "question line left";

    // The next boot asks only when the clock reads no more than a minute past the end of the run.
    // QEMU's clock takes the date of a set call with the century it had before (SeaBIOS writes the
    // year first), so the restored 1998 may read as 2098: then a new run starts instead.
    QemuClockMoment clock = ReadQemuClock(qemu);
    long long sinceEnd = clock.Seconds() - SavedEndOf(disk, image.Contents());
    std::cout << "QEMU clock after the restore: " << clock.year << "-" << clock.month << "-" << clock.day << " "
              << clock.hour << ":" << clock.minute << ":" << clock.second << ", " << sinceEnd << " s after the saved end\n";
    qemu.SendKey("spc");
    if (sinceEnd >= 0 && sinceEnd <= 50) {
        ASSERT_TRUE(qemu.WaitForText("Do you wish to run the test again? (Y/N)", ScreenTimeout)) << qemu.ScreenText();
        EXPECT_NE(qemu.ScreenText().find("It appears that you just tested the BIOS of this machine."), std::string::npos);
        qemu.SendKey("n");
        ASSERT_TRUE(qemu.WaitForText("(Y/N) N", ScreenTimeout)) << qemu.ScreenText();
        ASSERT_TRUE(qemu.WaitForText(FinalPrompt, ScreenTimeout)) << qemu.ScreenText();
        EXPECT_EQ(LabelName(disk, image.Contents()), label) << "declining writes nothing";
    } else if (sinceEnd < 0 || sinceEnd > 70) {
        ASSERT_TRUE(qemu.WaitForText("The system will reboot in a few seconds, then display the results.", ScreenTimeout))
            << "a new run\n" << qemu.ScreenText();
        EXPECT_EQ(qemu.ScreenText().find("Do you wish to run the test again?"), std::string::npos);
        // Set in century 20, the 1999 of the new run is 2099 to QEMU: its day change reaches
        // century 21, which no clock reading may have.
        if (clock.year >= 2000) {
            ASSERT_TRUE(qemu.WaitForText("Cannot read date from real-time clock.", ScreenTimeout)) << qemu.ScreenText();
            EXPECT_NE(qemu.ScreenText().find("***** FATAL ERROR *****"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace biostest
