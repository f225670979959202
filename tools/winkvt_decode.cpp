// winkvt-decode: the viewer's decoder on the command line. Decodes one JPEG
// file with the viewer's options and writes the OutputImage as a .bmp file
// (a 14-byte file header in front of the bitmap block, byte for byte), and
// prints the title the viewer would show.
//
// "-" as INPUT is standard input and "-" as OUTPUT standard output; any other
// word, "-x" and "./-x" included, names a file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/memory.h"
#include "decoder/decoder.h"

namespace {

const char kTitle[] = "WinKVT 1.2";
constexpr uint32_t kPixelOffset = 14 + 40 + 1024;

// The decoder opens its input by name and reads it through its own buffer,
// refills and messages included, so standard input is handed to it as the
// path of descriptor 0, which opens pipes as well as files. Messages name
// the input "/dev/stdin"; the title shows "stdin".
const char kStdinPath[] = "/dev/stdin";

const char kUsage[] =
    "usage: winkvt-decode [--grey] [--half | --full | --auto] [--threads N] INPUT OUTPUT.bmp\n"
    "  --grey     show colour pictures in grey\n"
    "  --half     decode at half width and height\n"
    "  --full     decode at full size\n"
    "  --auto     halve pictures wider than 1100 or higher than 900 pixels (default)\n"
    "  --threads N  decode on N threads (1: this one alone; default: every processor)\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "INPUT - reads standard input; OUTPUT - writes the bitmap to standard output\n"
    "and the title to standard error.\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Name and extension of the last path component, as the window title shows
// them: at most 8 and 4 characters, leading blanks skipped.
std::string title_name(const char* path) {
    while (*path == ' ') ++path;
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    const char* dot = std::strrchr(base, '.');
    std::string name = dot ? std::string(base, dot) : std::string(base);
    std::string ext = dot ? std::string(dot) : std::string();
    return name.substr(0, 8) + ext.substr(0, 4);
}

void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The 14-byte file header in front of a block of size bytes.
void file_header(unsigned char (&header)[14], uint32_t size) {
    std::memset(header, 0, sizeof header);
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, size + 14);
    put32(header + 10, kPixelOffset);
}

bool write_all(FILE* f, const unsigned char* image, uint32_t size) {
    unsigned char header[14];
    file_header(header, size);
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header && std::fwrite(image, 1, size, f) == size;
    return std::fflush(f) == 0 && ok;
}

// The output file is written beside its final name and renamed into place,
// so that a failed decode or write leaves no half-written picture behind.
// While the picture is decoded, the lines that are final go to the file at
// every progress call (the decoder fills the bitmap from its top line down,
// which a bottom-up bitmap keeps last), so that writing overlaps decoding;
// the header and the lines left follow at the end.
struct OutputFile {
    std::string temp;
    int fd = -1;
    int32_t written_from = -1;  // stored rows from here up are in the file; -1: none yet
    bool failed = false;
};
OutputFile out_file;

bool pwrite_all(int fd, const unsigned char* p, size_t n, off_t at) {
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, at);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

// Bytes of a stored row of the block: its width rounded up to 4.
size_t row_bytes(const unsigned char* block) {
    const uint32_t width = static_cast<uint32_t>(block[4]) | static_cast<uint32_t>(block[5]) << 8 |
                           static_cast<uint32_t>(block[6]) << 16 | static_cast<uint32_t>(block[7]) << 24;
    return (static_cast<size_t>(width) + 3) / 4 * 4;
}

// Where the block's stored row `row` starts, at most the block's size.
size_t row_start(const unsigned char* block, size_t size, int32_t row) {
    return std::min<size_t>(size, kPixelOffset - 14 + row_bytes(block) * static_cast<size_t>(row));
}

bool write_final_rows(void*, int row_index, int total_rows) {
    const HGLOBAL image = image_being_decoded();
    if (out_file.fd < 0 || out_file.failed || !image) return true;
    const int32_t top = out_file.written_from < 0 ? total_rows : out_file.written_from;
    const int32_t from = row_index + 16 > 0 ? row_index + 16 : 0;
    if (from >= top) return true;
    const auto* block = static_cast<const unsigned char*>(GlobalLock(image));
    const size_t size = GlobalSize(image);
    if (block) {
        const size_t first = row_start(block, size, from), end = row_start(block, size, top);
        out_file.failed = !pwrite_all(out_file.fd, block + first, end - first, static_cast<off_t>(first + 14));
    }
    GlobalUnlock(image);
    out_file.written_from = from;
    return true;
}

// Opens OUTPUT.part for the rows written during the decode; without it the
// whole file is written at the end.
void open_output(const char* path, DecodeOptions& options) {
    out_file.temp = std::string(path) + ".part";
    out_file.fd = open(out_file.temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out_file.fd >= 0) options.rows = write_final_rows;
}

void discard_output() {
    if (out_file.fd < 0) return;
    close(out_file.fd);
    out_file.fd = -1;
    std::remove(out_file.temp.c_str());
}

// The file header, then whatever of the block is not in the file yet: its
// headers and palette and the rows below those written during the decode.
bool write_bmp(const char* path, const unsigned char* image, uint32_t size) {
    if (out_file.fd < 0) {
        std::string temp = std::string(path) + ".part";
        FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f) return false;
        bool ok = write_all(f, image, size);
        ok = std::fclose(f) == 0 && ok;
        if (ok && std::rename(temp.c_str(), path) == 0) return true;
        std::remove(temp.c_str());
        return false;
    }
    unsigned char header[14];
    file_header(header, size);
    const size_t end = out_file.written_from < 0 ? size : row_start(image, size, out_file.written_from);
    bool ok = !out_file.failed && pwrite_all(out_file.fd, header, sizeof header, 0) &&
              pwrite_all(out_file.fd, image, end, 14);
    ok = close(out_file.fd) == 0 && ok;
    out_file.fd = -1;
    if (ok && std::rename(out_file.temp.c_str(), path) == 0) return true;
    std::remove(out_file.temp.c_str());
    return false;
}

// A reader that goes away (winkvt-decode ... - | head -c 100) must give a
// write error and a message, not a silent death by SIGPIPE.
int cannot_write_stdout(int error) {
    std::fprintf(stderr, "winkvt-decode: can't write standard output: %s\n", std::strerror(error));
    return 1;
}

// The end of a run that printed to standard output: 0, or 1 when the text
// could not be written.
int flush_stdout(int status) {
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? status : cannot_write_stdout(errno);
}

}  // namespace

int main(int argc, char** argv) {
    DecodeOptions options;
    const char* input = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--grey") == 0) options.grey = true;
        else if (std::strcmp(a, "--extended") == 0) options.extended = true;
        else if (std::strcmp(a, "--half") == 0) options.size = SizeMode::half;
        else if (std::strcmp(a, "--full") == 0) options.size = SizeMode::full;
        else if (std::strcmp(a, "--auto") == 0) options.size = SizeMode::automatic;
        else if (std::strcmp(a, "--help") == 0) return std::fputs(kUsage, stdout), flush_stdout(0);
        else if (std::strcmp(a, "--version") == 0) return std::puts("winkvt-decode " WINKVT_VERSION), flush_stdout(0);
        else if (std::strcmp(a, "--threads") == 0) {
            char* end = nullptr;
            long n = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
            if (!end || *end || n < 1 || n > 1024) return usage();
            options.threads = static_cast<int>(n);
            ++i;
        }
        else if ((a[0] == '-' && a[1] == '-' && a[2] != 0) || (input && output)) return usage();
        else if (!input) input = a;
        else output = a;
    }
    if (!input || !output) return usage();
    std::signal(SIGPIPE, SIG_IGN);

    const bool to_stdout = std::strcmp(output, "-") == 0;
    if (to_stdout && isatty(STDOUT_FILENO)) {
        std::fputs("winkvt-decode: standard output is a terminal; redirect it or name an OUTPUT file\n", stderr);
        return 2;
    }
    const char* path = std::strcmp(input, "-") == 0 ? kStdinPath : input;
    // With the bitmap on standard output, the title goes beside the messages.
    FILE* title = to_stdout ? stderr : stdout;

    std::string name = title_name(path);
    if (!to_stdout) open_output(output, options);
    HGLOBAL image = decode_jpeg_file(path, options);
    if (!image) {
        discard_output();
        std::fputs(decoder_error_text(), stderr);
        std::fprintf(title, "%s <%s failed>\n", kTitle, name.c_str());
        return flush_stdout(1);
    }
    const unsigned char* bits = static_cast<const unsigned char*>(GlobalLock(image));
    bool written = to_stdout ? write_all(stdout, bits, GlobalSize(image)) : write_bmp(output, bits, GlobalSize(image));
    const int write_error = errno;
    GlobalUnlock(image);
    GlobalFree(image);
    if (!written) {
        if (to_stdout) return cannot_write_stdout(write_error);
        std::fprintf(stderr, "winkvt-decode: can't write %s\n", output);
        return 1;
    }
    std::fprintf(title, "%s <%s %ux%u %s>%s\n", kTitle, name.c_str(), decoded_width(), decoded_height(),
                 decoded_layout_name(), decoded_half_size() ? " shrinked 2x" : "");
    return flush_stdout(0);
}
