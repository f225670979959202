/*
 * Makes repeatable JPEG test data: quantised coefficients go straight to the entropy encoder, with
 * no pixels or forward DCT involved. A seeded generator fills one grid of blocks per component,
 * sized to whole MCUs. The grids are then read either MCU by MCU for an interleaved scan or block
 * by block for a single component, and the frame functions put the headers in front. Both readings
 * draw the same grids from the same frame, size and seed, so a picture split into component scans
 * can be compared with its interleaved twin.
 */
#include "tests/extended/pictures.h"

#include <algorithm>

#include "decoder/decoder.h"
#include "core/errors.h"

namespace {

// A small generator of its own, so that the pictures are the same
// everywhere.
struct Texture {
    uint32_t state;
    // Gives a value from -range to range inclusive: next(12) takes the remainder by 25, 0 to 24,
    // and subtracts 12. The shift drops the low 8 bits, which repeat after short periods in a
    // generator that wraps at 2^32.
    int next(int range) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(2 * range + 1)) - range;
    }
};

Coefficients textured_block(Texture& t) {
    Coefficients c;
    // With the tables of 8s from textured_start, a DC of 90 dequantises to 720 and moves the
    // block's mean by 720 / 8 = 90 levels, so the mean stays between 38 and 218.
    c.natural[0] = static_cast<int16_t>(t.next(90));
    // The order of this list is the order of the draws, so reordering it changes every picture.
    for (int k : {1, 8, 9, 2, 16}) c.natural[k] = static_cast<int16_t>(t.next(12));
    return c;
}

uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

uint32_t max_h(const std::vector<FrameComponent>& frame) {
    // Starting at 1 keeps the divisors built from this nonzero even for an empty frame.
    uint32_t h = 1;
    for (const FrameComponent& c : frame) h = std::max<uint32_t>(h, c.h);
    return h;
}

uint32_t max_v(const std::vector<FrameComponent>& frame) {
    uint32_t v = 1;
    for (const FrameComponent& c : frame) v = std::max<uint32_t>(v, c.v);
    return v;
}

// Each component's blocks over the grid of the frame's interleaved MCUs
// (h x v blocks of it in each), in raster order.
struct Grid {
    uint32_t cols, rows;
    std::vector<Coefficients> blocks;
};

std::vector<Grid> textured_grids(uint16_t width, uint16_t height, const std::vector<FrameComponent>& frame, uint32_t seed) {
    // An MCU covers 8 * max_h by 8 * max_v pixels, and a partial one at the edge counts in full. A
    // width of 100 with max_h 2 gives 7 MCUs, so 14 columns for h = 2 and 7 for h = 1.
    const uint32_t mcus_across = ceil_div(width, 8 * max_h(frame)), mcus_down = ceil_div(height, 8 * max_v(frame));
    // One generator runs through all the components, so a component's blocks depend on the sizes
    // of those before it.
    Texture t{seed};
    std::vector<Grid> grids;
    for (const FrameComponent& c : frame) {
        Grid g{mcus_across * c.h, mcus_down * c.v, {}};
        for (uint32_t i = 0; i < g.cols * g.rows; ++i) g.blocks.push_back(textured_block(t));
        grids.push_back(g);
    }
    return grids;
}

// The blocks of component `index` alone: its own share of the picture.
Bytes component_scan(uint16_t width, uint16_t height, const std::vector<FrameComponent>& frame,
                     const std::vector<Grid>& grids, size_t index, uint16_t restart_interval) {
    const FrameComponent& c = frame.at(index);
    // A scan of one component leaves out the blocks that only pad the last MCU. At width 100 with
    // h = max_h = 2 that is 13 columns where the grid has 14, which is why the index below steps
    // by the grid's own cols.
    const uint32_t cols = ceil_div(ceil_div(width * c.h, max_h(frame)), 8);
    const uint32_t rows = ceil_div(ceil_div(height * c.v, max_v(frame)), 8);
    std::vector<Mcu> mcus;
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < cols; ++x) mcus.push_back({grids[index].blocks[y * grids[index].cols + x]});
    return encode_scan(standard_coding({1}), mcus, restart_interval);
}

}  // namespace

JpegBuilder textured_start(const Bytes& before) {
    JpegBuilder jpeg;
    jpeg.soi().raw(before);
    jpeg.dqt({flat_quant_table(0, 8), flat_quant_table(1, 8), flat_quant_table(2, 8), flat_quant_table(3, 8)});
    return jpeg.dht(kStandardTables);
}

std::vector<ScanComponent> scan_of(const std::vector<FrameComponent>& frame) {
    std::vector<ScanComponent> scan;
    for (size_t i = 0; i < frame.size(); ++i) {
        const uint8_t table = i == 0 ? 0 : 1;
        scan.push_back({frame[i].id, table, table});
    }
    return scan;
}

// The grids of the whole frame are drawn although one is used, because the generator has to pass
// through the earlier components to reach this one's blocks.
Bytes textured_component_scan(uint16_t width, uint16_t height, const std::vector<FrameComponent>& frame, size_t index,
                              uint32_t seed) {
    return component_scan(width, height, frame, textured_grids(width, height, frame, seed), index, 0);
}

Bytes textured_scan(uint16_t width, uint16_t height, const std::vector<FrameComponent>& frame, uint32_t seed,
                    uint16_t restart_interval) {
    const std::vector<Grid> grids = textured_grids(width, height, frame, seed);
    // A lone component is never interleaved: its MCU is one block whatever its sampling factors,
    // so the padded grid must not be sent whole.
    if (frame.size() == 1) return component_scan(width, height, frame, grids, 0, restart_interval);
    // T.81's interleaved MCU: h x v blocks of each component in turn.
    std::vector<int> blocks;
    for (const FrameComponent& c : frame) blocks.push_back(c.h * c.v);
    std::vector<Mcu> mcus;
    // Any component would give the same MCU counts, since each grid is the MCU count times the
    // sampling factor and the division is exact. The frame must hold at least one component.
    for (uint32_t my = 0; my < grids[0].rows / frame[0].v; ++my)
        for (uint32_t mx = 0; mx < grids[0].cols / frame[0].h; ++mx) {
            // For a 2 x 2 component, the lower left block (v = 1, h = 0) of the MCU at my = 1, mx
            // = 2 is row 3, column 4 of its grid.
            Mcu mcu;
            for (size_t i = 0; i < frame.size(); ++i)
                for (uint32_t v = 0; v < frame[i].v; ++v)
                    for (uint32_t h = 0; h < frame[i].h; ++h)
                        mcu.push_back(grids[i].blocks[(my * frame[i].v + v) * grids[i].cols + mx * frame[i].h + h]);
            mcus.push_back(mcu);
        }
    return encode_scan(standard_coding(blocks), mcus, restart_interval);
}

JpegBuilder& textured_frame_with_header_height(JpegBuilder& jpeg, uint16_t width, uint16_t height,
                                               uint16_t header_height, const std::vector<FrameComponent>& frame,
                                               uint32_t seed, uint16_t restart_interval) {
    // Only the header takes header_height; the scan below is made for the real height, so the two
    // may disagree.
    jpeg.sof0(width, header_height, frame);
    if (restart_interval) jpeg.dri(restart_interval);
    jpeg.sos(scan_of(frame));
    return jpeg.raw(textured_scan(width, height, frame, seed, restart_interval));
}

JpegBuilder& textured_frame(JpegBuilder& jpeg, uint16_t width, uint16_t height, const std::vector<FrameComponent>& frame,
                            uint32_t seed, uint16_t restart_interval) {
    return textured_frame_with_header_height(jpeg, width, height, height, frame, seed, restart_interval);
}

Bytes exif_segment(bool big_endian, const std::vector<IfdEntry>& entries, uint32_t next_ifd) {
    Bytes out = {'E', 'x', 'i', 'f', 0, 0};
    auto put16 = [&](uint32_t v) {
        if (big_endian) out.insert(out.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        else out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    };
    auto put32 = [&](uint32_t v) {
        if (big_endian) {
            put16(v >> 16);
            put16(v & 0xFFFF);
        } else {
            put16(v & 0xFFFF);
            put16(v >> 16);
        }
    };
    out.insert(out.end(), big_endian ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
    put16(42);
    // Offsets count from the byte order mark, not from "Exif": mark, 42 and this field take 2 + 2
    // + 4 = 8 bytes, so IFD0 follows directly.
    put32(8);
    put16(static_cast<uint32_t>(entries.size()));
    for (const IfdEntry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        // A SHORT is left-justified in its field in both byte orders. Big-endian 6 must be 00 06
        // 00 00, where put32 would give 00 00 00 06.
        if (e.type == kShort) {
            put16(e.value);
            put16(0);
        } else {
            put32(e.value);
        }
    }
    put32(next_ifd);
    return out;
}

DecodeOutcome decode_extended(const Bytes& bytes, uint8_t grey, uint8_t half) {
    DecodeOptions options = decode_options(grey, half);
    options.extended = true;
    return decode_bytes(bytes, options);
}
