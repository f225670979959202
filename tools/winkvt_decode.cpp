// winkvt-decode: the viewer's decoder on the command line. Decodes one JPEG
// file with the viewer's options and writes the OutputImage as a .bmp file
// (a 14-byte file header in front of the bitmap block, byte for byte), and
// prints the title the viewer would show (viewer/title.h).
//
// "-" as INPUT is standard input and "-" as OUTPUT standard output; any other
// word, "-x" and "./-x" included, names a file.
//
// OUTPUT is often in a folder that others can write to, so no name but
// OUTPUT itself is ever opened, truncated or removed: an OUTPUT that is
// absent or a regular file is written as a new temporary file beside it
// (mkostemp: a name of its own, never someone's link) and renamed into
// place once whole, so that two decodes into one OUTPUT each leave a whole
// picture; a device, FIFO or anything else is opened and written as it is,
// never replaced (/dev/null is a sink, /dev/stdout standard output). The
// temporary file is made before the decode, so that a folder that cannot be
// written is found at once, and it goes again on a failure or on SIGINT,
// SIGTERM and SIGHUP. Names are printed with their control characters
// escaped, so that a crafted name cannot work the terminal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/memory.h"
#include "decoder/decoder.h"
#include "viewer/title.h"

namespace {

constexpr long kMostThreads = 1024;

// The decoder opens its input by name and reads it through its own buffer,
// refills and messages included, so standard input is handed to it as the
// path of descriptor 0, which opens pipes as well as files. Messages name
// the input "/dev/stdin"; the title shows "stdin".
const char kStdinPath[] = "/dev/stdin";

const char kUsage[] =
    "usage: winkvt-decode [--grey] [--extended] [--half | --full | --auto] [--threads N] INPUT OUTPUT.bmp\n"
    "  --grey     show colour pictures in grey\n"
    "  --extended also show progressive, arithmetic-coded, extended, CMYK and DNL\n"
    "             files, and turn pictures as their Exif orientation says\n"
    "  --half     decode at half width and height\n"
    "  --full     decode at full size\n"
    "  --auto     halve pictures wider than 1100 or higher than 900 pixels (default)\n"
    "  --threads N  decode on N threads, 1 to 1024 (1: this one alone; default: every processor)\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "INPUT - reads standard input; OUTPUT - writes the bitmap to standard output\n"
    "and the title to standard error.\n";

// A text for the terminal: its control characters escaped, a message's
// closing line feed kept.
std::string shown(std::string_view text) {
    const bool line = !text.empty() && text.back() == '\n';
    if (line) text.remove_suffix(1);
    return with_controls_shown(text, Controls::escaped) + (line ? "\n" : "");
}

int usage_error(const std::string& what) {
    std::fprintf(stderr, "winkvt-decode: %s\n", shown(what).c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

int cannot_write_because(const char* path, const char* reason) {
    std::fprintf(stderr, "winkvt-decode: can't write %s: %s\n", shown(path).c_str(), reason);
    return 1;
}

int cannot_write(const char* path, int error) { return cannot_write_because(path, std::strerror(error)); }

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

bool write_all(FILE* f, const unsigned char* image, uint32_t size) {
    uint8_t header[kBitmapFileHeaderSize];
    bitmap_file_header(header, size);
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header && std::fwrite(image, 1, size, f) == size;
    return std::fflush(f) == 0 && ok;
}

// All n bytes, at offset `at` of a file, or in order (at < 0) into a pipe
// or device.
bool write_fd(int fd, const unsigned char* p, size_t n, off_t at = -1) {
    while (n > 0) {
        ssize_t w = at < 0 ? write(fd, p, n) : pwrite(fd, p, n, at);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            if (w == 0) errno = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
        if (at >= 0) at += w;
    }
    return true;
}

// ---- the output file ----

// While the picture is decoded, the lines that are final go to the
// temporary file at every progress call (the decoder fills the bitmap from
// its top line down, which a bottom-up bitmap keeps last), so that writing
// overlaps decoding; the header and the lines left follow at the end. An
// OUTPUT written as it is (a device, a FIFO) takes the whole file at the
// end, in order.
struct OutputFile {
    const char* path = nullptr;  // OUTPUT as given
    bool replaced = false;       // through a temporary file renamed over it
    bool is_stdout = false;      // written as it is, and standard output's own file
    int fd = -1;
    int32_t written_from = -1;   // stored rows from here up are in the file; -1: none yet
    int error = 0;               // the first write during the decode that failed
};
OutputFile out_file;

// The temporary file's name, for the signal handler too: it removes the file
// while temp_made is set. Set and cleared with the signals held.
char temp_path[PATH_MAX + 16];
volatile sig_atomic_t temp_made = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temp_and_end(int signal_number) {
    if (temp_made) unlink(temp_path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);  // delivered with the default action once this returns
}

// The ending signals held while the temporary file's existence and
// temp_made are brought in step.
struct SignalsHeld {
    sigset_t before;
    SignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        for (int s : kEndingSignals) sigaddset(&ending, s);
        sigprocmask(SIG_BLOCK, &ending, &before);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

void remove_temp() {
    SignalsHeld held;
    if (temp_made) unlink(temp_path);
    temp_made = 0;
}

// Where the block's stored row `row` starts, at most the block's size.
size_t row_start(const unsigned char* block, size_t size, int32_t row) {
    return std::min<size_t>(size, static_cast<size_t>(row_offset(block, row)));
}

bool write_final_rows(void*, int row_index, int total_rows) {
    const HGLOBAL image = image_being_decoded();
    if (out_file.error || !image) return true;
    const int32_t top = out_file.written_from < 0 ? total_rows : out_file.written_from;
    const int32_t from = row_index + 16 > 0 ? row_index + 16 : 0;
    if (from >= top) return true;
    const auto* block = static_cast<const unsigned char*>(GlobalLock(image));
    const size_t size = GlobalSize(image);
    if (block) {
        const size_t first = row_start(block, size, from), end = row_start(block, size, top);
        if (!write_fd(out_file.fd, block + first, end - first, static_cast<off_t>(first + kBitmapFileHeaderSize)))
            out_file.error = errno;
    }
    GlobalUnlock(image);
    out_file.written_from = from;
    return true;
}

// The folder of path, with the slash: "" for a bare name.
std::string folder_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, slash + 1) : std::string();
}

// A new regular file as OUTPUT would be made: 0666 less the umask, or the
// permission bits of the one it replaces.
mode_t new_file_mode(const struct stat* old) {
    if (old) return old->st_mode & 0777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// In a folder with the sticky bit (/tmp), another user's file cannot be
// renamed over: found now rather than after the decode.
bool others_file_in_sticky_folder(const char* path, const struct stat& file) {
    const std::string folder = folder_of(path);
    struct stat st;
    const uid_t me = geteuid();
    return me != 0 && file.st_uid != me && stat(folder.empty() ? "." : folder.c_str(), &st) == 0 &&
           (st.st_mode & S_ISVTX) && st.st_uid != me;
}

// The temporary file beside OUTPUT, ".NAME.XXXXXX" in its folder (the name
// cut short where it would be too long for one), for the rows written during
// the decode; 0, or 1 after the message.
int make_temp(const char* path, const struct stat* old, DecodeOptions& options) {
    if (old && others_file_in_sticky_folder(path, *old)) return cannot_write(path, EPERM);
    const char* slash = std::strrchr(path, '/');
    constexpr size_t kLongestBase = NAME_MAX - 16;
    const std::string base = std::string(slash ? slash + 1 : path).substr(0, kLongestBase);
    const std::string name = folder_of(path) + "." + base + ".XXXXXX";
    if (name.size() >= sizeof temp_path) return cannot_write(path, ENAMETOOLONG);
    for (int s : kEndingSignals) std::signal(s, remove_temp_and_end);
    {
        SignalsHeld held;
        std::memcpy(temp_path, name.c_str(), name.size() + 1);
        out_file.fd = mkostemp(temp_path, O_CLOEXEC);
        if (out_file.fd < 0) return cannot_write(path, errno);
        temp_made = 1;
    }
    if (fchmod(out_file.fd, new_file_mode(old)) != 0) {
        const int error = errno;
        close(out_file.fd);
        remove_temp();
        return cannot_write(path, error);
    }
    out_file.replaced = true;
    options.rows = write_final_rows;
    return 0;
}

// OUTPUT made ready before the decode: 0, or the exit status after the message.
int open_output(const char* path, DecodeOptions& options) {
    out_file.path = path;
    if (!*path) return cannot_write(path, ENOENT);
    struct stat st;
    if (lstat(path, &st) != 0) {
        if (errno != ENOENT) return cannot_write(path, errno);
        return make_temp(path, nullptr, options);
    }
    if (S_ISREG(st.st_mode)) return make_temp(path, &st, options);
    // Anything else is written as it is: a device, a FIFO (whose open waits
    // for a reader, as the shell's does), a link to either, a directory
    // (which refuses). Nothing is created through a link.
    out_file.fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out_file.fd < 0) return cannot_write(path, errno);
    if (isatty(out_file.fd)) {
        std::fprintf(stderr, "winkvt-decode: %s is a terminal; name a file or redirect standard output\n",
                     shown(path).c_str());
        return 2;
    }
    struct stat opened, standard;
    out_file.is_stdout = fstat(out_file.fd, &opened) == 0 && fstat(STDOUT_FILENO, &standard) == 0 &&
                         opened.st_dev == standard.st_dev && opened.st_ino == standard.st_ino;
    return 0;
}

void discard_output() {
    if (out_file.fd >= 0) close(out_file.fd);
    out_file.fd = -1;
    if (out_file.replaced) remove_temp();
}

// The whole file into an OUTPUT written as it is; a regular file reached
// through a link is cut to the picture's size.
bool write_directly(const unsigned char* image, uint32_t size) {
    uint8_t header[kBitmapFileHeaderSize];
    bitmap_file_header(header, size);
    if (!write_fd(out_file.fd, header, sizeof header) || !write_fd(out_file.fd, image, size)) return false;
    struct stat st;
    return fstat(out_file.fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(out_file.fd, off_t{kBitmapFileHeaderSize} + size) == 0;
}

// The file header, then whatever of the block is not in the temporary file
// yet: its headers and palette and the rows below those written during the
// decode.
bool complete_temp(const unsigned char* image, uint32_t size) {
    if (out_file.error) {
        errno = out_file.error;
        return false;
    }
    uint8_t header[kBitmapFileHeaderSize];
    bitmap_file_header(header, size);
    const size_t end = out_file.written_from < 0 ? size : row_start(image, size, out_file.written_from);
    return write_fd(out_file.fd, header, sizeof header, 0) && write_fd(out_file.fd, image, end, kBitmapFileHeaderSize);
}

// The picture into OUTPUT, closed; 0, or 1 after the message. A temporary
// file is not renamed yet.
int write_output(const unsigned char* image, uint32_t size) {
    bool ok = out_file.replaced ? complete_temp(image, size) : write_directly(image, size);
    int error = errno;
    if (close(out_file.fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    out_file.fd = -1;
    if (ok) return 0;
    discard_output();
    return cannot_write(out_file.path, error);
}

// The temporary file renamed over OUTPUT, if that is still absent or a
// regular file; 0, or 1 after the message, the temporary file gone.
int rename_into_place() {
    struct stat st;
    if (lstat(out_file.path, &st) == 0 && !S_ISREG(st.st_mode)) {
        remove_temp();
        return cannot_write_because(out_file.path, "it is no longer a regular file");
    }
    int error = 0;
    {
        SignalsHeld held;
        if (rename(temp_path, out_file.path) == 0) temp_made = 0;
        else error = errno;
    }
    if (error == 0) return 0;
    remove_temp();
    return cannot_write(out_file.path, error);
}

struct Arguments {
    DecodeOptions options;
    const char* input = nullptr;
    const char* output = nullptr;
};

// What the program answers when the arguments ask for no decode: the
// status of --help and --version, or 2 after a usage error; -1 to decode.
int read_arguments(int argc, char** argv, Arguments& args) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--grey") == 0) {
            args.options.grey = true;
        } else if (std::strcmp(a, "--extended") == 0) {
            args.options.extended = true;
        } else if (std::strcmp(a, "--half") == 0) {
            args.options.size = SizeMode::half;
        } else if (std::strcmp(a, "--full") == 0) {
            args.options.size = SizeMode::full;
        } else if (std::strcmp(a, "--auto") == 0) {
            args.options.size = SizeMode::automatic;
        } else if (std::strcmp(a, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return flush_stdout(0);
        } else if (std::strcmp(a, "--version") == 0) {
            std::puts("winkvt-decode " WINKVT_VERSION);
            return flush_stdout(0);
        } else if (std::strcmp(a, "--threads") == 0) {
            if (i + 1 >= argc) return usage_error("--threads wants a number after it");
            const char* number = argv[++i];
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(number, &end, 10);
            if (end == number || *end || errno || n < 1 || n > kMostThreads)
                return usage_error(std::string("--threads takes a whole number from 1 to 1024, not \"") + number +
                                   "\"");
            args.options.threads = static_cast<int>(n);
        } else if (a[0] == '-' && a[1] == '-' && a[2] != 0) {
            return usage_error(std::string("unknown option ") + a);
        } else if (args.input && args.output) {
            return usage_error(std::string("one word too many: ") + a + " (after INPUT and OUTPUT)");
        } else if (!args.input) {
            args.input = a;
        } else {
            args.output = a;
        }
    }
    if (!args.input) return usage_error("INPUT and OUTPUT are missing");
    if (!args.output) return usage_error("OUTPUT is missing");
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (const int answer = read_arguments(argc, argv, args); answer >= 0) return answer;
    std::signal(SIGPIPE, SIG_IGN);

    const bool to_stdout = std::strcmp(args.output, "-") == 0;
    if (to_stdout && isatty(STDOUT_FILENO)) {
        std::fputs("winkvt-decode: standard output is a terminal; redirect it or name an OUTPUT file\n", stderr);
        return 2;
    }
    const char* path = std::strcmp(args.input, "-") == 0 ? kStdinPath : args.input;
    char name[kTitleNameSize], ext[kTitleExtensionSize];
    split_title_name(path, name, ext);

    if (!to_stdout)
        if (const int status = open_output(args.output, args.options); status != 0) return status;
    // With the bitmap on standard output (as "-" or as /dev/stdout), the
    // title goes beside the messages.
    FILE* title = to_stdout || out_file.is_stdout ? stderr : stdout;
    HGLOBAL image = decode_jpeg_file(path, args.options);
    if (!image) {
        discard_output();
        std::fputs(shown(decoder_error_text()).c_str(), stderr);
        std::fprintf(title, "%s\n", failed_title(name, ext, Controls::escaped).c_str());
        return flush_stdout(1);
    }
    const unsigned char* bits = static_cast<const unsigned char*>(GlobalLock(image));
    const uint32_t size = GlobalSize(image);
    int status = 0;
    if (to_stdout) {
        if (!write_all(stdout, bits, size)) status = cannot_write_stdout(errno);
    } else {
        status = write_output(bits, size);
    }
    GlobalUnlock(image);
    GlobalFree(image);
    if (status != 0) return status;
    std::fprintf(title, "%s\n",
                 picture_title(name, ext, decoded_width(), decoded_height(), decoded_layout_name(), decoded_half_size(),
                               Controls::escaped)
                     .c_str());
    // The title is part of the result: when it cannot be written, OUTPUT
    // is not replaced either.
    status = flush_stdout(0);
    if (!out_file.replaced) return status;
    if (status != 0) {
        remove_temp();
        return status;
    }
    return rename_into_place();
}
