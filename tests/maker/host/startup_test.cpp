// The platform command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maker/host/startup.h"

namespace {

// Puts the program name in front, as a real command line has it, and passes pointers into args,
// which live until the call returns. The result is empty for a bad command line, and the reason is
// then in error.
std::optional<win::StartupOptions> Parse(std::vector<std::string> args, std::string* error) {
    args.insert(args.begin(), "kestrin");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return win::ParseStartupOptions(int(argv.size()), argv.data(), error);
}

TEST(StartupOptions, DefaultsAndEveryOption) {
    std::string error;
    // Asserted before use because the checks below read through the optional.
    auto defaults = Parse({}, &error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->driveA, "./BIOSTEST.IMG");
    EXPECT_FALSE(defaults->driveAGiven);
    EXPECT_EQ(defaults->driveB, "");
    EXPECT_FALSE(defaults->dosVersion);
    EXPECT_FALSE(defaults->windowsNt);
    EXPECT_EQ(defaults->frontEnd, win::FrontEndKind::Interactive);
    EXPECT_EQ(defaults->interactive, win::InteractiveFrontEnd::Automatic);
    EXPECT_EQ(Parse({"--front-end", "window"}, &error)->interactive, win::InteractiveFrontEnd::Window);
    EXPECT_EQ(Parse({"--front-end", "terminal"}, &error)->interactive, win::InteractiveFrontEnd::Terminal);

    // Covers the options that can stand together, with the drive letter in lower case: "b" must
    // come out as 'B'.
    auto all = Parse({"--drive-a", "a.img", "--drive-b", "/dev/fd1", "--dos-version", "6.22", "--windows-nt", "--batch",
                      "b"},
                     &error);
    ASSERT_TRUE(all) << error;
    EXPECT_EQ(all->driveA, "a.img");
    EXPECT_TRUE(all->driveAGiven);
    EXPECT_EQ(all->driveB, "/dev/fd1");
    // The major number is the high byte and the minor the low one: 6 and 22, which is 0x16, give
    // 0x0616.
    EXPECT_EQ(all->dosVersion, 0x0616);
    EXPECT_TRUE(all->windowsNt);
    EXPECT_EQ(all->frontEnd, win::FrontEndKind::Batch);
    EXPECT_EQ(all->batchDrive, 'B');

    // No steps.txt is created here: parsing keeps the path and does not need the file to be there.
    auto script = Parse({"--script", "steps.txt"}, &error);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->frontEnd, win::FrontEndKind::Script);
    EXPECT_EQ(script->scriptPath, "steps.txt");
    EXPECT_TRUE(Parse({"--help"}, &error)->help);
    EXPECT_TRUE(Parse({"--version"}, &error)->version);

    // A lone file name is drive A:, made when missing like the default.
    auto image = Parse({"--batch", "A", "fresh.img"}, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->driveA, "fresh.img");
    // The flag is about the --drive-a option and not about whether a path was named, so it stays
    // false here although driveA is no longer the default.
    EXPECT_FALSE(image->driveAGiven);
}

// Options that exclude each other appear in both orders, since the parser may meet either one
// first. For drive A: given twice the text depends on the order: the file name is added only when
// it comes after --drive-a.
TEST(StartupOptions, BadCommandLinesSayWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--drive-a"}, "--drive-a needs a path"},
        {{"--batch", "C"}, "--batch: drive must be A or B, not C"},
        {{"--batch"}, "--batch needs a drive letter, A or B"},
        {{"--dos-version", "seven"}, "--dos-version: not a DOS version: seven"},
        {{"--dos-version", "9"}, "--dos-version: not a DOS version: 9"},
        {{"--version", "extra"}, "--version takes no other arguments: extra"},
        {{"--batch", "A", "--script", "x"}, "--batch and --script exclude each other"},
        {{"--script", "x", "--batch", "A"}, "--batch and --script exclude each other"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--front-end"}, "--front-end needs window or terminal"},
        {{"--front-end", "desktop"}, "--front-end: must be window or terminal, not desktop"},
        {{"--script", "x", "--front-end", "window"}, "--front-end chooses where the application runs; --batch and --script show nothing"},
        {{"a.img", "b.img"}, "one IMAGE only; a second drive is --drive-b PATH: b.img"},
        {{"--drive-a", "a.img", "b.img"}, "give drive A: either as IMAGE or with --drive-a, not both: b.img"},
        {{"b.img", "--drive-a", "a.img"}, "give drive A: either as IMAGE or with --drive-a, not both"},
    };
    // The error string is new for each case, so a message left from the case before cannot pass
    // for this one.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, &error)) << c.args.front();
        EXPECT_EQ(error, c.error);
    }
}

TEST(StartupOptions, DosVersions) {
    const struct {
        const char* text;
        std::optional<uint16_t> word;
    } cases[] = {{"7.10", 0x070A}, {"7.1", 0x070A}, {"6.22", 0x0616}, {"5", 0x0500}, {"3.30", 0x031E}, {"8.0", 0x0800},
                 {"8.1", std::nullopt}, {"9", std::nullopt}, {"255", std::nullopt},
                 {"0.99", std::nullopt}, {"7.100", std::nullopt}, {"7.", std::nullopt}, {".10", std::nullopt},
                 {"7,10", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(win::ParseDosVersion(c.text), c.word) << c.text;
}

}  // namespace
