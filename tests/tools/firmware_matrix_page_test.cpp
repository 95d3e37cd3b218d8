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
    shown.verdictScreen.cells = BlueScreen("RECOMMENDATION:  Install Corvane or replace the BIOS.");
    shown.finalScreen.cells = BlueScreen("The leap year calculation for the years 2000 to 2015 is correct.");
    RowResult skipped;
    skipped.plan = {"DOSBox 0.74", "dosbox", "today (host clock)", 0};
    skipped.skipped = true;
    skipped.skipReason = "not installed";
    return {shown, skipped};
}

TEST(FirmwareMatrixPage, ChromiumShowsTheTableAndTheScreensInTheirColours) {
    if (!CanShootPages()) GTEST_SKIP() << "chromium or ImageMagick not installed";
    testsupport::ScratchDir dir;
    std::ofstream(dir.File("firmware-matrix.html")) << Html(Rows());
    std::string shot = dir.File("page.png");
    testsupport::CommandResult run = ShootPage(dir.File("firmware-matrix.html"), shot, 1400, 1100, dir.File("profile"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::map<std::string, long> colours = ColourCounts(shot);
    // The table header's grey, the two screens' blue, their white text and the black status rows.
    EXPECT_GT(colours["#DDDDDD"], 2000) << "no table header";
    EXPECT_GT(colours["#0000AA"], 2 * 150000) << "the two screens are not drawn in the PC's blue";
    EXPECT_GT(colours["#FFFFFF"], 150) << "no white text on the screens";
    EXPECT_GT(colours["#000000"], 2 * 5000) << "no status rows";
    std::ofstream(BUILD_DIR "/tests/tools/firmware-matrix-page.png", std::ios::binary)
        << std::ifstream(shot, std::ios::binary).rdbuf();  // kept for a look
}

}  // namespace
}  // namespace matrix
