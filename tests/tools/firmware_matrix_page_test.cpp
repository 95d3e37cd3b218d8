// The matrix page in a real browser: headless Chromium loads it and takes a picture, which must
// show the table and the screens in the PC's colours.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/tools/page_picture.h"
#include "tools/firmware_matrix/matrix.h"

namespace matrix {
namespace {

// A screen in the test program's colours: light grey on blue, a white-on-blue line of text.
std::vector<uint16_t> BlueScreen(const std::string& text) {
    std::vector<uint16_t> cells(80 * 25, 0x1720);
    for (size_t i = 0; i < text.size(); ++i) cells[80 * 2 + 2 + i] = uint16_t(0x1F00 | uint8_t(text[i]));
    for (int c = 0; c < 80; ++c) cells[80 * 24 + c] = 0x0720;  // the status row, grey on black
    return cells;
}

std::vector<RowResult> Rows() {
    RowResult shown;
    shown.plan = {"QEMU 7.2 + SeaBIOS 1.16", "qemu-seabios", "1998-07-03", 899461231};
    shown.label = "BIOSTEST21+";
    shown.verdict = "Install Corvane or replace the BIOS.";
    shown.leap = "correct";
    shown.seconds = 87;
    shown.ended = true;
    shown.verdictScreen.cells = BlueScreen("RECOMMENDATION:  Install Corvane or replace the BIOS.");
    shown.finalScreen.cells = BlueScreen("The leap year calculation for the years 2000 to 2015 is correct.");
    shown.model = "qemu-seabios";
    shown.modelLabel = shown.label;
    shown.modelVerdictScreen = shown.verdictScreen;
    shown.modelFinalScreen = shown.finalScreen;
    // A fatal run whose model ended otherwise.
    RowResult fatal;
    fatal.plan = {"QEMU 7.2 + SeaBIOS 1.16", "qemu-seabios", "today", 1798272000};
    fatal.label = "BIOSTESTA  ";
    fatal.verdict = "Cannot read date from real-time clock.";
    fatal.ended = true;
    fatal.model = "qemu-seabios";
    fatal.modelLabel = "BIOSTEST21+";
    // DOSBox ignores the clock sets, so the test is not offered.
    RowResult dosbox;
    dosbox.plan = {"DOSBox 0.74", "dosbox", "today (host clock)", 1798272000};
    dosbox.label = "BIOSTEST33 ";
    dosbox.verdict = "Replace the BIOS.";
    dosbox.leap = "not-offered";
    dosbox.ended = true;
    dosbox.model = "dosbox";
    dosbox.modelLabel = dosbox.label;
    RowResult skipped;
    skipped.plan = {"DOSBox 0.74", "dosbox", "today (host clock)", 0};
    skipped.skipped = true;
    skipped.skipReason = "not installed";
    return {shown, fatal, dosbox, skipped};
}

const RunFacts Facts = {"2026-12-26 05:40 UTC", "testhost (Debian GNU/Linux 12 (bookworm), 15 x Some CPU)"};

// The text of the page: the run's date and machine, the key, and every cell in words.
TEST(FirmwareMatrixPage, SaysWhenWhereAndWhatEachCellMeans) {
    std::string html = Html(Rows(), Facts);
    for (const char* says : {
             "Run on 2026-12-26 05:40 UTC on testhost (Debian GNU/Linux 12 (bookworm), 15 x Some CPU).",
             "Stage: A the rollover test has not finished",
             "<tr class=\"pass\">", "<tr class=\"fail\">", "<tr class=\"skipped\">",
             "day change gave 1 Jan 1900; after the restart 1 Jan 2000",
             "correct for 2000 to 2015",
             "not reached: the run stopped with a fatal error",
             "fail: the qemu-seabios model differs, label BIOSTEST21+ against BIOSTESTA  ",
             "not offered: the date after the restart was wrong",
             "pass: the dosbox model ended the same",
         })
        EXPECT_NE(html.find(says), std::string::npos) << says;
    // No value of the program's report or of the code stands raw in a cell.
    for (const char* raw : {">not-offered<", "same (", ">correct<"}) EXPECT_EQ(html.find(raw), std::string::npos) << raw;
    EXPECT_NE(Markdown(Rows(), Facts).find("not reached: the run stopped with a fatal error"), std::string::npos);
}

TEST(FirmwareMatrixPage, ChromiumShowsTheTableAndTheScreensInTheirColours) {
    if (!CanShootPages()) GTEST_SKIP() << "chromium or ImageMagick not installed";
    testsupport::ScratchDir dir;
    std::ofstream(dir.File("firmware-matrix.html")) << Html(Rows(), Facts);
    std::string shot = dir.File("page.png");
    testsupport::CommandResult run = ShootPage(dir.File("firmware-matrix.html"), shot, 1400, 1100, dir.File("profile"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::map<std::string, long> colours = ColourCounts(shot);
    // The table header's grey, the two screens' blue, their white text and the black status rows.
    EXPECT_GT(colours["#DDDDDD"], 2000) << "no table header";
    EXPECT_GT(colours["#D4EDD4"], 2000) << "no green row for a pass";
    EXPECT_GT(colours["#F4C8C8"], 2000) << "no red row for a fail";
    EXPECT_GT(colours["#0000AA"], 2 * 150000) << "the two screens are not drawn in the PC's blue";
    EXPECT_GT(colours["#FFFFFF"], 150) << "no white text on the screens";
    EXPECT_GT(colours["#000000"], 2 * 5000) << "no status rows";
    std::ofstream(BUILD_DIR "/tests/tools/firmware-matrix-page.png", std::ios::binary)
        << std::ifstream(shot, std::ios::binary).rdbuf();  // kept for a look
}

}  // namespace
}  // namespace matrix
