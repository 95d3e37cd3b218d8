// The program's start-up on Windows: its command line, the version, the help and the report.
// The dialog, --batch and --script follow once the class library runs on the real API.
#include <iostream>
#include <string>
#include <vector>

#include "platform/common/usage.h"
#include "maker/host/startup.h"
#include "report/results_report.h"

namespace {

constexpr const char* Program = "kestrin";

// "--report" anywhere before "--" makes the whole command line the report's.
bool IsReportCommand(const std::vector<std::string>& arguments) {
    for (const std::string& a : arguments) {
        if (a == "--") return false;
        if (a == "--report") return true;
    }
    return false;
}

int Run(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (IsReportCommand(arguments)) return testdisk::RunReportCommand(arguments, std::cout, std::cerr, Program);
    std::string error;
    std::optional<win::StartupOptions> options = win::ParseStartupOptions(argc, argv, &error);
    if (!options) {
        std::cerr << Program << ": " << error << "\n" << platform::UsageHint(Program) << std::endl;
        return 2;
    }
    if (options->help) {
        std::cout << win::UsageText(Program);
        return 0;
    }
    if (options->version) {
        std::cout << platform::VersionLine(Program) << std::endl;
        return 0;
    }
    std::cerr << Program << ": this Windows build reads test disks only (--report PATH...);\n"
              << "    making one needs the Linux build for now" << std::endl;
    return 2;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
