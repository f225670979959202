/*
 * Runs a program as a child process, collects its output and exit state, and reads the BMP and PNM
 * files that come out of such runs. run_program() sets up the streams, forks, lets pump() move the
 * piped data and wait_for() reap the child, both against one deadline, and then gathers the
 * result. Streams that are not piped go through files in a private temporary directory. The
 * picture readers throw when sizes do not add up, so a test does not go on with half a picture.
 */
#include "tests/tools/tool_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace tools_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp() overwrites the six X in place, so it needs a writable string that ends in them.
    std::string pattern = (fs::temp_directory_path() / "winkvt-tools-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all() reports a failed removal instead of throwing, which would
    // end the process from a destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so tests could not compare the names without
    // sorting.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// A file that cannot be opened reads as an empty string. run_program() relies on this when output
// went to a terminal or a named file and its capture file was never made.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

namespace {

// Feeds the child's standard input and reads its standard output through
// pipes at the same time, so that neither side waits on the other. Input goes
// in pieces of an odd size, so that reads see pipes that are not full.
using Clock = std::chrono::steady_clock;

int milliseconds_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A time already past becomes 0, because poll() takes a negative timeout as "wait for ever".
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string pump(int input, const Bytes* bytes, int output, long limit, Clock::time_point deadline) {
    constexpr size_t kPiece = 4093;
    std::string out;
    size_t sent = 0;
    if (input >= 0 && bytes->empty()) close(std::exchange(input, -1));
    while (input >= 0 || output >= 0) {
        // poll() skips negative descriptors, so a side that is closed and set to -1 drops out
        // while the other goes on.
        pollfd fds[2] = {{input, POLLOUT, 0}, {output, POLLIN, 0}};
        const int ready = poll(fds, 2, milliseconds_left(deadline));
        // An interrupted poll leaves both revents at 0, so neither branch runs and the loop polls
        // again.
        if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
        if (ready == 0) break;  // out of time: the caller ends the child
        if (input >= 0 && fds[0].revents) {
            const ssize_t n = write(input, bytes->data() + sent, std::min(kPiece, bytes->size() - sent));
            if (n > 0) sent += static_cast<size_t>(n);
            // A child that stops reading makes write() fail with EPIPE. That only ends the
            // feeding; its output is still read.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || sent == bytes->size()) close(std::exchange(input, -1));
        }
        if (output >= 0 && fds[1].revents) {
            char buffer[4096];
            // With a limit of 100 and 60 bytes collected, room is 40, so the result never grows
            // past the limit.
            const size_t room = std::min(sizeof buffer, static_cast<size_t>(limit) - out.size());
            const ssize_t n = read(output, buffer, room);
            if (n > 0) out.append(buffer, static_cast<size_t>(n));
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || n == 0 || out.size() == static_cast<size_t>(limit))
                close(std::exchange(output, -1));
        }
    }
    if (input >= 0) close(input);
    if (output >= 0) close(output);
    return out;
}

// The child's status once it ends, killed when the deadline passes first.
int wait_for(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    // WNOHANG returns at once while the child runs, which leaves room to look at the deadline
    // every 2 ms.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "the program did not end in time";
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends, and it reaps the child.
            waitpid(pid, &status, 0);
            return status;
        }
        usleep(2000);
    }
    return status;
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd, const RunOptions& options) {
    // Captured output stays out of cwd, so tests can compare the directory's entries. The files go
    // when this object does, after both were read into the result.
    TempDir capture;
    const std::string out_path = capture.file("stdout"), err_path = capture.file("stderr");
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, terminal = -1;
    // O_CLOEXEC closes the original pipe ends at execv(), while the dup2() copies on 0, 1 and 2
    // stay open. Otherwise the program would hold the write end of its own input and never see its
    // end.
    if (options.input_pipe && pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (options.output_limit >= 0 && pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (options.output_terminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) throw std::runtime_error("no terminal");
    }
    // A reader that closes its end early must not end this process.
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = in_pipe[0];
        if (in < 0) in = open(options.input_file.empty() ? "/dev/null" : options.input_file.c_str(), O_RDONLY);
        int out = out_pipe[1];
        if (terminal >= 0) out = open(ptsname(terminal), O_WRONLY | O_NOCTTY);
        else if (!options.output_file.empty()) out = open(options.output_file.c_str(), O_WRONLY);
        else if (out < 0) out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The streams are opened before chdir() and before the user changes, so relative paths in
        // the options start from the test's directory and opening uses the test's rights.
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(cwd.c_str()) != 0)
            _exit(127);
        // The group goes first, since a process that has given up root may no longer change it.
        if (options.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        // An ignored signal stays ignored across execv(), so the default is put back for the
        // program to start with.
        std::signal(SIGPIPE, SIG_DFL);
        for (const std::string& name : options.unset_env) unsetenv(name.c_str());
        for (const std::string& entry : options.set_env) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv() fails. _exit() skips the exit handlers and buffered output
        // copied from the parent.
        _exit(127);
    }
    // While the parent held the child's ends, reading would never meet the end of output, and
    // writing to a child that has gone would not fail.
    if (in_pipe[0] >= 0) close(in_pipe[0]);
    if (out_pipe[1] >= 0) close(out_pipe[1]);
    // A blocking write could wait for the child to read while the child waits for its output to be
    // taken. Only the parent's end changes; the child's reads still block.
    if (in_pipe[1] >= 0) fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    const auto deadline = Clock::now() + std::chrono::seconds(options.time_limit_seconds);
    if (options.while_running) options.while_running(pid);
    const std::string piped = pump(in_pipe[1], options.input_pipe, out_pipe[0], options.output_limit, deadline);
    const int status = wait_for(pid, deadline);
    // Kept open until the child has ended, since closing this side earlier would hang up the
    // terminal under it.
    if (terminal >= 0) close(terminal);
    RunResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = options.output_limit >= 0 ? piped : slurp(out_path);
    result.err = slurp(err_path);
    return result;
}

RunResult run_decoder(const std::vector<std::string>& args, const std::string& cwd, const RunOptions& options) {
    std::vector<std::string> argv = {WINKVT_DECODE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, cwd, options);
}

Bytes read_file(const std::string& path) {
    const std::string s = slurp(path);
    return Bytes(s.begin(), s.end());
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) { return fs::exists(path); }

uint32_t u32_at(const Bytes& b, size_t offset) {
    // Little-endian: 36 04 00 00 gives 0x436 = 1078. at() throws when the bytes run past the end,
    // and the top byte is widened first because shifting it by 24 could overflow an int.
    return b.at(offset) | b.at(offset + 1) << 8 | b.at(offset + 2) << 16 | static_cast<uint32_t>(b.at(offset + 3)) << 24;
}

uint16_t u16_at(const Bytes& b, size_t offset) { return static_cast<uint16_t>(b.at(offset) | b.at(offset + 1) << 8); }

BmpPicture parse_bmp(const Bytes& file) {
    constexpr size_t kFileHeader = 14, kInfoHeader = 40, kPalette = 1024;
    if (file.size() < kFileHeader + kInfoHeader + kPalette || file[0] != 'B' || file[1] != 'M')
        throw std::runtime_error("not a bitmap file");
    if (u32_at(file, 2) != file.size() || u32_at(file, 10) != kFileHeader + kInfoHeader + kPalette)
        throw std::runtime_error("file header does not match the file");
    BmpPicture p;
    p.width = static_cast<int32_t>(u32_at(file, 18));
    p.height = static_cast<int32_t>(u32_at(file, 22));
    // Rows are padded to a multiple of 4 bytes: a width of 13 takes 16.
    const size_t stride = (static_cast<size_t>(p.width) + 3) / 4 * 4;
    if (file.size() != kFileHeader + kInfoHeader + kPalette + stride * p.height)
        throw std::runtime_error("pixel rows do not fill the file");
    for (int i = 0; i < 256; ++i) {
        const size_t at = kFileHeader + kInfoHeader + 4 * i;
        // Palette entries are stored blue, green, red and a fourth byte that is not kept.
        p.palette[i] = {file[at + 2], file[at + 1], file[at]};
    }
    const size_t pixels = kFileHeader + kInfoHeader + kPalette;
    for (int line = 0; line < p.height; ++line) {
        const size_t row = pixels + stride * (p.height - 1 - line);
        p.indices.insert(p.indices.end(), file.begin() + row, file.begin() + row + p.width);
    }
    return p;
}

PnmPicture read_pnm(const std::string& path) {
    const std::string s = slurp(path);
    std::istringstream in(s);
    std::string magic;
    int maxval = 0;
    PnmPicture p;
    in >> magic >> p.width >> p.height >> maxval;
    in.get();  // the one blank after the maximum value
    if ((magic != "P5" && magic != "P6") || maxval != 255 || !in) throw std::runtime_error("not a PNM: " + path);
    p.channels = magic == "P5" ? 1 : 3;
    const size_t size = static_cast<size_t>(p.width) * p.height * p.channels;
    const size_t start = static_cast<size_t>(in.tellg());
    // Only missing samples are an error; bytes after the picture are ignored.
    if (s.size() < start + size) throw std::runtime_error("short PNM: " + path);
    p.samples.assign(s.begin() + start, s.begin() + start + size);
    return p;
}

}  // namespace tools_test
