// The whole matrix on every firmware installed here: each row as reasoned, each beside its
// clock model in the emulated PC. Takes a few minutes; ctest -L matrix.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/support/scratch_dir.h"
#include "tests/tools/expected_rows.h"

namespace matrix {
namespace {

TEST(FirmwareMatrix, EveryInstalledFirmwareEndsAsReasonedAndAsItsModel) {
    testsupport::ScratchDir out;
    Options options;
    options.maker = BUILD_DIR "/maker/kestrin";
    options.outDirectory = out.Path();
    std::vector<RowResult> rows = RunMatrix(options, std::cout);
    std::cout << Markdown(rows);
    for (const RowResult& row : rows)
        if (!row.skipped) ExpectAsReasoned(row);
}

}  // namespace
}  // namespace matrix
