// The inverse transforms multiply by 19 constants without a multiply: a
// signed 16-bit value is split into its bytes, each byte indexes a table of
// products, and the two entries are added. The tables round against the exact
// constant (never against its value in 256ths), and only the high table
// saturates, so the sum of a saturated high entry and a low entry can wrap.
#include <cmath>

#include "blocks/product.h"

ProductTable product_tables[19];

namespace {

double c(int n, int k) { return 1.0 / (2.0 * std::cos((2 * k + 1) * M_PI / (2 * n))); }

int16_t clamp16(double x) {
    if (x > 32767) return 32767;
    if (x < -32768) return -32768;
    return static_cast<int16_t>(x);
}

double constants[19];

bool build_product_tables() {
    const double values[19] = {
        c(2, 0),           c(4, 0),           c(4, 1),           c(4, 0) * c(4, 0), c(4, 1) * c(4, 1),
        c(8, 0),           c(8, 1),           c(8, 2),           c(8, 3),           c(8, 0) * c(8, 0),
        c(8, 0) * c(8, 1), c(8, 0) * c(8, 2), c(8, 0) * c(8, 3), c(8, 1) * c(8, 1), c(8, 1) * c(8, 2),
        c(8, 1) * c(8, 3), c(8, 2) * c(8, 2), c(8, 2) * c(8, 3), c(8, 3) * c(8, 3),
    };
    for (int t = 0; t < 19; ++t) {
        constants[t] = values[t];
        for (int b = 0; b < 256; ++b) {
            int s = b < 128 ? b : b - 256;
            product_tables[t].low[b] = static_cast<int16_t>(std::floor(constants[t] * b + 0.5));
            product_tables[t].high[b] = clamp16(std::floor(constants[t] * 256.0 * s + 0.5));
        }
    }
    return true;
}

const bool tables_built = build_product_tables();

}  // namespace

double product_constant(int k) { return constants[k]; }

int16_t product(int k, int16_t x) { return static_cast<int16_t>(static_cast<uint16_t>(product_sum(k, x))); }

int16_t half_round(int16_t x) { return half_round_inline(x); }
