// firmware-matrix: the test disk on every PC firmware within reach, written out as a table.
#include <fstream>
#include <iostream>
#include <string>

#include "platform/common/usage.h"
#include "tools/firmware_matrix/matrix.h"

namespace {

// Turns the command line into matrix::Options, has RunMatrix run the rows, then writes the
// returned rows and the facts of this run as Markdown and as HTML. Bad options end the program
// with status 2 before a disk is made. The rows then decide between 0 and 1, and an exception from
// the run also gives 1.
const std::string Program = "firmware_matrix";
// The command the user typed: this program, or tools/firmware-matrix, which builds it and
// starts it under its own name (exec -a) with --maker given.
std::string command = Program;

// Returns the exit status, so that main can report the error and leave in one statement.
int BadUsage(const std::string& message) {
    std::cerr << command << ": " << message << "\n" << platform::UsageHint(command) << "\n";
    return 2;
}

void Usage(std::ostream& out) {
    out << "Usage: " << command << " --maker KESTRIN [--out DIR] [--only FIRMWARE]...\n"
           "         [--no-leap-test] [--no-model]\n"
           "Makes a test disk with KESTRIN, runs it whole on each installed PC firmware in\n"
           "parallel (answering Y to the leap-year question, N with --no-leap-test) and on\n"
           "the emulated PC with that firmware's clock model (not with --no-model), and\n"
           "writes DIR/firmware-matrix.md and .html (default DIR: firmware-matrix).\n"
           "FIRMWARE: " << matrix::FirmwareKeyList() << ".\n"
           "Exit status: 0 every row ended as the program ends a run and the model agreed,\n"
           "1 otherwise, 2 bad usage.\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 0 && std::string(argv[0]).find("firmware-matrix") != std::string::npos) command = argv[0];
    matrix::Options options;
    options.outDirectory = "firmware-matrix";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option given last without its value matches no branch that needs one and falls
        // through to the bad usage at the end: with "--out" as the last argument, i + 1 equals
        // argc.
        bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            Usage(std::cout);
            return 0;
        } else if (arg == "--version") {
            std::cout << platform::VersionLine(Program) << "\n";
            return 0;
        } else if (arg == "--maker" && hasValue) {
            options.maker = argv[++i];
        } else if (arg == "--out" && hasValue) {
            options.outDirectory = argv[++i];
        } else if (arg == "--only" && hasValue) {
            // Keys add up over repeated options, and each is checked here, before the slow work
            // starts.
            options.only.push_back(argv[++i]);
            if (!matrix::IsFirmwareKey(options.only.back()))
                return BadUsage("no firmware \"" + options.only.back() + "\"; known: " + matrix::FirmwareKeyList());
        } else if (arg == "--no-leap-test") {
            options.leapAnswer = 'n';
        } else if (arg == "--no-model") {
            options.compareModels = false;
        } else {
            return BadUsage("unknown or incomplete option \"" + arg + "\"");
        }
    }
    // Checked after the loop, so that --help and --version work without a maker.
    if (options.maker.empty()) {
        return BadUsage("--maker KESTRIN is needed");
    }
    try {
        // Must come before the two files are opened, since RunMatrix creates the output directory.
        std::vector<matrix::RowResult> rows = matrix::RunMatrix(options, std::cout);
        matrix::RunFacts facts = matrix::ThisRun();
        std::ofstream(options.outDirectory + "/firmware-matrix.md") << matrix::Markdown(rows, facts);
        std::ofstream(options.outDirectory + "/firmware-matrix.html") << matrix::Html(rows, facts);
        std::cout << "wrote " << options.outDirectory << "/firmware-matrix.md and firmware-matrix.html\n";
        bool good = true;
        // A skipped row counts as good, so a run with no firmware installed exits with 0. Without
        // the model runs the model labels stay empty and ModelAgrees would fail on a labelled
        // disk, so it is asked only when models were compared.
        for (const matrix::RowResult& row : rows)
            good &= row.skipped || (row.ended && (!options.compareModels || row.ModelAgrees()));
        return good ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << command << ": " << e.what() << "\n";
        return 1;
    }
}
