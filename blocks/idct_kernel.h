// The vector inverse DCT, written once over a vector type V (included by
// idct_vector.cpp for SSE2, one block per vector, and for AVX2, two blocks
// side by side: every operation used works within 128-bit lanes). No include
// guard: it is meant to be included once per vector type.
//
// Expects: `V` with the operations below, `Vec` = V::T, `Patterns patterns`,
// `LaneTables`, kLowShift, kHighShift.
//
// Every loop is unrolled whole (GCC leaves some as loops otherwise): the
// choices that depend on the index (i == 0 ? ...) are then made when the
// code is compiled instead of by a branch each time, and the rows stay in
// registers.

// (v m + r) >> shift for the lanes, m = 2^k X + Y given as (X, Y) pairs and
// v_scaled = 2^k v; packed to 16 bits with signed saturation.
template <int shift>
inline Vec scaled(Vec v, Vec v_scaled, const __m128i (&xy)[2], const __m128i (&r)[2]) {
    Vec lo = V::srai32<shift>(V::add32(V::madd16(V::unpacklo16(v_scaled, v), V::c(xy[0])), V::c(r[0])));
    Vec hi = V::srai32<shift>(V::add32(V::madd16(V::unpackhi16(v_scaled, v), V::c(xy[1])), V::c(r[1])));
    return V::packs32(lo, hi);
}

inline Vec low_product(Vec x, const LaneTables& t) {
    Vec b = V::and_(x, V::set1_16(0xFF));
    return scaled<kLowShift>(b, V::slli16<7>(b), t.low_xy, t.low_r);
}

// The high byte's product; `clamp` holds the byte to the lane's range first,
// which tables that never saturate can go without.
template <bool clamp>
inline Vec high_product(Vec x, const LaneTables& t) {
    Vec s = V::srai16<8>(x);
    if constexpr (clamp) s = V::min16(V::max16(s, V::c(t.low_clamp)), V::c(t.high_clamp));
    return scaled<kHighShift>(s, V::mullo16(s, V::c(t.high_scale)), t.high_xy, t.high_r);
}

// For lanes whose tables never saturate.
inline Vec multiply_unclamped(Vec x, const LaneTables& t) { return V::add16(low_product(x, t), high_product<false>(x, t)); }

// The high-byte product saturated where the lane's table is.
inline Vec multiply(Vec x, const LaneTables& t) { return V::add16(low_product(x, t), high_product<true>(x, t)); }

// x where the mask has 0, -x where it has -1.
inline Vec negate_where(Vec x, Vec mask) { return V::sub16(V::xor_(x, mask), mask); }

inline Vec half_round_lanes(Vec x) {
    Vec rounded = V::srai16<1>(V::add16(x, V::set1_16(1)));
    return V::add16(rounded, V::cmpeq16(x, V::set1_16(0)));  // 0 gives -1
}

inline void transpose(Vec r[8]) {
    Vec a0 = V::unpacklo16(r[0], r[1]), a1 = V::unpackhi16(r[0], r[1]);
    Vec a2 = V::unpacklo16(r[2], r[3]), a3 = V::unpackhi16(r[2], r[3]);
    Vec a4 = V::unpacklo16(r[4], r[5]), a5 = V::unpackhi16(r[4], r[5]);
    Vec a6 = V::unpacklo16(r[6], r[7]), a7 = V::unpackhi16(r[6], r[7]);
    Vec b0 = V::unpacklo32(a0, a2), b1 = V::unpackhi32(a0, a2);
    Vec b2 = V::unpacklo32(a1, a3), b3 = V::unpackhi32(a1, a3);
    Vec b4 = V::unpacklo32(a4, a6), b5 = V::unpackhi32(a4, a6);
    Vec b6 = V::unpacklo32(a5, a7), b7 = V::unpackhi32(a5, a7);
    r[0] = V::unpacklo64(b0, b4);
    r[1] = V::unpackhi64(b0, b4);
    r[2] = V::unpacklo64(b1, b5);
    r[3] = V::unpackhi64(b1, b5);
    r[4] = V::unpacklo64(b2, b6);
    r[5] = V::unpackhi64(b2, b6);
    r[6] = V::unpacklo64(b3, b7);
    r[7] = V::unpackhi64(b3, b7);
}

// The recursion's splits on one index: the values in quadtree order
// [x0, x4, x2, x2+x6, x1, x3+x5, x1+x3, x1+x3+x5+x7].
inline void split(Vec r[8]) {
    Vec x1 = r[1], x2 = r[2], x3 = r[3], x4 = r[4], x5 = r[5], x6 = r[6], x7 = r[7];
    Vec x13 = V::add16(x1, x3), x57 = V::add16(x5, x7);
    r[1] = x4;
    r[2] = x2;
    r[3] = V::add16(x2, x6);
    r[4] = x1;
    r[5] = V::add16(x3, x5);
    r[6] = x13;
    r[7] = V::add16(x13, x57);
}

// One butterfly row pair, from [E F] and [G H] after their products, already
// spread so that each of e, f, g, h fills the lanes it is added into: the
// rows E+F+G+H, E-F+G-H (top) and E+F-G-H, E-F-G+H (bottom), `sign`
// choosing the minus lanes.
inline void butterfly(Vec e, Vec f, Vec g, Vec h, Vec sign, Vec* top, Vec* bottom) {
    Vec ef = V::add16(e, negate_where(f, sign));
    Vec gh = V::add16(g, negate_where(h, sign));
    *top = V::add16(ef, gh);
    *bottom = V::sub16(ef, gh);
}

// The transform of the rows in r (the DC values of the blocks given apart,
// for its half_round), samples back in r.
inline void transform(Vec r[8], const int16_t* dc) {
    // Pre-scale: 1/sqrt(2) on row 0 and column 0, half_round on the DC.
    r[0] = multiply_unclamped(r[0], patterns.first_row);
    transpose(r);
    r[0] = V::insert_dc(multiply_unclamped(r[0], patterns.first_row), dc);
    // Splits on the column index (rows of the transposed block), then on the row index.
    split(r);
    transpose(r);
    split(r);

    // 2 x 2 steps: lanes alternate e, f (top rows) and g, h (bottom rows).
    // f and g take the same factor, so they share one vector product.
    const Vec odd = V::c(_mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0));
#pragma GCC unroll 8
    for (int m = 0; m < 8; m += 2) {
        Vec top = r[m], bottom = r[m + 1];
        Vec fg = multiply_unclamped(V::or_(V::and_(odd, top), V::andnot(odd, bottom)), patterns.level2);
        top = V::or_(V::andnot(odd, top), V::and_(odd, fg));
        bottom = V::or_(V::andnot(odd, fg), V::and_(odd, half_round_lanes(bottom)));
        butterfly(V::shufflehi<0xA0>(V::shufflelo<0xA0>(top)), V::shufflehi<0xF5>(V::shufflelo<0xF5>(top)),
                  V::shufflehi<0xA0>(V::shufflelo<0xA0>(bottom)), V::shufflehi<0xF5>(V::shufflelo<0xF5>(bottom)), odd,
                  &r[m], &r[m + 1]);
    }

    // 4 x 4 steps: two sub-problems side by side in every row; e f in the
    // top rows, g h in the bottom rows, as pairs of lanes. The f pairs of two
    // rows share one vector product.
    const Vec pairs = V::c(_mm_set_epi16(-1, -1, 0, 0, -1, -1, 0, 0));
#pragma GCC unroll 8
    for (int a = 0; a < 8; a += 4) {
        // [f of row a | f of row a + 1], each the two sub-problems' f pairs
        Vec f = V::unpacklo64(V::shuffle32<0xDD>(r[a]), V::shuffle32<0xDD>(r[a + 1]));
        f = multiply(f, patterns.level4_top);
        Vec f_rows[2] = {V::shuffle32<0x50>(f), V::shuffle32<0xFA>(f)};  // back to lanes 2,3 and 6,7
        Vec out[4];
#pragma GCC unroll 8
        for (int i = 0; i < 2; ++i) {
            Vec top = V::or_(V::andnot(pairs, r[a + i]), V::and_(pairs, f_rows[i]));
            Vec bottom = i == 0 ? multiply_unclamped(r[a + 2], patterns.level4_bottom[0])
                                : multiply(r[a + 3], patterns.level4_bottom[1]);
            butterfly(V::shufflehi<0x44>(V::shufflelo<0x44>(top)), V::shufflehi<0xEE>(V::shufflelo<0xEE>(top)),
                      V::shufflehi<0x44>(V::shufflelo<0x44>(bottom)), V::shufflehi<0xEE>(V::shufflelo<0xEE>(bottom)),
                      pairs, &out[i], &out[3 - i]);
            out[i] = V::shufflehi<0xB4>(V::shufflelo<0xB4>(out[i]));  // the -j pair reversed
            out[3 - i] = V::shufflehi<0xB4>(V::shufflelo<0xB4>(out[3 - i]));
        }
#pragma GCC unroll 8
        for (int i = 0; i < 4; ++i) r[a + i] = out[i];
    }

    // 8 x 8 step: e | f in rows 0-3, g | h in rows 4-7. The f halves of two
    // rows share one vector product.
    const Vec upper = V::c(_mm_set_epi16(-1, -1, -1, -1, 0, 0, 0, 0));
    Vec out[8];
#pragma GCC unroll 8
    for (int i = 0; i < 4; i += 2) {
        Vec f = multiply(V::unpackhi64(r[i], r[i + 1]), patterns.level8_top);
#pragma GCC unroll 8
        for (int n = 0; n < 2; ++n) {
            Vec fn = n == 0 ? V::unpacklo64(f, f) : V::unpackhi64(f, f);
            Vec bottom = multiply(r[4 + i + n], patterns.level8_bottom[i + n]);
            butterfly(V::unpacklo64(r[i + n], r[i + n]), fn, V::unpacklo64(bottom, bottom),
                      V::unpackhi64(bottom, bottom), upper, &out[i + n], &out[7 - i - n]);
            out[i + n] = V::shufflehi<0x1B>(out[i + n]);  // columns 7..4
            out[7 - i - n] = V::shufflehi<0x1B>(out[7 - i - n]);
        }
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) r[i] = V::srai16<2>(out[i]);
}

// The half-size transform: Lee's recursion on the top-left 4 x 4
// coefficients, held as r0 = [row 0 | row 1], r1 = [row 2 | row 3] (four
// lanes a row); the samples come back in the same places.
inline void transform_half(Vec& r0, Vec& r1) {
    // Splits on the column index, [x0 x1 x2 x3] -> [x0 x2 x1 x1+x3] ...
    const Vec lane3 = V::c(_mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0));
    auto split_columns = [&](Vec x) {
        Vec t = V::shufflehi<0xD8>(V::shufflelo<0xD8>(x));
        return V::add16(t, V::and_(V::shufflehi<0x80>(V::shufflelo<0x80>(t)), lane3));
    };
    r0 = split_columns(r0);
    r1 = split_columns(r1);
    // ... and on the row index: rows R0 R2 | R1 R1+R3. The top 2 x 2 blocks
    // of the result are then the e and f sub-problems, the bottom ones g, h.
    Vec even = V::unpacklo64(r0, r1);
    Vec odd = V::unpackhi64(r0, r1);
    r0 = even;
    r1 = V::add16(odd, V::bslli8(odd));

    // 2 x 2 steps, [p q | r t] for each sub-problem (its rows in the two
    // halves): E = p, F = q and G = r times table 0, H = half_round(t).
    const Vec odd_lanes = V::c(_mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0));
    const Vec t_lanes = V::c(_mm_set_epi16(-1, 0, -1, 0, 0, 0, 0, 0));
    auto level2 = [&](Vec x) {
        Vec p = multiply_unclamped(x, patterns.half_level2);
        p = V::or_(V::andnot(t_lanes, p), V::and_(t_lanes, half_round_lanes(x)));
        Vec e = V::shufflehi<0xA0>(V::shufflelo<0xA0>(p));  // E E | G G of each
        Vec f = V::shufflehi<0xF5>(V::shufflelo<0xF5>(p));  // F F | H H
        Vec s = V::add16(e, negate_where(f, odd_lanes));     // E+F E-F | G+H G-H
        Vec swapped = V::shuffle32<0x4E>(s);
        return V::unpacklo64(V::add16(s, swapped), V::sub16(s, swapped));
    };
    r0 = level2(r0);
    r1 = level2(r1);

    // 4 x 4 step: E | F in r0 and G | H in r1, row i of each in half i.
    const Vec pairs = V::c(_mm_set_epi16(-1, -1, 0, 0, -1, -1, 0, 0));
    auto spread = [&](Vec x) {
        return V::add16(V::shufflehi<0x44>(V::shufflelo<0x44>(x)),
                        negate_where(V::shufflehi<0xEE>(V::shufflelo<0xEE>(x)), pairs));
    };
    Vec ef = spread(multiply(r0, patterns.half_level4_top));
    Vec gh = spread(multiply(r1, patterns.half_level4_bottom));
    // Rows 0 | 1 and rows 3 | 2, each with columns 0 1 3 2.
    Vec upper = V::add16(ef, gh), lower = V::sub16(ef, gh);
    r0 = V::shufflehi<0xB4>(V::shufflelo<0xB4>(upper));
    r1 = V::shuffle32<0x4E>(V::shufflehi<0xB4>(V::shufflelo<0xB4>(lower)));
}
