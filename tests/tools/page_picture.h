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

// Loads the page in headless Chromium and writes its picture, the window width x height;
// the command's result (exit status and output).
inline testsupport::CommandResult ShootPage(const std::string& page, const std::string& png, int width, int height,
                                            const std::string& profile) {
    using testsupport::Quoted;
    std::string command = "chromium --headless --disable-gpu --no-first-run --disable-background-networking "
                          "--disable-component-update --disable-sync --user-data-dir=" +
                          Quoted(profile) + (::geteuid() == 0 ? " --no-sandbox" : "") + " --window-size=" +
                          std::to_string(width) + "," + std::to_string(height) + " --screenshot=" + Quoted(png) +
                          " " + Quoted("file://" + page);
    return testsupport::RunCommand("timeout 120 " + command);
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
