// What the command-line front ends say around the dialog's own texts: which drive and path a
// message is about, what is wrong with a drive, and where a made disk is and how to boot it.
#pragma once

#include <string>
#include <vector>

#include "maker/make_outcome.h"
#include "platform/common/text_out.h"
#include "platform/disk/diskette_drive.h"
#include "platform/front_ends/record_line.h"

namespace win {

// The prefix of a line about one drive: "kestrin: A: (disk.img): ", "kestrin: B: (none): ".
std::string DrivePrefix(char letter, const std::string& path);

// The text's lines, the first after the prefix and the rest indented under it. A message box's
// lines are kept as they are; our own are wrapped within 80 columns where the words allow.
enum class Wrap { Keep, Within80 };
std::string PrefixedLines(const std::string& prefix, const std::string& text, Wrap wrap = Wrap::Within80);

// How a missing drive is to be given: on the command line ("give one with --drive-b PATH"),
// or with the window's button beside its line.
enum class DriveAdvice { CommandLine, Window };

// What is wrong with the drive and its medium (empty when nothing is), and the same as lines.
std::string DriveDiagnosis(char letter, const std::string& path, DriveAdvice advice = DriveAdvice::CommandLine);
std::string DriveDiagnosisLine(char letter, const std::string& path);

// The terminal dialog's line about each drive: "A: (disk.img)", with what is wrong with it
// and, when its button is greyed out, that and why.
std::vector<std::string> DriveLines(const std::string& driveA, const std::string& driveB,
                                    DriveAdvice advice = DriveAdvice::CommandLine);

// What the drive says about a make beside the dialog's boxes: as lines for standard error
// ("kestrin: A: (disk.img): the make did not finish; ..."), and as the dialog's line above its
// drive lines ("A: (disk.img): ..."). Empty for a notice that only ends the one before it.
std::string DriveNoticeLines(disk::DriveNotice notice, char letter, const std::string& path,
                             const std::string& cause = {});
std::string DriveNoticeFooterLine(disk::DriveNotice notice, char letter, const std::string& path,
                                  const std::string& cause = {});

// What a start-up tells of a notice of the drive: the drive it is about, why it came where that
// is known, its lines for standard error, and at Formatting the result the diskette holds,
// printed before the format takes it (or kept until kestrin ends) so that none is lost. A later
// Formatted notice says which.
enum class HeldResultPrinted { First, WhenKestrinEnds };
struct DriveNoticeTelling {
    char letter = '?';
    std::string cause;
    std::string lines;          // DriveNoticeLines with the cause
    std::string heldResult;     // empty when the diskette holds none, and for other notices
    bool afterNextBox = false;  // told after the box the failing make shows next
};
DriveNoticeTelling TellingOf(disk::DriveNotice notice, const std::string& path, HeldResultPrinted printed);

// The path from the root, for one that names a file; an empty path stays empty.
std::string FullPath(const std::string& path);

// Where the made disk is and how to boot it, for standard output.
std::string MadeDiskText(const std::string& path);
// What MadeDiskText tells to do with the disk, by what the host's package holds: the manual
// and the emulated PC (by default), or the README.txt beside the Windows program.
enum class MadeDiskAdvice { ManualAndEmulatedPc, Readme };
void AdviseOnMadeDisks(MadeDiskAdvice advice);
// What standard output says once the dialog has closed: each disk made, or that none was.
std::string AfterDialogText(const std::vector<std::string>& madePaths, const std::string& driveA, const std::string& driveB);

// Batch mode's output: progress on standard output as it comes; each box of a make once the
// make has ended, on standard output when it made the disk and else on standard error, with
// what is wrong with the drive; each box with its own line breaks.
class BatchReporter {
public:
    BatchReporter(char letter, std::string path, platform::TextOut& out, platform::TextOut& err)
        : letter_(letter), path_(std::move(path)), out_(out), err_(err) {}
    void Take(const RecordLine& r);
    // Told of every make; only those on this reporter's drive count.
    void MakeEnded(char letter, MakeOutcome outcome);
    bool DiskMade() const { return diskMade_; }
    // After the application has ended, with the script's steps left and the steps that could
    // not be done: says when "Exit" was never pressed, then the closing lines. The batch run's
    // exit status: 0 when the disk was made.
    int Finish(int applicationResult, bool stepsLeft, int problems);
    // The drive's own lines: at once, or after the box the failing make shows next and what is
    // wrong with the drive (the diskette is put back before that box).
    void Note(const std::string& lines, bool afterNextBox);

private:
    struct HeldBox {
        std::string caption, text;
        bool retry = false;
        std::string answer;
    };
    // The held boxes, as the make's outcome says: a disk made, or an error.
    void WriteBoxes(bool made);
    void SayWhatIsWrong();

    char letter_;
    std::string path_;
    platform::TextOut& out_;
    platform::TextOut& err_;
    std::vector<HeldBox> held_;
    bool diagnosed_ = false;
    std::string pending_;
    bool diskMade_ = false;
};

// The disks a dialog made, drive A:'s first, each path once.
class MadeDisks {
public:
    void Made(char letter, const std::string& path);
    std::vector<std::string> Paths() const;

private:
    std::vector<std::string> paths_[2];
};

}  // namespace win
