// The results report of used test disks: the state each diskette's label records and, for a
// finished run, the verdict and leap-year outcome in the test program's own words.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace testdisk {

enum class ReportFormat { Text, Json, Csv, Html };

// Reads each path (never writes), prints its report on out, a one-line error on err for a path
// that is no diskette at all, and with several paths in text a summary by recommendation. CSV
// and HTML are one table and one page for all paths.
// Returns 0 when every path was a test disk whose state could be read, else 1.
int WriteResultsReport(const std::vector<std::string>& paths, ReportFormat format, std::ostream& out,
                       std::ostream& err, const std::string& program);

// The command "PROGRAM --report [--json|--csv|--html] PATH...": arguments without the program name.
// Exit status as WriteResultsReport, 2 for bad usage.
int RunReportCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                     const std::string& program);
std::string ReportUsageText(const std::string& program);

// What a diskette that is not blank holds, for a maker that will not make a test disk on it:
// "a finished test disk: " and its recommendation in one line, "a test disk, made, not yet run",
// "a diskette with files of its own"; empty for a blank diskette or what is no diskette.
std::string UsedDiskWords(const std::string& path);
// A test disk that holds a result: a finished run.
bool HoldsResult(const std::string& path);

}  // namespace testdisk
