// The 6 x 8 x 5 colour cube of the colour table: how a clamped channel value
// (0-255) falls into a band of its channel, and how the three bands make a
// palette index. Every table and routine that maps colours to indices is
// made from these.
#pragma once
#include <cstdint>

constexpr int kRedLevels = 6, kGreenLevels = 8, kBlueLevels = 5;
constexpr int kBlueWeight = 1, kGreenWeight = kBlueLevels, kRedWeight = kGreenLevels * kBlueLevels;

// The band of value v (0-255) in a channel of the given number of levels.
constexpr int band(int v, int levels) { return levels * v >> 8; }

constexpr int cube_index_of(int red_band, int green_band, int blue_band) {
    return kRedWeight * red_band + kGreenWeight * green_band + kBlueWeight * blue_band;
}
