// libFuzzer target for the inverse transforms alone: the input bytes are two
// coefficient blocks (missing bytes read as 0), and every form of each
// transform must give what its straightforward reference form gives, value
// for value: the scalar and the vector full-size transform, the two-block
// form where the processor has it, and the same three forms of the half-size
// transform.
//
// Coefficients straight from the bytes reach far beyond what dequantisation
// of real data gives, so every 16-bit wrap-around of the transforms is met.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "blocks/idct.h"
#include "blocks/product.h"
#include "tests/reference/reference.h"

namespace {

void check(const CoefBlock& got, const CoefBlock& want, const char* form) {
    if (std::memcmp(&got, &want, sizeof got) == 0) return;
    for (int k = 0; k < 64; ++k)
        if (got.v[k] != want.v[k])
            std::fprintf(stderr, "winkvt-idct-fuzz: %s differs at %d: %d, reference %d\n", form, k, got.v[k],
                         want.v[k]);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CoefBlock in[2] = {};
    std::memcpy(in, data, size < sizeof in ? size : sizeof in);

    CoefBlock want[2] = {in[0], in[1]};
    reference_idct_full(&want[0]);
    reference_idct_full(&want[1]);

    CoefBlock scalar = in[0];
    idct_full_scalar(&scalar);
    check(scalar, want[0], "idct_full_scalar");
    if (vector_idct_available()) {
        CoefBlock vector = in[0];
        idct_full_vector(&vector);
        check(vector, want[0], "idct_full_vector");
    }
    if (pair_idct_available()) {
        CoefBlock pair[2] = {in[0], in[1]};
        idct_full_pair(&pair[0], &pair[1]);
        check(pair[0], want[0], "idct_full_pair, first block");
        check(pair[1], want[1], "idct_full_pair, second block");
    }

    CoefBlock half = in[0], half_want = in[0];
    reference_idct_half(&half_want);
    idct_half_scalar(&half);
    check(half, half_want, "idct_half_scalar");
    if (vector_idct_available()) {
        half = in[0];
        idct_half_vector(&half);
        check(half, half_want, "idct_half_vector");
    }
    if (pair_idct_available()) {
        CoefBlock pair[2] = {in[0], in[1]}, second_want = in[1];
        reference_idct_half(&second_want);
        idct_half_pair(&pair[0], &pair[1]);
        check(pair[0], half_want, "idct_half_pair, first block");
        check(pair[1], second_want, "idct_half_pair, second block");
    }
    return 0;
}
