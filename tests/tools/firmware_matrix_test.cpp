// The reasoned matrix rows of QEMU with SeaBIOS, the quickest firmware: each row as reasoned,
// and the emulated PC with the qemu-seabios model ending the same way. The leap-year test, most
// of a run's time, is declined here; the whole matrix (label matrix) takes it, on every start.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/qemu_pc.h"
#include "tests/support/scratch_dir.h"
#include "tests/tools/expected_rows.h"

namespace matrix {
namespace {

TEST(FirmwareMatrix, QemuWithSeabiosEndsAsReasonedAndAsItsModel) {
    if (!testsupport::QemuPc::Available()) GTEST_SKIP() << "qemu-system-i386 not installed";
    testsupport::ScratchDir out;
    Options options;
    options.maker = BUILD_DIR "/maker/kestrin";
    options.outDirectory = out.Path();
    options.only = {"qemu-seabios"};
    options.starts = {"1998-07-03", "today", "1999-12-31 23:59:58"};
    options.leapAnswer = 'n';
    std::ostringstream progress;
    std::vector<RowResult> rows = RunMatrix(options, progress);
    int ran = 0;
    for (const RowResult& row : rows) {
        if (row.skipped) {
            EXPECT_TRUE(row.plan.key != "qemu-seabios" || ExpectedFor(row) == nullptr) << row.plan.startName;
            continue;
        }
        ++ran;
        ExpectAsReasoned(row);
    }
    EXPECT_EQ(ran, 3) << progress.str();
}

}  // namespace
}  // namespace matrix
