// The emulated PC against a real PC firmware (SeaBIOS in QEMU): the same tiny boot sectors,
// and the same 80 x 25 text screen afterwards, characters, attributes and cursor.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/pc/pc_test_machine.h"
#include "tests/support/qemu_pc.h"
#include "tests/support/scratch_dir.h"

namespace pc::testing {
namespace {

using testsupport::QemuPc;

// Where the fixtures (fixtures/agree.inc) leave their mark when they are done.
constexpr uint32_t FinishedAddress = 0x04F0;
// Stored low byte first: 0xE1 at 0x04F0 and 0xD0 at 0x04F1.
constexpr uint16_t FinishMark = 0xD0E1;
constexpr uint32_t CursorAddress = 0x0450;  // page 0: column, then row (a word row << 8 | column)
constexpr double FinishTimeout = 30;        // a loaded CI machine; a boot takes about a second

// The clock both machines start from; QEMU's runs on machine time so it does not drift.
constexpr DateTime ClockStart{1998, 7, 3, 10, 20, 31};
// Must name the same moment as ClockStart, or a fixture that shows the time would differ for no
// fault of the firmware.
constexpr char QemuClockStart[] = "1998-07-03T10:20:31";

// Both machines are brought into this one form, so that Differences can compare them cell by cell.
// With 80 columns, row 1, column 2 is cell 82.
struct Screen {
    std::vector<uint16_t> cells;  // attribute << 8 | character, row by row
    uint16_t cursor = 0;          // row << 8 | column
};

struct Case {
    const char* name;
    const char* fixture;
    uint32_t imageBytes;
};

// Each row here costs one more QEMU running at the same time as the others. The agree_disk rows
// differ only in image size.
const Case Cases[] = {
    {"teletype controls, wrap and scroll", "agree_teletype", ImageBytes144},
    {"scroll windows in attributes", "agree_scroll", ImageBytes144},
    {"cursor position and shape", "agree_cursor", ImageBytes144},
    {"diskette services, 1.44 MB", "agree_disk", ImageBytes144},
    {"diskette services, 720 KB", "agree_disk", ImageBytes720},
    {"diskette services, 2.88 MB", "agree_disk", 2949120},
    {"diskette services, 1.2 MB", "agree_disk", 1228800},
    {"keyboard peek without a key", "agree_keyboard", ImageBytes144},
    {"clock read after a set", "agree_clock", ImageBytes144},
};

Screen EmulatedScreen(const std::string& image) {
    PcConfig config;
    config.driveA = image;
    config.clockStart = ClockStart;
    EmulatedPc machine(config);
    // The limit of 60 s is machine time. EXPECT is used because the function returns a value, so
    // the screen is still collected after a wrong stop.
    EXPECT_TRUE(StoppedWith(StopReason::KeyWait, machine.Run({.maxSeconds = 60}), machine));
    std::vector<uint8_t> mark = machine.ReadMemory(FinishedAddress, 2);
    // A key wait alone does not prove that the fixture got to its end, so the mark is checked as
    // well.
    EXPECT_EQ(mark[0] | mark[1] << 8, FinishMark) << "the fixture did not finish on the emulated PC";
    Screen screen;
    for (int row = 0; row < QemuPc::Rows; ++row)
        for (int column = 0; column < QemuPc::Columns; ++column) {
            Cell cell = machine.CellAt(row, column);
            // Character 0x41 with attribute 0x07 becomes 0x0741.
            screen.cells.push_back(uint16_t(cell.attribute << 8 | cell.character));
        }
    screen.cursor = uint16_t(machine.CursorRow() << 8 | machine.CursorColumn());
    return screen;
}

bool WaitForFinish(QemuPc& qemu) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(FinishTimeout);
    // The mark is read before the deadline is checked, so a fixture that has finished counts even
    // when the time has just run out.
    while (qemu.ReadWords(FinishedAddress, 1)[0] != FinishMark) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Call it only after WaitForFinish returned true; before that the fixture may still be drawing.
Screen QemuScreen(QemuPc& qemu) {
    Screen screen;
    screen.cells = qemu.ScreenCells();
    // The word at this address already has the row in its high byte and the column in its low
    // byte, so it needs no conversion.
    screen.cursor = qemu.ReadWords(CursorAddress, 1)[0];
    return screen;
}

std::string RowText(const Screen& screen, int row) {
    std::string text;
    for (int column = 0; column < QemuPc::Columns; ++column) {
        // The cast drops the attribute in the high byte.
        uint8_t c = uint8_t(screen.cells[size_t(row * QemuPc::Columns + column)]);
        // Codes outside printable ASCII become dots, so two different characters can look alike in
        // the message. The row is still reported, because Differences compares the codes
        // themselves.
        text += c >= 0x20 && c < 0x7F ? char(c) : '.';
    }
    return testsupport::TrimmedRow(text);
}

// Each row that differs, both versions, and the columns whose attributes differ.
std::string Differences(const Screen& emulated, const Screen& qemu) {
    std::ostringstream out;
    for (int row = 0; row < QemuPc::Rows; ++row) {
        // Both screens must hold all rows and columns; the pointers are not checked against the
        // size of cells.
        const uint16_t* mine = &emulated.cells[size_t(row * QemuPc::Columns)];
        const uint16_t* theirs = &qemu.cells[size_t(row * QemuPc::Columns)];
        bool textDiffers = false;
        for (int column = 0; column < QemuPc::Columns; ++column)
            textDiffers |= (mine[column] & 0xFF) != (theirs[column] & 0xFF);
        std::ostringstream attributes;
        for (int column = 0, end; column < QemuPc::Columns; column = end) {
            end = column + 1;  // a run of columns with the same two attributes
            // A run ends as soon as either side changes its attribute. With 07 throughout here,
            // and 07 up to column 9 then 70 up to column 19 in QEMU, columns 0-9 are passed over
            // as equal and " 10-19 (07, QEMU 70)" is added.
            while (end < QemuPc::Columns && mine[end] >> 8 == mine[column] >> 8 &&
                   theirs[end] >> 8 == theirs[column] >> 8)
                ++end;
            if (mine[column] >> 8 == theirs[column] >> 8) continue;
            char run[48];
            std::snprintf(run, sizeof run, " %d-%d (%02X, QEMU %02X)", column, end - 1, mine[column] >> 8,
                          theirs[column] >> 8);
            attributes << run;
        }
        if (!textDiffers && attributes.str().empty()) continue;
        out << "row " << row << ":\n  emulated |" << RowText(emulated, row) << "|\n  QEMU     |"
            << RowText(qemu, row) << "|\n";
        if (!attributes.str().empty()) out << "  attributes at columns" << attributes.str() << "\n";
    }
    if (emulated.cursor != qemu.cursor) {
        char cursor[80];
        std::snprintf(cursor, sizeof cursor, "cursor: emulated row %d column %d, QEMU row %d column %d\n",
                      emulated.cursor >> 8, emulated.cursor & 0xFF, qemu.cursor >> 8, qemu.cursor & 0xFF);
        out << cursor;
    }
    return out.str();
}

TEST(QemuAgreement, FixturesLeaveTheSameScreenAsSeaBios) {
    if (!QemuPc::Available()) GTEST_SKIP() << "qemu-system-i386 is not installed";
    testsupport::ScratchDir scratch;

    // All QEMUs boot at once while the emulated PC runs the same images.
    std::vector<std::string> images;
    // Declared after scratch and so destroyed before it: the QEMU objects are gone when the
    // directory with their images is removed.
    std::vector<std::unique_ptr<QemuPc>> qemus;
    for (size_t i = 0; i < std::size(Cases); ++i) {
        // Named by index, since several cases share one fixture and would overwrite each other's
        // image.
        images.push_back(scratch.File(std::to_string(i) + ".img"));
        WriteImage(images.back(), FixtureSector(Cases[i].fixture), Cases[i].imageBytes);
        testsupport::QemuOptions options;
        options.rtcBase = QemuClockStart;
        qemus.push_back(std::make_unique<QemuPc>(images.back(), options));
    }
    for (size_t i = 0; i < std::size(Cases); ++i) {
        SCOPED_TRACE(Cases[i].name);
        Screen emulated = EmulatedScreen(images[i]);
        // A QEMU that does not finish ends the whole test, so the cases after it are not compared.
        ASSERT_TRUE(WaitForFinish(*qemus[i])) << "QEMU did not finish:\n"
                                              << qemus[i]->ScreenText() << "\n" << qemus[i]->Log();
        Screen qemu = QemuScreen(*qemus[i]);
        // Equal screens give an empty text; otherwise the failure message prints the differences
        // in full.
        EXPECT_EQ(Differences(emulated, qemu), "");
    }
}

}  // namespace
}  // namespace pc::testing
