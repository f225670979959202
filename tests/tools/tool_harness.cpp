#include "tests/tools/tool_harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace tools_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "winkvt-tools-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd) {
    TempDir capture;
    const std::string out_path = capture.file("stdout"), err_path = capture.file("stderr");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    return result;
}

RunResult run_decoder(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv = {WINKVT_DECODE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, cwd);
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
    const size_t stride = (static_cast<size_t>(p.width) + 3) / 4 * 4;
    if (file.size() != kFileHeader + kInfoHeader + kPalette + stride * p.height)
        throw std::runtime_error("pixel rows do not fill the file");
    for (int i = 0; i < 256; ++i) {
        const size_t at = kFileHeader + kInfoHeader + 4 * i;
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
    if (s.size() < start + size) throw std::runtime_error("short PNM: " + path);
    p.samples.assign(s.begin() + start, s.begin() + start + size);
    return p;
}

}  // namespace tools_test
