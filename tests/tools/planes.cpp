// The planes and measures of tests/tools/planes.h.
#include "tests/tools/planes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tools_test {

// The palette colours of a decoded picture, one plane per channel (grey: one).
std::vector<Plane> planes_of(const BmpPicture& bmp, int channels) {
    std::vector<Plane> planes(channels, Plane{bmp.width, bmp.height, {}});
    for (int i = 0; i < bmp.width * bmp.height; ++i) {
        const Rgb& c = bmp.palette[bmp.indices[i]];
        const uint8_t values[3] = {c.red, c.green, c.blue};
        for (int ch = 0; ch < channels; ++ch) planes[ch].v.push_back(values[ch]);
    }
    return planes;
}

std::vector<Plane> planes_of(const PnmPicture& pnm) {
    std::vector<Plane> planes(pnm.channels, Plane{pnm.width, pnm.height, {}});
    for (int line = 0; line < pnm.height; ++line)
        for (int column = 0; column < pnm.width; ++column)
            for (int ch = 0; ch < pnm.channels; ++ch) planes[ch].v.push_back(pnm.at(column, line, ch));
    return planes;
}

// Mean of each 2 x 2 group; a last odd column or line is its own group.
Plane box_half(const Plane& p) {
    Plane h{(p.width + 1) / 2, (p.height + 1) / 2, {}};
    for (int line = 0; line < h.height; ++line) {
        for (int column = 0; column < h.width; ++column) {
            double sum = 0;
            int n = 0;
            for (int y = 2 * line; y < std::min(2 * line + 2, p.height); ++y)
                for (int x = 2 * column; x < std::min(2 * column + 2, p.width); ++x, ++n) sum += p.at(x, y);
            h.v.push_back(sum / n);
        }
    }
    return h;
}

// Mean over the 5 x 5 square around each pixel, cut at the edges.
Plane blur(const Plane& p) {
    Plane b{p.width, p.height, {}};
    for (int line = 0; line < p.height; ++line) {
        for (int column = 0; column < p.width; ++column) {
            double sum = 0;
            int n = 0;
            for (int y = std::max(0, line - 2); y <= std::min(p.height - 1, line + 2); ++y)
                for (int x = std::max(0, column - 2); x <= std::min(p.width - 1, column + 2); ++x, ++n) sum += p.at(x, y);
            b.v.push_back(sum / n);
        }
    }
    return b;
}

double psnr(const Plane& a, const Plane& b) {
    double squares = 0;
    for (size_t i = 0; i < a.v.size(); ++i) squares += (a.v[i] - b.v[i]) * (a.v[i] - b.v[i]);
    const double mse = squares / a.v.size();
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

double mean_difference(const Plane& a, const Plane& b) {
    double sum = 0;
    for (size_t i = 0; i < a.v.size(); ++i) sum += a.v[i] - b.v[i];
    return sum / a.v.size();
}

double mean_absolute_difference(const Plane& a, const Plane& b) {
    double sum = 0;
    for (size_t i = 0; i < a.v.size(); ++i) sum += std::abs(a.v[i] - b.v[i]);
    return sum / a.v.size();
}

double max_absolute_difference(const Plane& a, const Plane& b) {
    double worst = 0;
    for (size_t i = 0; i < a.v.size(); ++i) worst = std::max(worst, std::abs(a.v[i] - b.v[i]));
    return worst;
}

// Mean absolute difference between a and b moved by (dx, dy), over the
// pixels at least `margin` from every edge.
double shifted_difference(const Plane& a, const Plane& b, int dx, int dy, int margin) {
    double sum = 0;
    int n = 0;
    for (int line = margin; line < a.height - margin; ++line)
        for (int column = margin; column < a.width - margin; ++column, ++n)
            sum += std::abs(a.at(column, line) - b.at(column + dx, line + dy));
    return sum / n;
}

}  // namespace tools_test
