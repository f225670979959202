// About a thousand decodes in one process, as a long slide show makes them:
// the fixtures and samples, cut and flipped copies of them and hostile files
// from the builder, each under the six option sets, in one fixed shuffled
// order. Memory must stay flat, in handles and in the bytes the heap holds,
// and every result must be what the same file gives when it is decoded
// alone, in a process that has decoded nothing before (a child forked before
// the first decode here).
//
// Tables are the exception: the format lets a file use the quantisation and
// Huffman tables an earlier file defined. A file whose scan selects a table
// that it has not defined itself is only held to a clean outcome.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

#include "platform/memory.h"
#include "decoder/decoder.h"
#include "tests/support/decode_helpers.h"
#include "tests/robustness/robustness.h"
#include "tests/support/entropy_encoder.h"
#include "tests/support/heap_bytes.h"

namespace fs = std::filesystem;

namespace {

// Whether every table that a scan of the file selects (its components'
// quantisation tables, its DC and AC Huffman slots) is defined by the file
// itself before that scan. The walk follows the decoder's: segments are read
// table by table as the decoder reads them, entropy-coded data is passed over
// up to the next marker that is no stuffing, restart or DNL code. A file the
// decoder gives up on before any scan cannot depend on earlier files and
// counts as defining its own tables; where this walk goes on beyond the
// decoder's it only finds more scans to check.
bool defines_its_own_tables(const Bytes& b) {
    size_t pos = 0;
    auto byte = [&]() -> int { return pos < b.size() ? b[pos++] : -1; };  // -1 at the end
    auto skip = [&](size_t n) { pos = std::min(b.size(), pos + n); };
    auto word = [&]() {
        int high = std::max(byte(), 0);
        return static_cast<uint16_t>(high << 8 | std::max(byte(), 0));
    };
    auto marker = [&]() -> int {
        for (;;) {
            int c;
            do c = byte();
            while (c >= 0 && c != 0xFF);
            do c = byte();
            while (c == 0xFF);
            if (c != 0) return c;
        }
    };
    auto skip_data = [&] {
        for (; pos + 1 < b.size(); ++pos) {
            uint8_t next = b[pos + 1];
            if (b[pos] == 0xFF && next != 0x00 && next != 0xFF && next != 0xDC && (next < 0xD0 || next > 0xD7)) return;
        }
        pos = b.size();
    };

    bool quant[4] = {}, huffman[kHuffmanSlots] = {};
    std::vector<std::pair<int, int>> components;  // identifier, quantisation table
    bool frame = false;
    if (marker() != 0xD8) return true;
    for (;;) {
        int m = marker();
        if (m < 0 || m == 0xD9) return true;
        if (m == 0xC0) {
            if (frame) return true;
            frame = true;
            skip(7);
            for (int n = byte(); n > 0; --n) {
                int id = byte();
                byte();
                int table = byte();
                if (table < 0 || table > 3) return true;
                components.push_back({id, table});
            }
        } else if (m == 0xDB) {
            for (int16_t n = static_cast<int16_t>(word() - 2); n > 0;) {
                int pq_tq = byte();
                if (pq_tq < 0 || (pq_tq & 15) > 3) return true;
                quant[pq_tq & 15] = true;
                skip(pq_tq >> 4 ? 128 : 64);
                n = static_cast<int16_t>(n - (pq_tq >> 4 ? 129 : 65));
            }
        } else if (m == 0xC4) {
            for (int16_t n = static_cast<int16_t>(word() - 2); n > 0;) {
                int id = byte();
                int total = 0;
                for (int i = 0; i < 16; ++i) total += std::max(byte(), 0);
                int slot = id < 16 ? id : id - 12;
                if (id < 0 || slot >= kHuffmanSlots || total == 0) return true;
                huffman[slot] = true;
                skip(static_cast<size_t>(total));
                n = static_cast<int16_t>(n - (total + 17));
            }
        } else if (m == 0xDD) {
            skip(4);
        } else if (m == 0xFE || (m >= 0xE0 && m <= 0xEF)) {
            uint16_t length = word();
            if (m == 0xFE && (length < 2 || length > 0xFFF1)) return true;  // no block for the comment
            skip(static_cast<uint16_t>(length - 2));
        } else if (m == 0xDA) {
            if (!frame) return true;
            skip(2);
            int count = byte();
            if (count > kMaxComponents) return true;
            for (int i = 0; i < count; ++i) {
                int selector = byte(), tables = byte();
                auto c = std::find_if(components.begin(), components.end(),
                                      [&](const auto& component) { return component.first == selector; });
                if (tables < 0 || c == components.end() || tables >> 4 > 3 || (tables & 15) > 3) return true;
                if (!huffman[tables >> 4] || !huffman[(tables & 15) + 4] || !quant[c->second]) return false;
            }
            skip(3);
            skip_data();
        } else if (m != 0xCC && !(m == 0xC8 && !frame)) {
            return true;  // out of place: the decoder stops here
        }
    }
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// What the viewer would show: the failure message, or the picture's size,
// layout, halving and a digest of the whole bitmap block.
std::string result_text(const DecodeOutcome& out) {
    if (!out.image) return "failed: " + out.message;
    const auto* block = static_cast<const uint8_t*>(GlobalLock(out.image));
    uint64_t digest = fnv1a(block, GlobalSize(out.image));
    GlobalUnlock(out.image);
    char text[96];
    std::snprintf(text, sizeof text, "%u x %u \"%s\"%s %016llx", decoded_width(), decoded_height(),
                  decoded_layout_name(), decoded_half_size() ? " halved" : "", static_cast<unsigned long long>(digest));
    return text;
}

DecodeOutcome decode_path(const std::string& path, const OptionSet& o) {
    DecodeOutcome out;
    out.path = path;
    out.image = decode_jpeg_file(path.c_str(), decode_options(o.grey, o.half));
    out.message = decoder_error_text();
    return out;
}

struct File {
    std::string path;
    bool own_tables;
    std::unique_ptr<TempFile> temp;  // for the files made here
};

struct Decode {
    const File* file;
    const OptionSet* options;
};

// The results of decoding each file alone: each in a child forked from this
// process, which must not have decoded anything yet. A result is a few
// dozen bytes and fits in its pipe, so a batch of children runs at once.
std::vector<std::string> decode_each_alone(const std::vector<Decode>& decodes) {
    constexpr size_t kBatch = 16;
    std::vector<std::string> results(decodes.size());
    for (size_t first = 0; first < decodes.size(); first += kBatch) {
        std::vector<std::pair<pid_t, int>> children;  // process, read end of its pipe
        for (size_t i = first; i < std::min(decodes.size(), first + kBatch); ++i) {
            int channel[2];
            if (pipe(channel) != 0) throw std::runtime_error("no pipe");
            pid_t child = fork();
            if (child == 0) {
                close(channel[0]);
                std::string text = result_text(decode_path(decodes[i].file->path, *decodes[i].options));
                ssize_t written = write(channel[1], text.data(), text.size());
                _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
            }
            close(channel[1]);
            children.push_back({child, channel[0]});
        }
        for (size_t c = 0; c < children.size(); ++c) {
            auto [child, channel] = children[c];
            std::string text;
            char buffer[256];
            for (ssize_t n; (n = read(channel, buffer, sizeof buffer)) > 0;)
                text.append(buffer, static_cast<size_t>(n));
            close(channel);
            int status = 0;
            waitpid(child, &status, 0);
            bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            results[first + c] = ended ? text : "the decode alone did not end normally";
        }
    }
    return results;
}

// Hostile files from the builder, some leaving odd tables behind for the next.
std::vector<Bytes> built_files() {
    const RestartPicture& p = restart_picture();
    Bytes without_tables(p.bytes.begin(), p.bytes.begin() + static_cast<long>(p.dqt));
    without_tables.insert(without_tables.end(), p.bytes.begin() + static_cast<long>(p.sof), p.bytes.end());

    const HuffmanSpec overfull_dc{0x00, {3}, {0, 4, 9}}, eob_only{0x10, {1}, {0x00}};
    JpegBuilder odd_tables;
    odd_tables.soi().dqt({flat_quant_table(0, 3)}).dht({overfull_dc, eob_only}).sof0(24, 8, grey_frame());
    odd_tables.sos(grey_scan()).raw(encode_scan({{1, overfull_dc, eob_only}}, flat_mcus(3, 1, {8, 0, -8}))).eoi();

    JpegBuilder comment_without_block = picture_start();
    comment_without_block.segment_with_length(kCOM, 0, {}).eoi();
    JpegBuilder table_without_codes;
    table_without_codes.soi().dht({HuffmanSpec{0x11, {}, {}}}).eoi();
    const HuffmanSpec wide_dc{0x00, {0, 0, 2}, {0, 16}};
    BitWriter category_16;
    category_16.put_symbol(huffman_encoder(wide_dc), 16);
    category_16.put(0, 32);
    JpegBuilder corrupt;
    corrupt.soi().dqt({flat_quant_table(0, 1)}).dht({wide_dc, eob_only}).sof0(8, 8, grey_frame()).sos(grey_scan());
    corrupt.raw(category_16.bytes).eoi();
    JpegBuilder huge_in_a_tiny_file = picture_start();
    huge_in_a_tiny_file.sof0(8000, 8000, grey_frame()).sos(grey_scan());
    huge_in_a_tiny_file.raw(encode_scan(standard_coding({1}), flat_mcus(3, 1)));
    JpegBuilder frame_only = picture_start();
    frame_only.sof0(13, 7, colour_frame(2, 1)).eoi().raw({0});
    JpegBuilder no_picture;
    no_picture.soi().com("nothing").eoi().raw({0});

    return {p.bytes,
            without_tables,
            Bytes(p.bytes.begin(), p.bytes.begin() + static_cast<long>(p.rst1)),
            odd_tables.bytes,
            comment_without_block.bytes,
            table_without_codes.bytes,
            corrupt.bytes,
            huge_in_a_tiny_file.bytes,
            frame_only.bytes,
            no_picture.bytes,
            Bytes{'G', 'I', 'F', '8', '9', 'a'}};
}

std::vector<File> all_files() {
    std::vector<std::string> paths;
    for (const char* dir : {"tests/golden/files", "samples"})
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".jpg") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());

    std::vector<File> files;
    auto add = [&](const Bytes& bytes) {
        auto temp = std::make_unique<TempFile>(bytes, "variant.jpg");
        files.push_back({temp->path, defines_its_own_tables(bytes), std::move(temp)});
    };
    std::mt19937 random(11);
    for (const std::string& path : paths) {
        const Bytes bytes = read_file(path);
        files.push_back({path, defines_its_own_tables(bytes), nullptr});
        add(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(random() % bytes.size())));
        Bytes flipped = bytes;
        for (int i = 0; i < 2; ++i) flipped[random() % flipped.size()] ^= static_cast<uint8_t>(1u << random() % 8);
        add(flipped);
    }
    for (const Bytes& bytes : built_files()) add(bytes);
    return files;
}

TEST(ManyFiles, OneProcessDecodesEachFileAsAloneAndStaysFlat) {
    ASSERT_EQ(live_local_blocks(), 0) << "the results alone need a process that has decoded nothing yet";
    const std::vector<File> files = all_files();
    ASSERT_GT(files.size(), 150u);

    std::vector<Decode> order;
    for (const File& file : files)
        for (const OptionSet& o : kOptionSets) order.push_back({&file, &o});
    std::mt19937 random(3);
    for (size_t i = order.size() - 1; i > 0; --i) std::swap(order[i], order[random() % (i + 1)]);
    const std::vector<std::string> alone = decode_each_alone(order);

    // Bytes as well as handles: a free that gives back the handle and not the
    // data keeps the handle count flat. By the end of the first half every
    // kind of file has been met, and the decoder's blocks and the workers'
    // buffers have grown to the sizes they keep; after that the heap may hold
    // a little more (some kilobytes here) but never a bitmap or more per decode.
    constexpr size_t kLaterGrowth = 256 << 10;
    const bool count_bytes = heap_figures_follow_malloc();
    size_t most_in_first_half = 0;

    const int globals = live_global_blocks();
    int compared = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const File& file = *order[i].file;
        SCOPED_TRACE(testing::Message() << "decode " << i << ": " << file.path << ", " << order[i].options->name);
        DecodeOutcome out = decode_path(file.path, *order[i].options);
        ASSERT_TRUE(is_clean_outcome(out));
        if (file.own_tables) {
            EXPECT_EQ(result_text(out), alone[i]);
            ++compared;
        }
        free_output_image(out.image);
        ASSERT_TRUE(memory_is_settled(globals));
        const size_t held = heap_bytes_held();
        if (i < order.size() / 2) {
            most_in_first_half = std::max(most_in_first_half, held);
        } else if (count_bytes) {
            ASSERT_LE(held, most_in_first_half + kLaterGrowth) << "bytes held by the heap";
        }
    }
    EXPECT_GT(compared, static_cast<int>(order.size() * 9 / 10));
}

// The exception must catch what it is for, and nothing the fixtures hold.
TEST(ManyFiles, FilesThatUseEarlierTablesAreTold) {
    const RestartPicture& p = restart_picture();
    EXPECT_TRUE(defines_its_own_tables(p.bytes));
    Bytes without_dht(p.bytes.begin(), p.bytes.begin() + static_cast<long>(p.dht));
    without_dht.insert(without_dht.end(), p.bytes.begin() + static_cast<long>(p.sof), p.bytes.end());
    EXPECT_FALSE(defines_its_own_tables(without_dht));
    Bytes without_dqt(p.bytes.begin(), p.bytes.begin() + static_cast<long>(p.dqt));
    without_dqt.insert(without_dqt.end(), p.bytes.begin() + static_cast<long>(p.dht), p.bytes.end());
    EXPECT_FALSE(defines_its_own_tables(without_dqt));
    JpegBuilder late_tables;  // tables after the frame header still come before the scan
    late_tables.soi().sof0(8, 8, grey_frame()).dqt({flat_quant_table(0, 1)}).dht({kDcLuminance, kAcLuminance});
    late_tables.sos(grey_scan()).raw(encode_scan(standard_coding({1}), flat_mcus(1, 1))).eoi();
    EXPECT_TRUE(defines_its_own_tables(late_tables.bytes));
    for (const auto& entry : fs::directory_iterator("samples")) {
        if (entry.path().extension() == ".jpg") {
            EXPECT_TRUE(defines_its_own_tables(read_file(entry.path().string()))) << entry.path();
        }
    }
}

}  // namespace
