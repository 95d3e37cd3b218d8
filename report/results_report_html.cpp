// The results report as one self-contained page: a summary by recommendation, a table of the
// disks coloured by it, and each finished disk's verdict screen as the tested PC drew it. Nothing
// is loaded from elsewhere and no script runs; print styles keep the colours and the screens whole.
#include <ostream>

#include "biostest/console.h"
#include "biostest/screens.h"
#include "platform/pc/cp437.h"
#include "platform/pc/screen_html.h"
#include "report/results_report_facts.h"

namespace testdisk::report {
namespace {

using pc::HtmlEscaped;

// className ties table rows, articles and the colour key to the rules in Style, so a class renamed
// in one place must be renamed in the other.
struct UrgencyLook {
    const char* className;
    const char* words;  // for the colour key
};
// Indexed by Urgency.
constexpr UrgencyLook UrgencyLooks[] = {
    {"all-well", "all well"},
    {"corvane", "Corvane or a new BIOS"},
    {"replace-bios", "a new BIOS"},
    {"no-verdict", "no verdict"},
};
const UrgencyLook& LookOf(Urgency urgency) { return UrgencyLooks[int(urgency)]; }

// The selectors depend on the class names of UrgencyLooks, on the field name "path" and on the id
// "verdicts" written below. In print, the table heading repeats on each page, and a row or an
// article is kept on one page where it fits.
constexpr char Style[] =
    "body{font-family:sans-serif;margin:1.5em;color:#111;background:#fff}"
    "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:1.5em}h3{font-size:1em;margin:1em 0 .4em}"
    "table{border-collapse:collapse}td,th{border:1px solid #999;padding:3px 7px;text-align:left;"
    "vertical-align:top}th{background:#ddd}"
    "tr.all-well td{background:#d6f0d2}tr.corvane td{background:#fbe9b7}"
    "tr.replace-bios td{background:#f6c9c4}tr.no-verdict td{background:#ececec}"
    ".summary td{border:none;padding:2px 7px}.summary .count{text-align:right;font-weight:bold}"
    ".summary .bar{width:16em}.summary .bar span{display:block;height:1.1em}"
    ".all-well .bar span,.key .all-well{background:#3c9a3c}.corvane .bar span,.key .corvane{background:#d9a400}"
    ".replace-bios .bar span,.key .replace-bios{background:#c0392b}"
    ".no-verdict .bar span,.key .no-verdict{background:#999}"
    ".key span{display:inline-block;color:#fff;padding:1px 6px;margin-right:.5em}"
    ".disks td.path{font-family:monospace;overflow-wrap:break-word;max-width:24em}"
    ".screen{font-family:'DejaVu Sans Mono','Liberation Mono',monospace;font-size:13px;line-height:1.17;"
    "margin:0 0 .6em;padding:4px 0;display:inline-block;white-space:pre}"
    "article{margin-bottom:1.2em}"
    "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "@media print{body{margin:0;font-size:10pt}.screen{font-size:8pt}"
    "article,tr{break-inside:avoid}thead{display:table-header-group}"
    "#verdicts{break-before:page}}";

void PutSummary(std::ostream& out, const std::vector<Facts>& all) {
    out << "<section id=\"summary\"><h2>Summary</h2>\n<table class=\"summary\">\n";
    for (const Group& group : GroupsOf(all)) {
        // The first disk can stand for its whole group, since all members share the recommendation
        // text or the state words by which they were grouped.
        const Facts& f = *group.first;
        // The group's share of all disks, rounded down: 2 of 3 gives a bar of 66%. With no disks
        // there are no groups, so the division by zero is never reached.
        int percent = int(100 * group.count / int(all.size()));
        std::string words = f.verdict ? RecommendationLine(f) : StateGroupWords(f);
        out << "<tr class=\"" << LookOf(UrgencyOf(f)).className << "\"><td class=\"count\">" << group.count
            << "</td><td class=\"bar\"><span style=\"width:" << percent << "%\"></span></td><td>"
            << HtmlEscaped(words) << "</td></tr>\n";
    }
    out << "</table>\n<p class=\"key\">";
    for (const UrgencyLook& look : UrgencyLooks)
        out << "<span class=\"" << look.className << "\">" << HtmlEscaped(look.words) << "</span>";
    out << "</p></section>\n";
}

void PutTable(std::ostream& out, const std::vector<Facts>& all) {
    out << "<section id=\"disks\"><h2>Disks</h2>\n<table class=\"disks\"><thead><tr>";
    // The heading and the rows below filter the same list by inPageTable, which keeps each cell
    // under its own heading.
    for (const Field& field : Fields())
        if (field.inPageTable) out << "<th>" << HtmlEscaped(field.heading) << "</th>";
    out << "</tr></thead><tbody>\n";
    for (const Facts& f : all) {
        out << "<tr class=\"" << LookOf(UrgencyOf(f)).className << "\">";
        for (const Field& field : Fields())
            if (field.inPageTable)
                out << "<td class=\"" << field.name << "\">" << HtmlEscaped(FieldText(field.of(f))) << "</td>";
        out << "</tr>\n";
    }
    out << "</tbody></table></section>\n";
}

// A screen of the test program, the banner above it, in the program's screen colours.
template <typename Compose>
void PutScreen(std::ostream& out, Compose compose) {
    // Room for the banner and one screen together, as both are composed into this one buffer.
    char text[biostest::BannerBytes + biostest::ScreenBytes];
    biostest::TextBuilder builder(text, sizeof text);
    // The banner goes first because compose adds to the same builder, and the order of the calls
    // is the order of the rows.
    biostest::ComposeBanner(builder);
    compose(builder);
    // A text mode attribute holds the foreground in its low four bits and the background in bits 4
    // to 6: 1Fh would be colour 15 on colour 1. The mask 07h leaves out bit 7, which is no part of
    // the background colour here.
    uint8_t attribute = biostest::ScreenAttribute;
    out << "<pre class=\"screen\" style=\"color:" << pc::TextModeColour(attribute & 0x0F)
        << ";background:" << pc::TextModeColour((attribute >> 4) & 0x07) << "\">";
    // Reads up to the first zero byte, so the composed text has to end in one.
    std::string rows(text);
    // A row counts only when CR LF ends it; the step of 2 passes over both characters, and text
    // after the last pair is not shown.
    for (size_t start = 0, end; (end = rows.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string row = rows.substr(start, end - start);
        // Every row is made 80 columns wide, so that the background fills the whole screen width.
        // This must precede the conversion: in code page 437 one byte is one column, while in
        // UTF-8 a box-drawing character takes three bytes.
        row.resize(80, ' ');
        out << HtmlEscaped(pc::Cp437ToUtf8(row)) << "\n";
    }
    out << "</pre>\n";
}

void PutVerdicts(std::ostream& out, const std::vector<Facts>& all) {
    // The section opens at the first disk with a verdict and closes only if it was opened, so a
    // report without verdicts has no empty section.
    bool any = false;
    for (const Facts& f : all) {
        if (!f.verdict) continue;
        if (!any) out << "<section id=\"verdicts\"><h2>Verdicts as the tested PCs showed them</h2>\n";
        any = true;
        out << "<article class=\"" << LookOf(UrgencyOf(f)).className << "\"><h3>" << HtmlEscaped(f.path) << "</h3>\n";
        // Both indices are set here, because Gather stores a verdict only after it has found them.
        biostest::DateClass running = ClassNames[*f.running].dateClass, reboot = ClassNames[*f.reboot].dateClass;
        // The screen is composed anew from the two date classes. The leap-year screen follows only
        // where one was shown, so a declined test adds none.
        PutScreen(out, [&](biostest::TextBuilder& b) { biostest::ComposeVerdictScreen(b, running, reboot); });
        if (f.leap && f.leap->screen)
            PutScreen(out, [&](biostest::TextBuilder& b) {
                biostest::ComposeLeapScreen(b, *f.leap->screen, f.leap->yearUnderTest);
            });
        out << "</article>\n";
    }
    if (any) out << "</section>\n";
}

}  // namespace

void WriteHtml(const std::vector<Facts>& all, std::ostream& out) {
    std::string title = "BIOS test results of " + std::to_string(all.size()) + (all.size() == 1 ? " disk" : " disks");
    // The charset must be UTF-8, as the rows of the screens are converted to it. The title is
    // escaped, and Style goes in as it is.
    out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" << HtmlEscaped(title)
        << "</title>\n<style>" << Style << "</style></head><body>\n<h1>" << HtmlEscaped(title) << "</h1>\n";
    PutSummary(out, all);
    PutTable(out, all);
    PutVerdicts(out, all);
    out << "</body></html>\n";
}

}  // namespace testdisk::report
