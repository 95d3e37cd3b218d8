// The matrix as markdown and as a static HTML page with each screen drawn in its colours.
#include <cctype>
#include <cstdio>
#include <sstream>

#include "platform/pc/cp437.h"
#include "platform/pc/screen_html.h"
#include "tools/firmware_matrix/matrix.h"

namespace matrix {
namespace {

using pc::HtmlEscaped;

std::string Took(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f s", seconds);
    return text;
}

std::string ModelColumn(const RowResult& row) {
    if (row.skipped) return "";
    if (row.model.empty()) return "not run";
    return std::string(row.ModelAgrees() ? "same" : "differs") + " (" + row.model + ": " + row.modelLabel + ")";
}

std::string Cells(const RowResult& row) {
    return row.skipped ? "skipped (" + row.skipReason + ")" : "`" + row.label + "`";
}

// 80 x 25 cells as runs of equal attribute; blinking is shown as its background only.
std::string DrawnScreen(const Screen& screen, const std::string& title) {
    std::ostringstream html;
    html << "<figure><figcaption>" << HtmlEscaped(title) << "</figcaption>";
    if (!screen.picture.empty()) {
        html << "<img class=\"shot\" src=\"" << HtmlEscaped(screen.picture) << "\" alt=\"" << HtmlEscaped(title) << "\">";
    } else {
        html << "<pre class=\"screen\">";
        for (int r = 0; r < 25; ++r) {
            int c = 0;
            while (c < 80) {
                uint8_t attribute = uint8_t(screen.cells[size_t(r * 80 + c)] >> 8);
                html << "<span style=\"color:" << pc::TextModeColour(attribute & 0x0F) << ";background:"
                     << pc::TextModeColour((attribute >> 4) & 0x07) << "\">";
                for (; c < 80 && uint8_t(screen.cells[size_t(r * 80 + c)] >> 8) == attribute; ++c) {
                    uint8_t ch = uint8_t(screen.cells[size_t(r * 80 + c)]);
                    html << HtmlEscaped(ch < 0x20 && ch != 0 ? std::string(" ") : pc::Cp437ToUtf8(ch));
                }
                html << "</span>";
            }
            html << "\n";
        }
        html << "</pre>";
    }
    html << "</figure>\n";
    return html.str();
}

std::string Introduction(const std::vector<RowResult>& rows) {
    char answer = rows.empty() ? 'Y' : char(std::toupper(rows.front().leapAnswer));
    return std::string("The test disk made by the maker, run whole on each PC firmware (the leap-year question "
                       "answered ") + answer + "), beside the emulated PC with that firmware's clock model.";
}

}  // namespace

std::string Markdown(const std::vector<RowResult>& rows) {
    std::ostringstream md;
    md << "# Firmware matrix\n\n" << Introduction(rows) << "\n\n"
          "| Firmware | Clock start | Label at the end | Verdict | Leap years | Time | Emulated PC |\n"
          "|---|---|---|---|---|---|---|\n";
    for (const RowResult& row : rows)
        md << "| " << row.plan.firmware << " | " << row.plan.startName << " | " << Cells(row) << " | "
           << (row.skipped ? "" : row.verdict) << " | " << (row.skipped ? "" : row.leap) << " | "
           << (row.skipped ? "" : Took(row.seconds)) << " | " << ModelColumn(row) << " |\n";
    return md.str();
}

std::string Html(const std::vector<RowResult>& rows) {
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Firmware matrix</title>\n"
            "<style>body{font-family:sans-serif;margin:1em;background:#f4f4f4}"
            "table{border-collapse:collapse;margin-bottom:1.5em}td,th{border:1px solid #888;padding:4px 8px;"
            "text-align:left;vertical-align:top}th{background:#ddd}"
            ".screen{font-family:'DejaVu Sans Mono',monospace;font-size:12px;line-height:15px;margin:0;"
            "display:inline-block;background:#000}"
            // Each run fills its whole row height, so the rows' colours meet without gaps.
            ".screen span{display:inline-block;height:15px;vertical-align:top}"
            ".shot{width:640px}figure{display:inline-block;margin:0 1em 1em 0;vertical-align:top}"
            "section{margin-bottom:1em}</style></head><body>\n"
            "<h1>Firmware matrix</h1>\n<p>" << HtmlEscaped(Introduction(rows)) << "</p>\n<table id=\"matrix\"><tr><th>Firmware</th><th>Clock start</th>"
            "<th>Label at the end</th><th>Verdict</th><th>Leap years</th><th>Time</th><th>Emulated PC</th></tr>\n";
    for (const RowResult& row : rows) {
        html << "<tr><td>" << HtmlEscaped(row.plan.firmware) << "</td><td>" << HtmlEscaped(row.plan.startName) << "</td><td>"
             << (row.skipped ? "skipped (" + HtmlEscaped(row.skipReason) + ")" : "<code>" + HtmlEscaped(row.label) + "</code>")
             << "</td><td>" << HtmlEscaped(row.skipped ? "" : row.verdict) << "</td><td>"
             << HtmlEscaped(row.skipped ? "" : row.leap) << "</td><td>" << (row.skipped ? "" : Took(row.seconds))
             << "</td><td>" << HtmlEscaped(ModelColumn(row)) << "</td></tr>\n";
    }
    html << "</table>\n";
    for (const RowResult& row : rows) {
        if (row.skipped) continue;
        html << "<section><h2>" << HtmlEscaped(row.plan.firmware + ", clock from " + row.plan.startName) << "</h2>\n";
        if (row.verdictScreen.Empty() && row.finalScreen.Empty())
            html << "<p>No screen could be read on this firmware: the outcome is the diskette's label.</p>\n";
        if (!row.verdictScreen.Empty()) html << DrawnScreen(row.verdictScreen, "Verdict screen");
        if (!row.finalScreen.Empty()) html << DrawnScreen(row.finalScreen, "Final screen");
        if (!row.model.empty() && !row.ModelAgrees() && !row.modelFinalScreen.Empty())
            html << DrawnScreen(row.modelFinalScreen, "The emulated PC's final screen (" + row.model + ")");
        html << "</section>\n";
    }
    html << "</body></html>\n";
    return html.str();
}

}  // namespace matrix
