// The desktop entry and the icon as the install puts them: where desktops look for them, an
// entry that starts kestrin in its window, an icon that draws.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"

namespace {

using testsupport::Quoted;
using testsupport::RunCommand;

// A file that can't be opened gives an empty string, so the searches in the test fail instead of
// the read throwing.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DesktopEntry, InstalledWithTheProgramWhereDesktopsLook) {
    testsupport::ScratchDir prefix;
    auto install = RunCommand("cmake --install " + Quoted(BUILD_DIR) + " --prefix " + Quoted(prefix.Path()));
    ASSERT_EQ(install.exitCode, 0) << install.output;
    std::string entry = prefix.File("share/applications/kestrin.desktop");
    std::string icon = prefix.File("share/icons/hicolor/scalable/apps/kestrin.svg");
    ASSERT_TRUE(std::filesystem::exists(entry)) << install.output;
    ASSERT_TRUE(std::filesystem::exists(icon)) << install.output;

    // The validator is optional and skipped where it isn't installed. Hints can leave its exit
    // status at 0, so its output must be empty too.
    if (testsupport::HaveTool("desktop-file-validate")) {
        auto valid = RunCommand("desktop-file-validate " + Quoted(entry));
        EXPECT_EQ(valid.exitCode, 0) << valid.output;
        EXPECT_EQ(valid.output, "") << "no hints either";
    }
    // Each wanted text has a newline at both ends, so only a whole line matches: an Exec line with
    // one more argument would fail.
    std::string text = ReadText(entry);
    // The window's class is the program's name, so the desktop ties the window to the entry.
    for (const char* line : {"\nExec=kestrin --front-end window\n", "\nIcon=kestrin\n", "\nTerminal=false\n",
                             "\nStartupWMClass=kestrin\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

    GError* error = nullptr;
    GdkPixbuf* drawn = gdk_pixbuf_new_from_file_at_size(icon.c_str(), 48, 48, &error);
    ASSERT_TRUE(drawn) << (error ? error->message : "no picture");
    // The at() lambda steps four bytes a pixel. Without alpha a pixel has three, and every index
    // would be off, so the test stops here.
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(drawn));
    // Rows can be padded, so the distance between them is asked for and not taken as 48 * 4.
    int stride = gdk_pixbuf_get_rowstride(drawn);
    const guchar* pixels = gdk_pixbuf_read_pixels(drawn);
    auto at = [&](int x, int y) { return pixels + y * stride + x * 4; };
    EXPECT_EQ(at(47, 0)[3], 0) << "the diskette's cut corner is clear";
    const guchar* body = at(4, 30);
    EXPECT_GT(int(body[2]), int(body[0]) + 40) << "the blue diskette";
    // Each comparison adds 0 or 1, which makes this a count of nearly opaque pixels with strong
    // red and little green.
    int red = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) red += at(x, y)[0] > 150 && at(x, y)[1] < 90 && at(x, y)[3] > 200;
    EXPECT_GT(red, 30) << "the clock's red ring";
    g_object_unref(drawn);
}

}  // namespace
