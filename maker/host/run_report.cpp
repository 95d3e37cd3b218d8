// The command-line front ends' own lines around the dialog's texts.
#include "maker/host/run_report.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/common/text_wrap.h"
#include "platform/disk/medium_diagnosis.h"
#include "platform/firmware/bios_regs.h"
#include <windows.h>
#include "platform/front_ends/drive_choice.h"
#include "platform/dos/machine.h"
#include "report/results_report.h"

namespace win {
namespace {

constexpr int LineWidth = 80;
constexpr const char* Indent = "    ";
constexpr const char* Program = "kestrin";

// The path from the root where it is a plain one: names between single slashes, nothing for
// lexical normalisation to do; else empty. Without std::filesystem, whose paths cost a short
// run more than all its other output.
std::string PlainAbsolutePath(const std::string& path) {
    if (path.empty()) return {};
    std::string absolute = path;
    if (path[0] != '/') {
        char folder[PATH_MAX];
        // On Linux getcwd can succeed with a text that does not begin with a slash, when the
        // working folder lies outside the process's root; joined to the path, that would not be a
        // path from the root.
        if (!::getcwd(folder, sizeof folder) || folder[0] != '/') return {};
        absolute = std::string(folder) + "/" + path;
    }
    std::string_view p = absolute;
    // In the folder /home/u, "disk.img" becomes /home/u/disk.img and passes, while "../disk.img"
    // becomes /home/u/../disk.img and is turned down. The two checks of the end catch a last "."
    // or "..", which no slash follows.
    bool plain = p.find("//") == p.npos && p.find("/./") == p.npos && p.find("/../") == p.npos && !p.ends_with("/.") &&
                 !p.ends_with("/..");
    return plain ? absolute : std::string();
}

std::string AbsolutePath(const std::string& path) {
    // A device name is no file under the working folder, so it is handed back before a folder can
    // be put in front of it.
    if (disk::NamesADevice(path)) return path;
    if (std::string plain = PlainAbsolutePath(path); !plain.empty()) return plain;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // When the system gives no absolute path, the path as typed is still of more use in a message
    // than none.
    return error ? path : absolute.lexically_normal().string();
}

// The cast matters where char is signed: a byte from 0x80 up, as in UTF-8 names, would be negative
// there and count as below 0x20.
bool IsControl(char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; }

// $'...' with each control character as \xNN, so that the terminal shows it and the shell,
// given the line back, takes the same bytes.
std::string EscapedShellWord(const std::string& word) {
    std::string quoted = "$'";
    for (char c : word) {
        if (IsControl(c)) {
            char escaped[8];
            // Two digits each time, as the shell reads up to two after \x: a newline before the
            // letter B gives \x0AB, where \xAB would be read as one other byte.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(uint8_t(c)));
            quoted += escaped;
        } else {
            // Inside $'...' a quote would end the word and a backslash would start an escape, so
            // both get a backslash of their own.
            if (c == '\'' || c == '\\') quoted += '\\';
            quoted += c;
        }
    }
    return quoted + "'";
}

// A word the shell takes as it is: quoted only when it needs to be.
std::string ShellWord(const std::string& word) {
    // The empty word must not go out bare, since the shell would drop it; it falls through and
    // becomes ''.
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                                "/._-+=,:@") == std::string::npos)
        return word;
    // This comes before the plain quotes, which would hand a control character to the terminal
    // raw.
    if (std::any_of(word.begin(), word.end(), IsControl)) return EscapedShellWord(word);
    std::string quoted = "'";
    // Nothing can be escaped within single quotes, so each quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The emulated PC beside this program (installed or in the build tree), else by its name. The
// kernel names this program by its path from the root without "." or "..".
std::string EmulatedPcCommand() {
#ifdef _WIN32
    return "pcemu";  // the emulated PC is a Linux program
#else
    char self[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
    // readlink cuts a long path without an error and adds no terminator, so a full buffer may hold
    // only part of the path and counts as a failure. The view below is built from the length for
    // the same reason.
    if (length <= 0 || size_t(length) >= sizeof self || self[0] != '/') return "pcemu";
    std::string_view folder(self, size_t(length));
    // From /opt/k/bin/kestrin this leaves /opt/k/bin, and the next line /opt/k. The places tried
    // are then /opt/k/bin/pcemu and /opt/k/platform/pc/pcemu, in that order.
    folder = folder.substr(0, folder.rfind('/'));
    std::string_view above = folder.substr(0, folder.rfind('/'));
    for (std::string candidate : {std::string(folder) + "/pcemu", std::string(above) + "/platform/pc/pcemu"}) {
        struct stat st {};
        // The type is checked too, because a folder of that name usually has the execute bit as
        // well.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) return candidate;
    }
    return "pcemu";
#endif
}

struct DriveNoticeText {
    disk::DriveNotice notice;
    const char* text;
};
// An empty text marks a notice that gets no line. NoticeCause must give such a notice no cause, or
// NoticeText would return a line of just ": " and the cause.
constexpr DriveNoticeText DriveNoticeTexts[] = {
    {disk::DriveNotice::WaitingForOtherHolder, "in use by another program; waiting until it is done"},
    {disk::DriveNotice::DoneWaiting, ""},
    {disk::DriveNotice::PutBack, "the make did not finish; the diskette was put back as it was"},
    {disk::DriveNotice::PutBackFailed, "the make did not finish and the diskette could not be put back; reformat it"},
    {disk::DriveNotice::MadeBlankImage, "made a blank 1.44 MB diskette image for the make"},
    {disk::DriveNotice::BlankImageFailed, "cannot make a blank diskette image"},
    {disk::DriveNotice::Formatting, ""},
    {disk::DriveNotice::Formatted, "formatted for the make: a fresh, empty volume of its size"},
    {disk::DriveNotice::FormatFailed, "cannot format the diskette, which is as it was"},
};

// The notice's text, and what caused it when that is known.
std::string NoticeText(disk::DriveNotice notice, const std::string& cause) {
    // FormatFailed with the cause "it is write protected" reads "cannot format the diskette, which
    // is as it was: it is write protected".
    for (const DriveNoticeText& t : DriveNoticeTexts)
        if (t.notice == notice) return cause.empty() ? t.text : std::string(t.text) + ": " + cause;
    return {};
}

std::string DriveName(char letter, const std::string& path) {
    return std::string(1, letter) + ": (" + (path.empty() ? "none" : path) + ")";
}

char LetterOfDrive(const std::string& path) {
    // The path must match the drive's own spelling of it exactly. When two drives have the same
    // path the lower letter wins, and '?' stands for no match.
    for (int n = 0; n < disk::DriveBay::DriveCount; ++n)
        if (const disk::DisketteDrive* drive = dos::Drives().Drive(n); drive && drive->Path() == path) return char('A' + n);
    return '?';
}

// Why a missing image could not be made: a folder that is not there, else the system's word.
std::string ImageErrorCause(char letter, const std::string& path) {
    const disk::DisketteDrive* drive = dos::Drives().Drive(letter - 'A');
    // Without a drive there is no stored error number to put into words, so the path itself is
    // looked into.
    if (!drive) return disk::DriveProblem(path);
    std::string folder = disk::MissingFolderProblem(path);
    // The missing folder goes first because it says what to put right, where the system's word for
    // the error is more general.
    return folder.empty() ? std::strerror(drive->ImageError()) : folder;
}

// Why a format stopped, by the status of its write.
std::string FormatErrorCause(char letter) {
    const disk::DisketteDrive* drive = dos::Drives().Drive(letter - 'A');
    // With no drive the status is 0, which matches neither case below and ends as the general
    // answer.
    uint8_t status = drive ? drive->FormatError() : 0;
    if (status == firmware::disk_status::WriteProtected) return "it is write protected";
    if (status == firmware::disk_status::NotReady) return "it went from the drive";
    return "a write failed";
}

// Whether the diskette the last format took held a result.
bool formattedDiskHeldResult = false;

std::string FormattedCause(HeldResultPrinted printed) {
    if (!formattedDiskHeldResult) return {};
    return printed == HeldResultPrinted::WhenKestrinEnds ? "the result it held is printed when kestrin ends"
                                                         : "the result it held was printed first";
}

std::string NoticeCause(disk::DriveNotice notice, char letter, const std::string& path, HeldResultPrinted printed) {
    switch (notice) {
    case disk::DriveNotice::BlankImageFailed: return ImageErrorCause(letter, path);
    case disk::DriveNotice::FormatFailed: return FormatErrorCause(letter);
    case disk::DriveNotice::Formatted: return FormattedCause(printed);
    default: return {};
    }
}

// The result the diskette holds, as printed before the make formats it; empty when it holds none.
std::string ResultBeforeFormat(char letter, const std::string& path) {
    // Set on every call, also to false, so that an earlier diskette's result is not mentioned for
    // this one.
    formattedDiskHeldResult = testdisk::HoldsResult(path);
    if (!formattedDiskHeldResult) return {};
    std::ostringstream text;
    text << PrefixedLines("", std::string("Drive ") + letter + ": (" + path +
                                  ") holds this result, printed before the make formats it:");
    // The same stream is given twice, so whatever the report writes to either ends up in one text,
    // in the order written.
    testdisk::WriteResultsReport({path}, testdisk::ReportFormat::Text, text, text, Program);
    return text.str();
}

}  // namespace

// Gathers what there is to tell in order of need: the letter is found from the path, the cause
// needs the letter, and the lines need the cause. Call it as the notice comes, since the cause is
// read from the drive's present state, and at Formatting the result must be read while the
// diskette still has it.
DriveNoticeTelling TellingOf(disk::DriveNotice notice, const std::string& path, HeldResultPrinted printed) {
    DriveNoticeTelling telling;
    telling.letter = LetterOfDrive(path);
    if (notice == disk::DriveNotice::Formatting) telling.heldResult = ResultBeforeFormat(telling.letter, path);
    telling.cause = NoticeCause(notice, telling.letter, path, printed);
    telling.lines = DriveNoticeLines(notice, telling.letter, path, telling.cause);
    telling.afterNextBox = notice == disk::DriveNotice::PutBack || notice == disk::DriveNotice::PutBackFailed;
    return telling;
}

std::string DriveNoticeLines(disk::DriveNotice notice, char letter, const std::string& path, const std::string& cause) {
    std::string text = NoticeText(notice, cause);
    // An empty text is returned as it is; otherwise a line with nothing but the prefix would come
    // out.
    return text.empty() ? text : PrefixedLines(DrivePrefix(letter, path), text);
}

std::string DriveNoticeFooterLine(disk::DriveNotice notice, char letter, const std::string& path,
                                  const std::string& cause) {
    std::string text = NoticeText(notice, cause);
    // The dialog's line has neither the program's name nor wrapping nor a newline, unlike
    // DriveNoticeLines.
    return text.empty() ? text : DriveName(letter, path) + ": " + text;
}

std::string DrivePrefix(char letter, const std::string& path) {
    return std::string(Program) + ": " + DriveName(letter, path) + ": ";
}

std::string PrefixedLines(const std::string& prefix, const std::string& text, Wrap wrap) {
    // Each paragraph wrapped in one go: the first line starts with room for the prefix, whose
    // words still get 20 columns when the prefix leaves fewer; the lines after it are indented.
    static const std::string widestLead(LineWidth - 20, ' ');
    // Blanks as wide as the prefix, at most 60, stand in for it while wrapping. "kestrin: A:
    // (disk.img): " is 24 long and leaves 56 columns for words; a prefix of 70 counts as 60, so
    // its line may reach 90.
    const std::string_view lead = std::string_view(widestLead).substr(0, std::min(prefix.size(), widestLead.size()));
    std::string out;
    // An estimate that leaves some room for indents and newlines; a longer result only makes the
    // string grow.
    out.reserve(prefix.size() + text.size() + text.size() / 8 + 16);
    const std::string_view all = text;
    bool first = true;
    size_t start = 0;
    // The start may equal the size, for an empty text or after a final newline. That pass sees an
    // empty paragraph, so "a\n" gives the line with "a" and then a blank one.
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        std::string_view paragraph = all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Blank lines after the first go out without the indent, so no line is made of spaces
        // alone. An empty first paragraph goes on, as the prefix is still to be written.
        if (paragraph.empty() && !first) {
            out += '\n';
        } else if (wrap == Wrap::Keep) {
            out += first ? std::string_view(prefix) : std::string_view(Indent);
            out += paragraph;
            out += '\n';
        } else {
            platform::WrapStyle style = platform::ControlText;
            style.first = first ? lead : std::string_view(Indent);
            style.indent = Indent;
            for (const std::string& line : platform::WrapLines(paragraph, LineWidth, style)) {
                if (first) out += prefix;
                out += std::string_view(line).substr(first ? lead.size() : 0);
                out += '\n';
                // Cleared inside the loop, so that the second line of the same paragraph gets no
                // prefix.
                first = false;
            }
        }
        first = false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// A drive whose image is missing and is made when a make begins, in a folder that exists, and
// whose last try to make it did not fail.
bool ImageToBeMade(char letter, const std::string& path) {
    const disk::DisketteDrive* drive = dos::Drives().Drive(letter - 'A');
    struct stat st {};
    if (!drive || !drive->MakesMissingImage() || drive->ImageError() != 0) return false;
    // Only "not there" counts: a file that exists or cannot be reached is no image to be made.
    // errno is read straight after the failed call, before another can change it.
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) return false;
    // A missing folder gives the same ENOENT as a missing file, so the folder needs a look of its
    // own. A bare "disk.img" has an empty parent, which means the working folder.
    std::string folder = std::filesystem::path(path).parent_path().string();
    return ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What a diskette that a make would refuse as used holds, and how to read and reuse it.
std::string UsedDiskNote(char letter, const std::string& path) {
    std::string words = testdisk::UsedDiskWords(path);
    if (words.empty()) return words;
    const disk::DisketteDrive* drive = dos::Drives().Drive(letter - 'A');
    // The words may or may not bring their own full stop; this keeps the next sentence from
    // following two or none.
    std::string stop = words.back() == '.' ? " " : ". ";
    // A drive that formats by itself needs no advice about --format; what counts there is whether
    // its format has already failed.
    if (drive && drive->FormatsWhenMakeBegins())
        return words + stop + (drive->FormatError() ? "The make could not format it." : "A make formats it first.");
    bool result = testdisk::HoldsResult(path);
    return words + stop + Program + " --report " + ShellWord(path) + (result ? " prints its result" : " tells more") +
           "; --format reuses the diskette.";
}

// The order of the questions decides the answer: no path at all, then an image still to be made,
// then a problem with drive or medium, and last a used diskette. An image that a make will create
// is thus told as such before its absence can be taken for a problem.
std::string DriveDiagnosis(char letter, const std::string& path, DriveAdvice advice) {
    if (path.empty())
        return std::string("no drive ") + letter + ":; give one with " +
               (advice == DriveAdvice::Window ? "\"" + DriveChoiceLabel(letter) + "\""
                                              : std::string("--drive-") + char(std::tolower(letter)) + " PATH");
    if (ImageToBeMade(letter, path)) return "no image yet: a blank 1.44 MB one is made when a make begins";
    std::string problem = disk::DriveAndMediumProblem(path);
    return problem.empty() ? UsedDiskNote(letter, path) : problem;
}

std::string DriveDiagnosisLine(char letter, const std::string& path) {
    std::string problem = DriveDiagnosis(letter, path);
    return problem.empty() ? std::string() : PrefixedLines(DrivePrefix(letter, path), problem);
}

std::vector<std::string> DriveLines(const std::string& driveA, const std::string& driveB, DriveAdvice advice) {
    std::vector<std::string> lines;
    for (int number : {0, 1}) {
        char letter = char('A' + number);
        const std::string& path = number == 0 ? driveA : driveB;
        std::string line = DriveName(letter, path);
        std::string problem = DriveDiagnosis(letter, path, advice);
        // The button's state is added before the diagnosis, so that the diagnosis reads as its
        // reason: B: (none): "Make B:" is greyed out: no drive B:; give one with --drive-b PATH.
        if (GetDriveType(number) != DRIVE_REMOVABLE)
            line += std::string(": \"Make ") + letter + ":\" is greyed out";
        if (!problem.empty()) line += ": " + problem;
        lines.push_back(line);
    }
    return lines;
}

std::string FullPath(const std::string& path) { return path.empty() ? path : AbsolutePath(path); }

namespace {
// Shared by the whole process and read at each MadeDiskText call, so AdviseOnMadeDisks has to come
// before the first text is made.
MadeDiskAdvice madeDiskAdvice = MadeDiskAdvice::ManualAndEmulatedPc;
}  // namespace

void AdviseOnMadeDisks(MadeDiskAdvice advice) { madeDiskAdvice = advice; }

std::string MadeDiskText(const std::string& path) {
    // The path from the root keeps the printed command working when it is pasted in another
    // folder.
    std::string absolute = AbsolutePath(path);
    std::string made = "The test disk is " + absolute + ".\n";
    if (madeDiskAdvice == MadeDiskAdvice::Readme)
        return made +
               "Boot a PC from it: write it to a diskette first, as README.txt (in the zip with\n"
               "kestrin.exe) shows, or make the test disk on the diskette itself:\n" +
               Indent + Program + " \\\\.\\A:\n";
    return made +
           "Boot a PC from it (write it to a diskette first, as 'man kestrin' shows; before\n"
           "installing: man -l maker/kestrin.1 in the source folder), or\n"
           "watch it in the emulated PC (a run changes the disk, so boot a copy to keep it):\n" +
           Indent + ShellWord(EmulatedPcCommand()) + " --live " + ShellWord(absolute) + "\n";
}

std::string AfterDialogText(const std::vector<std::string>& madePaths, const std::string& driveA, const std::string& driveB) {
    std::string text;
    for (const std::string& path : madePaths) text += MadeDiskText(path);
    if (!madePaths.empty()) return text;
    return "No test disk was made. Drive A: is " + driveA + (driveB.empty() ? "" : ", drive B: is " + driveB) + ".\n";
}

// Sorts the application's records as they come: progress and problems go out at once, while boxes
// wait in held_ until MakeEnded or Finish tells which stream they belong on.
void BatchReporter::Take(const RecordLine& r) {
    switch (r.kind) {
    case RecordKind::MessageBox:
        // The mask leaves only the box's set of buttons, without the icon and default-button bits
        // that share the number; otherwise a Retry/Cancel box with an icon would not compare
        // equal.
        held_.push_back({r.caption, r.text, (UINT(r.boxType) & MB_TYPEMASK) == MB_RETRYCANCEL, {}});
        break;
    case RecordKind::Answer:
        // An answer belongs to the latest box held, so it must come after its box and before the
        // boxes are written; with none held it is dropped.
        if (!held_.empty()) held_.back().answer = r.text;
        break;
    case RecordKind::GaugeCaption:
        if (!r.text.empty()) out_ << "Progress: " << r.text << '\n';
        break;
    case RecordKind::Problem:
        if (r.problem == ProblemKind::EndOfScript) break;
        // The drive is looked at only for a greyed-out button.
        if (std::string problem = r.problem == ProblemKind::GreyedOut && !diagnosed_ ? DriveDiagnosis(letter_, path_)
                                                                                     : std::string();
            !problem.empty()) {
            diagnosed_ = true;
            err_ << PrefixedLines(DrivePrefix(letter_, path_), std::string("\"Make ") + letter_ + ":\" is greyed out: " + problem);
        } else {
            err_ << Program << ": " << r.line << '\n';
        }
        break;
    default: break;
    }
    // Flushed after each record, so that progress shows as it comes even when the output goes to a
    // pipe.
    out_.Flush();
    err_.Flush();
}

void BatchReporter::MakeEnded(char letter, MakeOutcome outcome) {
    if (letter != letter_) return;
    // The last make on this drive counts: a failure after a success sets this back to false, and
    // Finish then returns 1.
    diskMade_ = outcome == MakeOutcome::Made;
    WriteBoxes(diskMade_);
}

void MadeDisks::Made(char letter, const std::string& path) {
    // Every letter but B goes to the first list, which Paths puts in front.
    std::vector<std::string>& paths = paths_[letter == 'B' ? 1 : 0];
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
}

std::vector<std::string> MadeDisks::Paths() const {
    std::vector<std::string> all = paths_[0];
    all.insert(all.end(), paths_[1].begin(), paths_[1].end());
    return all;
}

// Empties held_ onto one stream: standard output for a made disk, else standard error with the
// drive's prefix, the answer given and the diagnosis. The diagnosis follows the first box only,
// since SayWhatIsWrong speaks once.
void BatchReporter::WriteBoxes(bool made) {
    for (const HeldBox& box : held_) {
        if (made) {
            out_ << PrefixedLines(box.caption + ": ", box.text, Wrap::Keep);
            continue;
        }
        err_ << PrefixedLines(DrivePrefix(letter_, path_) + box.caption + ": ", box.text, Wrap::Keep);
        // A box without a recorded answer gets no such line, which would otherwise name an empty
        // answer.
        if (box.retry && !box.answer.empty())
            err_ << PrefixedLines(DrivePrefix(letter_, path_),
                                  "batch mode answered " + box.answer + ", as it cannot change the diskette");
        SayWhatIsWrong();
    }
    // The lines that Note put off need a box to follow. With none held they stay for the next box,
    // or for Finish.
    if (!held_.empty()) {
        err_ << pending_;
        pending_.clear();
    }
    // Without this Finish, which writes the held boxes again, would repeat them as errors.
    held_.clear();
    out_.Flush();
    err_.Flush();
}

void BatchReporter::SayWhatIsWrong() {
    if (diagnosed_) return;
    // Set even when the diagnosis turns out empty, and shared with Take: after a greyed-out button
    // was explained, a box does not bring the same words again.
    diagnosed_ = true;
    err_ << DriveDiagnosisLine(letter_, path_);
}

void BatchReporter::Note(const std::string& lines, bool afterNextBox) {
    if (afterNextBox) {
        pending_ += lines;
        return;
    }
    err_ << lines;
    err_.Flush();
}

// Call it last, once: it writes out whatever is still held or pending and turns the run into an
// exit status.
int BatchReporter::Finish(int applicationResult, bool stepsLeft, int problems) {
    if (stepsLeft) err_ << Program << ": the application ended before \"Exit\" was pressed\n";
    // All four must hold. A disk that was made still gives 1, and no text on how to boot it, when
    // one step could not be done or steps were left.
    bool made = applicationResult == 0 && DiskMade() && !stepsLeft && problems == 0;
    // Boxes of a make that told no outcome: the disk was not made.
    WriteBoxes(false);
    // Lines put off for a box that never came are told here, so that none is lost.
    err_ << pending_;
    pending_.clear();
    err_.Flush();
    if (made) out_ << MadeDiskText(path_);
    out_.Flush();
    return made ? 0 : 1;
}

}  // namespace win
