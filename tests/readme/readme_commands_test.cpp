// The README's commands, run as written: every block fenced as ```sh (not ```sh no-run), in
// order, in one scratch folder where build/ is this tree's build. A ```text block right after
// one (blank lines between at most) holds lines that its output shows in that order; "..."
// in such a line stands for any text. Blocks that wait for the user, write outside the folder
// or need heavy tools are marked no-run in the README.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"

namespace {

using testsupport::Quoted;
using testsupport::RunCommand;

constexpr int BlockTimeoutSeconds = 120;

struct Block {
    int line;          // of the opening fence
    std::string info;  // the words after the fence
    std::string body;
    bool followsBlock;  // only blank lines since the previous block ended
};

std::vector<Block> FencedBlocks(const std::string& path) {
    std::ifstream in(path);
    std::vector<Block> blocks;
    std::string line;
    int number = 0;
    bool inside = false, onlyBlanks = false;
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind("```", 0) == 0) {
            if (inside) {
                inside = false;
                onlyBlanks = true;
            } else {
                inside = true;
                blocks.push_back({number, line.substr(3), "", onlyBlanks && !blocks.empty()});
            }
            continue;
        }
        if (inside) blocks.back().body += line + "\n";
        else if (line.find_first_not_of(" \t") != std::string::npos) onlyBlanks = false;
    }
    return blocks;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool Runs(const Block& b) {
    std::vector<std::string> words = Words(b.info);
    return !words.empty() && words[0] == "sh" && std::find(words.begin(), words.end(), "no-run") == words.end();
}

std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

// The expected line's pieces between "..." appear in the output line in order.
bool LineMatches(const std::string& expected, const std::string& actual) {
    size_t at = 0, from = 0;
    for (;;) {
        size_t dots = expected.find("...", from);
        std::string piece = expected.substr(from, dots == std::string::npos ? std::string::npos : dots - from);
        bool anchoredStart = from == 0, anchoredEnd = dots == std::string::npos;
        size_t found = anchoredStart ? (actual.compare(0, piece.size(), piece) == 0 ? 0 : std::string::npos)
                                     : actual.find(piece, at);
        if (found == std::string::npos) return false;
        at = found + piece.size();
        if (anchoredEnd) return at == actual.size() || (piece.empty() && !anchoredStart);
        from = dots + 3;
    }
}

// The first expected line that the output does not show in order, or empty.
std::string MissingLine(const std::string& expected, const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream out(output);
    for (std::string l; std::getline(out, l);) lines.push_back(TrimRight(l));
    size_t next = 0;
    std::istringstream want(expected);
    for (std::string w; std::getline(want, w);) {
        w = TrimRight(w);
        while (next < lines.size() && !LineMatches(w, lines[next])) ++next;
        if (next == lines.size()) return w.empty() ? "(an empty line)" : w;
        ++next;
    }
    return {};
}

TEST(ReadmeMatcher, DotsStandForAnyText) {
    EXPECT_TRUE(LineMatches("The test disk is .../disk.img.", "The test disk is /tmp/x/disk.img."));
    EXPECT_FALSE(LineMatches("The test disk is .../disk.img.", "The test disk is /tmp/x/disk.img.old"));
    EXPECT_FALSE(LineMatches("kestrin 1.0.0", "xkestrin 1.0.0"));
    EXPECT_TRUE(LineMatches("...", "anything"));
    EXPECT_EQ(MissingLine("a\nc\n", "a\nb\nc\n"), "");
    EXPECT_EQ(MissingLine("c\na\n", "a\nb\nc\n"), "a");
}

TEST(Readme, CommandBlocksRunAsWrittenAndShowWhatTheReadmeSays) {
    std::vector<Block> blocks = FencedBlocks(std::string(SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(blocks.empty()) << "no fenced blocks found in README.md";
    testsupport::ScratchDir scratch;
    std::filesystem::create_directory_symlink(BUILD_DIR, scratch.File("build"));
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        if (!Runs(block)) continue;
        SCOPED_TRACE("README.md line " + std::to_string(block.line) + ":\n" + block.body);
        std::string command = "cd " + Quoted(scratch.Path()) + " && timeout " + std::to_string(BlockTimeoutSeconds) +
                              " bash -e -o pipefail -c " + Quoted(block.body) + " </dev/null";
        testsupport::CommandResult run = RunCommand(command);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        if (i + 1 < blocks.size() && blocks[i + 1].followsBlock && Words(blocks[i + 1].info) == std::vector<std::string>{"text"})
            EXPECT_EQ(MissingLine(blocks[i + 1].body, run.output), "") << "not in the output:\n" << run.output;
    }
}

}  // namespace
