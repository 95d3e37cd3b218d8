// The matrix page as a real browser shows it: headless Chromium's picture of it, and the
// pixels of each colour in that picture.
#pragma once

#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"

namespace matrix {

inline bool CanShootPages() { return testsupport::HaveTool("chromium") && testsupport::HaveTool("convert"); }

// Headless Chromium with its own profile folder, nothing fetched in the background; what to
// do with the page follows.
inline std::string HeadlessChromium(const std::string& profile) {
    return "timeout 120 chromium --headless --disable-gpu --no-first-run --disable-background-networking "
           "--disable-component-update --disable-sync --user-data-dir=" +
           testsupport::Quoted(profile) + (::geteuid() == 0 ? " --no-sandbox" : "");
}

// Loads the page in headless Chromium and writes its picture, the window width x height;
// the command's result (exit status and output).
inline testsupport::CommandResult ShootPage(const std::string& page, const std::string& png, int width, int height,
                                            const std::string& profile) {
    using testsupport::Quoted;
    return testsupport::RunCommand(HeadlessChromium(profile) + " --window-size=" + std::to_string(width) + "," +
                                   std::to_string(height) + " --screenshot=" + Quoted(png) + " " +
                                   Quoted("file://" + page));
}

// The page's document as Chromium built it, serialized; its messages on standard error are dropped.
inline testsupport::CommandResult DumpPage(const std::string& page, const std::string& profile) {
    using testsupport::Quoted;
    return testsupport::RunCommand(HeadlessChromium(profile) + " --dump-dom " + Quoted("file://" + page) +
                                   " 2>/dev/null");
}

// Prints the page to a PDF file as the print styles lay it out.
inline testsupport::CommandResult PrintPage(const std::string& page, const std::string& pdf,
                                            const std::string& profile) {
    using testsupport::Quoted;
    return testsupport::RunCommand(HeadlessChromium(profile) + " --no-pdf-header-footer --print-to-pdf=" +
                                   Quoted(pdf) + " " + Quoted("file://" + page));
}

// Pixels of each colour in a PNG, by ImageMagick's histogram ("#0000AA" -> count).
inline std::map<std::string, long> ColourCounts(const std::string& png) {
    std::map<std::string, long> counts;
    std::stringstream lines(testsupport::RunCommand("convert " + testsupport::Quoted(png) + " -format %c histogram:info:-").output);
    std::string line;
    while (std::getline(lines, line)) {
        size_t hash = line.find('#');
        if (hash == std::string::npos) continue;
        counts[line.substr(hash, 7)] += std::stol(line);
    }
    return counts;
}

}  // namespace matrix
