// Running winkvt-decode and the reference tools as separate processes, and
// reading the pictures they write.
#pragma once
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tools_test {

using Bytes = std::vector<uint8_t>;

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries in the directory, sorted.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

struct RunResult {
    int exit_code = -1;  // -1 when the program did not exit normally
    int signal = 0;      // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// Where a program's standard input and output come from and go to; by
// default its input is empty (/dev/null) and its output lands in a file.
struct RunOptions {
    std::string input_file;           // standard input opened from this file
    const std::vector<uint8_t>* input_pipe = nullptr;  // or fed through a pipe, a little at a time
    long output_limit = -1;           // >= 0: standard output is a pipe whose reader
                                      // closes it after that many bytes
    bool output_terminal = false;     // standard output is a terminal
    std::string output_file;          // or this file (a device, say), opened for writing
    std::vector<std::string> unset_env;
    std::vector<std::string> set_env;  // "NAME=value"
    // Run as the user nobody when this is root, whom no permission stops.
    bool unprivileged = false;
    // Called with the child's id once it runs, before its output is read.
    std::function<void(pid_t)> while_running;
    int time_limit_seconds = 60;  // then the child is killed, and the test fails
};

// Runs argv[0] (a full path) with the arguments as given, no shell between,
// in the working directory cwd.
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                      const RunOptions& options = {});

// winkvt-decode from the build tree, run in cwd.
RunResult run_decoder(const std::vector<std::string>& args, const std::string& cwd,
                      const RunOptions& options = {});

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
bool file_exists(const std::string& path);

uint32_t u32_at(const Bytes& b, size_t offset);
uint16_t u16_at(const Bytes& b, size_t offset);

struct Rgb {
    uint8_t red, green, blue;
};

// An 8-bit bitmap file as winkvt-decode writes it, with lines top-down.
struct BmpPicture {
    int width = 0, height = 0;
    std::array<Rgb, 256> palette{};
    std::vector<uint8_t> indices;  // width x height, line 0 at the top
    uint8_t index(int column, int line) const { return indices[static_cast<size_t>(line) * width + column]; }
};
// Checks the file header against the bitmap block that follows it.
BmpPicture parse_bmp(const Bytes& file);

// A binary PGM (1 channel) or PPM (3 channels) as djpeg writes it.
struct PnmPicture {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> samples;  // line by line, channels interleaved
    uint8_t at(int column, int line, int channel) const {
        return samples[(static_cast<size_t>(line) * width + column) * channels + channel];
    }
};
PnmPicture read_pnm(const std::string& path);

}  // namespace tools_test
