// The per-pixel colour conversion of the plain output forms, inline.
//
// The three chroma terms depend only on the chroma sample, so they are made
// once for all the pixels it covers. A channel's sum wraps at 16 bits and is
// shifted right by 6; read as an unsigned 16-bit value, the shift gives the
// signed result modulo 1024, so one 1024-entry table per channel does the
// clamp (negative to 0, above 255 to 255) and the cube lookup at once. The
// index tables hold the same values for every colour frame, so these are made
// once, at start-up (output/dither.cpp).
#pragma once
#include "output/dither.h"
#include "output/routines.h"
#include "core/types.h"

struct ChannelLookups {
    uint8_t red[1024];
    uint8_t green[1024];
    uint8_t blue[1024];
};
extern const ChannelLookups channel_lookups;

struct ChromaTerms {
    int red, green, blue;
};

inline ChromaTerms chroma_terms(int16_t cb, int16_t cr) {
    return {cr * kCrRed, cb * kCbGreen + cr * kCrGreen, cb * kCbBlue};
}

// The terms of chroma sample `chroma` of the Cb block blocks[cb] and the Cr
// block after it.
inline ChromaTerms chroma_terms_at(const CoefBlock* blocks, int cb, int chroma) {
    return chroma_terms(blocks[cb].v[chroma], blocks[cb + 1].v[chroma]);
}

// ycc_to_index for a pixel whose chroma terms are made, with the dither
// offsets of position `at` of table d.
inline int16_t cube_index(int16_t y, const ChromaTerms& c, const DitherTable& d, int at) {
    int ys = (y + 128) * 64;
    return static_cast<int16_t>(channel_lookups.red[static_cast<uint16_t>(d.red[at] + c.red + ys) >> 6] +
                                channel_lookups.green[static_cast<uint16_t>(d.green[at] + c.green + ys) >> 6] +
                                channel_lookups.blue[static_cast<uint16_t>(d.blue[at] + c.blue + ys) >> 6]);
}
