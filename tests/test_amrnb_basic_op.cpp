// Wide-sum forms of saturating basic-operation chains: each must equal the
// chain it replaces on the edges where the chain saturates.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "basic_op.h"

using namespace amrnb;

namespace {

// All tests in this file draw from this one state, so the noise a test gets depends on the draws
// made before it; the fixed start value makes a full run repeatable.
unsigned seed = 99;
Word16 noise() {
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
        for (int i = 0; i < n; i++) {
            loud[i] = noise();
            // The shift by 6 leaves values from -512 to 511, so even 160 doubled squares stay
            // within 2 * 512 * 512 * 160 = 83886080 and the quiet vectors test the sum without
            // saturation.
            quiet[i] = static_cast<Word16>(noise() >> 6);
        }
        cases.push_back(loud);
        cases.push_back(quiet);
    }
    for (const auto& x : cases) {
        Word32 chain = 0;
        // No term is negative, so a chain that reaches MAX_32 stays there; that is why a single
        // clamp of a wide sum can match it.
        for (Word16 v : x) chain = L_mac(chain, v, v);
        EXPECT_EQ(energy_sum(x.data(), static_cast<int>(x.size())), chain) << "length " << x.size();
    }
}

TEST(WideForms, MixRoundEqualsTheMixChain) {
    struct Case {
        Word16 a, b, c, d;
    };
    std::vector<Case> cases = {
        {-32768, -32768, 0, 0},          {-32768, -32768, -32768, -32768},  // saturated products
        {32767, 32767, 32767, 32767},    {-32768, 32767, -32768, 32767},    // sums beyond 32 bits
        {16384, 16384, -16384, 16384},   {100, 200, -300, 400},
        {32767, 16384, 1, 16383},        {-1, 1, 0, 0},
    };
    for (int i = 0; i < 2000; i++) cases.push_back({noise(), noise(), noise(), noise()});
    for (const Case& k : cases) {
        for (Word16 shift = 0; shift <= 2; shift++) {
            // The first product saturates before the second is added: -32768 * -32768 doubled is
            // 2^31, but L_mult yields 2^31 - 1, and a negative second product then starts from
            // that value.
            const Word16 chain = round_fx(L_shl(L_mac(L_mult(k.a, k.b), k.c, k.d), shift));
            ASSERT_EQ(mix_round(k.a, k.b, k.c, k.d, shift), chain)
                << k.a << " " << k.b << " " << k.c << " " << k.d << " shift " << shift;
        }
    }
}

TEST(WideForms, RoundFxWideEqualsRoundingTheSaturatedValue) {
    const std::int64_t edges[] = {0, 0x7fff7fff, 0x7fff8000, MAX_32, std::int64_t{MAX_32} + 1, -0x8000,
                                  -0x8001, MIN_32, std::int64_t{MIN_32} - 1, std::int64_t{1} << 40,
                                  -(std::int64_t{1} << 40)};
    for (const std::int64_t v : edges) {
        // Rounding adds 0x8000 and keeps the upper half: 0x7fff7fff just fits, 0x7fff8000 is the
        // first to saturate, and -0x8000 gives 0 where -0x8001 gives -1.
        const Word32 saturated = v > MAX_32 ? MAX_32 : v < MIN_32 ? MIN_32 : static_cast<Word32>(v);
        EXPECT_EQ(round_fx_wide(v), round_fx(saturated)) << v;
    }
}
