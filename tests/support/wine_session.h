// Windows programs run under Wine for tests: a private prefix in the test's scratch folder,
// Wine's own messages off, windows on an X display of the test's own (Xvfb) or none at all.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace testsupport {

struct WineResult {
    int exitCode;         // -1 when Wine could not run it
    std::string output;   // standard output, with Windows line ends made "\n"
    std::string errors;   // standard error, the same
};

class WineSession {
public:
    // The prefix is made under directory at the first run (several seconds); home and caches
    // point there too, so nothing is written outside it.
    explicit WineSession(const std::string& directory);
    ~WineSession();  // stops the prefix's wineserver
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;

    // Empty when Wine can run Windows programs of that many bits (64 or 32) here, else the
    // Debian package that is missing. A 64-bit prefix runs both where both are there.
    static std::string MissingPackage(int bits = 64);

    // Windows open on that display (":123"), with the frames Wine draws itself (Xvfb has no
    // window manager). Without one the prefix takes Wine's null display driver: windows are
    // made and never shown, as a program's hidden windows would be. Before the first run.
    void UseDisplay(const std::string& display) { display_ = display; }
    // Drive letter (lower case) as a diskette drive whose device is the image: Wine opens
    // \\.\A: as that file. The drive's root is an empty folder beside the prefix.
    void MapDrive(char letter, const std::string& image) const;
    // Runs program with the arguments in the folder given (a Linux path; Wine maps it to Z:).
    WineResult Run(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingDirectory) const;
    // The same, left running; its output streams go to outputFile (with Windows line ends).
    std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::string& workingDirectory, const std::string& outputFile) const;

private:
    std::string Environment() const;
    void MakePrefix() const;
    std::string Command(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& workingDirectory) const;

    std::string directory_, prefix_, display_;
};

// Text with "\r\n" made "\n", as the Windows console writes it.
std::string WithUnixLineEnds(const std::string& text);

}  // namespace testsupport
