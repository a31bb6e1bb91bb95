// The wideband decoder's filters and excitation steps take plain sums where a bound shows that the
// saturating chain cannot clip, and fall back to the chain where it can. Each
// filter here must equal its chain, written out with the basic operations,
// on quiet, loud and full-scale signals through several calls (memories
// carried), including the inputs where the chain saturates. Where the
// reference wraps around instead, the chain here does too: the pitch
// interpolation, the de-emphasis sum and the rounding at the top edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "excitation.h"
#include "filters.h"
#include "fixed_point/oper_32b.h"
#include "isf.h"

using namespace amrwb;

namespace {

// Signals of n samples, from faint to the edges of 16 bits.
struct Signal {
    const char* name;
    std::function<Word16(std::mt19937&, int)> sample;
};
const Signal signals[] = {
    {"quiet noise", [](std::mt19937& r, int) { return static_cast<Word16>(static_cast<int>(r() % 2001) - 1000); }},
    {"loud noise", [](std::mt19937& r, int) { return static_cast<Word16>(r()); }},
    {"full-scale square", [](std::mt19937&, int i) { return static_cast<Word16>((i / 7) % 2 ? 32767 : -32768); }},
    {"-32768 throughout", [](std::mt19937&, int) { return MIN_16; }},
    {"impulses", [](std::mt19937&, int i) { return static_cast<Word16>(i % 37 == 0 ? 32767 : 0); }},
    {"full-scale alternating", [](std::mt19937&, int i) { return static_cast<Word16>(i % 2 ? 32767 : -32768); }},
};

std::vector<Word16> make(const Signal& s, int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Word16> v(n);
    for (int i = 0; i < n; i++) v[i] = s.sample(rng, i);
    return v;
}

// LP filters in Q12: a mild one, one with a strong resonance (its outputs
// clip), and large random taps.
std::vector<std::vector<Word16>> lp_filters(int m) {
    std::vector<std::vector<Word16>> filters;
    std::vector<Word16> mild(m + 1, 0), resonant(m + 1, 0), wild(m + 1, 0);
    mild[0] = resonant[0] = wild[0] = 4096;
    mild[1] = -2048;
    mild[2] = 1024;
    resonant[1] = -8110;  // poles at radius 0.995
    resonant[2] = 4055;
    std::mt19937 rng(5 + m);
    for (int k = 1; k <= m; k++) wild[k] = static_cast<Word16>(static_cast<int>(rng() % 16001) - 8000);
    filters.push_back(mild);
    filters.push_back(resonant);
    filters.push_back(wild);
    return filters;
}

// --- The chains ---------------------------------------------------------------

void chain_syn_filt(const Word16 a[], int m, const Word16 x[], Word16 y[], int lg, Word16 mem[]) {
    std::vector<Word16> buf(mem, mem + m);
    const Word16 s = sub(norm_s(a[0]), 2);
    const Word16 a0 = shr(a[0], 1);
    for (int i = 0; i < lg; i++) {
        Word32 L = L_mult(x[i], a0);
        for (int j = 1; j <= m; j++) L = L_msu(L, a[j], buf[m + i - j]);
        buf.push_back(round_fx(L_shl(L, add(3, s))));
    }
    for (int i = 0; i < lg; i++) y[i] = buf[m + i];
    for (int i = 0; i < m; i++) mem[i] = buf[lg + i];
}

void chain_syn_filt_32(const Word16 a[], const Word16 exc[], Word16 Qnew, Word16 hi[], Word16 lo[], int lg) {
    const Word16 a0 = shr(a[0], add(4, Qnew));
    for (int i = 0; i < lg; i++) {
        Word32 L = 0;
        for (int j = 1; j <= M; j++) L = L_msu(L, lo[i - j], a[j]);
        L = L_shr(L, 12);
        L = L_mac(L, exc[i], a0);
        for (int j = 1; j <= M; j++) L = L_msu(L, hi[i - j], a[j]);
        L = L_shl(L, 3);
        hi[i] = extract_h(L);
        lo[i] = extract_l(L_msu(L_shr(L, 4), hi[i], 2048));
    }
}

// The reference decoder's rounding: 2^15 added modulo 2^32 to all but
// MAX_32 (so 2^31 - 2^15 ... 2^31 - 2 wrap around to -32768), the high half kept.
Word16 reference_round(Word32 L) {
    if (L == MAX_32) return MAX_16;
    return static_cast<Word16>(static_cast<Word32>(static_cast<std::uint32_t>(L) + 0x8000u) >> 16);
}

void chain_deemph_32(const Word16 hi[], const Word16 lo[], Word16 y[], Word16 mu, int n, Word16* mem) {
    const Word16 fac = shr(mu, 1);
    for (int i = 0; i < n; i++) {
        Word32 L = L_deposit_h(hi[i]);
        L = L_mac(L, lo[i], 8);
        L = L_shl(L, 3);
        // The feedback is added modulo 2^32 (it wraps, as the reference's does).
        L = static_cast<Word32>(static_cast<std::uint32_t>(L) + static_cast<std::uint32_t>(L_mult(i == 0 ? *mem : y[i - 1], fac)));
        L = L_shl(L, 1);
        y[i] = reference_round(L);
    }
    *mem = y[n - 1];
}

void chain_hp(Word16 x[], int n, Word16 mem[6], const Word16 b[3], const Word16 a[3], int state_shift, bool out_shift) {
    Word16 y2_hi = mem[0], y2_lo = mem[1], y1_hi = mem[2], y1_lo = mem[3], x0 = mem[4], x1 = mem[5];
    for (int i = 0; i < n; i++) {
        const Word16 x2 = x1;
        x1 = x0;
        x0 = x[i];
        Word32 L = 16384;
        L = L_mac(L, y1_lo, a[1]);
        L = L_mac(L, y2_lo, a[2]);
        L = L_shr(L, 15);
        L = L_mac(L, y1_hi, a[1]);
        L = L_mac(L, y2_hi, a[2]);
        L = L_mac(L, x0, b[0]);
        L = L_mac(L, x1, b[1]);
        L = L_mac(L, x2, b[2]);
        L = L_shl(L, static_cast<Word16>(state_shift));
        y2_hi = y1_hi;
        y2_lo = y1_lo;
        L_Extract(L, &y1_hi, &y1_lo);
        x[i] = out_shift ? reference_round(L_shl(L, 1)) : round_fx(L);
    }
    const Word16 out[6] = {y2_hi, y2_lo, y1_hi, y1_lo, x0, x1};
    for (int k = 0; k < 6; k++) mem[k] = out[k];
}

void chain_oversamp(const Word16 in[], Word16 out[], Word16 mem[2 * L_FILT]) {
    std::vector<Word16> sig(mem, mem + 2 * L_FILT);
    sig.insert(sig.end(), in, in + L_SUBFR);
    for (int j = 0; j < L_SUBFR16k; j++) {
        const int whole = 4 * j / 5, frac = 4 * j % 5;  // output j at 4j/5 inputs
        const Word16* x = &sig[L_FILT + whole - L_FILT + 1];
        Word32 L = 0;
        for (int k = 0; k < 2 * L_FILT; k++) L = L_mac(L, x[k], fir_up_Q14[4 - frac + 5 * k]);
        out[j] = round_fx(L_shl(L, 1));
    }
    for (int i = 0; i < 2 * L_FILT; i++) mem[i] = sig[L_SUBFR + i];
}

void chain_fir(const Word16 fir[L_FIR], Word16 x[], Word16 mem[L_FIR - 1], int in_shift) {
    std::vector<Word16> buf(mem, mem + L_FIR - 1);
    for (int i = 0; i < L_SUBFR16k; i++) buf.push_back(shr(x[i], static_cast<Word16>(in_shift)));
    for (int i = 0; i < L_SUBFR16k; i++) {
        Word32 L = 0;
        for (int k = 0; k < L_FIR; k++) L = L_mac(L, buf[i + k], fir[k]);
        x[i] = round_fx(L);
    }
    for (int i = 0; i < L_FIR - 1; i++) mem[i] = buf[L_SUBFR16k + i];
}

// The pitch interpolation as the reference computes it, sample by sample:
// the exact sum of the Q14 taps' products, rounded, and its 16 bits kept
// (beyond full scale it wraps around; a saturating chain would clip).
void wrapping_pred_lt4(Word16 exc[], int T0, int frac, int n) {
    const Word16* x = &exc[-T0];
    frac = -frac;
    if (frac < 0) {
        frac += 4;
        x--;
    }
    x -= 15;
    for (int j = 0; j < n; j++, x++) {
        std::int64_t sum = 0;
        for (int k = 0; k < 32; k++) sum += x[k] * inter4_2_Q14[3 - frac + 4 * k];
        exc[j] = static_cast<Word16>(static_cast<std::uint16_t>(((sum * 4 + 0x8000) >> 16) & 0xffff));
    }
}

constexpr int CALLS = 6;  // subframes through each filter, memories carried

// Full-scale samples under n taps (taps[k * stride]) whose chain of L_mac
// passes MAX_32 part-way and comes back below it: the signs of the taps
// until the sum of |tap| passes 2^15, the opposite signs after.
std::vector<Word16> over_and_back(const Word16 taps[], int stride, int n) {
    std::vector<Word16> x(n);
    int sum = 0;
    for (int k = 0; k < n; k++) {
        const Word16 c = taps[k * stride];
        const bool along = sum <= 32800;
        sum += c < 0 ? -c : c;
        x[k] = (c >= 0) == along ? MAX_16 : MIN_16;
    }
    return x;
}

}  // namespace

TEST(AmrWbFilterSums, SynthesisFiltersEqualTheirChains) {
    for (int m : {M, M16k}) {
        for (const auto& a : lp_filters(m)) {
            for (const Signal& s : signals) {
                const std::vector<Word16> x = make(s, CALLS * L_SUBFR16k, 1);
                std::vector<Word16> ours(x), theirs(x.size());
                std::vector<Word16> mem_ours(m, 0), mem_theirs(m, 0);
                for (int c = 0; c < CALLS; c++) {
                    Syn_filt(a.data(), static_cast<Word16>(m), &ours[c * L_SUBFR16k], &ours[c * L_SUBFR16k],
                             L_SUBFR16k, mem_ours.data(), 1);
                    chain_syn_filt(a.data(), m, &x[c * L_SUBFR16k], &theirs[c * L_SUBFR16k], L_SUBFR16k,
                                   mem_theirs.data());
                }
                ASSERT_EQ(ours, theirs) << "order " << m << ", a[1] " << a[1] << ", " << s.name;
                ASSERT_EQ(mem_ours, mem_theirs) << "order " << m << ", a[1] " << a[1] << ", " << s.name;
            }
        }
    }
}

TEST(AmrWbFilterSums, SynthesisFilterEqualsItsChainAtEveryOutputShift) {
    // The output shift is 1 + norm_s(a[0]): 3 for the decoder's 4096, and
    // 15 (a[0] = 1) and 16 (a[0] = -1) at its ends, where the rounding's
    // bias vanishes and where the plain form no longer applies.
    for (const Word16 a0 : {Word16{4096}, Word16{1}, Word16{-1}, Word16{2}, Word16{-3}, MAX_16, MIN_16}) {
        for (const Signal& s : signals) {
            std::vector<Word16> a = lp_filters(M)[0];
            a[0] = a0;
            const std::vector<Word16> x = make(s, CALLS * L_SUBFR16k, 6);
            std::vector<Word16> ours(x), theirs(x.size());
            std::vector<Word16> mem_ours(M, 0), mem_theirs(M, 0);
            for (int c = 0; c < CALLS; c++) {
                Syn_filt(a.data(), M, &ours[c * L_SUBFR16k], &ours[c * L_SUBFR16k], L_SUBFR16k, mem_ours.data(), 1);
                chain_syn_filt(a.data(), M, &x[c * L_SUBFR16k], &theirs[c * L_SUBFR16k], L_SUBFR16k, mem_theirs.data());
            }
            ASSERT_EQ(ours, theirs) << "a[0] " << a0 << ", " << s.name;
        }
    }
}

TEST(AmrWbFilterSums, SynthesisFiltersClipPartWayAsTheirChains) {
    // Past outputs at full scale under taps whose sizes add up far past 2^15:
    // the first output's chain passes MAX_32 part-way and comes back, where
    // the plain sum does not clip. The fast forms must see that the bound
    // fails and take the chain.
    for (int m : {M, M16k}) {
        std::vector<Word16> a(m + 1);
        a[0] = 4096;
        // Seven taps take the chain past MAX_32, the rest as large together
        // bring the plain sum back to about 0, inside the range that the
        // output shifts leave unclipped.
        for (int k = 1; k <= m; k++) {
            const int size = k <= 7 ? 5000 : 35000 / (m - 7);
            a[k] = static_cast<Word16>(k % 3 == 0 ? -size : size);
        }
        // Tap j reads the output j back; L_msu's terms are positive where the output's sign opposes the tap's.
        const std::vector<Word16> window = over_and_back(&a[1], 1, m);
        std::vector<Word16> past(m);
        for (int k = 0; k < m; k++) past[m - 1 - k] = window[k] == MAX_16 ? MIN_16 : MAX_16;
        const std::vector<Word16> x(L_SUBFR16k, 0);
        std::vector<Word16> ours(L_SUBFR16k), theirs(L_SUBFR16k), mem_ours(past), mem_theirs(past);
        Syn_filt(a.data(), static_cast<Word16>(m), x.data(), ours.data(), L_SUBFR16k, mem_ours.data(), 1);
        chain_syn_filt(a.data(), m, x.data(), theirs.data(), L_SUBFR16k, mem_theirs.data());
        ASSERT_EQ(ours, theirs) << "order " << m;
        if (m != M) continue;
        std::vector<Word16> hi_o(M + L_SUBFR, 0), lo_o(hi_o);
        for (int k = 0; k < M; k++) hi_o[k] = past[k];
        std::vector<Word16> hi_t(hi_o), lo_t(lo_o);
        Syn_filt_32(a.data(), M, x.data(), 0, &hi_o[M], &lo_o[M], L_SUBFR);
        chain_syn_filt_32(a.data(), x.data(), 0, &hi_t[M], &lo_t[M], L_SUBFR);
        ASSERT_EQ(hi_o, hi_t) << "double precision";
        ASSERT_EQ(lo_o, lo_t) << "double precision";
    }
}

TEST(AmrWbFilterSums, DoublePrecisionSynthesisAndDeemphasisEqualTheirChains) {
    for (const auto& a : lp_filters(M)) {
        for (const Signal& s : signals) {
            for (Word16 q : {0, 4, 8}) {
                const std::vector<Word16> exc = make(s, CALLS * L_SUBFR, 2);
                std::vector<Word16> hi_o(M + CALLS * L_SUBFR, 0), lo_o(hi_o), hi_t(hi_o), lo_t(hi_o);
                std::vector<Word16> y_o(CALLS * L_SUBFR), y_t(y_o.size());
                Word16 mem_o = 0, mem_t = 0;
                for (int c = 0; c < CALLS; c++) {
                    const int at = M + c * L_SUBFR;
                    Syn_filt_32(a.data(), M, &exc[c * L_SUBFR], q, &hi_o[at], &lo_o[at], L_SUBFR);
                    chain_syn_filt_32(a.data(), &exc[c * L_SUBFR], q, &hi_t[at], &lo_t[at], L_SUBFR);
                    Deemph_32(&hi_o[at], &lo_o[at], &y_o[c * L_SUBFR], 22282, L_SUBFR, &mem_o);
                    chain_deemph_32(&hi_t[at], &lo_t[at], &y_t[c * L_SUBFR], 22282, L_SUBFR, &mem_t);
                }
                const std::string what = std::string("a[1] ") + std::to_string(a[1]) + ", " + s.name + ", Q " +
                                         std::to_string(q);
                ASSERT_EQ(hi_o, hi_t) << what;
                ASSERT_EQ(lo_o, lo_t) << what;
                ASSERT_EQ(y_o, y_t) << what;
            }
        }
    }
}

TEST(AmrWbFilterSums, DeemphasisSumWrapsAtFullScale) {
    // From a memory of 32767, an input whose shifted value is just below 2^31
    // takes the sum with the feedback past 2^31: it wraps to a large negative
    // value, and the output is -32768 where a saturating sum would hold 32767.
    // With the sum just below 2^31 the output stays at full scale.
    const Word16 hi[] = {4095, 2600};
    const Word16 lo[] = {4095, 0};
    for (int k = 0; k < 2; k++) {
        Word16 mem = 32767, y = 0;
        Deemph_32(&hi[k], &lo[k], &y, 22282, 1, &mem);
        EXPECT_EQ(y, k == 0 ? -32768 : 32767) << "input " << hi[k];
    }
}

TEST(AmrWbFilterSums, HighPass50OutputWrapsBelowFullScale) {
    // From a state of 16388 (high halves, input 0) the accumulator is
    // 2^30 - 64: doubled it lies just below 2^31 and its rounding wraps to
    // -32768; one step higher the doubling saturates and the output is 32767.
    for (Word16 hi : {16388, 16389}) {
        Word16 mem[6] = {hi, 0, hi, 0, 0, 0};
        Word16 x = 0;
        HP50_12k8(&x, 1, mem);
        EXPECT_EQ(x, hi == 16388 ? -32768 : 32767) << "state " << hi;
    }
}

TEST(AmrWbFilterSums, RoundingWrapsJustBelowTheTop) {
    // The reference's rounding adds 2^15 modulo 2^32 to any value but MAX_32:
    // a sum from 2^31 - 2^15 to 2^31 - 2 comes out -32768, one that clamps at
    // MAX_32 comes out 32767. In the de-emphasis (from a memory of 0) and in
    // the excitation's mix (pitch part alone).
    struct Case {
        Word16 hi, lo;  // de-emphasis input: its doubled sum is 16 (hi 2^16 + 16 lo)
        Word16 x, gain_pit;  // mix: its doubled sum is 4 x gain_pit
        Word16 deemphasis_out, mix_out;
    };
    const Case cases[] = {
        {2047, 4000, 32766, 16385, -32768, -32768},  // 2^31 - 24 576 and 2^31 - 8: wrapped
        {2048, 0, 32767, 16385, 32767, 32767},       // 2^31 and 2^31 + 65 532: clamped
        {2047, 3000, 32766, 16384, 32764, 32766},    // 2^31 - 280 576 and 2^31 - 131 072: below the edge
    };
    for (const Case& c : cases) {
        Word16 y = 0, mem = 0;
        Deemph_32(&c.hi, &c.lo, &y, 22282, 1, &mem);
        EXPECT_EQ(y, c.deemphasis_out) << "de-emphasis, input " << c.hi << " " << c.lo;
        Word16 mixed[L_SUBFR];
        const std::vector<Word16> code(L_SUBFR, 0), x(L_SUBFR, c.x);
        mix_excitation(mixed, code.data(), 0, x.data(), c.gain_pit);
        EXPECT_EQ(mixed[0], c.mix_out) << "mix, " << c.x << " times " << c.gain_pit;
    }
}

TEST(AmrWbFilterSums, DeemphasisInputClipsWhereItsChainDoes) {
    // x_hi << 16 + 16 x_lo, shifted left by 3, clips from 2^28 on (hi 4096,
    // lo 0) and below -2^28: the inputs just inside and just past each edge,
    // from silence and from full-scale memories.
    const Word16 hi[] = {4095, 4096, 4096, -4096, -4097, -4097, 32767, -32768, 0, 4095};
    const Word16 lo[] = {4095, 0, 1, 0, 4095, 0, 4095, 0, 4095, 4095};
    constexpr int n = sizeof hi / sizeof hi[0];
    for (Word16 mem : {0, 32767, -32768}) {
        std::vector<Word16> ours(n), theirs(n);
        Word16 m_o = mem, m_t = mem;
        Deemph_32(hi, lo, ours.data(), 22282, n, &m_o);
        chain_deemph_32(hi, lo, theirs.data(), 22282, n, &m_t);
        ASSERT_EQ(ours, theirs) << "memory " << mem;
    }
}

TEST(AmrWbFilterSums, HighPassFiltersEqualTheirChains) {
    static constexpr Word16 b50[3] = {4053, -8106, 4053}, a50[3] = {8192, 16211, -8021};
    static constexpr Word16 b400[3] = {915, -1830, 915}, a400[3] = {16384, 29280, -14160};
    // From rest, and from memories at full scale (y_hi, y_lo, y_hi, y_lo,
    // x, x), where the state clips in the first samples (the last one with
    // the inputs that drive the 400 Hz filter's output past MAX_16).
    static constexpr Word16 starts[4][6] = {{0, 0, 0, 0, 0, 0},
                                            {32767, 32767, 32767, 32767, 32767, 32767},
                                            {-32768, 0, -32768, 0, -32768, -32768},
                                            {32767, 32767, 32767, 32767, -32768, 32767}};
    for (const auto& start : starts) {
        for (const Signal& s : signals) {
            const std::vector<Word16> x = make(s, CALLS * L_SUBFR, 3);
            std::vector<Word16> o50(x), t50(x), o400(x), t400(x);
            Word16 m_o50[6], m_t50[6], m_o400[6], m_t400[6];
            for (int k = 0; k < 6; k++) m_o50[k] = m_t50[k] = m_o400[k] = m_t400[k] = start[k];
            for (int c = 0; c < CALLS; c++) {
                HP50_12k8(&o50[c * L_SUBFR], L_SUBFR, m_o50);
                chain_hp(&t50[c * L_SUBFR], L_SUBFR, m_t50, b50, a50, 2, true);
                HP400_12k8(&o400[c * L_SUBFR], L_SUBFR, m_o400);
                chain_hp(&t400[c * L_SUBFR], L_SUBFR, m_t400, b400, a400, 1, false);
            }
            const std::string what = std::string(s.name) + ", memory " + std::to_string(start[0]);
            ASSERT_EQ(o50, t50) << what;
            ASSERT_EQ(o400, t400) << what;
            ASSERT_EQ(std::vector<Word16>(m_o50, m_o50 + 6), std::vector<Word16>(m_t50, m_t50 + 6)) << what;
            ASSERT_EQ(std::vector<Word16>(m_o400, m_o400 + 6), std::vector<Word16>(m_t400, m_t400 + 6)) << what;
        }
    }
}

TEST(AmrWbFilterSums, FirFiltersEqualTheirChains) {
    for (const Signal& s : signals) {
        const std::vector<Word16> x = make(s, CALLS * L_SUBFR16k, 4);
        std::vector<Word16> up_o(CALLS * L_SUBFR16k), up_t(up_o.size()), o6(x), t6(x), o7(x), t7(x);
        Word16 m_uo[2 * L_FILT] = {}, m_ut[2 * L_FILT] = {};
        Word16 m_o6[L_FIR - 1] = {}, m_t6[L_FIR - 1] = {}, m_o7[L_FIR - 1] = {}, m_t7[L_FIR - 1] = {};
        for (int c = 0; c < CALLS; c++) {
            Oversamp_16k(&x[c * L_SUBFR], L_SUBFR, &up_o[c * L_SUBFR16k], m_uo);
            chain_oversamp(&x[c * L_SUBFR], &up_t[c * L_SUBFR16k], m_ut);
            Filt_6k_7k(&o6[c * L_SUBFR16k], L_SUBFR16k, m_o6);
            chain_fir(fir_6k_7k, &t6[c * L_SUBFR16k], m_t6, 2);
            Filt_7k(&o7[c * L_SUBFR16k], L_SUBFR16k, m_o7);
            chain_fir(fir_7k, &t7[c * L_SUBFR16k], m_t7, 0);
        }
        ASSERT_EQ(up_o, up_t) << s.name;
        ASSERT_EQ(o6, t6) << s.name;
        ASSERT_EQ(o7, t7) << s.name;
    }
    // Full-scale samples under the oversampler's third output (phase 1,
    // whose taps add up past 2^15) on which its chain clips part-way.
    const std::vector<Word16> window = over_and_back(&fir_up_Q14[1], 5, 2 * L_FILT);
    Word16 m_o[2 * L_FILT] = {}, m_t[2 * L_FILT] = {};
    std::vector<Word16> in(L_SUBFR, 0);
    for (int k = 0; k < 2 * L_FILT; k++) {
        if (2 + k < 2 * L_FILT)
            m_o[2 + k] = m_t[2 + k] = window[k];
        else
            in[2 + k - 2 * L_FILT] = window[k];
    }
    std::vector<Word16> up_o(L_SUBFR16k), up_t(L_SUBFR16k);
    Oversamp_16k(in.data(), L_SUBFR, up_o.data(), m_o);
    chain_oversamp(in.data(), up_t.data(), m_t);
    ASSERT_EQ(up_o, up_t) << "a chain that clips part-way";
}

TEST(AmrWbFilterSums, PitchInterpolationWrapsAsTheReference) {
    // Lags from the shortest (reading back samples written in the same call)
    // to the longest, every fraction.
    for (const Signal& s : signals) {
        for (int T0 : {PIT_MIN, 40, 64, 100, PIT_MAX}) {
            for (int frac : {0, 1, 2, 3}) {
                const std::vector<Word16> past = make(s, PIT_MAX + L_INTERPOL + 1 + L_SUBFR + 1, 5);
                std::vector<Word16> ours(past), theirs(past);
                const int at = PIT_MAX + L_INTERPOL + 1;
                Pred_lt4(&ours[at], static_cast<Word16>(T0), static_cast<Word16>(frac), L_SUBFR + 1);
                wrapping_pred_lt4(&theirs[at], T0, frac, L_SUBFR + 1);
                ASSERT_EQ(ours, theirs) << s.name << ", lag " << T0 << ", fraction " << frac;
            }
        }
    }
    // Full-scale samples under the first output, for each phase: with the
    // taps' signs the sum is about twice full scale and wraps around (a
    // saturating chain would give 32767); over and back it comes home.
    for (int frac : {0, 1, 2, 3}) {
        const int T0 = 100, at = PIT_MAX + L_INTERPOL + 1;
        const int phase = frac == 0 ? 0 : 4 - frac, start = frac == 0 ? -T0 - 15 : -T0 - 16;
        std::vector<Word16> along(32);
        for (int k = 0; k < 32; k++) along[k] = inter4_2_Q14[3 - phase + 4 * k] >= 0 ? MAX_16 : MIN_16;
        for (const std::vector<Word16>& window : {along, over_and_back(&inter4_2_Q14[3 - phase], 4, 32)}) {
            std::vector<Word16> ours(at + L_SUBFR + 1, 0);
            for (int k = 0; k < 32; k++) ours[at + start + k] = window[k];
            std::vector<Word16> theirs(ours);
            Pred_lt4(&ours[at], T0, static_cast<Word16>(frac), L_SUBFR + 1);
            wrapping_pred_lt4(&theirs[at], T0, frac, L_SUBFR + 1);
            ASSERT_EQ(ours, theirs) << "full-scale window, fraction " << frac;
            if (window == along) {
                // The exact output, about sum|tap| * 32767 / 16384: between full scale and 3 times it.
                std::int64_t sum = 0;
                for (int k = 0; k < 32; k++) sum += std::int64_t{window[k]} * inter4_2_Q14[3 - phase + 4 * k];
                const std::int64_t exact = (sum * 4 + 0x8000) >> 16;
                ASSERT_GT(exact, 32767);
                EXPECT_EQ(ours[at], exact - 65536) << "wrapped once, fraction " << frac;
            }
        }
    }
}

TEST(AmrWbFilterSums, InterpolationPhasesAreSmallEnoughForThePlainSum) {
    // The oversampler takes the plain sum for the chain because the taps of
    // each phase add up to at most 49152 in size: a chain can only clip past
    // 2^15 of it, and what is left (at most 2^14) cannot bring it back below
    // 2^30, where its doubling clips anyway. (The pitch interpolation's sums
    // are the reference's plain 32-bit ones; its phases are as small.)
    auto phase_size = [](const Word16 table[], int phase, int stride, int n) {
        int size = 0;
        for (int k = 0; k < n; k++) {
            const Word16 c = table[phase + stride * k];
            EXPECT_NE(c, MIN_16);
            size += c < 0 ? -c : c;
        }
        return size;
    };
    for (int p = 0; p < 4; p++) EXPECT_LE(phase_size(inter4_2_Q14, p, 4, 32), 49152) << "pitch phase " << p;
    for (int p = 0; p < 5; p++) EXPECT_LE(phase_size(fir_up_Q14, p, 5, 2 * L_FILT), 49152) << "oversampler phase " << p;
}

TEST(AmrWbExcitationSums, ExcitationStepsEqualTheirChains) {
    // Gains as the decoder makes them and beyond (0, large, full scale,
    // -32768, where the plain forms step aside).
    const Word16 gains[] = {0, 1000, 16384, 32767, -32768};
    for (const Signal& s : signals) {
        const std::vector<Word16> x = make(s, L_SUBFR + 2, 6), code = make(s, L_SUBFR, 7);
        Word16 ours[L_SUBFR], theirs[L_SUBFR];

        lowpass_excitation(&x[1], ours);
        for (int i = 0; i < L_SUBFR; i++)
            theirs[i] = round_fx(L_mac(L_mac(L_mult(5898, x[i]), 20972, x[i + 1]), 5898, x[i + 2]));
        ASSERT_EQ(std::vector<Word16>(ours, ours + L_SUBFR), std::vector<Word16>(theirs, theirs + L_SUBFR))
            << "low-pass, " << s.name;

        for (Word16 gain_code : gains) {
            for (Word16 gain_pit : gains) {
                mix_excitation(ours, code.data(), gain_code, &x[1], gain_pit);
                for (int i = 0; i < L_SUBFR; i++)
                    theirs[i] = reference_round(L_shl(L_mac(L_shl(L_mult(code[i], gain_code), 5), x[i + 1], gain_pit), 1));
                ASSERT_EQ(std::vector<Word16>(ours, ours + L_SUBFR), std::vector<Word16>(theirs, theirs + L_SUBFR))
                    << "mix, " << s.name << ", gains " << gain_code << " " << gain_pit;
            }
        }

        for (Word16 fac : {0, 4096, 8191, 8192, 32767, -32768}) {
            enhance_code(code.data(), fac, ours);
            for (int i = 0; i < L_SUBFR; i++) {
                Word32 L = L_deposit_h(code[i]);
                if (i + 1 < L_SUBFR) L = L_msu(L, code[i + 1], fac);
                if (i > 0) L = L_msu(L, code[i - 1], fac);
                theirs[i] = round_fx(L);
            }
            ASSERT_EQ(std::vector<Word16>(ours, ours + L_SUBFR), std::vector<Word16>(theirs, theirs + L_SUBFR))
                << "pitch enhancer, " << s.name << ", factor " << fac;
        }

        for (Word16 mu : {0, 8192, 16383, 32767, -32768}) {
            std::vector<Word16> o(code), t(code);
            Word16 mem_o = x[0], mem_t = x[0];
            Preemph(o.data(), mu, L_SUBFR, &mem_o);
            for (int i = L_SUBFR - 1; i >= 0; i--)
                t[i] = round_fx(L_msu(L_deposit_h(t[i]), i > 0 ? t[i - 1] : mem_t, mu));
            mem_t = code[L_SUBFR - 1];
            ASSERT_EQ(o, t) << "pre-emphasis, " << s.name << ", factor " << mu;
            ASSERT_EQ(mem_o, mem_t) << "pre-emphasis, " << s.name << ", factor " << mu;
        }

        {  // gain control: the energies' chains and the scaled output
            std::vector<Word16> o(code), t(code);
            agc2(&x[1], o.data(), L_SUBFR);
            Word32 e = 0;
            for (int i = 0; i < L_SUBFR; i++) e = L_mac(e, shr(t[i], 2), shr(t[i], 2));
            if (e != 0) {
                // An energy from 2^30 up is shifted by -1 as a machine shift: left by 31.
                Word16 exp = sub(norm_l(e), 1);
                const Word16 gain_out =
                    round_fx(exp < 0 ? static_cast<Word32>(static_cast<std::uint32_t>(e) << 31) : L_shl(e, exp));
                Word32 s_in = 0;
                for (int i = 0; i < L_SUBFR; i++) s_in = L_mac(s_in, shr(x[i + 1], 2), shr(x[i + 1], 2));
                Word16 g0 = 0;
                if (s_in != 0) {
                    const Word16 n = norm_l(s_in);
                    exp = sub(exp, n);
                    // An input energy rounding past full scale gives the ratio 0.
                    const Word32 normalised = L_shl(s_in, n);
                    const Word16 ratio = normalised >= 0x7fff8000 ? 0 : div_s(gain_out, round_fx(normalised));
                    Word32 g = L_shr(L_shl(L_deposit_l(ratio), 7), exp);
                    g0 = round_fx(L_shl(Isqrt(g), 9));
                }
                for (int i = 0; i < L_SUBFR; i++) t[i] = extract_h(L_shl(L_mult(t[i], g0), 2));
            }
            ASSERT_EQ(o, t) << "gain control, " << s.name;
        }

        for (Word16 sharp : {27853, 32767, -32768}) {
            for (Word16 lag : {34, 40, 63}) {
                std::vector<Word16> o(code), t(code);
                Pit_shrp(o.data(), lag, sharp, L_SUBFR);
                for (int i = lag; i < L_SUBFR; i++) t[i] = round_fx(L_mac(L_deposit_h(t[i]), t[i - lag], sharp));
                ASSERT_EQ(o, t) << "pitch sharpening, " << s.name << ", lag " << lag << ", factor " << sharp;
            }
        }
    }
}

TEST(AmrWbExcitationSums, GainControlOfAnOutputEnergyFrom2To30IsFour) {
    // The sharpened excitation is scaled to the energy of the unsharpened
    // one; where its own energy (of x / 4) reaches 2^30 the gain comes out
    // at its largest, 4, whatever the other energy, as libopencore-amrwb's
    // does. Just below, the energies rule.
    struct Case {
        Word16 out, in;  // constant levels of the two signals
        int low, high;   // range of the scaled output
    };
    const Case cases[] = {
        {12000, 1000, 32767, 32767},   // energy 2 * 64 * 3000^2, 1.07 * 2^30: times 4, clipped
        {11588, 1000, 32767, 32767},   // 2 * 64 * 2897^2, just past 2^30
        {11584, 1000, 995, 1005},      // 2 * 64 * 2896^2, just below: scaled to the other's level
        {11000, 11000, 10990, 11010},  // an energy of 0.90 * 2^30 and a gain of about 1
    };
    for (const Case& c : cases) {
        std::vector<Word16> in(L_SUBFR, c.in), out(L_SUBFR, c.out);
        agc2(in.data(), out.data(), L_SUBFR);
        for (Word16 v : out) {
            ASSERT_GE(v, c.low) << "levels " << c.out << ", " << c.in;
            ASSERT_LE(v, c.high) << "levels " << c.out << ", " << c.in;
        }
    }
}

TEST(AmrWbExcitationSums, GainControlOfAnInputEnergyRoundingPastFullScaleIsFour) {
    // Where the unsharpened excitation's energy (of x / 4), normalised,
    // rounds past full scale (from 0x7fff8000: 2^27 less at most 2048 before
    // the doubling), the gain comes out at its largest, 4, as
    // libopencore-amrwb's does; one step below, the energies rule.
    struct Case {
        Word16 last[4];  // the last four of 64 values x / 4, the others 1448
        int low, high;   // range of the scaled output of 5000
    };
    const Case cases[] = {
        {{1320, 1448, 1480, 1544}, 19990, 20000},  // squares 2^27 - 2048: times 4
        {{1302, 1311, 1567, 1595}, 5700, 5900},    // 2^27 - 2049: scaled to the input's level, 5790
    };
    for (const Case& c : cases) {
        std::vector<Word16> in(L_SUBFR, 4 * 1448), out(L_SUBFR, 5000);
        for (int k = 0; k < 4; k++) in[L_SUBFR - 4 + k] = static_cast<Word16>(4 * c.last[k]);
        agc2(in.data(), out.data(), L_SUBFR);
        for (Word16 v : out) {
            ASSERT_GE(v, c.low) << "input ending " << c.last[0];
            ASSERT_LE(v, c.high) << "input ending " << c.last[0];
        }
    }
}

TEST(AmrWbExcitationSums, LargestSampleIsTheLargestAbsS) {
    // The excitation's largest abs_s, at least 1, against abs_s sample by
    // sample: -32768 counts as 32767, silence as the floor of 1.
    std::vector<std::vector<Word16>> cases = {std::vector<Word16>(L_SUBFR, 0), std::vector<Word16>(L_SUBFR, -1),
                                              std::vector<Word16>(L_SUBFR, MIN_16)};
    for (const Signal& s : signals) cases.push_back(make(s, L_SUBFR, 10));
    std::vector<Word16> one_low(L_SUBFR, 100);
    one_low[L_SUBFR - 1] = MIN_16;
    cases.push_back(one_low);
    for (const auto& x : cases) {
        Word16 want = 1;
        for (Word16 v : x) want = abs_s(v) > want ? abs_s(v) : want;
        ASSERT_EQ(max_abs_s(x.data(), L_SUBFR, 1), want) << "x[0] " << x[0] << ", x[63] " << x[L_SUBFR - 1];
    }
}

TEST(AmrWbExcitationSums, NoiseEightValuesAtATimeIsTheGenerator) {
    // random_signal against Random called value by value, the seed after
    // included, from seeds at the edges of 16 bits and the decoder's start.
    for (const Word16 start : {Word16{21845}, Word16{0}, Word16{-1}, MIN_16, MAX_16, Word16{12345}}) {
        for (const int shift : {1, 3, 4}) {
            Word16 seed_ours = start, seed_theirs = start;
            std::vector<Word16> ours(L_SUBFR16k), theirs(L_SUBFR16k);
            random_signal(ours.data(), L_SUBFR16k, &seed_ours, shift);
            for (Word16& v : theirs) v = shr(Random(&seed_theirs), static_cast<Word16>(shift));
            ASSERT_EQ(ours, theirs) << "seed " << start << ", shift " << shift;
            ASSERT_EQ(seed_ours, seed_theirs) << "seed " << start << ", shift " << shift;
        }
    }
}

// Pre-emphasis and pitch sharpening meet the one product that saturates,
// -32768 by -32768, with a factor of -32768: every sample value beside it
// must still come out as the chain's.
TEST(AmrWbExcitationSums, FullScaleFactorEqualsTheChainForEverySample) {
    std::vector<Word16> values;
    for (int v = MIN_16; v <= MAX_16; v++) values.push_back(static_cast<Word16>(v));
    for (std::size_t first = 0; first < values.size(); first += L_SUBFR / 2) {  // L_SUBFR / 2 values a round
        // Pairs (previous, sample): -32768 before each value, and each value before -32768.
        std::vector<Word16> pre(L_SUBFR), shrp(L_SUBFR);
        for (int i = 0; i < L_SUBFR; i += 2) {
            const Word16 v = values[std::min(first + i / 2, values.size() - 1)];
            pre[i] = MIN_16;
            pre[i + 1] = v;
        }
        std::vector<Word16> want(pre);
        Word16 mem = MIN_16;
        for (int i = L_SUBFR - 1; i >= 0; i--) want[i] = round_fx(L_msu(L_deposit_h(want[i]), i > 0 ? want[i - 1] : mem, MIN_16));
        std::vector<Word16> got(pre);
        Preemph(got.data(), MIN_16, L_SUBFR, &mem);
        ASSERT_EQ(got, want) << "pre-emphasis from sample value " << values[first];

        // Sharpening reads x[i - lag] before it is changed when the lag is half the subframe.
        const Word16 lag = L_SUBFR / 2;
        for (int i = 0; i < L_SUBFR; i++) shrp[i] = i < lag ? MIN_16 : values[std::min(first + i - lag, values.size() - 1)];
        want = shrp;
        for (int i = lag; i < L_SUBFR; i++) want[i] = round_fx(L_mac(L_deposit_h(want[i]), want[i - lag], MIN_16));
        Pit_shrp(shrp.data(), lag, MIN_16, L_SUBFR);
        ASSERT_EQ(shrp, want) << "pitch sharpening from sample value " << values[first];
    }
}

TEST(AmrWbExcitationSums, PhaseDispersionEqualsItsChain) {
    // Sparse pulses (the plain sums) and loud codes (the chains clip).
    std::vector<std::vector<Word16>> codes;
    for (const Signal& s : signals) codes.push_back(make(s, L_SUBFR, 8));
    std::vector<Word16> pulses(L_SUBFR, 0);
    pulses[3] = 512;
    pulses[20] = -1024;
    pulses[40] = 4096;
    codes.push_back(pulses);
    for (int mode : {0, 1}) {  // a fresh state with no pitch gain: the strong (0) or medium (1) impulse
        const Word16* imp = mode == 0 ? ph_imp_low : ph_imp_mid;
        for (const auto& code : codes) {
            std::vector<Word16> ours(code);
            Word16 mem[8] = {};
            Phase_dispersion(0, 0, ours.data(), static_cast<Word16>(mode), mem);
            std::vector<Word16> sum(2 * L_SUBFR, 0), theirs(L_SUBFR);
            for (int i = 0; i < L_SUBFR; i++)
                for (int j = 0; j < L_SUBFR; j++) sum[i + j] = add(sum[i + j], mult_r(code[i], imp[j]));
            for (int i = 0; i < L_SUBFR; i++) theirs[i] = add(sum[i], sum[i + L_SUBFR]);
            ASSERT_EQ(ours, theirs) << "mode " << mode << ", code[0] " << code[0];
        }
    }
}

TEST(AmrWbExcitationSums, IspPolynomialsEqualTheirChains) {
    // Ordered ISPs as the decoder has them, and full-scale ones whose
    // polynomial leaves 32 bits (the chain saturates).
    std::vector<std::vector<Word16>> isps = {std::vector<Word16>(isp_init_Q15, isp_init_Q15 + M),
                                             std::vector<Word16>(M16k, 32767), std::vector<Word16>(M16k, MIN_16)};
    std::mt19937 rng(9);
    for (int k = 0; k < 20; k++) {
        std::vector<Word16> v(M16k);
        for (Word16& e : v) e = static_cast<Word16>(rng());
        isps.push_back(v);
    }
    // Found by search: order-20 ISPs whose chain saturates only in one step's
    // doubling (its sum is back within 32 bits), and only in one step's sum.
    isps.push_back({-14483, -27316, -19282, -10319, -29685, -2936, -9795, 24394, -30569, -19112, -26407, 25042, -17198,
                    -7163, 25455, -342, 11054, 13845, -26701, 0});
    isps.push_back({-31275, -31564, 31091, -32116, 32513, -31772, 31064, 32494, 31601, -32458, 30838, 31544, 32322,
                    -32519, 31103, -31903, -31448, 32044, 31173, 0});
    for (const auto& isp : isps) {
        for (int q : {0, 2}) {
            const Word16 n = static_cast<Word16>(q == 0 ? M / 2 : M16k / 2);
            if (static_cast<int>(isp.size()) < 2 * n - 1) continue;
            Word32 ours[M16k / 2 + 1], theirs[M16k / 2 + 1];
            Get_isp_pol(isp.data(), ours, n, q);
            isp_pol_chain(isp.data(), theirs, n, q);
            ASSERT_EQ(std::vector<Word32>(ours, ours + n + 1), std::vector<Word32>(theirs, theirs + n + 1))
                << "isp[0] " << isp[0] << ", q " << q;
        }
    }
}
