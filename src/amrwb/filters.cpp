#include "filters.h"

#include <type_traits>

#include "fixed_point/oper_32b.h"

namespace amrwb {

namespace {

// v held to [LO, HI] inside a recursion, where it rarely leaves that range:
// one unsigned comparison on the chain from one step to the next and a
// branch to the clamp, in place of two comparisons and moves every step.
template <std::int64_t LO, std::int64_t HI, typename T>
inline T hold(T v) {
    using U = std::make_unsigned_t<T>;
    if (static_cast<U>(static_cast<U>(v) - static_cast<U>(LO)) > static_cast<U>(HI - LO)) [[unlikely]] {
        note_saturation();
        return static_cast<T>(v < LO ? LO : HI);
    }
    return v;
}

// Recursive filters compute BLOCK outputs a step. The part of each output's
// sum that reads outputs older than the previous block is a set of
// independent dot products (vector code); the previous block's outputs and
// the block's own (lags 1 to 2 BLOCK - 1) are scalar terms held in
// registers. So the vector loads never read outputs stored just before
// (a load spanning several fresh 16-bit stores stalls until they reach the
// cache), the dot products of a block overlap the serial part of the block
// before, and only the lags within the block stay serial.
constexpr int BLOCK = 4;

// The taps of a block on the W outputs that end BLOCK before its first:
// row j weighs w[t] (output W - t before that end) by a[j + BLOCK + W - t],
// or 0 past the filter's m. Row j is the slice BLOCK - 1 - j on of one array
// r[s] = a[2 BLOCK + W - 1 - s], so the rows are pointers into it.
template <int W>
struct OldTaps {
    Word16 r[W + BLOCK - 1];
    OldTaps(const Word16 a[], int m) {
        for (int s = 0; s < W + BLOCK - 1; s++) {
            const int k = 2 * BLOCK + W - 1 - s;
            r[s] = k <= m ? a[k] : 0;
        }
    }
    const Word16* row(int j) const { return &r[BLOCK - 1 - j]; }
};

// s -= the terms of output j of a block on the previous block's outputs
// (prev, lags j + 1 to j + BLOCK) and on the block's earlier ones (y, lags 1
// to j), T wide enough for the sums the caller makes.
template <typename T, typename V>
inline T near_terms(T s, const Word16 a[], const V prev[BLOCK], const V y[], int j) {
    for (int q = 0; q < BLOCK; q++) s -= static_cast<T>(a[j + BLOCK - q]) * static_cast<T>(prev[q]);
    for (int k = 1; k <= j; k++) s -= static_cast<T>(a[k]) * static_cast<T>(y[j - k]);
    return s;
}

// The filter as the saturating chain: yy has m past outputs before index 0.
void syn_filt_chain(const Word16 a[], int m, const Word16 x[], Word16 yy[], int lg, Word16 a0, Word16 shift) {
    for (int i = 0; i < lg; i++) {
        Word32 L_tmp = L_mult(x[i], a0);
        for (int j = 1; j <= m; j++) L_tmp = L_msu(L_tmp, a[j], yy[i - j]);
        yy[i] = round_fx(L_shl(L_tmp, shift));
    }
}

// The same as the plain sum, in blocks; yy has W + BLOCK >= m past outputs
// before index 0 and lg is a multiple of BLOCK. Exact when no partial sum
// of the chain leaves 32 bits (the caller checks that on the outputs): the
// sum modulo 2^32 in any order is then the chain's.
// SHIFT, when not -1, is the output shift known at compile time.
template <int W, int SHIFT = -1>
void syn_filt_blocks(const Word16 a[], int m, const Word16 x[], Word16 yy[], int lg, Word16 a0, Word16 shift_arg) {
    const int shift = SHIFT >= 0 ? SHIFT : shift_arg;
    const OldTaps<W> taps(a, m);
    // round_fx(L_shl(2 v, shift)) for shift <= 15 and |2 v| < 2^31: the shift's
    // clamp and the rounding's clip together, one clamp of the wide value,
    // floor((v 2^(shift + 1) + 2^15) / 2^16) = (v + 2^(14 - shift)) >> (15 - shift)
    // (a bias of 0 at shift 15), which keeps the chain from one output to the
    // next short.
    const Word32 bias = shift < 15 ? Word32{1} << (14 - shift) : 0;
    const int down = 15 - shift;
    std::uint32_t prev[BLOCK];
    for (int q = 0; q < BLOCK; q++) prev[q] = static_cast<std::uint32_t>(yy[q - BLOCK]);
    for (int i = 0; i < lg; i += BLOCK) {
        std::uint32_t s[BLOCK];
        for (int j = 0; j < BLOCK; j++)
            s[j] = static_cast<std::uint32_t>(x[i + j] * a0) - dot_wrap_loop<W>(&yy[i - BLOCK - W], taps.row(j));
        std::uint32_t y[BLOCK];
        for (int j = 0; j < BLOCK; j++) {
            const auto out = static_cast<Word16>(
                hold<MIN_16, MAX_16>((static_cast<Word32>(near_terms(s[j], a, prev, y, j)) + bias) >> down));
            y[j] = static_cast<std::uint32_t>(out);
            yy[i + j] = out;
        }
        for (int q = 0; q < BLOCK; q++) prev[q] = y[q];
    }
}

}  // namespace

void Syn_filt(const Word16 a[], Word16 m, const Word16 x[], Word16 y[], Word16 lg, Word16 mem[], Word16 update) {
    constexpr int W = 16;                // the blocks' window on older outputs
    constexpr int PAST = W + BLOCK;      // room for it (m = 20 at most)
    Word16 y_buf[PAST + L_SUBFR16k] = {};
    Word16* yy = &y_buf[PAST];
    for (int i = 0; i < m; i++) yy[i - m] = mem[i];
    const Word16 shift = add(3, sub(norm_s(a[0]), 2));
    const Word16 a0 = shr(a[0], 1);
    // No partial sum of the chain leaves 32 bits while
    // 2 * (32768 * 16384 + max|y| * sum|a|) < 2^31, with max|y| over the
    // past and the new outputs: then the plain sum, in any order, is the
    // chain. Computed that way first, and again as the chain if the new
    // outputs break the bound.
    const Word32 taps = abs_sum(&a[1], 1, m);
    bool exact = a0 != MIN_16 && !has_min16(&a[1], m) && lg % BLOCK == 0 && m >= 2 * BLOCK - 1 && m <= PAST &&
                 shift <= 15;
    if (exact) {
        if (shift == 3)  // a[0] = 4096 (1.0 in Q12), as the decoder's filters have it
            syn_filt_blocks<W, 3>(a, m, x, yy, lg, a0, shift);
        else
            syn_filt_blocks<W>(a, m, x, yy, lg, a0, shift);
        const std::int64_t y_max = max_abs(yy - m, m + lg);
        exact = 2 * (std::int64_t{32768} * 16384 + y_max * taps) < (std::int64_t{1} << 31);
    }
    if (!exact) syn_filt_chain(a, m, x, yy, lg, a0, shift);
    if (update)
        for (int i = 0; i < m; i++) mem[i] = yy[lg - m + i];
    for (int i = 0; i < lg; i++) y[i] = yy[i];
}

namespace {

// The double-precision filter as the saturating chains.
void syn_filt_32_chain(const Word16 a[], int m, const Word16 exc[], Word16 a0, Word16 sig_hi[], Word16 sig_lo[],
                       int lg) {
    for (int i = 0; i < lg; i++) {
        Word32 L_tmp = 0;
        for (int j = 1; j <= m; j++) L_tmp = L_msu(L_tmp, sig_lo[i - j], a[j]);
        L_tmp = L_shr(L_tmp, 12);  // sig_lo holds bits 4..15
        L_tmp = L_mac(L_tmp, exc[i], a0);
        for (int j = 1; j <= m; j++) L_tmp = L_msu(L_tmp, sig_hi[i - j], a[j]);
        L_tmp = L_shl(L_tmp, 3);  // a[] in Q12
        sig_hi[i] = extract_h(L_tmp);
        sig_lo[i] = static_cast<Word16>((L_tmp >> 4) & 0xfff);  // L_msu(L_tmp >> 4, hi, 2048): bits 4..15
    }
}

// The same in blocks (order 16), exact under the bound the caller checks.
// Each output y = hi 2^12 + lo (hi and lo are the bits 16..31 and 4..15 of
// the chain's L_tmp, so y = L_tmp >> 4). Without saturation the chain's
// L_tmp before its shift is floor(-2 sum(lo a) / 2^12) + 2 exc a0 - 2
// sum(hi a), which is floor(2 t / 2^12) with t = 2^12 exc a0 - sum(y a), as
// the hi terms are whole numbers; its L_shl by 3 and >> 4 give t >> 12,
// clamped to 28 bits exactly where the shift clips. So one wide recursion
// on y, with the older outputs' sums taken on hi and lo in 16-bit lanes
// (each within 2^30 under the bound).
void syn_filt_32_blocks(const Word16 a[], const Word16 exc[], Word16 a0, Word16 sig_hi[], Word16 sig_lo[], int lg) {
    constexpr int W = 16, PAST = W + BLOCK;
    constexpr std::int64_t Y_MAX = (std::int64_t{1} << 27) - 1, Y_MIN = -(std::int64_t{1} << 27);
    Word16 hi[PAST + L_SUBFR] = {}, lo[PAST + L_SUBFR] = {};  // the window reads 4 outputs before the m past ones
    for (int k = 0; k < M; k++) {
        hi[PAST - M + k] = sig_hi[k - M];
        lo[PAST - M + k] = sig_lo[k - M];
    }
    const OldTaps<W> taps(a, M);
    std::int64_t prev[BLOCK];
    for (int q = 0; q < BLOCK; q++) prev[q] = std::int64_t{hi[PAST - BLOCK + q]} * 4096 + lo[PAST - BLOCK + q];
    for (int i = 0; i < lg; i += BLOCK) {
        std::int64_t t[BLOCK];
        for (int j = 0; j < BLOCK; j++) {
            const auto lo_sum = static_cast<Word32>(dot_wrap_loop<W>(&lo[PAST + i - BLOCK - W], taps.row(j)));
            const auto hi_sum = static_cast<Word32>(dot_wrap_loop<W>(&hi[PAST + i - BLOCK - W], taps.row(j)));
            t[j] = 4096 * (std::int64_t{exc[i + j] * a0} - hi_sum) - lo_sum;
        }
        std::int64_t y[BLOCK];
        for (int j = 0; j < BLOCK; j++) {
            const std::int64_t v = near_terms(t[j], a, prev, y, j) >> 12;
            y[j] = hold<Y_MIN, Y_MAX>(v);
            hi[PAST + i + j] = static_cast<Word16>(y[j] >> 12);
            lo[PAST + i + j] = static_cast<Word16>(y[j] & 0xfff);
        }
        for (int q = 0; q < BLOCK; q++) prev[q] = y[q];
    }
    for (int i = 0; i < lg; i++) {
        sig_hi[i] = hi[PAST + i];
        sig_lo[i] = lo[PAST + i];
    }
}

}  // namespace

void Syn_filt_32(const Word16 a[], Word16 m, const Word16 exc[], Word16 Qnew, Word16 sig_hi[], Word16 sig_lo[],
                 Word16 lg) {
    const Word16 a0 = shr(a[0], add(4, Qnew));  // input / 16 and >> Qnew
    // sig_lo is 0..4095; while 2 * (4095 sum|a|) and the start of the high
    // chain plus 2 * max|sig_hi| * sum|a| stay below 2^31 (max over the past
    // and the new outputs), no step saturates and the chains are plain sums,
    // in any order. Computed that way first, and again as the chains if the
    // new outputs break the bound.
    const Word32 taps = abs_sum(&a[1], 1, m);
    bool exact = m == M && lg % BLOCK == 0 && lg <= L_SUBFR && !has_min16(&a[1], m) && chain_fits(4095, taps);
    if (exact) {
        syn_filt_32_blocks(a, exc, a0, sig_hi, sig_lo, lg);
        const std::int64_t hi_max = max_abs(sig_hi - m, m + lg);
        const std::int64_t a0_abs = a0 < 0 ? -a0 : a0;
        exact = (std::int64_t{1} << 20) + 2 * std::int64_t{32768} * a0_abs + 2 * hi_max * taps <
                (std::int64_t{1} << 31);
    }
    if (!exact) syn_filt_32_chain(a, m, exc, a0, sig_hi, sig_lo, lg);
}

namespace {

// De-emphasis from a double-precision input, a sample at a time:
// round(L_shl(L_shl(x, 3) + 2 prev fac, 1)) with x = x_hi << 16 + 16 x_lo
// (exact: x_lo is 0..4095), where the input's shift and the doubling
// saturate but the sum of the shifted input and the feedback product is
// taken modulo 2^32: where it passes full scale it wraps around, as
// libopencore-amrwb's does (a saturating L_mac there would hold the output
// at full scale instead). The rounding is the reference's (round_wb), of
// the doubling clamped: round_wb_wide of the doubling (fac is never -32768:
// the product is exact).
struct Deemphasis {
    Word16 fac, prev;
    // L_shl(x, 3): x fits in 32 bits, so the shift clips exactly where x
    // leaves [-2^28, 2^28) (a branch-free form that vectorises).
    static Word32 input(Word16 hi, Word16 lo) {
        const Word32 x = static_cast<Word32>(hi) * 65536 + 16 * lo;
        const Word32 shifted = static_cast<Word32>(static_cast<std::uint32_t>(x) << 3);
        return x >= (Word32{1} << 28) ? MAX_32 : x < -(Word32{1} << 28) ? MIN_32 : shifted;
    }
    Word16 step(Word32 x8) {
        const auto sum = static_cast<Word32>(static_cast<std::uint32_t>(x8) + 2u * static_cast<std::uint32_t>(prev * fac));
        prev = round_wb_wide(2 * static_cast<std::int64_t>(sum));
        return prev;
    }
};

// Second-order filter with double-precision feedback, a sample at a time; b
// in Q12/Q13 per filter, STATE_SHIFT aligns the accumulator to the state
// format. The chain's low halves (y_lo is 0..32767) never reach 2^31, and
// the high halves' chain, which ends in the state shift, is
// clip_insensitive for both filters' constants (checked below): the plain
// wide sum, shifted and clamped once, is the chain.
// The state y = y_hi * 2^16 + 2 y_lo is the last accumulator with bit 0
// cleared, and the two halves' sums are one: floor((16384 + 2 sum(y_lo a))
// / 2^15) + 2 sum(y_hi a) is floor((16384 + sum(y a) + 2^16 input) / 2^15),
// 2 sum(y_hi a) being a whole number. b[2] is b[0] (checked below), so the
// input takes two products.
template <int STATE_SHIFT, bool OUT_SHIFT>
struct HighPass {
    Word32 b0, b1;
    std::int64_t a1, a2;
    std::int64_t y1, y2;
    Word32 x1, x2;
    HighPass(const Word16 mem[6], const Word16 b[3], const Word16 a[3])
        : b0(b[0]), b1(b[1]), a1(a[1]), a2(a[2]), y1(state(mem[2], mem[3])), y2(state(mem[0], mem[1])), x1(mem[4]),
          x2(mem[5]) {}
    static std::int64_t state(Word16 hi, Word16 lo) { return std::int64_t{hi} * 65536 + 2 * lo; }
    Word16 step(Word16 x0) {
        const Word32 input = (x0 + x2) * b0 + x1 * b1;
        x2 = x1;
        x1 = x0;
        const std::int64_t sum = (16384 + a1 * y1 + a2 * y2 + std::int64_t{input} * 65536) >> 15;
        const std::int64_t L_tmp = hold<MIN_32, MAX_32>(sum * (1 << STATE_SHIFT));  // L_shl_wide
        y2 = y1;
        y1 = L_tmp & ~std::int64_t{1};
        // The 50 Hz filter's output is the reference's rounding of L_shl(L_tmp, 1),
        // round_wb_wide(2 L_tmp): from 2^30 - 2^14 up to 2^30 - 1 it wraps to
        // -32768, above that the doubling saturates and it is 32767.
        // round_fx(L_tmp) is (L_tmp + 2^15) >> 16, which only 2^31 - 2^15 and
        // up take past MAX_16.
        if (OUT_SHIFT) return round_wb_wide(2 * L_tmp);
        const std::int64_t r = (L_tmp + 0x8000) >> 16;
        return static_cast<Word16>(r < MAX_16 ? r : MAX_16);
    }
    void save(Word16 mem[6]) const {
        const Word32 state[6] = {static_cast<Word32>(y2 >> 16), static_cast<Word32>((y2 >> 1) & 0x7fff),
                                 static_cast<Word32>(y1 >> 16), static_cast<Word32>((y1 >> 1) & 0x7fff), x1, x2};
        for (int k = 0; k < 6; k++) mem[k] = static_cast<Word16>(state[k]);
    }
};

// HighPass's argument for its constants: the low halves' chain stays within
// 32 bits, the high halves' chain (its start, then y1, y2, x0, x1, x2
// terms) is clip_insensitive, and b[2] is b[0].
constexpr bool hp_sums_exact(const Word16 b[3], const Word16 a[3], int state_shift) {
    auto size = [](Word16 c) { return std::int64_t{c < 0 ? -c : c}; };
    const std::int64_t up = 16384 + 2 * 32767 * ((a[1] > 0 ? a[1] : 0) + std::int64_t{a[2] > 0 ? a[2] : 0});
    const std::int64_t down = 16384 - 2 * 32767 * ((a[1] < 0 ? -a[1] : 0) + std::int64_t{a[2] < 0 ? -a[2] : 0});
    const std::int64_t start = (up > -down ? up : -down) / 32768 + 1;
    const std::int64_t terms[6] = {start,
                                   2 * 32768 * size(a[1]),
                                   2 * 32768 * size(a[2]),
                                   2 * 32768 * size(b[0]),
                                   2 * 32768 * size(b[1]),
                                   2 * 32768 * size(b[2])};
    const bool no_min16 = a[1] != MIN_16 && a[2] != MIN_16 && b[0] != MIN_16 && b[1] != MIN_16 && b[2] != MIN_16;
    return up <= MAX_32 && down >= MIN_32 && no_min16 && b[2] == b[0] && clip_insensitive(terms, 6, state_shift);
}

constexpr Word16 HP50_B[3] = {4053, -8106, 4053};    // Q12
constexpr Word16 HP50_A[3] = {8192, 16211, -8021};   // Q13
constexpr Word16 HP400_B[3] = {915, -1830, 915};
constexpr Word16 HP400_A[3] = {16384, 29280, -14160};  // Q14
static_assert(hp_sums_exact(HP50_B, HP50_A, 2));
static_assert(hp_sums_exact(HP400_B, HP400_A, 1));
using HighPass50 = HighPass<2, true>;
using HighPass400 = HighPass<1, false>;

}  // namespace

void Deemph_32(const Word16 x_hi[], const Word16 x_lo[], Word16 y[], Word16 mu, Word16 L, Word16* mem) {
    Deemphasis d{shr(mu, 1), *mem};  // fac: Q15 -> Q14
    for (int i = 0; i < L; i++) y[i] = d.step(Deemphasis::input(x_hi[i], x_lo[i]));
    *mem = y[L - 1];
}

void HP50_12k8(Word16 signal[], Word16 lg, Word16 mem[6]) {
    HighPass50 f(mem, HP50_B, HP50_A);
    for (int i = 0; i < lg; i++) signal[i] = f.step(signal[i]);
    f.save(mem);
}

void HP400_12k8(Word16 signal[], Word16 lg, Word16 mem[6]) {
    HighPass400 f(mem, HP400_B, HP400_A);
    for (int i = 0; i < lg; i++) signal[i] = f.step(signal[i]);
    f.save(mem);
}

void Deemph_HP50_HP400(const Word16 x_hi[], const Word16 x_lo[], Word16 mu, Word16 y50[], Word16 y400[], Word16 L,
                       Word16* mem_deemph, Word16 mem50[6], Word16 mem400[6]) {
    // The three recursions in one loop, so that the processor runs their
    // chains side by side; each sample goes through them in order.
    Word32 x8[L_SUBFR];
    for (int i = 0; i < L; i++) x8[i] = Deemphasis::input(x_hi[i], x_lo[i]);
    Deemphasis d{shr(mu, 1), *mem_deemph};
    HighPass50 f50(mem50, HP50_B, HP50_A);
    HighPass400 f400(mem400, HP400_B, HP400_A);
    for (int i = 0; i < L; i++) {
        y50[i] = f50.step(d.step(x8[i]));
        y400[i] = f400.step(y50[i]);
    }
    *mem_deemph = d.prev;
    f50.save(mem50);
    f400.save(mem400);
}

void Oversamp_16k(const Word16 sig12k8[], Word16 lg, Word16 sig16k[], Word16 mem[2 * L_FILT]) {
    constexpr Word16 FAC4 = 4, FAC5 = 5, UP_FAC = 20480;
    Word16 signal[L_SUBFR + 2 * L_FILT];
    for (int i = 0; i < 2 * L_FILT; i++) signal[i] = mem[i];
    for (int i = 0; i < lg; i++) signal[2 * L_FILT + i] = sig12k8[i];
    const Word16 lg_up = shl(mult(lg, UP_FAC), 1);
    const Word16* sig_d = signal + L_FILT;
    Word16 phases[FAC5][2 * L_FILT];  // the taps of each phase side by side
    for (int p = 0; p < FAC5; p++)
        for (int k = 0; k < 2 * L_FILT; k++) phases[p][k] = fir_up_Q14[p + FAC5 * k];
    // Output j lies at 4j/5 input samples: each group of 5 outputs spans 4
    // inputs, output p of a group at input 4p/5 (whole part) with the phase
    // of the fraction 4p mod 5. Each phase's taps add up to at most 49152 in
    // size (a table fact the tests check): as in Pred_lt4, the output is the
    // plain sum, doubled twice and rounded once.
    // The sums first, then their rounding as one vector loop: round_fx_wide(4 s)
    // is (s + 2^13) >> 14 clamped, and |s| <= 49152 * 32768 leaves room for the 2^13.
    static constexpr int whole[FAC5] = {0, 0, 1, 2, 3};
    static constexpr int frac[FAC5] = {0, 4, 3, 2, 1};
    const int outputs = lg_up / FAC5 * FAC5;
    Word32 sums[L_SUBFR16k];
    for (int g = 0; g < outputs / FAC5; g++) {
        for (int p = 0; p < FAC5; p++) {
            const Word16* x = &sig_d[FAC4 * g + whole[p]] - L_FILT + 1;
            const Word16* taps = phases[FAC5 - 1 - frac[p]];
            sums[FAC5 * g + p] = static_cast<Word32>(dot_wrap<2 * L_FILT>(x, taps));
        }
    }
    for (int i = 0; i < outputs; i++) sig16k[i] = saturate((sums[i] + (1 << 13)) >> 14);
    for (int i = 0; i < 2 * L_FILT; i++) mem[i] = signal[lg + i];
}

namespace {

// The high band's 31-tap filters, read as 32 taps (the last one 0) so that
// the sums are whole vectors; the plain sum where chain_fits holds.
void fir_31(const Word16 fir[L_FIR], Word16 signal[], Word16 lg, Word16 mem[L_FIR - 1], int in_shift) {
    Word16 x[L_SUBFR16k + L_FIR] = {};
    Word16 taps[L_FIR + 1] = {};
    for (int i = 0; i < L_FIR; i++) taps[i] = fir[i];
    for (int i = 0; i < L_FIR - 1; i++) x[i] = mem[i];
    for (int i = 0; i < lg; i++) x[i + L_FIR - 1] = shr(signal[i], static_cast<Word16>(in_shift));
    const bool fits = chain_fits(max_abs(x, lg + L_FIR - 1), abs_sum(fir, 1, L_FIR));
    if (fits)
        for (int i = 0; i < lg; i++) signal[i] = round_fx(static_cast<Word32>(2 * dot_wrap<L_FIR + 1>(&x[i], taps)));
    else
        for (int i = 0; i < lg; i++) signal[i] = round_fx(mac_chain(&x[i], fir, 1, L_FIR, false));
    for (int i = 0; i < L_FIR - 1; i++) mem[i] = x[lg + i];
}

}  // namespace

void Filt_6k_7k(Word16 signal[], Word16 lg, Word16 mem[L_FIR - 1]) {
    fir_31(fir_6k_7k, signal, lg, mem, 2);  // filter gain 4
}

void Filt_7k(Word16 signal[], Word16 lg, Word16 mem[L_FIR - 1]) { fir_31(fir_7k, signal, lg, mem, 0); }

}  // namespace amrwb
