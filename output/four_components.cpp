// The conversion of four-component frames, Adobe's CMYK and YCCK, to the
// cube. Adobe's encoders store each ink inverted (255 - ink, so 255 is no
// ink), and so the files are read: red is the inverted cyan times the
// inverted black, over 255, and so on for green (magenta) and blue (yellow),
// as ImageMagick converts a CMYK picture to sRGB without a colour profile.
// YCCK carries the stored cyan, magenta and yellow as the YCbCr of their
// inverses: converted as any YCbCr (with the decoder's products, 90/64 and
// so on) and clamped, 255 - R' is the stored cyan, 255 - G' the magenta and
// 255 - B' the yellow; black is stored as in CMYK.
//
// The channels are worked out in 1/64 of a level, the unit of the dither
// offsets, and go to the cube with the dithering of "444" and the lookups
// that also clamp. Grey output shows the luminance, 19/64 R + 38/64 G + 7/64
// B as for RGB-coded frames. One form only: such files are rare, and the
// store's assembly costs more than this.
#include "output/ycc.h"

namespace {

constexpr int kFull = 255 * 64;  // a level of 255, in 1/64

inline int level64(int16_t sample) {
    const int s = sample + 128;
    return (s < 0 ? 0 : (s > 255 ? 255 : s)) * 64;
}

inline int clamp64(int v) { return v < 0 ? 0 : (v > kFull ? kFull : v); }

// a (in 1/64) x b (a level) / 255, rounded; unsigned, so that the division
// is a multiplication.
inline int scaled(int a, int b) { return static_cast<int>(static_cast<uint32_t>(a * b + 127) / 255u); }

inline uint8_t cube_of(int red, int green, int blue, const DitherTable& d, int at) {
    return static_cast<uint8_t>(channel_lookups.red[static_cast<uint16_t>(d.red[at] + red) >> 6] +
                                channel_lookups.green[static_cast<uint16_t>(d.green[at] + green) >> 6] +
                                channel_lookups.blue[static_cast<uint16_t>(d.blue[at] + blue) >> 6]);
}

// Blocks 0-3 hold the four components' samples of the MCU's pixels; block
// 0's become cube indices, or with grey output the luminance (a sample -
// 128, which the grey writer maps). size 8 with dither_8x8, 4 (half size)
// with dither_4x4.
template <int size, bool ycck, bool grey>
void convert_four_pixels(CoefBlock* blocks) {
    const DitherTable& d = size == 8 ? dither_8x8 : dither_4x4;
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) {
            const int k = 8 * i + j;
            int c, m, y;  // the stored (inverted) inks, in 1/64
            if (ycck) {
                const int16_t luma = blocks[0].v[k], cb = blocks[1].v[k], cr = blocks[2].v[k];
                const int ys = (luma + 128) * 64;
                c = kFull - clamp64(ys + cr * kCrRed);
                m = kFull - clamp64(ys + cb * kCbGreen + cr * kCrGreen);
                y = kFull - clamp64(ys + cb * kCbBlue);
            } else {
                c = level64(blocks[0].v[k]);
                m = level64(blocks[1].v[k]);
                y = level64(blocks[2].v[k]);
            }
            const int black = level64(blocks[3].v[k]) >> 6;
            const int red = scaled(c, black), green = scaled(m, black), blue = scaled(y, black);
            int16_t& out = blocks[0].v[k];
            if (grey) out = static_cast<int16_t>(((19 * red + 38 * green + 7 * blue + 2048) >> 12) - 128);
            else out = cube_of(red, green, blue, d, size * i + j);
        }
}

template <int size, bool ycck>
void convert_four_at(CoefBlock* blocks) {
    if (frame_state.grey_output) convert_four_pixels<size, ycck, true>(blocks);
    else convert_four_pixels<size, ycck, false>(blocks);
}

}  // namespace

void convert_cmyk(CoefBlock* blocks) { convert_four_at<8, false>(blocks); }
void convert_cmyk_half(CoefBlock* blocks) { convert_four_at<4, false>(blocks); }
void convert_ycck(CoefBlock* blocks) { convert_four_at<8, true>(blocks); }
void convert_ycck_half(CoefBlock* blocks) { convert_four_at<4, true>(blocks); }
