// The results report as CSV for spreadsheets (RFC 4180): CR LF line ends, and a field that holds a
// comma, a quote, CR or LF in quotes, its quotes doubled.
#include <ostream>

#include "report/results_report_facts.h"

namespace testdisk::report {
namespace {

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

template <typename Cell>
void PutRow(std::ostream& out, Cell cell) {
    const std::vector<Field>& fields = Fields();
    for (size_t i = 0; i < fields.size(); ++i) out << (i ? "," : "") << CsvField(cell(fields[i]));
    out << "\r\n";
}

}  // namespace

void WriteCsv(const std::vector<Facts>& all, std::ostream& out) {
    PutRow(out, [](const Field& field) { return std::string(field.name); });
    for (const Facts& f : all) PutRow(out, [&f](const Field& field) { return FieldText(field.of(f)); });
}

}  // namespace testdisk::report
