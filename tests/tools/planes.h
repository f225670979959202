// Decoded pictures and references as planes of values, one per channel,
// and the measures by which the tests compare dithered output with a
// reference: means, PSNR, a blur that removes the dither pattern, and the
// difference with one picture moved against the other.
#pragma once
#include <vector>

#include "tests/tools/tool_harness.h"

namespace tools_test {

struct Plane {
    int width = 0, height = 0;
    std::vector<double> v;
    double at(int column, int line) const { return v[static_cast<size_t>(line) * width + column]; }
};

// The palette colours of a decoded picture, one plane per channel (grey: one).
std::vector<Plane> planes_of(const BmpPicture& bmp, int channels);
std::vector<Plane> planes_of(const PnmPicture& pnm);

// Mean of each 2 x 2 group; a last odd column or line is its own group.
Plane box_half(const Plane& p);
// Mean over the 5 x 5 square around each pixel, cut at the edges.
Plane blur(const Plane& p);

double psnr(const Plane& a, const Plane& b);
double mean_difference(const Plane& a, const Plane& b);
double mean_absolute_difference(const Plane& a, const Plane& b);
double max_absolute_difference(const Plane& a, const Plane& b);
// Mean absolute difference between a and b moved by (dx, dy), over the
// pixels at least `margin` from every edge.
double shifted_difference(const Plane& a, const Plane& b, int dx, int dy, int margin);

}  // namespace tools_test
