// winkvt-decode's OUTPUT in a folder that others share, on files that are no
// plain files, under two writers at once and under signals: no name but
// OUTPUT is ever written, truncated or removed, a device or FIFO is written
// as it is and never replaced, each decode leaves one whole picture, and a
// failure or a signal leaves nothing new behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/entropy_encoder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/tools/tool_harness.h"

namespace {

using namespace tools_test;
namespace fs = std::filesystem;

Bytes grey_picture(uint16_t width, uint16_t height, int16_t dc = 0) {
    const int mcus = ((width + 7) / 8) * ((height + 7) / 8);
    return flat_picture(width, height, grey_frame(), mcus, 0, {dc}).bytes;
}

// Cut inside its scan: the decode fails once the rows above the cut are in.
Bytes cut_picture() {
    const Bytes whole = grey_picture(64, 64, 40);
    return Bytes(whole.begin(), whole.end() - 10);
}

// The file the tool makes of the picture in a folder of its own.
Bytes bitmap_of(const Bytes& picture) {
    TempDir dir;
    write_file(dir.file("in.jpg"), picture);
    const RunResult r = run_decoder({"in.jpg", "out.bmp"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return read_file(dir.file("out.bmp"));
}

std::vector<std::string> names(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

bool is_root() { return geteuid() == 0; }

// A device node like the system's, in the test's own folder.
void make_device(const std::string& path, unsigned major_number, unsigned minor_number) {
    ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(major_number, minor_number)), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
}

bool is_device(const std::string& path, unsigned major_number, unsigned minor_number) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == major_number &&
           minor(st.st_rdev) == minor_number;
}

std::string title_of(const std::string& name, const std::string& rest) { return "WinKVT 1.2 <" + name + " " + rest + ">\n"; }

// Another user's link at the name the tool once wrote beside OUTPUT, and a
// user's own file of such a name: both stay as they are, on success and on
// failure.
TEST(ToolOutputFiles, NoNameButOutputIsTouched) {
    for (const bool decodes : {true, false}) {
        SCOPED_TRACE(decodes ? "a picture" : "a failed decode");
        TempDir dir;
        const Bytes picture = decodes ? grey_picture(64, 64, 40) : cut_picture();
        write_file(dir.file("in.jpg"), picture);
        const Bytes mine = {'m', 'i', 'n', 'e'};
        write_file(dir.file("victim"), mine);
        fs::create_symlink("victim", dir.file("out.bmp.part"));
        write_file(dir.file("b.bmp.part"), mine);
        for (const char* output : {"out.bmp", "b.bmp"}) {
            const RunResult r = run_decoder({"in.jpg", output}, dir.path());
            EXPECT_EQ(r.exit_code, decodes ? 0 : 1) << r.err;
        }
        EXPECT_EQ(read_file(dir.file("victim")), mine);
        EXPECT_EQ(read_file(dir.file("b.bmp.part")), mine);
        EXPECT_TRUE(fs::is_symlink(dir.file("out.bmp.part")));
        if (decodes) {
            EXPECT_FALSE(fs::is_symlink(dir.file("out.bmp")));
            EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(picture));
            EXPECT_EQ(read_file(dir.file("b.bmp")), bitmap_of(picture));
            EXPECT_EQ(dir.entries(), names({"b.bmp", "b.bmp.part", "in.jpg", "out.bmp", "out.bmp.part", "victim"}));
        } else {
            EXPECT_EQ(dir.entries(), names({"b.bmp.part", "in.jpg", "out.bmp.part", "victim"}));
        }
    }
}

// Copies of /dev/null and /dev/full: written, never replaced, for any user.
TEST(ToolOutputFiles, DevicesAreWrittenAndNeverReplaced) {
    if (!is_root()) GTEST_SKIP() << "making device nodes needs root";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    write_file(dir.file("in.jpg"), grey_picture(64, 64));
    make_device(dir.file("null"), 1, 3);
    make_device(dir.file("full"), 1, 7);
    for (const bool unprivileged : {false, true}) {
        SCOPED_TRACE(unprivileged ? "as another user" : "as root");
        RunOptions options;
        options.unprivileged = unprivileged;
        const RunResult to_null = run_decoder({"in.jpg", "null"}, dir.path(), options);
        EXPECT_EQ(to_null.exit_code, 0) << to_null.err;
        EXPECT_EQ(to_null.out, title_of("in.jpg", "64x64  Y "));
        const RunResult to_full = run_decoder({"in.jpg", "full"}, dir.path(), options);
        EXPECT_EQ(to_full.exit_code, 1);
        EXPECT_EQ(to_full.err, "winkvt-decode: can't write full: No space left on device\n");
        EXPECT_EQ(to_full.out, "");
        EXPECT_TRUE(is_device(dir.file("null"), 1, 3));
        EXPECT_TRUE(is_device(dir.file("full"), 1, 7));
        EXPECT_EQ(dir.entries(), names({"full", "in.jpg", "null"}));
    }
}

// Everything a reader gets from the FIFO until the writer closes it, or what
// came within the time.
Bytes read_fifo(const std::string& path) {
    Bytes got;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool writer_seen = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        uint8_t buffer[65536];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            writer_seen = true;
            got.insert(got.end(), buffer, buffer + n);
        } else if (n == 0 && writer_seen) {
            break;
        }
    }
    close(fd);
    return got;
}

TEST(ToolOutputFiles, AFifoIsWrittenInOrderAndStays) {
    TempDir dir;
    const Bytes picture = grey_picture(320, 240, 40);
    write_file(dir.file("in.jpg"), picture);
    ASSERT_EQ(mkfifo(dir.file("pipe.bmp").c_str(), 0600), 0);
    Bytes read;
    std::thread reader([&] { read = read_fifo(dir.file("pipe.bmp")); });
    const RunResult r = run_decoder({"in.jpg", "pipe.bmp"}, dir.path());
    reader.join();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read, bitmap_of(picture));
    struct stat st;
    ASSERT_EQ(lstat(dir.file("pipe.bmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir.entries(), names({"in.jpg", "pipe.bmp"}));
}

// A link to standard output (as /dev/stdout is; the test makes its own, so
// that no system node is ever an OUTPUT here) is standard output, as "-"
// is: the bitmap alone there, the title beside the messages, whether it is
// a pipe or a file.
TEST(ToolOutputFiles, ALinkToStandardOutputIsStandardOutput) {
    const Bytes picture = grey_picture(64, 64, 40);
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "a pipe" : "a file");
        TempDir dir;
        write_file(dir.file("in.jpg"), picture);
        fs::create_symlink("/proc/self/fd/1", dir.file("stdout"));
        RunOptions options;
        if (pipe) options.output_limit = 1 << 30;
        const RunResult r = run_decoder({"in.jpg", "stdout"}, dir.path(), options);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const Bytes bitmap = bitmap_of(picture);
        EXPECT_EQ(r.out, std::string(bitmap.begin(), bitmap.end()));
        EXPECT_EQ(r.err, title_of("in.jpg", "64x64  Y "));
        EXPECT_TRUE(fs::is_symlink(dir.file("stdout")));
        EXPECT_EQ(dir.entries(), names({"in.jpg", "stdout"}));
    }
}

// Both decodes run at once into one OUTPUT: each leaves a whole picture, the
// one that finishes last stays, and no file of theirs is left beside it.
TEST(ToolOutputFiles, ConcurrentDecodesIntoOneOutputEachLeaveAWholePicture) {
    const Bytes first = grey_picture(2048, 2048, 200), second = grey_picture(2048, 2048, -300);
    const Bytes first_bitmap = bitmap_of(first), second_bitmap = bitmap_of(second);
    ASSERT_NE(first_bitmap, second_bitmap);
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        TempDir dir;
        write_file(dir.file("a.jpg"), first);
        write_file(dir.file("b.jpg"), second);
        RunResult a, b;
        std::thread other([&] { b = run_decoder({"b.jpg", "out.bmp"}, dir.path()); });
        a = run_decoder({"a.jpg", "out.bmp"}, dir.path());
        other.join();
        EXPECT_EQ(a.exit_code, 0) << a.err;
        EXPECT_EQ(b.exit_code, 0) << b.err;
        const Bytes out = read_file(dir.file("out.bmp"));
        EXPECT_TRUE(out == first_bitmap || out == second_bitmap) << "a mixed picture";
        EXPECT_EQ(dir.entries(), names({"a.jpg", "b.jpg", "out.bmp"}));
    }
}

// A signal in the middle of a decode (the input a FIFO that stops half way)
// removes the temporary file and ends the program by that signal.
TEST(ToolOutputFiles, SignalsLeaveNothingBehind) {
    const Bytes picture = grey_picture(512, 512, 40);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        TempDir dir;
        const std::string input = dir.file("in.jpg");
        ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
        int writer = -1;
        RunOptions options;
        options.while_running = [&](pid_t pid) {
            writer = open(input.c_str(), O_WRONLY | O_CLOEXEC);  // once the tool reads
            ASSERT_GE(writer, 0);
            ASSERT_EQ(write(writer, picture.data(), picture.size() / 2), static_cast<ssize_t>(picture.size() / 2));
            for (int i = 0; i < 1000 && dir.entries().size() < 2; ++i) usleep(5000);
            EXPECT_EQ(dir.entries().size(), 2u) << "no temporary file beside OUTPUT";
            kill(pid, signal_number);
        };
        const RunResult r = run_decoder({"in.jpg", "out.bmp"}, dir.path(), options);
        if (writer >= 0) close(writer);
        EXPECT_EQ(r.signal, signal_number) << "exit " << r.exit_code << ": " << r.err;
        EXPECT_EQ(dir.entries(), names({"in.jpg"}));
    }
}

// An OUTPUT that cannot be made is reported before the decode starts: here
// the input is a FIFO that no one writes, which a decode would wait on. A
// read-only folder, and another user's file in a sticky folder, which no
// rename may replace.
TEST(ToolOutputFiles, AnOutputThatCannotBeWrittenIsFoundBeforeTheDecode) {
    const auto everyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    const struct {
        const char* folder;
        fs::perms mode;
        bool others_file;  // the folder holds o.bmp of this test's user
        const char* reason;
    } cases[] = {
        {"read-only", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
         false, "Permission denied"},
        {"sticky", fs::perms::all | fs::perms::sticky_bit, true, "Operation not permitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        if (c.others_file && !is_root()) continue;  // another user's file needs root to make
        TempDir dir;
        fs::permissions(dir.path(), everyone);
        ASSERT_EQ(mkfifo(dir.file("in.jpg").c_str(), 0666), 0);
        ASSERT_EQ(chmod(dir.file("in.jpg").c_str(), 0666), 0);
        const std::string folder = dir.file(c.folder);
        fs::create_directory(folder);
        if (c.others_file) write_file(folder + "/o.bmp", {'o', 'l', 'd'});
        fs::permissions(folder, c.mode);
        RunOptions options;
        options.unprivileged = true;
        options.time_limit_seconds = 20;
        const RunResult r = run_decoder({"in.jpg", std::string(c.folder) + "/o.bmp"}, dir.path(), options);
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "winkvt-decode: can't write " + std::string(c.folder) + "/o.bmp: " + c.reason + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(fs::is_empty(folder), !c.others_file);
    }
}

// The temporary file's name is cut short where OUTPUT's is as long as a
// name can be.
TEST(ToolOutputFiles, TheLongestNameStillWorks) {
    TempDir dir;
    write_file(dir.file("in.jpg"), grey_picture(64, 64, 40));
    const std::string longest = std::string(251, 'n') + ".bmp";
    const RunResult r = run_decoder({"in.jpg", longest}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.jpg", longest}));
}

TEST(ToolOutputFiles, PermissionBitsOfAnExistingOutputAreKept) {
    TempDir dir;
    const Bytes picture = grey_picture(64, 64, 40);
    write_file(dir.file("in.jpg"), picture);
    write_file(dir.file("kept.bmp"), {'o', 'l', 'd'});
    fs::permissions(dir.file("kept.bmp"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const char* output : {"kept.bmp", "new.bmp"})
        EXPECT_EQ(run_decoder({"in.jpg", output}, dir.path()).exit_code, 0);
    EXPECT_EQ(read_file(dir.file("kept.bmp")), bitmap_of(picture));
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(dir.file("kept.bmp")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(static_cast<mode_t>(fs::status(dir.file("new.bmp")).permissions()), 0666 & ~mask);
}

// The title is part of the result: standard output on a copy of /dev/full
// fails the run, and OUTPUT is neither made nor replaced.
TEST(ToolOutputFiles, ATitleThatCannotBeWrittenLeavesNothingNew) {
    if (!is_root()) GTEST_SKIP() << "making device nodes needs root";
    TempDir dir;
    write_file(dir.file("in.jpg"), grey_picture(64, 64, 40));
    make_device(dir.file("full"), 1, 7);
    RunOptions options;
    options.output_file = dir.file("full");
    const RunResult fresh = run_decoder({"in.jpg", "out.bmp"}, dir.path(), options);
    EXPECT_EQ(fresh.exit_code, 1);
    EXPECT_EQ(fresh.err, "winkvt-decode: can't write standard output: No space left on device\n");
    EXPECT_EQ(dir.entries(), names({"full", "in.jpg"}));
    const Bytes old = {'o', 'l', 'd'};
    write_file(dir.file("out.bmp"), old);
    EXPECT_EQ(run_decoder({"in.jpg", "out.bmp"}, dir.path(), options).exit_code, 1);
    EXPECT_EQ(read_file(dir.file("out.bmp")), old);
    EXPECT_EQ(dir.entries(), names({"full", "in.jpg", "out.bmp"}));
}

}  // namespace
