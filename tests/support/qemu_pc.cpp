// QEMU as a test machine: process, monitor socket, screen and keys.
#include "tests/support/qemu_pc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/command.h"

namespace testsupport {

// Drives a QEMU process through its monitor on a Unix socket. The constructor makes a private
// directory for socket and log, starts the process and connects; from then on memory reads, key
// presses and screen polls all pass through Monitor, which sends one line and reads up to the next
// prompt. Replies belong to commands only by their order, so each must be read whole before the
// next command is sent. Screen text is decoded from the words at 0xB8000. A clock start in seconds
// becomes UTC text for -rtc: 1150560081 gives 2006-06-17T16:01:21.
void QemuOptions::StartClockAt(long long unixSeconds) {
    std::time_t s = std::time_t(unixSeconds);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    rtcBase = text;
}
namespace {

constexpr char QemuProgram[] = "qemu-system-i386";
constexpr char Prompt[] = "(qemu) ";
constexpr uint32_t TextScreen = 0xB8000;
constexpr auto MonitorTimeout = std::chrono::seconds(10);

// The monitor is a terminal: it echoes input with cursor escapes. Drop them.
std::string WithoutEscapes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x1b') {
            if (text[i] != '\r') out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '[') {
            // Skips ESC and '[', then parameters up to the final byte in '@' to '~', which the
            // outer ++i steps over. An ESC without '[' is dropped alone.
            i += 2;
            while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
        }
    }
    return out;
}

// Lines of "xp /Nhx" output: "00000000000b8000: 0x0720 0x0720 ...".
std::vector<uint16_t> ParseHalfwords(const std::string& output) {
    std::vector<uint16_t> words;
    std::stringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        size_t colon = line.find(": ");
        if (colon == std::string::npos || colon == 0) continue;
        // Only hex digits may stand before the colon, so messages such as "unknown command: ..."
        // are skipped. In "00000000000b8000: 0x0720" the colon is at 16 and the values start at
        // 18.
        if (line.find_first_not_of("0123456789abcdefABCDEF") != colon) continue;
        std::stringstream values(line.substr(colon + 2));
        std::string token;
        while (values >> token) words.push_back(uint16_t(std::stoul(token, nullptr, 16)));
    }
    return words;
}

}  // namespace

bool QemuPc::Available() { return HaveTool(QemuProgram); }

QemuPc::QemuPc(const std::string& floppyImage, const QemuOptions& options) {
    // mkdtemp writes the name into this array. The path is kept short because a Unix socket
    // address holds only about a hundred bytes.
    char pattern[] = "/tmp/qemupc-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a directory for QEMU");
    directory_ = pattern;
    socketPath_ = directory_ + "/monitor.sock";
    logPath_ = directory_ + "/qemu.log";

    // With "server,nowait" QEMU listens on the socket but boots without waiting for a client, so
    // the guest is already running while Connect tries.
    std::vector<std::string> args = {
        QemuProgram, "-display", "none", "-nodefaults", "-vga", "std", "-m", "16",
        "-drive", "file=" + floppyImage + ",if=floppy,index=0,format=raw",
        "-boot", "a",
        "-rtc", "base=" + options.rtcBase + ",clock=" + (options.clock == QemuClock::Vm ? "vm" : "host"),
        "-monitor", "unix:" + socketPath_ + ",server,nowait",
    };
    args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());

    ChildOptions output;
    output.outputFile = logPath_;
    qemu_ = std::make_unique<ChildProcess>(args, output);
    try {
        Connect();
    } catch (...) {
        // The log lies in the directory that Stop removes, so it is read first. Stop is called
        // here because the destructor does not run when a constructor throws.
        std::string log = Log();
        Stop();
        throw std::runtime_error("QEMU monitor did not answer: " + log);
    }
}

QemuPc::~QemuPc() { Stop(); }

void QemuPc::Stop() {
    if (socket_ >= 0) ::close(socket_);
    // Marks the socket closed, so that Monitor refuses further commands and a second Stop does not
    // close the descriptor again.
    socket_ = -1;
    qemu_.reset();
    if (!directory_.empty()) {
        // Errors are swallowed because this also runs from the destructor, which must not throw.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

void QemuPc::Connect() {
    auto deadline = std::chrono::steady_clock::now() + MonitorTimeout;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
    while (true) {
        // Checked on each round, so a QEMU that rejects its arguments fails at once instead of
        // after the full timeout.
        if (!qemu_->Running()) throw std::runtime_error("QEMU ended");
        // Each attempt gets a new socket; connecting fails until QEMU has created its end.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            socket_ = fd;
            break;
        }
        if (fd >= 0) ::close(fd);
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no monitor socket");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Consuming the first prompt matters: left unread, it would be taken as the end of the first
    // command's reply.
    ReadUntilPrompt();  // the banner
}

std::string QemuPc::ReadUntilPrompt() {
    // One deadline covers the whole reply, so output that trickles in does not extend it.
    auto deadline = std::chrono::steady_clock::now() + MonitorTimeout;
    std::string received;
    // The end of everything received is compared, not the last chunk, so a prompt split over two
    // reads is still recognised.
    while (received.size() < std::strlen(Prompt) ||
           received.compare(received.size() - std::strlen(Prompt), std::string::npos, Prompt) != 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("QEMU monitor timed out");
        pollfd p{socket_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to give up.
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(socket_, buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error("QEMU monitor closed");
        received.append(buffer, size_t(n));
    }
    return WithoutEscapes(received.substr(0, received.size() - std::strlen(Prompt)));
}

// The command must be a single line: an embedded newline would yield two prompts, and the second
// reply would be taken for that of the next command.
std::string QemuPc::Monitor(const std::string& command) {
    if (socket_ < 0) throw std::runtime_error("QEMU is not running");
    std::string line = command + "\n";
    if (::write(socket_, line.data(), line.size()) != ssize_t(line.size()))
        throw std::runtime_error("cannot write to the QEMU monitor");
    std::string output = ReadUntilPrompt();
    size_t echoEnd = output.find('\n');  // the echoed command
    return echoEnd == std::string::npos ? std::string() : output.substr(echoEnd + 1);
}

std::vector<uint16_t> QemuPc::ReadWords(uint32_t linear, int count) {
    std::ostringstream command;
    // The count is written before std::hex takes effect and so stays decimal: the whole screen is
    // "xp /2000hx 0xb8000".
    command << "xp /" << count << "hx 0x" << std::hex << linear;
    std::vector<uint16_t> words = ParseHalfwords(Monitor(command.str()));
    // A refused command yields no address lines, thus no words, and ends here too.
    if (words.size() != size_t(count)) throw std::runtime_error("QEMU gave a short memory read");
    return words;
}

std::vector<uint16_t> QemuPc::ScreenCells() { return ReadWords(TextScreen, Rows * Columns); }

std::vector<std::string> QemuPc::ScreenRows() {
    std::vector<uint16_t> cells = ScreenCells();
    std::vector<std::string> rows(Rows);
    // Cells run row by row; the mask drops the attribute, so 0x0741 becomes 'A'.
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c) rows[r] += char(cells[r * Columns + c] & 0xFF);
    return rows;
}

std::string QemuPc::ScreenText() {
    std::string text;
    std::vector<std::string> rows = ScreenRows();
    for (size_t r = 0; r < rows.size(); ++r) text += (r ? "\n" : "") + TrimmedRow(rows[r]);
    return text;
}

bool QemuPc::WaitForText(const std::string& text, double timeoutSeconds) {
    // Text already on the screen counts at once, and text running over a row end matches only with
    // the '\n' that ScreenText puts there.
    return WaitForScreen([&](const std::string& screen) { return screen.find(text) != std::string::npos; },
                         timeoutSeconds);
}

bool QemuPc::WaitForScreen(const std::function<bool(const std::string&)>& ready, double timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (true) {
        // Tested before the deadline, so even a zero timeout looks once. Errors from the monitor
        // pass through as exceptions rather than as false.
        if (ready(ScreenText())) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Returns once the prompt is back; the reply is discarded, so a key name QEMU rejects goes
// unnoticed.
void QemuPc::SendKey(const std::string& key) { Monitor("sendkey " + key); }

bool QemuPc::KeepRunning() {
    return qemu_ && qemu_->Running();
}

std::string QemuPc::Log() const {
    std::ifstream in(logPath_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string TrimmedRow(std::string row) {
    while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.pop_back();
    return row;
}

}  // namespace testsupport
