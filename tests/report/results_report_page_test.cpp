// The results report's page in a real browser: headless Chromium builds its document, takes its
// picture and prints it; every disk, its recommendation and each verdict screen must be there.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "report/results_report.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_disk.h"
#include "tests/tools/page_picture.h"

namespace testdisk {
namespace {

using testsupport::Bytes;

Bytes DiskWithLabel(const std::string& name11) {
    return testsupport::TestDisk().Program(testsupport::ReadFileBytes(IMAGES_DIR "/BIOSTEST.SYS")).Label(name11).Build();
}

// The text of serialized markup: tags dropped, the entities a serializer writes put back.
std::string TextOf(const std::string& html) {
    std::string text = std::regex_replace(html, std::regex("<[^>]*>"), "");
    const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                                            {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}};
    for (auto [entity, character] : entities)
        for (size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, std::strlen(entity), character);
    return text;
}

// The cells of each row of the disks' table, by the cell's class, and the row's class.
struct Row {
    std::string rowClass;
    std::map<std::string, std::string> cells;
};
std::vector<Row> DiskRows(const std::string& dom) {
    std::vector<Row> rows;
    size_t table = dom.find("<table class=\"disks\">");
    if (table == std::string::npos) return rows;
    std::string body = dom.substr(table, dom.find("</table>", table) - table);
    std::regex rowPattern("<tr class=\"([a-z-]+)\">(.*?)</tr>"), cellPattern("<td class=\"([A-Za-z]+)\">(.*?)</td>");
    for (std::sregex_iterator r(body.begin(), body.end(), rowPattern), end; r != end; ++r) {
        Row row{(*r)[1]};
        std::string cells = (*r)[2];
        for (std::sregex_iterator c(cells.begin(), cells.end(), cellPattern); c != end; ++c)
            row.cells[(*c)[1]] = TextOf((*c)[2]);
        rows.push_back(row);
    }
    return rows;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(ReportPage, ChromiumShowsEveryDiskItsRecommendationAndEachVerdictScreen) {
    if (!matrix::CanShootPages()) GTEST_SKIP() << "chromium or ImageMagick not installed";
    testsupport::ScratchDir dir;
    const struct {
        const char* name;
        const char* label;   // none: a directory
        const char* rowClass;
        const char* recommendation;
    } disks[] = {
        {"all well.img", "BIOSTEST11+", "all-well",
         "RECOMMENDATION:  This system fully supports the century change and does not require Corvane."},
        {"<i>corvane & \"co\" <!-- .img", "BIOSTEST12B", "corvane",
         "RECOMMENDATION:  Install Corvane or replace the BIOS."},
        {"replace.img", "BIOSTEST33 ", "replace-bios", "RECOMMENDATION:  Replace the BIOS."},
        {"not run.img", "BIOSTESTA  ", "no-verdict", ""},
        {"a folder", nullptr, "no-verdict", ""},
    };
    std::vector<std::string> paths;
    for (const auto& disk : disks) {
        paths.push_back(dir.File(disk.name));
        if (disk.label) testsupport::WriteFileBytes(paths.back(), DiskWithLabel(disk.label));
        else std::filesystem::create_directory(paths.back());
    }
    std::ostringstream page, err;
    WriteResultsReport(paths, ReportFormat::Html, page, err, "kestrin");
    EXPECT_EQ(page.str().find("<script"), std::string::npos) << "a script";
    EXPECT_EQ(page.str().find("http"), std::string::npos) << "something to fetch";
    std::string file = dir.File("room.html");
    std::ofstream(file) << page.str();

    testsupport::CommandResult dom = matrix::DumpPage(file, dir.File("profile"));
    ASSERT_EQ(dom.exitCode, 0) << dom.output;
    std::vector<Row> rows = DiskRows(dom.output);
    ASSERT_EQ(rows.size(), std::size(disks)) << dom.output;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(disks[i].name);
        EXPECT_EQ(rows[i].cells["path"], paths[i]);
        EXPECT_EQ(rows[i].cells["recommendation"], disks[i].recommendation);
        EXPECT_EQ(rows[i].rowClass, disks[i].rowClass);
    }
    EXPECT_EQ(rows[4].cells["reason"], "a directory");
    std::string text = TextOf(dom.output);
    EXPECT_NE(text.find("BIOS test results of 5 disks"), std::string::npos);
    // The summary: a count for each recommendation and each state without one.
    for (const char* group : {"1RECOMMENDATION:  Replace the BIOS.", "1made, not yet run", "1not a diskette"})
        EXPECT_NE(text.find(group), std::string::npos) << group;
    // A verdict screen for each of the three finished disks, with the leap-year screen of the
    // two that ran it; the box as the PC drew it.
    EXPECT_EQ(Count(dom.output, "<pre class=\"screen\""), 3u + 2u);
    EXPECT_EQ(Count(text, "║  RECOMMENDATION:  "), 3u);
    EXPECT_NE(text.find("║  The leap year calculation failed for the year 2011.  Please inform"), std::string::npos);
    EXPECT_NE(text.find("╚══════"), std::string::npos);

    std::string shot = dir.File("page.png");
    testsupport::CommandResult run = matrix::ShootPage(file, shot, 1200, 2600, dir.File("profile"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::map<std::string, long> colours = matrix::ColourCounts(shot);
    EXPECT_GT(colours["#0000AA"], 3 * 100000) << "the verdict screens are not in the PC's blue";
    EXPECT_GT(colours["#AAAAAA"], 5000) << "no light grey text on the screens";
    EXPECT_GT(colours["#D6F0D2"], 2000) << "no green row";
    EXPECT_GT(colours["#FBE9B7"], 2000) << "no amber row";
    EXPECT_GT(colours["#F6C9C4"], 2000) << "no red row";
    std::ofstream(BUILD_DIR "/tests/report/results-report-page.png", std::ios::binary)
        << std::ifstream(shot, std::ios::binary).rdbuf();  // kept for a look

    // Printed, the verdicts start on a page of their own and keep their colours.
    std::string pdf = dir.File("room.pdf");
    testsupport::CommandResult printed = matrix::PrintPage(file, pdf, dir.File("profile"));
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    std::stringstream pdfText;
    pdfText << std::ifstream(pdf, std::ios::binary).rdbuf();
    EXPECT_GE(Count(pdfText.str(), "/Type /Page\n") + Count(pdfText.str(), "/Type /Page "), 2u);
    std::ofstream(BUILD_DIR "/tests/report/results-report-page.pdf", std::ios::binary) << pdfText.str();
}

}  // namespace
}  // namespace testdisk
