// The whole matrix on every firmware installed here: each row as reasoned, each beside its
// clock model in the emulated PC. Takes a few minutes; ctest -L matrix.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/support/scratch_dir.h"
#include "tests/tools/expected_rows.h"
#include "tests/tools/page_picture.h"

namespace matrix {
namespace {

TEST(FirmwareMatrix, EveryInstalledFirmwareEndsAsReasonedAndAsItsModel) {
    testsupport::ScratchDir out;
    Options options;
    options.maker = BUILD_DIR "/maker/kestrin";
    options.outDirectory = out.Path();
    std::vector<RowResult> rows = RunMatrix(options, std::cout);
    std::cout << Markdown(rows, ThisRun());
    for (const RowResult& row : rows)
        if (!row.skipped) ExpectAsReasoned(row);

    // The page of this run in a browser: every screen read is drawn, most in the PC's blue.
    if (!CanShootPages()) return;
    int blueScreens = 0;
    for (const RowResult& row : rows)
        for (const Screen* screen : {&row.verdictScreen, &row.finalScreen})
            if (!screen->cells.empty() && (screen->cells[80 * 12] >> 12 & 7) == 1) ++blueScreens;
    std::ofstream(out.File("firmware-matrix.html")) << Html(rows, ThisRun());
    std::string shot = out.File("page.png");
    // Two drawn screens a line, about 400 pixels high, below the key and the table.
    int height = 4000 + (blueScreens + 1) / 2 * 420 + int(rows.size()) * 60;
    testsupport::CommandResult run = ShootPage(out.File("firmware-matrix.html"), shot, 1400, height, out.File("profile"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // A drawn screen is about 575 x 370 pixels, most of it blue.
    EXPECT_GT(ColourCounts(shot)["#0000AA"], blueScreens * 150000L) << blueScreens << " blue screens read";
    std::ofstream(BUILD_DIR "/tests/tools/firmware-matrix-run.png", std::ios::binary)
        << std::ifstream(shot, std::ios::binary).rdbuf();  // kept for a look
}

}  // namespace
}  // namespace matrix
