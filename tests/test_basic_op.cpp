// Wide-sum forms of saturating basic-operation chains: each must equal the
// chain it replaces on the edges where the chain saturates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fixed_point/basic_op.h"
#include "fixed_point/log_pow_sqrt.h"
#include "fixed_point/oper_32b.h"

using namespace fixed_point;

namespace {

// One generator serves the whole program run, so the values a test draws depend on how many draws
// the tests before it made; run alone, a test sees other noise than in the full suite.
unsigned seed = 99;
Word16 noise() {
    // Unsigned arithmetic wraps modulo 2^32 by definition. The result comes from bits 16 to 31,
    // because the low bits of such a generator repeat after very short periods.
    seed = seed * 1103515245u + 12345u;
    return static_cast<Word16>(seed >> 16);
}

}  // namespace

TEST(WideForms, EnergySumEqualsTheSquaresChain) {
    // 23170^2 * 2 is just below 2^30; with 16384^2 * 2 on top the doubled sum
    // passes MAX_32 by a little; -32768 alone saturates its L_mult.
    std::vector<std::vector<Word16>> cases = {
        {}, {0, 0, 0}, {-32768}, {32767}, {23170, 23170}, {23170, 23170, 1}, {-23170, 23171},
        {16384, 16384, 16384, 16384}, {16384, 16384, 16384, 16383, 1},
    };
    for (int n : {40, 160}) {
        std::vector<Word16> loud(n), quiet(n);
        // A quiet sample lies in -512..511, so its doubled square is at most 524288 and 160 of
        // them stay below 2^27: the quiet signals test the unclipped sum, the loud ones usually
        // the clipped one.
        for (int i = 0; i < n; i++) {
            loud[i] = noise();
            quiet[i] = static_cast<Word16>(noise() >> 6);
        }
        cases.push_back(loud);
        cases.push_back(quiet);
    }
    for (const auto& x : cases) {
        Word32 chain = 0;
        // No term is negative, so once the chain reaches MAX_32 it stays there. That is why one
        // clamp of a wide sum can equal it: four times 16384 gives 2^31, one past MAX_32, in both
        // forms.
        for (Word16 v : x) chain = L_mac(chain, v, v);
        EXPECT_EQ(energy_sum(x.data(), static_cast<int>(x.size())), chain) << "length " << x.size();
    }
}

TEST(WideForms, MixEqualsTheMixChain) {
    // Pairs of (x, c) samples against gains (b, d): saturated products, sums
    // beyond 32 bits, and the gains of -32768 that take the per-sample form.
    struct Gains {
        Word16 b, d;
    };
    const Gains gains[] = {{16384, 16384}, {32767, 32767}, {-32768, 1000}, {1000, -32768},
                           {-32768, -32768}, {0, 12345}, {-1, 1}};
    std::vector<Word16> x = {-32768, -32768, 32767, -32768, 16384, 100, 32767, -1, 0};
    std::vector<Word16> c = {0, -32768, 32767, -32768, -16384, -300, 1, 0, 32767};
    for (int i = 0; i < 400; i++) {
        x.push_back(noise());
        c.push_back(noise());
    }
    const int n = static_cast<int>(x.size());
    for (const Gains g : gains) {
        for (Word16 shift = 0; shift <= 2; shift++) {
            SCOPED_TRACE(::testing::Message() << "b " << g.b << " d " << g.d << " shift " << shift);
            // The in-place copy becomes both input and output of the second call, which therefore
            // has to read x[i] before it writes y[i].
            std::vector<Word16> y(n), y_in_place = x;
            mix_signals(y.data(), x.data(), g.b, c.data(), g.d, shift, n);
            mix_signals(y_in_place.data(), y_in_place.data(), g.b, c.data(), g.d, shift, n);
            for (int i = 0; i < n; i++) {
                // The order of clips matters. With b and x[i] at -32768 the first product is held
                // at 2^31 - 1 instead of 2^31, and a negative second term then starts from a value
                // one lower than in the exact sum.
                const Word16 chain = round_fx(L_shl(L_mac(L_mult(x[i], g.b), c[i], g.d), shift));
                ASSERT_EQ(mix_round(x[i], g.b, c[i], g.d, shift), chain) << i;
                ASSERT_EQ(y[i], chain) << i;
                ASSERT_EQ(y_in_place[i], chain) << i;
            }
        }
    }
}

TEST(WideForms, RoundFxEqualsTheHighHalfOfTheSaturatedSum) {
    // The pairs straddle the rounding steps: 0x7fff rounds to 0 and 0x8000 to 1, -0x8000 to 0 and
    // -0x8001 to -1. Adding 0x8000 to 0x7fff7fff just reaches MAX_32, while 0x7fff8000 is the
    // first value to saturate.
    std::vector<Word32> values = {0, 0x7fff, 0x8000, -0x8000, -0x8001, 0x7fff7fff, 0x7fff8000, MAX_32, MIN_32,
                                  MIN_32 + 0x7fff, MIN_32 + 0x8000, 0x12348000, -0x12348000};
    // Both halves pass through an unsigned 16-bit type, since a negative low half would otherwise
    // extend its sign over the high half.
    for (int i = 0; i < 2000; i++)
        values.push_back(static_cast<Word32>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(noise())) << 16 |
                                             static_cast<std::uint16_t>(noise())));
    for (const Word32 L : values) EXPECT_EQ(round_fx(L), extract_h(L_add(L, 0x8000))) << L;
}

TEST(WideForms, RoundFxWideEqualsRoundingTheSaturatedValue) {
    const std::int64_t edges[] = {0, 0x7fff7fff, 0x7fff8000, MAX_32, std::int64_t{MAX_32} + 1, -0x8000,
                                  -0x8001, MIN_32, std::int64_t{MIN_32} - 1, std::int64_t{1} << 40,
                                  -(std::int64_t{1} << 40)};
    for (const std::int64_t v : edges) {
        const Word32 saturated = v > MAX_32 ? MAX_32 : v < MIN_32 ? MIN_32 : static_cast<Word32>(v);
        EXPECT_EQ(round_fx_wide(v), round_fx(saturated)) << v;
    }
}

TEST(WideForms, MultSignalEqualsMultOnEveryValue) {
    // Every 16-bit value against the gains at the edges (-32768 * -32768 is
    // the one product held at MAX_16).
    std::vector<Word16> x(65536);
    // Index i holds i - 32768, so the 65536 entries cover the type from -32768 to 32767 once each.
    for (int i = 0; i < 65536; i++) x[i] = static_cast<Word16>(i - 32768);
    for (const Word16 g : {MIN_16, static_cast<Word16>(-32767), static_cast<Word16>(-1), Word16{0}, Word16{1},
                           Word16{16384}, Word16{29491}, MAX_16}) {
        std::vector<Word16> y(x.size());
        mult_signal(y.data(), x.data(), g, static_cast<int>(x.size()));
        // The product is shifted right arithmetically, so it rounds down: 1 * -1 gives -1, not 0.
        for (int i = 0; i < 65536; i++) ASSERT_EQ(y[i], mult(x[i], g)) << x[i] << " * " << g;
    }
}

TEST(WideForms, MpyOfAWholeValueEqualsTheProductOfItsHalves) {
    std::vector<Word32> values = {0, 1, -1, MAX_32, MIN_32, MIN_32 + 1, 0x7fff0000, -0x10000, 0x12345678};
    std::vector<Word16> factors = {0, 1, -1, MAX_16, MIN_16, 15836, -7667};
    for (int i = 0; i < 300; i++) {
        values.push_back(static_cast<Word32>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(noise())) << 16 |
                                             static_cast<std::uint16_t>(noise())));
        factors.push_back(noise());
    }
    for (const Word32 L : values) {
        for (const Word16 n : factors) {
            Word16 hi, lo;
            // The split drops the lowest bit of L: 0x12345678 becomes hi 0x1234 and lo 0x2b3c,
            // half of 0x5678. The whole-value form has to reproduce that loss as well as the
            // truncation of each partial product.
            L_Extract(L, &hi, &lo);
            ASSERT_EQ(Mpy_32_16_of(L, n), Mpy_32_16(hi, lo, n)) << L << " * " << n;
        }
    }
}

TEST(WideForms, LeftShiftsEqualDoublingStepByStep) {
    // L_shl and L_shl_wide against n saturating doublings, shifts past 31 included.
    const std::int64_t values[] = {0, 1, -1, 0x4000, 0x3fffffff, 0x40000000, -0x40000000, -0x40000001, MAX_32, MIN_32,
                                   std::int64_t{MAX_32} + 5, std::int64_t{MIN_32} - 5, 0x12345, -0x12345};
    auto clamp = [](std::int64_t v) { return v > MAX_32 ? MAX_32 : v < MIN_32 ? MIN_32 : static_cast<Word32>(v); };
    for (const std::int64_t v : values) {
        Word32 stepwise = clamp(v);
        // At the top of each round stepwise holds v after n saturating doublings. From 0x40000000
        // one doubling clips to MAX_32; from -0x40000000 it lands exactly on MIN_32, and from
        // -0x40000001 it clips.
        for (Word16 n = 0; n <= 40; n++) {
            // L_shl takes a 32-bit value, so the two inputs outside that range are tried on
            // L_shl_wide alone.
            if (v >= MIN_32 && v <= MAX_32) {
                ASSERT_EQ(L_shl(static_cast<Word32>(v), n), stepwise) << v << " << " << n;
            }
            if (n < 32) {
                ASSERT_EQ(L_shl_wide(v, n), stepwise) << v << " << " << n;
            }
            // The doubling is done in 64 bits, as twice MAX_32 would overflow a Word32 before the
            // clamp could see it.
            stepwise = clamp(2 * std::int64_t{stepwise});
        }
    }
}

TEST(WideForms, DotWrapIsTheExactSumWhereItFits) {
    std::vector<Word16> x(32), c(32);
    for (int trial = 0; trial < 200; trial++) {
        std::int64_t exact = 0;
        for (int k = 0; k < 32; k++) {
            // Trial 0 makes each product 2^30 and the sum 2^35, which is 0 modulo 2^32: the
            // largest possible overflow.
            x[k] = trial == 0 ? MIN_16 : noise();
            c[k] = trial == 0 ? MIN_16 : static_cast<Word16>(noise() >> (trial % 4));
            exact += x[k] * c[k];
        }
        const Word32 wrapped = static_cast<Word32>(dot_wrap<32>(x.data(), c.data()));
        // Beyond 32 bits the exact sum is no reference, and the two wrapping forms need only agree
        // with each other.
        if (exact >= MIN_32 && exact <= MAX_32) {
            ASSERT_EQ(wrapped, exact) << trial;
        }
        ASSERT_EQ(static_cast<Word32>(dot_wrap_loop<32>(x.data(), c.data())), wrapped) << trial;
    }
}

TEST(WideForms, ClipInsensitiveChains) {
    // Term sizes and the final shift: a chain that can clip with more than
    // 2^31 - 2^(31 - shift) still to come is not insensitive.
    struct Case {
        std::vector<std::int64_t> terms;
        int shift;
        bool insensitive;
    };
    // After a clip, the terms to come can pull the chain down by at most their total size. If that
    // leaves 2^(31 - shift) or more, the final shift saturates anyway and the clip can't be seen.
    // For shift 2 the limit is 3 * 2^29, which is G + G / 2.
    const std::int64_t G = std::int64_t{1} << 30;
    const Case cases[] = {
        {{G, G - 1}, 1, true},             // never reaches 2^31
        {{G, G, G / 2}, 1, true},          // clips with 2^29 to come
        {{G, G, G, G}, 1, false},          // clips with 2^31 to come
        {{G, G, G / 2 + G / 4}, 2, true},  // 3 * 2^28 to come, limit 2^31 - 2^29
        {{G, G, G + G / 2}, 2, true},      // exactly at the limit
        {{G, G, G + G / 2 + 1}, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clip_insensitive(c.terms.data(), static_cast<int>(c.terms.size()), c.shift), c.insensitive)
            << c.terms.size() << " terms, shift " << c.shift;
}

TEST(LogPowSqrt, PowersOfTwoAreExactAndOthersClose) {
    for (int k = 0; k <= 30; k++) {
        Word16 e, f;
        Log2(Word32{1} << k, &e, &f);
        EXPECT_EQ(e, k);
        EXPECT_EQ(f, 0);
        EXPECT_EQ(Pow2(static_cast<Word16>(k), 0), Word32{1} << k);
    }
    for (int i = 0; i < 3000; i++) {
        // The shift by 15 keeps the value below 2^31, hence non-negative, and the final 1 keeps it
        // from being zero, where a logarithm or inverse root has no value.
        const Word32 x = static_cast<Word32>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(noise())) << 15 |
                                             static_cast<std::uint16_t>(noise())) | 1;
        Word16 e, f;
        Log2(x, &e, &f);
        EXPECT_NEAR(e + f / 32768.0, std::log2(x), 2e-4) << x;  // 32 linear pieces
        const Word32 back = Pow2(e, f);
        EXPECT_NEAR(back / static_cast<double>(x), 1.0, 2e-4) << x;
        EXPECT_NEAR(Isqrt(x) / (std::ldexp(1.0, 31) / std::sqrt(x)), 1.0, 1e-3) << x;  // 48 linear pieces
        EXPECT_NEAR(Inv_sqrt(x) / (std::ldexp(1.0, 30) / std::sqrt(x)), 1.0, 1e-3) << x;
    }
    // A zero has no inverse root, so a fixed result is expected: the largest fraction, with the
    // incoming exponent 5 replaced by 0.
    Word32 frac = 0;
    Word16 exp = 5;
    Isqrt_n(&frac, &exp);
    EXPECT_EQ(frac, MAX_32);
    EXPECT_EQ(exp, 0);
    EXPECT_EQ(Inv_sqrt(0), 0x3fffffff);
}
