#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/common/text_out.h"
#include "tests/support/scratch_dir.h"

namespace {

// Output and error going to one file, as with 2>&1: the buffered output comes before the error
// written after it, however each was written.
TEST(TextOut, ErrorTiedToOutputKeepsTheOrderInOneFile) {
    testsupport::ScratchDir scratch;
    const std::string path = scratch.File("both");
    std::FILE* outFile = std::fopen(path.c_str(), "a");
    std::FILE* errFile = std::fopen(path.c_str(), "a");
    ASSERT_TRUE(outFile && errFile);
    std::setvbuf(errFile, nullptr, _IONBF, 0);
    {
        platform::TextOut out(outFile), err(errFile, &out);
        out << "one " << '1' << '\n';
        err << "two\n";
        out.Stream() << "three " << 3 << '\n';
        err.Stream() << "four\n";
        out << "five\n";
        out.Flush();
    }
    std::fclose(outFile);
    std::fclose(errFile);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "one 1\ntwo\nthree 3\nfour\nfive\n");
}

}  // namespace
