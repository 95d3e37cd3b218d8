// The command-line front ends' own lines around the dialog's texts.
#include "maker/host/run_report.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/disk/medium_diagnosis.h"
#include "platform/common/text_wrap.h"
#include <windows.h>
#include "platform/front_ends/drive_choice.h"

namespace win {
namespace {

constexpr int LineWidth = 80;
constexpr const char* Indent = "    ";
constexpr const char* Program = "kestrin";

std::string AbsolutePath(const std::string& path) {
    if (disk::NamesADevice(path)) return path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// A word the shell takes as it is: quoted only when it needs to be.
std::string ShellWord(const std::string& word) {
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                                "/._-+=,:@") == std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The emulated PC beside this program (installed or in the build tree), else by its name.
std::string EmulatedPcCommand() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        for (const char* relative : {"pcemu", "../platform/pc/pcemu"}) {
            std::filesystem::path candidate = (self.parent_path() / relative).lexically_normal();
            auto status = std::filesystem::status(candidate, error);
            if (!error && std::filesystem::is_regular_file(status) &&
                (status.permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none)
                return candidate.string();
        }
    }
    return "pcemu";
}

struct DriveNoticeText {
    disk::DriveNotice notice;
    const char* text;
};
constexpr DriveNoticeText DriveNoticeTexts[] = {
    {disk::DriveNotice::WaitingForOtherHolder, "in use by another program; waiting until it is done"},
    {disk::DriveNotice::DoneWaiting, ""},
    {disk::DriveNotice::PutBack, "the make did not finish; the diskette was put back as it was"},
    {disk::DriveNotice::PutBackFailed, "the make did not finish and the diskette could not be put back; reformat it"},
};

std::string NoticeText(disk::DriveNotice notice) {
    for (const DriveNoticeText& t : DriveNoticeTexts)
        if (t.notice == notice) return t.text;
    return {};
}

std::string DriveName(char letter, const std::string& path) {
    return std::string(1, letter) + ": (" + (path.empty() ? "none" : path) + ")";
}

}  // namespace

std::string DriveNoticeLines(disk::DriveNotice notice, char letter, const std::string& path) {
    std::string text = NoticeText(notice);
    return text.empty() ? text : PrefixedLines(DrivePrefix(letter, path), text);
}

std::string DriveNoticeFooterLine(disk::DriveNotice notice, char letter, const std::string& path) {
    std::string text = NoticeText(notice);
    return text.empty() ? text : DriveName(letter, path) + ": " + text;
}

std::string DrivePrefix(char letter, const std::string& path) {
    return std::string(Program) + ": " + DriveName(letter, path) + ": ";
}

std::string PrefixedLines(const std::string& prefix, const std::string& text, Wrap wrap) {
    std::string out;
    int firstWidth = std::max(20, LineWidth - int(prefix.size()));
    int restWidth = LineWidth - int(std::string(Indent).size());
    bool first = true;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (paragraph.empty() && !first) {
            out += "\n";
        } else if (wrap == Wrap::Keep) {
            out += (first ? prefix : std::string(Indent)) + paragraph + "\n";
            first = false;
        } else {
            std::vector<std::string> lines = WrapText(paragraph, first ? firstWidth : restWidth);
            if (first && lines.size() > 1) {
                // The rest of a long first line wraps at the indented width.
                std::string rest = paragraph.substr(std::min(paragraph.size(), lines[0].size()));
                rest.erase(0, rest.find_first_not_of(' '));
                lines = {lines[0]};
                for (const std::string& l : WrapText(rest, restWidth)) lines.push_back(l);
            }
            for (const std::string& line : lines) {
                out += (first ? prefix : std::string(Indent)) + line + "\n";
                first = false;
            }
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

std::string DriveDiagnosis(char letter, const std::string& path, DriveAdvice advice) {
    if (path.empty())
        return std::string("no drive ") + letter + ":; give one with " +
               (advice == DriveAdvice::Window ? "\"" + DriveChoiceLabel(letter) + "\""
                                              : std::string("--drive-") + char(std::tolower(letter)) + " PATH");
    return disk::DriveAndMediumProblem(path);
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
        if (GetDriveType(number) != DRIVE_REMOVABLE)
            line += std::string(": \"Make ") + letter + ":\" is greyed out";
        if (!problem.empty()) line += ": " + problem;
        lines.push_back(line);
    }
    return lines;
}

std::string FullPath(const std::string& path) { return path.empty() ? path : AbsolutePath(path); }

std::string MadeDiskText(const std::string& path) {
    std::string absolute = AbsolutePath(path);
    return "The test disk is " + absolute +
           ".\n"
           "Boot a PC from it (write it to a diskette first, as 'man kestrin' shows; before\n"
           "installing: man -l maker/kestrin.1 in the source folder), or\n"
           "watch it in the emulated PC (a run changes the disk, so boot a copy to keep it):\n" +
           Indent + ShellWord(EmulatedPcCommand()) + " --live " + ShellWord(absolute) + "\n";
}

std::string AfterDialogText(bool madeA, bool madeB, const std::string& driveA, const std::string& driveB) {
    std::string text = (madeA ? MadeDiskText(driveA) : "") + (madeB ? MadeDiskText(driveB) : "");
    if (madeA || madeB) return text;
    return "No test disk was made. Drive A: is " + driveA + (driveB.empty() ? "" : ", drive B: is " + driveB) + ".\n";
}

void BatchReporter::Take(const RecordLine& r) {
    switch (r.kind) {
    case RecordKind::MessageBox:
        if (r.caption == "Error") {
            errorShown_ = true;
            retryBox_ = r.line.find(" [Retry] [Cancel]") != std::string::npos;
            err_ << PrefixedLines(DrivePrefix(letter_, path_) + r.caption + ": ", r.text, Wrap::Keep);
        } else {
            out_ << PrefixedLines(r.caption + ": ", r.text, Wrap::Keep);
        }
        break;
    case RecordKind::Answer:
        if (retryBox_)
            err_ << PrefixedLines(DrivePrefix(letter_, path_), "batch mode answered " + r.line.substr(r.line.find(' ') + 1) +
                                                                   ", as it cannot change the diskette");
        retryBox_ = false;
        if (errorShown_) SayWhatIsWrong();
        err_ << pending_;
        pending_.clear();
        break;
    case RecordKind::GaugeCaption:
        if (!r.text.empty()) out_ << "Progress: " << r.text << std::endl;
        break;
    case RecordKind::Problem:
        if (r.line == "end of script") break;
        // The drive is looked at only for a line about a greyed-out button.
        if (std::string problem = r.line.find(": greyed out") != std::string::npos && !diagnosed_
                                      ? DriveDiagnosis(letter_, path_)
                                      : std::string();
            !problem.empty()) {
            diagnosed_ = true;
            err_ << PrefixedLines(DrivePrefix(letter_, path_), std::string("\"Make ") + letter_ + ":\" is greyed out: " + problem);
        } else {
            err_ << Program << ": " << r.line << std::endl;
        }
        break;
    default: break;
    }
    out_.flush();
    err_.flush();
}

void BatchReporter::SayWhatIsWrong() {
    if (diagnosed_) return;
    diagnosed_ = true;
    err_ << DriveDiagnosisLine(letter_, path_);
}

void BatchReporter::Note(const std::string& lines, bool afterNextBox) {
    if (afterNextBox) {
        pending_ += lines;
        return;
    }
    err_ << lines;
    err_.flush();
}

void BatchReporter::Finish(bool made) {
    err_ << pending_;
    pending_.clear();
    err_.flush();
    if (made) out_ << MadeDiskText(path_);
    out_.flush();
}

}  // namespace win
