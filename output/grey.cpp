// The grey mapping, plain forms: a sample becomes one of the 128 levels of
// the grey ramp, (sample + 128) clamped to 0-255 and halved. The colour
// routines use the same mapping for their luma blocks when grey output is
// chosen.
#include "output/routines.h"
#include "core/types.h"

namespace {

inline int16_t grey_index(int16_t s) {
    int16_t v = static_cast<int16_t>(s + 128);
    if (v & 0xFF00) v = v < 0 ? 0 : 255;
    return static_cast<int16_t>(v >> 1);
}

}  // namespace

void grey_map_block_plain(CoefBlock* block) {
    for (int k = 0; k < 64; ++k) block->v[k] = grey_index(block->v[k]);
}

void grey_map_block_half(CoefBlock* block) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) block->v[8 * i + j] = grey_index(block->v[8 * i + j]);
}
