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

// Rounds to whole seconds, so 118.7 becomes "119 s". The overload for a RowResult further down
// calls this one and leaves skipped rows blank.
std::string Took(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f s", seconds);
    return text;
}

// What the label's three codes say, as the key on the page explains them.
std::string LabelWords(const std::string& label) {
    // The codes are read by position: bytes 0 to 7 hold the name, 8 the stage, 9 the restart and
    // 10 the leap years. Any other length, including the empty label of a row that has none, has
    // to leave here before the indexing below.
    if (label.size() != 11) return "no test label";
    // Takes the digits '1' to '3'. A blank restart code, or any other character, comes out as "?".
    auto dateOf = [](char code) {
        return code == '1' ? "1 Jan 2000" : code == '2' ? "1 Jan 1900" : code == '3' ? "another date" : "?";
    };
    // The third code, label[10], is not put into words here; LeapWords fills that column from
    // row.leap instead.
    char stage = label[8], result = label[9];
    if (stage == 'A') return "the rollover test did not finish";
    // B, C and D stand for the same three dates as 1, 2 and 3, so the letter is shifted onto the
    // digit: 'C' - 'B' + '1' is '2', which dateOf turns into 1 Jan 1900.
    if (stage >= 'B' && stage <= 'D')
        return std::string("day change gave ") + dateOf(char(stage - 'B' + '1')) + "; not evaluated yet";
    // With stage '2' and restart '1' this reads "day change gave 1 Jan 1900; after the restart 1
    // Jan 2000".
    if (stage >= '1' && stage <= '3')
        return std::string("day change gave ") + dateOf(stage) + "; after the restart " + dateOf(result);
    return "not a label the program writes";
}

// The leap-year cell in words, on every row.
std::string LeapWords(const RowResult& row) {
    const std::string& leap = row.leap;
    if (row.skipped) return "";
    if (leap == "correct") return "correct for 2000 to 2015";
    if (leap == "correct-with-corvane") return "correct once Corvane is installed";
    // rfind with position 0 tests only the start of the string. substr(6) drops "failed" but keeps
    // the space after it, so "failed 2004" becomes "wrong for 2004".
    if (leap.rfind("failed", 0) == 0) return "wrong for" + leap.substr(6);
    if (leap == "declined") return "declined (answered N)";
    if (leap == "not-offered" || leap == "not offered") return "not offered: the date after the restart was wrong";
    // From here on row.leap held none of the known results, so the reason comes from how the run
    // went. A run that ended without a leap-year result is put down to a fatal error, which also
    // counts as ended.
    if (!row.ended) return "not reached: the run did not end";
    return "not reached: the run stopped with a fatal error";
}

// Does not look at row.skipped, so callers must deal with skipped rows first. Without a model,
// ending is enough to pass; a fatal error passes too when the model agrees.
bool Passed(const RowResult& row) { return row.ended && (row.model.empty() || row.ModelAgrees()); }

// The row's outcome in words: it passes when the run ended as the program ends one and the
// emulated PC with the firmware's model ended the same way.
std::string OutcomeWords(const RowResult& row) {
    // The tests follow the same conditions as RowClass and Passed, so the words and the row's
    // colour agree. A change to one needs the same change in the others.
    if (row.skipped) return "skipped (" + row.skipReason + ")";
    if (!row.ended) return "fail: the run did not end";
    if (row.model.empty()) return "pass (no model compared)";
    if (!row.ModelAgrees()) return "fail: the " + row.model + " model differs, " + row.Difference();
    return "pass: the " + row.model + " model ended the same";
}

// The three names are also the tr classes in Html's style sheet; a renamed one loses its colour
// there.
const char* RowClass(const RowResult& row) { return row.skipped ? "skipped" : Passed(row) ? "pass" : "fail"; }

// Printed by both Markdown and Html, one list item per entry. Adjacent literals join into one
// entry, so only the commas separate items. The wording has to stay in step with LabelWords and
// OutcomeWords.
constexpr const char* LabelKey[] = {
    "The label is BIOSTEST and three codes: where the test stands, the date after the restart, "
    "the leap-year test.",
    "Stage: A the rollover test has not finished (a fatal error leaves it there); B, C, D the day "
    "change was watched and gave 1 Jan 2000, 1 Jan 1900 or another date, the evaluation follows at "
    "the next boot; 1, 2, 3 finished, with that day change.",
    "Restart: 1, 2, 3 the date after the restart was 1 Jan 2000, 1 Jan 1900 or another date; blank "
    "not evaluated.",
    "Leap years: + correct for 2000 to 2015; - correct once Corvane is installed; 0 to 9, A to F "
    "wrong for the year 2000 plus that digit; blank not run (declined, not offered or not reached).",
    "Verdict: the recommendation the program showed, or the fatal error that stopped it.",
    "Outcome: pass (green) when the run ended as the program ends one and the emulated PC with the "
    "firmware's model ended with the same label and screens; fail (red) otherwise.",
};

// 80 x 25 cells as runs of equal attribute; blinking is shown as its background only.
std::string DrawnScreen(const Screen& screen, const std::string& title) {
    // Expects a screen that is not Empty(). A picture wins over cells; without one, all 2000 cells
    // must be there, since the loops index them unchecked.
    std::ostringstream html;
    html << "<figure><figcaption>" << HtmlEscaped(title) << "</figcaption>";
    if (!screen.picture.empty()) {
        html << "<img class=\"shot\" src=\"" << HtmlEscaped(screen.picture) << "\" alt=\"" << HtmlEscaped(title) << "\">";
    } else {
        html << "<pre class=\"screen\">";
        for (int r = 0; r < 25; ++r) {
            int c = 0;
            while (c < 80) {
                // A cell keeps its attribute in the high byte and its character in the low byte:
                // 0x1F41 is character 0x41 in colour 15 on background 1.
                uint8_t attribute = uint8_t(screen.cells[size_t(r * 80 + c)] >> 8);
                // The mask 0x07 drops the blink bit: attribute 0x9F gets background 1, just as
                // 0x1F does.
                html << "<span style=\"color:" << pc::TextModeColour(attribute & 0x0F) << ";background:"
                     << pc::TextModeColour((attribute >> 4) & 0x07) << "\">";
                // The first cell matches by definition, so c moves on at least once and the outer
                // loop ends. Stopping at 80 closes the span before the line break.
                for (; c < 80 && uint8_t(screen.cells[size_t(r * 80 + c)] >> 8) == attribute; ++c) {
                    uint8_t ch = uint8_t(screen.cells[size_t(r * 80 + c)]);
                    // Control codes 0x01 to 0x1F are drawn as a space, which keeps the columns
                    // aligned; 0 goes through the code page conversion like the printable
                    // characters.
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

// The answer is read from the first row and stated for the whole matrix, so all rows are taken to
// share it; with no rows it reads 'Y'. The result is plain text, which Html escapes itself.
std::string Introduction(const std::vector<RowResult>& rows, const RunFacts& facts) {
    char answer = rows.empty() ? 'Y' : char(std::toupper(rows.front().leapAnswer));
    return std::string("The test disk made by the maker, run whole on each PC firmware (the leap-year question "
                       "answered ") + answer + "), beside the emulated PC with that firmware's clock model. Run on " +
           facts.date + " on " + facts.machine + ".";
}

std::string Took(const RowResult& row) { return row.skipped ? "" : Took(row.seconds); }
std::string LabelCell(const RowResult& row) { return row.skipped ? "" : row.label + " (" + LabelWords(row.label) + ")"; }

}  // namespace

std::string Markdown(const std::vector<RowResult>& rows, const RunFacts& facts) {
    std::ostringstream md;
    md << "# Firmware matrix\n\n" << Introduction(rows, facts) << "\n\n";
    for (const char* line : LabelKey) md << "- " << line << "\n";
    // Header, separator and rows must each have the same seven columns. Skipped rows keep theirs
    // too, with only firmware, clock start and outcome filled in.
    md << "\n| Firmware | Clock start | Label at the end | Verdict | Leap years | Time | Outcome |\n"
          "|---|---|---|---|---|---|---|\n";
    for (const RowResult& row : rows)
        md << "| " << row.plan.firmware << " | " << row.plan.startName << " | " << LabelCell(row) << " | "
           << (row.skipped ? "" : row.verdict) << " | " << LeapWords(row) << " | " << Took(row) << " | "
           << OutcomeWords(row) << " |\n";
    return md.str();
}

// Goes through the rows twice: first for the summary table, then for a section of screens per row
// that ran. Pictures are linked by bare file name, so the page has to lie in the same directory.
std::string Html(const std::vector<RowResult>& rows, const RunFacts& facts) {
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Firmware matrix</title>\n"
            "<style>body{font-family:sans-serif;margin:1em;background:#f4f4f4}"
            "table{border-collapse:collapse;margin-bottom:1.5em}td,th{border:1px solid #888;padding:4px 8px;"
            "text-align:left;vertical-align:top}th{background:#ddd}"
            "tr.pass td{background:#d4edd4}tr.fail td{background:#f4c8c8}tr.skipped td{background:#e4e4e4}"
            "ul.key{max-width:70em}"
            ".screen{font-family:'DejaVu Sans Mono',monospace;font-size:12px;line-height:15px;margin:0;"
            "display:inline-block;background:#000}"
            // Each run fills its whole row height, so the rows' colours meet without gaps.
            ".screen span{display:inline-block;height:15px;vertical-align:top}"
            ".shot{width:640px}figure{display:inline-block;margin:0 1em 1em 0;vertical-align:top}"
            "section{margin-bottom:1em}</style></head><body>\n"
            "<h1>Firmware matrix</h1>\n<p>" << HtmlEscaped(Introduction(rows, facts)) << "</p>\n<ul class=\"key\">";
    for (const char* line : LabelKey) html << "<li>" << HtmlEscaped(line) << "</li>";
    html << "</ul>\n<table id=\"matrix\"><tr><th>Firmware</th><th>Clock start</th>"
            "<th>Label at the end</th><th>Verdict</th><th>Leap years</th><th>Time</th><th>Outcome</th></tr>\n";
    for (const RowResult& row : rows) {
        html << "<tr class=\"" << RowClass(row) << "\"><td>" << HtmlEscaped(row.plan.firmware) << "</td><td>"
             << HtmlEscaped(row.plan.startName) << "</td><td>"
             << (row.skipped ? "" : "<code>" + HtmlEscaped(row.label) + "</code><br>" + HtmlEscaped(LabelWords(row.label)))
             << "</td><td>" << HtmlEscaped(row.skipped ? "" : row.verdict) << "</td><td>" << HtmlEscaped(LeapWords(row))
             << "</td><td>" << Took(row) << "</td><td>" << HtmlEscaped(OutcomeWords(row)) << "</td></tr>\n";
    }
    html << "</table>\n";
    for (const RowResult& row : rows) {
        if (row.skipped) continue;
        html << "<section><h2>" << HtmlEscaped(row.plan.firmware + ", clock from " + row.plan.startName) << "</h2>\n";
        // Looks only at the firmware's own screens; the model's may still be drawn below this
        // note.
        if (row.verdictScreen.Empty() && row.finalScreen.Empty())
            html << "<p>No screen could be read on this firmware: the outcome is the diskette's label.</p>\n";
        if (!row.verdictScreen.Empty()) html << DrawnScreen(row.verdictScreen, "Verdict screen");
        if (!row.finalScreen.Empty()) html << DrawnScreen(row.finalScreen, "Final screen");
        // The model's screens are drawn only when it ended otherwise, for comparison with the
        // firmware's above them.
        if (!row.model.empty() && !row.ModelAgrees()) {
            if (!row.modelVerdictScreen.Empty())
                html << DrawnScreen(row.modelVerdictScreen, "The emulated PC's verdict screen (" + row.model + ")");
            if (!row.modelFinalScreen.Empty())
                html << DrawnScreen(row.modelFinalScreen, "The emulated PC's final screen (" + row.model + ")");
        }
        html << "</section>\n";
    }
    html << "</body></html>\n";
    return html.str();
}

}  // namespace matrix
