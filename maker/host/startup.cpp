// The platform command line: what it takes and how it is read.
#include "maker/host/startup.h"

#include <cctype>

#include "platform/common/argument_reader.h"

namespace win {
namespace {

// Versions are held as major << 8 | minor, so this is 8.00 exactly and "8.01", which makes 0x0801,
// is refused.
constexpr uint16_t LastDosVersion = 0x0800;  // DOS versions ran from 1.0 to 8.0

// Guards the std::stoi calls in ParseDosVersion, which throw on text without a number or on one
// too large for an int. It also turns away the signs and leading spaces that std::stoi would
// accept.
bool AllDigits(const std::string& s) {
    return !s.empty() && s.size() <= 3 && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// Splits at the first dot and reads both halves as decimal. "7" has no dot and gets minor 0,
// giving 0x0700; "7." leaves an empty minor and "7.1.0" a minor with a dot in it, so both are
// refused.
std::optional<uint16_t> ParseDosVersion(const std::string& text) {
    size_t dot = text.find('.');
    std::string major = text.substr(0, dot);
    std::string minor = dot == std::string::npos ? "0" : text.substr(dot + 1);
    if (!AllDigits(major) || !AllDigits(minor) || minor.size() > 2) return std::nullopt;
    int majorValue = std::stoi(major), minorValue = std::stoi(minor);
    // "7.1" is 7.10, as DOS versions are written with two minor digits.
    if (minor.size() == 1) minorValue *= 10;
    // The minor is at most 99 here and so stays within the low byte. "6.2" becomes minor 20 and
    // makes 0x0614.
    uint16_t version = uint16_t(majorValue << 8 | minorValue);
    // Major 0 needs its own test: "0.99" makes 0x0063, which the upper limit alone would let
    // through.
    if (majorValue < 1 || version > LastDosVersion) return std::nullopt;
    return version;
}

namespace {

// The lines of --front-end in the usage, and the one that ends it.
std::string FrontEndUsage(InteractiveFrontEnds frontEnds) {
    // The host changes only this text. ParseStartupOptions is not told which front ends exist and
    // takes both values of --front-end.
    if (frontEnds == InteractiveFrontEnds::WindowOnly)
        return "  --front-end window   run in the window (the only front end here, and the default)\n"
               "  --help               show this text\n"
               "  --version            show the version\n"
               "Without --batch or --script the application runs in its window.\n";
    return "  --front-end window|terminal\n"
           "                       run in a window or on the terminal (default: a window\n"
           "                       when a display can be opened, else the terminal)\n"
           "  --help               show this text\n"
           "  --version            show the version\n"
           "Without --batch or --script the application runs interactively (--front-end).\n";
}

}  // namespace

// The default image name comes from DefaultDriveAImage and follows a change there. The default DOS
// version is plain text: an unset dosVersion leaves the choice to the machine, so a change of that
// default has to be repeated here.
std::string UsageText(const std::string& program, InteractiveFrontEnds frontEnds) {
    return "Usage: " + program +
           " [options] [IMAGE]\n"
           "Makes a BIOS test diskette.\n"
           "\n"
           "  IMAGE                image for drive A:, made as a blank 1.44 MB diskette\n"
           "                       when missing (default " +
           std::string(DefaultDriveAImage) +
           ")\n"
           "  --drive-a PATH       image or device for drive A:, used as it is\n"
           "  --drive-b PATH       image or device for drive B: (default: no drive B:)\n"
           "  --dos-version X.YY   DOS version to report (default 7.10)\n"
           "  --windows-nt         behave as Windows NT: volume labels cannot be created\n"
           "  --format             reuse a diskette: each make first formats it as an empty\n"
           "                       diskette of its size (its files are lost; the result of a\n"
           "                       test disk is printed first); a failed make puts it back\n"
           "  --batch A|B          press \"Make A:\" or \"Make B:\", answer OK boxes with OK and\n"
           "                       Retry boxes with Cancel, then press \"Exit\"; progress on\n"
           "                       standard output, errors and what is wrong with the drive\n"
           "                       on standard error; exit status 0 when the disk was made\n"
           "  --script FILE        run the steps of FILE and print what the user would see:\n"
           "                       press <id|text>, key <Tab|Shift-Tab|Enter|Esc|Space>,\n"
           "                       answer <OK|Cancel|Retry|...>\n"
           "  --report PATH...     print what the test found on used test disks, read-only\n"
           "                       (--json: one JSON object per disk, --csv: one table,\n"
           "                       --html: one page to view or print; --report --help)\n" +
           FrontEndUsage(frontEnds);
}

// Reads the arguments once from left to right and stops at the first bad one. Conflicts between
// two options are caught at whichever comes second, or after the loop where the whole line must be
// known. --help and --version only set flags, so a bad argument after them still fails the parse.
std::optional<StartupOptions> ParseStartupOptions(int argc, char** argv, std::string* error) {
    StartupOptions options;
    // argc may be 0, and argv[0] is then no program name to use.
    options.applicationArguments.push_back(argc > 0 ? argv[0] : "kestrin");
    // Lets each error be a single return statement. The caller may pass a null error when it does
    // not want the text.
    auto fail = [&](const std::string& message) -> std::optional<StartupOptions> {
        if (error) *error = message;
        return std::nullopt;
    };
    // driveA starts with a default, so its text cannot show whether the user named an image. A
    // bare name is noted here, --drive-a in driveAGiven; the two stay apart because the caller
    // treats a missing file differently for each.
    bool imageGiven = false;
    platform::ArgumentReader args(argc, argv);
    for (std::string arg; args.Next(arg);) {
        std::string v;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--drive-a") {
            // Covers IMAGE before --drive-a; the opposite order is caught where the bare name is
            // read. A second --drive-a is no conflict and replaces the first.
            if (imageGiven) return fail("give drive A: either as IMAGE or with --drive-a, not both");
            if (!args.Value(options.driveA)) return fail("--drive-a needs a path");
            options.driveAGiven = true;
        } else if (arg == "--drive-b") {
            if (!args.Value(options.driveB)) return fail("--drive-b needs a path");
        } else if (arg == "--dos-version") {
            if (!args.Value(v)) return fail("--dos-version needs a version such as 7.10");
            options.dosVersion = ParseDosVersion(v);
            // The text is still in v, so the message can quote what was typed.
            if (!options.dosVersion) return fail("--dos-version: not a DOS version: " + v);
        } else if (arg == "--windows-nt") {
            options.windowsNt = true;
        } else if (arg == "--format") {
            options.format = true;
        } else if (arg == "--batch") {
            if (!args.Value(v)) return fail("--batch needs a drive letter, A or B");
            // Compares the whole value, so "A:" and "AB" are refused and v[0] below is known to be
            // the drive letter.
            if (v != "A" && v != "B" && v != "a" && v != "b") return fail("--batch: drive must be A or B, not " + v);
            // --script makes the matching test, so the pair is refused in either order. A repeated
            // --batch is accepted and the last letter counts.
            if (options.frontEnd == FrontEndKind::Script) return fail("--batch and --script exclude each other");
            options.frontEnd = FrontEndKind::Batch;
            // Stored in upper case, so "--batch b" gives 'B' and later code has one form to
            // handle.
            options.batchDrive = char(std::toupper(static_cast<unsigned char>(v[0])));
        } else if (arg == "--script") {
            if (!args.Value(options.scriptPath)) return fail("--script needs a file");
            if (options.frontEnd == FrontEndKind::Batch) return fail("--batch and --script exclude each other");
            options.frontEnd = FrontEndKind::Script;
        } else if (arg == "--front-end") {
            if (!args.Value(v)) return fail("--front-end needs window or terminal");
            if (v == "window") options.interactive = InteractiveFrontEnd::Window;
            else if (v == "terminal") options.interactive = InteractiveFrontEnd::Terminal;
            else return fail("--front-end: must be window or terminal, not " + v);
        } else if (arg.rfind("-", 0) == 0 && arg != "-") {
            // A lone "-" does not come here: it goes on to be taken as an IMAGE name.
            return fail("unknown option " + arg);
        } else if (imageGiven) {
            // Tested ahead of driveAGiven, so a second bare name gets the hint about --drive-b.
            return fail("one IMAGE only; a second drive is --drive-b PATH: " + arg);
        } else if (options.driveAGiven) {
            return fail("give drive A: either as IMAGE or with --drive-a, not both: " + arg);
        } else {
            // driveAGiven stays false, which tells the caller that this image may be created when
            // missing.
            options.driveA = arg;
            imageGiven = true;
        }
    }
    // Tested after the loop because the name may stand before or after --version. With imageGiven
    // set, driveA holds that name.
    if (options.version && imageGiven) return fail("--version takes no other arguments: " + options.driveA);
    // Also independent of the order on the line. Automatic means that --front-end was not given,
    // so a plain --batch or --script passes.
    if (options.interactive != InteractiveFrontEnd::Automatic && options.frontEnd != FrontEndKind::Interactive)
        return fail("--front-end chooses where the application runs; --batch and --script show nothing");
    return options;
}

// Compares whole arguments without regard to what precedes them, so "--batch A --report" is the
// report's, while "-- --report" is not because the search ends at "--". An empty list gives false.
bool IsReportCommand(const std::vector<std::string>& arguments) {
    for (const std::string& a : arguments) {
        if (a == "--") return false;
        if (a == "--report") return true;
    }
    return false;
}

}  // namespace win
