// The paths and lines the command-line front ends print about a drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "maker/host/run_report.h"

namespace {

// The work is done on the text of the path: folders such as d/e need not exist. A path that ends
// in a slash, a dot or two dots keeps a slash at its end, so /a/b/.. becomes /a/. An empty path
// stays empty and does not become the current folder.
TEST(FullPath, IsFromTheRootWithEachDotAndDoubleSlashWorkedOut) {
    const std::string here = std::filesystem::current_path().string();
    const struct {
        std::string path, full;
    } cases[] = {
        {"disk.img", here + "/disk.img"},
        {"./disk.img", here + "/disk.img"},
        {"d//e/../disk.img", here + "/d/disk.img"},
        {"/a/./b/../c.img", "/a/c.img"},
        {"/a/b/", "/a/b/"},
        {"/a/b/.", "/a/b/"},
        {"/a/b/..", "/a/"},
        {"//a.img", "/a.img"},
        {"/dev/fd0", "/dev/fd0"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(win::FullPath(c.path), c.full) << c.path;
}

TEST(PrefixedLines, WrapsWithinEightyColumnsUnderTheFirstLinesPrefix) {
    const std::string prefix = "kestrin: A: (disk.img): ";
    const std::string text = "the make did not finish and the diskette could not be put back; reformat it, "
                             "or use another diskette\n\nwhich holds no result";
    // The prefix takes 24 columns and the words up to "be" 53, which makes 77; " put" would make
    // 81, so the line breaks there. Later lines are indented by four spaces, and an empty line
    // stays empty without them.
    EXPECT_EQ(win::PrefixedLines(prefix, text),
              "kestrin: A: (disk.img): the make did not finish and the diskette could not be\n"
              "    put back; reformat it, or use another diskette\n"
              "\n"
              "    which holds no result\n");
    // A prefix that leaves fewer than 20 columns still gets 20 columns of words beside it.
    EXPECT_EQ(win::PrefixedLines("kestrin: A: (/media/someone/a-long-folder-name/for-the-images/disk.img): ",
                                 "the make did not finish; the diskette was put back as it was"),
              "kestrin: A: (/media/someone/a-long-folder-name/for-the-images/disk.img): the make did not\n"
              "    finish; the diskette was put back as it was\n");
    // Wrap::Keep leaves the double blank alone and breaks only where the text does, still with the
    // indent.
    EXPECT_EQ(win::PrefixedLines("Box: ", "line one  kept\nline two", win::Wrap::Keep),
              "Box: line one  kept\n    line two\n");
}

}  // namespace
