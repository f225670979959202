// Reads that take long or never end: the caller's reading callback is asked
// now and then (every 256 fills, and every 50 ms a pipe keeps the reader
// waiting) and can stop the decode; a regular file is read to its end
// however long it is, while a pipe or device that goes on without a marker
// is given up after about 64 MB. The old decoder blocked or read for ever
// here, so each case runs under a deadline that ends the test binary.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#include <vector>

#include "decoder/decoder.h"
#include "platform/memory.h"
#include "tests/support/deadline.h"
#include "tests/support/decode_helpers.h"
#include "tests/support/entropy_encoder.h"
#include "tests/support/scratch.h"

namespace {

Bytes grey_picture() { return flat_picture(16, 16, grey_frame(), 4).bytes; }

struct Calls {
    int reading = 0;
    int stop_at = 0;  // the call that answers false; 0: none
    std::vector<int> rows;
};

bool count_reading(void* context) {
    Calls& calls = *static_cast<Calls*>(context);
    return ++calls.reading != calls.stop_at;
}

bool count_rows(void* context, int row, int) {
    static_cast<Calls*>(context)->rows.push_back(row);
    return true;
}

struct Result {
    HGLOBAL image;
    std::string message;
};

Result decode_path(const std::string& path, Calls* calls) {
    DecodeOptions options = decode_options();
    if (calls) {
        options.reading = count_reading;
        options.rows = count_rows;
        options.progress_context = calls;
    }
    Result r{decode_jpeg_file(path.c_str(), options), decoder_error_text()};
    return r;
}

std::string fifo_path(const char* name) {
    const std::string path = scratch_folder() + "/" + name;
    std::filesystem::remove(path);
    if (mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path;
    return path;
}

// Writes the pieces into the FIFO, pausing between them, until its reader
// goes away.
std::thread feed(const std::string& fifo, std::vector<Bytes> pieces, int pause_ms) {
    std::signal(SIGPIPE, SIG_IGN);
    return std::thread([fifo, pieces = std::move(pieces), pause_ms] {
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        for (const Bytes& piece : pieces) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            for (size_t at = 0; at < piece.size();) {
                const ssize_t n = write(fd, piece.data() + at, piece.size() - at);
                if (n <= 0) {
                    close(fd);
                    return;
                }
                at += static_cast<size_t>(n);
            }
        }
        close(fd);
    });
}

TEST(LongReads, TheCallerIsAskedDuringLongStretchesAndMayStop) {
    Bytes bytes(600000, 0x00);  // passed over before SOI
    const Bytes picture = grey_picture();
    bytes.insert(bytes.end(), picture.begin(), picture.end());
    TempFile file(bytes);
    Deadline deadline(60);

    const Result plain = decode_path(file.path, nullptr);
    ASSERT_NE(plain.image, 0u) << plain.message;
    Calls calls;
    const Result asked = decode_path(file.path, &calls);
    ASSERT_NE(asked.image, 0u) << asked.message;
    EXPECT_EQ(calls.reading, 2);  // after fills 256 and 512 of 601
    EXPECT_EQ(calls.rows, (std::vector<int>{0}));
    EXPECT_EQ(read_output_image(asked.image).pixels, read_output_image(plain.image).pixels);
    free_output_image(plain.image);
    free_output_image(asked.image);

    const int globals = live_global_blocks();
    Calls stopping;
    stopping.stop_at = 2;
    const Result stopped = decode_path(file.path, &stopping);
    EXPECT_EQ(stopped.image, 0u);
    EXPECT_EQ(stopped.message, file.path + " was not decoded to the end...\n");
    EXPECT_EQ(stopping.reading, 2);
    EXPECT_TRUE(stopping.rows.empty());
    EXPECT_EQ(live_global_blocks(), globals);
}

// 66 MB of zeros (a hole, which costs no disk) in front of the picture:
// more than a pipe may go on without a marker.
TEST(LongReads, ARegularFileIsReadToItsEndHoweverLong) {
    const Bytes picture = grey_picture();
    TempFile file({});
    const off_t hole = 66 << 20;
    const int fd = open(file.path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(pwrite(fd, picture.data(), picture.size(), hole), static_cast<ssize_t>(picture.size()));
    close(fd);
    Deadline deadline(120);
    const Result r = decode_path(file.path, nullptr);
    EXPECT_NE(r.image, 0u) << r.message;
    free_output_image(r.image);
}

// Both ways of reading such input: through poll with a reading callback,
// and as stdio reads it without one.
TEST(LongReads, InputThatGoesOnWithoutAMarkerIsGivenUp) {
    Deadline deadline(120);
    Calls calls;
    const Result zero = decode_path("/dev/zero", &calls);
    EXPECT_EQ(zero.image, 0u);
    EXPECT_EQ(zero.message, "/dev/zero doesn't look like a JPEG...\n");
    EXPECT_EQ(calls.reading, 256);  // fills 256 to 65536 of 65537

    // A picture behind 70 MB of zeros, through a pipe: given up all the same.
    const std::string fifo = fifo_path("zeros");
    std::thread writer = feed(fifo, {Bytes(70 << 20, 0x00), grey_picture()}, 0);
    const Result piped = decode_path(fifo, nullptr);
    writer.join();
    EXPECT_EQ(piped.image, 0u);
    EXPECT_EQ(piped.message, fifo + " doesn't look like a JPEG...\n");
    std::filesystem::remove(fifo);
}

TEST(LongReads, AFifoWithoutAWriterKeepsAskingTheCaller) {
    const std::string fifo = fifo_path("no-writer");
    Deadline deadline(20);
    Calls calls;
    calls.stop_at = 4;
    const Result r = decode_path(fifo, &calls);
    EXPECT_EQ(r.image, 0u);
    EXPECT_EQ(r.message, fifo + " was not decoded to the end...\n");
    EXPECT_EQ(calls.reading, 4);
    std::filesystem::remove(fifo);
}

// A writer that pauses: the caller is asked meanwhile, and the picture is
// the file's.
TEST(LongReads, ASlowPipeGivesThePictureAndAsksMeanwhile) {
    const Bytes picture = grey_picture();
    TempFile file(picture);
    const Result from_file = decode_path(file.path, nullptr);
    ASSERT_NE(from_file.image, 0u) << from_file.message;
    const std::string fifo = fifo_path("slow");
    Deadline deadline(20);
    const size_t half = picture.size() / 2;
    std::thread writer = feed(fifo, {Bytes(picture.begin(), picture.begin() + static_cast<long>(half)),
                                     Bytes(picture.begin() + static_cast<long>(half), picture.end())},
                              150);
    Calls calls;
    const Result piped = decode_path(fifo, &calls);
    writer.join();
    ASSERT_NE(piped.image, 0u) << piped.message;
    EXPECT_GE(calls.reading, 2);
    EXPECT_EQ(read_output_image(piped.image).pixels, read_output_image(from_file.image).pixels);
    free_output_image(piped.image);
    free_output_image(from_file.image);
    std::filesystem::remove(fifo);
}

}  // namespace
