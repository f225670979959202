// The channel lookups of the plain conversion (output/ycc.h): the clamp and
// the cube's bands of each channel in one table, the same for every colour
// frame, so made once at start-up.
#include "output/ycc.h"

#include "output/cube.h"

namespace {

ChannelLookups make_channel_lookups() {
    ChannelLookups t{};
    for (int v = 0; v < 1024; ++v) {
        int c = v < 256 ? v : v < 512 ? 255 : 0;  // 512-1023 stand for -512..-1
        t.red[v] = static_cast<uint8_t>(cube_index_of(band(c, kRedLevels), 0, 0));
        t.green[v] = static_cast<uint8_t>(cube_index_of(0, band(c, kGreenLevels), 0));
        t.blue[v] = static_cast<uint8_t>(cube_index_of(0, 0, band(c, kBlueLevels)));
    }
    return t;
}

}  // namespace

const ChannelLookups channel_lookups = make_channel_lookups();
