// Arithmetic and signal helpers of the AMR-WB decoder.
#pragma once

#include "fixed_point/log_pow_sqrt.h"
#include "tables.h"

namespace amrwb {

constexpr int M = 16;            // LP order at 12.8 kHz
constexpr int M16k = 20;         // LP order of the 6.60 kbit/s high band
constexpr int L_FRAME = 256;     // frame at 12.8 kHz
constexpr int L_SUBFR = 64;
constexpr int NB_SUBFR = 4;
constexpr int L_FRAME16k = 320;
constexpr int L_SUBFR16k = 80;
constexpr int PIT_MIN = 34;
constexpr int PIT_FR2 = 128;
constexpr int PIT_FR1_9b = 160;
constexpr int PIT_FR1_8b = 92;
constexpr int PIT_MAX = 231;
constexpr int L_INTERPOL = 16 + 1;
constexpr int L_MEANBUF = 3;
constexpr Word16 Q_MAX = 8;      // largest excitation scaling

// Normalised dot product (1 + 2*sum x*y) with its exponent.
Word32 Dot_product12(const Word16 x[], const Word16 y[], Word16 lg, Word16* exp);
// y[i] = Random(seed) >> shift for i < n, n a multiple of 8 (Random: the
// fixed-point operations' noise generator). Eight steps of the generator at once: step k from a seed s is A_k s + C_k modulo 2^16
// (composed steps of s * 31821 + 13849), so the eight values are independent
// 16-bit products (vector code) and only the seed moves on serially.
inline void random_signal(Word16 y[], int n, Word16* seed, int shift) {
    struct Steps {
        std::uint32_t a[8], c[8];
    };
    static constexpr Steps steps = [] {
        Steps st{};
        std::uint32_t a = 1, c = 0;
        for (int k = 0; k < 8; k++) {
            a = (a * 31821u) & 0xffff;
            c = (c * 31821u + 13849u) & 0xffff;
            st.a[k] = a;
            st.c[k] = c;
        }
        return st;
    }();
    std::uint32_t s = static_cast<std::uint16_t>(*seed);
    for (int i = 0; i < n; i += 8) {
        for (int k = 0; k < 8; k++) {
            const auto next = static_cast<std::uint16_t>(steps.a[k] * s + steps.c[k]);
            y[i + k] = static_cast<Word16>(static_cast<Word16>(next) >> shift);
        }
        s = static_cast<std::uint16_t>(steps.a[7] * s + steps.c[7]);
    }
    *seed = static_cast<Word16>(s);
}
// x * 2^exp with rounding (exp may be negative).
void Scale_sig(Word16 x[], Word16 lg, Word16 exp);
// shr with the shift count taken modulo 32, as the reference decoder's
// shifts behave for counts of 32 and more (a 32-bit machine's shift).
inline Word16 shr_mod32(Word16 x, Word16 n) { return shr(x, static_cast<Word16>(n & 31)); }
// The gain control's normalising shift of its output energy (n >= -1): a
// count of -1 shifts left by 31, as the reference decoder's shift does
// (a 32-bit machine's shift, the count modulo 32), not right by 1.
inline Word32 gain_out_shift(Word32 energy, Word16 n) {
    if (n >= 0) return L_shl(energy, n);
    return static_cast<Word32>(static_cast<std::uint32_t>(energy) << (n & 31));
}

// The reference decoder's rounding to the high half, round_fx of L clamped
// to 32 bits, but for one edge: libopencore-amrwb adds 2^15 modulo 2^32 to
// any value but MAX_32, so a value from 2^31 - 2^15 to 2^31 - 2 wraps around
// to -32768 where round_fx gives 32767 (one that clamped to MAX_32 still
// gives 32767). Used where a decoder's sums reach that edge: the two mixes
// of the excitation, the de-emphasis and the gain control's input energy.
inline Word16 round_wb_wide(std::int64_t L) {
    const std::int64_t r = (L + 0x8000) >> 16;
    if (static_cast<std::uint64_t>(r - MIN_16) > 0xffff) [[unlikely]] {
        note_saturation();
        return r < 0 ? MIN_16 : L < MAX_32 ? MIN_16 : MAX_16;
    }
    return static_cast<Word16>(r);
}
inline Word16 round_wb(Word32 L) { return round_wb_wide(L); }

// Median of x[-2..2].
Word16 median5(const Word16 x[]);

// Largest |x[i]| of n values (32768 for -32768).
inline Word32 max_abs(const Word16 x[], int n) {
    Word32 m = 0;
    for (int i = 0; i < n; i++) {
        const Word32 a = x[i] < 0 ? -static_cast<Word32>(x[i]) : x[i];
        m = a > m ? a : m;
    }
    return m;
}

// Largest abs_s(x[i]) of n values, at least `least`: abs_s is |x| held to
// 32767, so this is max_abs held to 32767 (a vector loop, where comparing
// abs_s sample by sample branches on the samples' signs and mispredicts).
inline Word16 max_abs_s(const Word16 x[], int n, Word16 least) {
    const Word32 m = max_abs(x, n);
    return static_cast<Word16>(m > MAX_16 ? MAX_16 : m < least ? least : m);
}

// 1 when some c[i], i < n, is -32768 (its products with -32768 saturate).
inline bool has_min16(const Word16 c[], int n) {
    bool any = false;
    for (int i = 0; i < n; i++) any |= c[i] == MIN_16;
    return any;
}

// Sum of |c[k * stride]| for k < n.
inline Word32 abs_sum(const Word16 c[], int stride, int n) {
    Word32 s = 0;
    for (int k = 0; k < n; k++) s += c[k * stride] < 0 ? -c[k * stride] : c[k * stride];
    return s;
}

// 2 * x_max * c_abs_sum < 2^31: no partial sum of a chain of L_mac over such
// values can leave 32 bits, so the chain is the plain sum (coefficients are
// never -32768, so no product saturates either).
inline bool chain_fits(Word32 x_max, Word32 c_abs_sum) {
    return 2 * static_cast<std::int64_t>(x_max) * c_abs_sum < (std::int64_t{1} << 31);
}

// L_mac(... L_mac(0, x[0], c[0]) ..., x[n-1], c[(n-1) * stride]): the plain
// sum when chain_fits holds for the values (it vectorises), else the chain.
inline Word32 mac_chain(const Word16 x[], const Word16 c[], int stride, int n, bool fits) {
    if (fits) {
        Word32 s = 0;
        for (int i = 0; i < n; i++) s += x[i] * c[i * stride];
        return 2 * s;
    }
    Word32 L = 0;
    for (int i = 0; i < n; i++) L = L_mac(L, x[i], c[i * stride]);
    return L;
}

}  // namespace amrwb
