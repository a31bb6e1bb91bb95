// Fixed-point basic operations of the AMR codecs (narrow band and wide band),
// with the saturation behaviour that bit-exact decoding depends on.
//
// Every arithmetic step of the decoder goes through these functions: the
// results must match the standard's 16/32-bit operators to the last bit.
// The standard's overflow flag is not kept: nothing the decoder outputs
// depends on it, and a global flag would tie all decoder instances together.
#pragma once

#include <cstdint>

namespace fixed_point {

using Word16 = std::int16_t;
using Word32 = std::int32_t;

constexpr Word16 MAX_16 = 0x7fff;
constexpr Word16 MIN_16 = -0x8000;
constexpr Word32 MAX_32 = 0x7fffffff;
constexpr Word32 MIN_32 = static_cast<Word32>(0x80000000u);

#ifdef FIXED_POINT_COUNT_SATURATIONS
// Debug builds count saturations per thread, so tests can see which paths clip.
inline thread_local unsigned long saturation_count = 0;
inline void note_saturation() { ++saturation_count; }
#else
inline void note_saturation() {}
#endif

// Clamp a 32-bit value to 16 bits.
inline Word16 saturate(Word32 L_var1) {
    if (L_var1 > 0x7fff) { note_saturation(); return MAX_16; }
    if (L_var1 < -0x8000) { note_saturation(); return MIN_16; }
    return static_cast<Word16>(L_var1);
}

// 16-bit saturating addition.
inline Word16 add(Word16 a, Word16 b) { return saturate(static_cast<Word32>(a) + b); }

// 16-bit saturating subtraction.
inline Word16 sub(Word16 a, Word16 b) { return saturate(static_cast<Word32>(a) - b); }

// Absolute value; abs_s(-32768) is 32767 (no flag).
inline Word16 abs_s(Word16 a) {
    if (a == MIN_16) return MAX_16;
    return a < 0 ? static_cast<Word16>(-a) : a;
}

// Negation; negate(-32768) is 32767 (no flag).
inline Word16 negate(Word16 a) { return a == MIN_16 ? MAX_16 : static_cast<Word16>(-a); }

// High 16 bits of a 32-bit value.
inline Word16 extract_h(Word32 L) { return static_cast<Word16>(L >> 16); }

// Low 16 bits of a 32-bit value.
inline Word16 extract_l(Word32 L) { return static_cast<Word16>(L); }

Word16 shr(Word16 var1, Word16 var2);

// Arithmetic left shift with saturation; a negative count shifts right.
inline Word16 shl(Word16 var1, Word16 var2) {
    if (var2 < 0) {
        if (var2 < -16) var2 = -16;
        return shr(var1, static_cast<Word16>(-var2));
    }
    Word32 result = static_cast<Word32>(static_cast<std::uint32_t>(static_cast<Word32>(var1)) << (var2 > 16 ? 16 : var2));
    if ((var2 > 15 && var1 != 0) || result != static_cast<Word16>(result)) {
        note_saturation();
        return var1 > 0 ? MAX_16 : MIN_16;
    }
    return static_cast<Word16>(result);
}

// Arithmetic right shift with sign extension; a negative count shifts left.
inline Word16 shr(Word16 var1, Word16 var2) {
    if (var2 < 0) {
        if (var2 < -16) var2 = -16;
        return shl(var1, static_cast<Word16>(-var2));
    }
    if (var2 >= 15) return var1 < 0 ? -1 : 0;
    return static_cast<Word16>(var1 >> var2);
}

// (a*b) >> 15 with saturation (only -32768*-32768 saturates).
inline Word16 mult(Word16 a, Word16 b) {
    Word32 p = (static_cast<Word32>(a) * b) >> 15;
    return saturate(p);
}

// y[i] = mult(x[i], g) for i < n (y may be x), in 16-bit lanes so that loops
// vectorise to 16-bit multiplies: bits 15..30 of the product are its high half
// doubled and the low half's top bit. Only -32768 * -32768 (2^30) leaves 16
// bits, wrapping to -32768, which no other product gives: held at MAX_16.
inline void mult_signal(Word16 y[], const Word16 x[], Word16 g, int n) {
    for (int i = 0; i < n; i++) {
        const auto hi = static_cast<std::uint16_t>((x[i] * g) >> 16);
        const auto lo = static_cast<std::uint16_t>(x[i] * g);
        const auto r = static_cast<Word16>(static_cast<std::uint16_t>((hi << 1) | (lo >> 15)));
        y[i] = r == MIN_16 ? MAX_16 : r;
    }
}

// 2*a*b as 32 bits; -32768*-32768 saturates to MAX_32.
inline Word32 L_mult(Word16 a, Word16 b) {
    Word32 p = static_cast<Word32>(a) * b;
    if (p == 0x40000000) { note_saturation(); return MAX_32; }
    return p * 2;
}

// 32-bit saturating addition.
inline Word32 L_add(Word32 a, Word32 b) {
    Word32 s;
    if (__builtin_add_overflow(a, b, &s)) {
        note_saturation();
        return a < 0 ? MIN_32 : MAX_32;
    }
    return s;
}

// 32-bit saturating subtraction.
inline Word32 L_sub(Word32 a, Word32 b) {
    Word32 d;
    if (__builtin_sub_overflow(a, b, &d)) {
        note_saturation();
        return a < 0 ? MIN_32 : MAX_32;
    }
    return d;
}

// Multiply-accumulate: L + 2*a*b, saturating.
inline Word32 L_mac(Word32 L, Word16 a, Word16 b) { return L_add(L, L_mult(a, b)); }

// Multiply-subtract: L - 2*a*b, saturating.
inline Word32 L_msu(Word32 L, Word16 a, Word16 b) { return L_sub(L, L_mult(a, b)); }

// 32-bit negation; MIN_32 gives MAX_32 (no flag).
inline Word32 L_negate(Word32 L) { return L == MIN_32 ? MAX_32 : -L; }

// 32-bit absolute value; MIN_32 gives MAX_32 (no flag).
inline Word32 L_abs(Word32 L) {
    if (L == MIN_32) return MAX_32;
    return L < 0 ? -L : L;
}

// (a*b + 2^14) >> 15 with saturation.
inline Word16 mult_r(Word16 a, Word16 b) {
    Word32 p = (static_cast<Word32>(a) * b + 0x4000) >> 15;
    return saturate(p);
}

Word32 L_shr(Word32 L, Word16 n);

// 32-bit left shift with saturation; a negative count shifts right.
// (Doubling step by step saturates exactly when the final value leaves 32 bits.)
inline Word32 L_shl(Word32 L, Word16 n) {
    if (n <= 0) {
        if (n < -32) n = -32;
        return L_shr(L, static_cast<Word16>(-n));
    }
    // Shifting by 31 already saturates every L but 0, as any longer shift does.
    if (n > 31) n = 31;
    const std::int64_t r = static_cast<std::int64_t>(L) * (std::int64_t{1} << n);
    if (r > MAX_32) { note_saturation(); return MAX_32; }
    if (r < MIN_32) { note_saturation(); return MIN_32; }
    return static_cast<Word32>(r);
}

// 32-bit arithmetic right shift; a negative count shifts left.
inline Word32 L_shr(Word32 L, Word16 n) {
    if (n < 0) {
        if (n < -32) n = -32;
        return L_shl(L, static_cast<Word16>(-n));
    }
    if (n >= 31) return L < 0 ? -1 : 0;
    return L >> n;
}

// Right shift with rounding.
inline Word16 shr_r(Word16 var1, Word16 var2) {
    if (var2 > 15) return 0;
    Word16 r = shr(var1, var2);
    if (var2 > 0 && (var1 & (static_cast<Word16>(1) << (var2 - 1))) != 0) r++;
    return r;
}

// 32-bit right shift with rounding.
inline Word32 L_shr_r(Word32 L, Word16 n) {
    if (n > 31) return 0;
    Word32 r = L_shr(L, n);
    if (n > 0 && (L & (static_cast<Word32>(1) << (n - 1))) != 0) r++;
    return r;
}

// Round the high half: extract_h(L + 0x8000), saturating. (The standard's "round".)
// L_add(L, 0x8000) saturates only above MAX_32 - 0x8000, so this is the high
// half plus the rounding bit, held at MAX_16: no branch, so loops vectorise.
inline Word16 round_fx(Word32 L) {
    const Word32 r = (L >> 16) + ((L >> 15) & 1);
    if (r > MAX_16) { note_saturation(); return MAX_16; }
    return static_cast<Word16>(r);
}

// round_fx(L_mac(L, a, b)).
inline Word16 mac_r(Word32 L, Word16 a, Word16 b) { return round_fx(L_mac(L, a, b)); }

// round_fx(L_msu(L, a, b)).
inline Word16 msu_r(Word32 L, Word16 a, Word16 b) { return round_fx(L_msu(L, a, b)); }

// a << 16.
inline Word32 L_deposit_h(Word16 a) { return static_cast<Word32>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(a)) << 16); }

// Sign-extended a.
inline Word32 L_deposit_l(Word16 a) { return a; }

// Left shifts that normalise a 16-bit value (0 for 0, 15 for -1).
inline Word16 norm_s(Word16 a) {
    if (a == 0) return 0;
    const std::uint32_t v = static_cast<std::uint32_t>(a < 0 ? ~a : a);  // 0..0x7fff
    return static_cast<Word16>(__builtin_clz((v << 1) | 1) - 16);
}

// Left shifts that normalise a 32-bit value (0 for 0, 31 for -1).
inline Word16 norm_l(Word32 L) {
    if (L == 0) return 0;
    const std::uint64_t v = static_cast<std::uint32_t>(L < 0 ? ~L : L);  // 0..0x7fffffff
    return static_cast<Word16>(__builtin_clzll((v << 1) | 1) - 32);
}

// Fractional division num/den in Q15, for 0 <= num <= den (num == den gives 32767).
inline Word16 div_s(Word16 num, Word16 den) {
    if (num == 0 || den <= 0 || num < 0 || num > den) {
        // Out-of-contract arguments: the standard aborts; 0 keeps the decoder running.
        return 0;
    }
    if (num == den) return MAX_16;
    // The standard's 15-step restoring division yields the floor quotient.
    return static_cast<Word16>((static_cast<Word32>(num) << 15) / den);
}

// round_fx of a wide sum saturated to 32 bits: the saturation and the
// rounding clip together, so one clamp does both (the fast paths' output step).
inline Word16 round_fx_wide(std::int64_t L) {
    const std::int64_t r = (L + 0x8000) >> 16;
    if (r > MAX_16) { note_saturation(); return MAX_16; }
    if (r < MIN_16) { note_saturation(); return MIN_16; }
    return static_cast<Word16>(r);
}

// The saturating chain L_mac(...L_mac(0, x[0], x[0])..., x[n-1], x[n-1]) as
// one wide sum: every term is nonnegative, so the chain saturates exactly
// when the total passes MAX_32 (an L_mult of -32768 by itself is MAX_32 too).
inline Word32 energy_sum(const Word16 x[], int n) {
    std::uint64_t s = 0;  // squares are below 2^31: unsigned widening vectorises
    for (int i = 0; i < n; i++) s += static_cast<std::uint32_t>(x[i] * x[i]);
    if (s >= 0x40000000) { note_saturation(); return MAX_32; }
    return static_cast<Word32>(2 * s);
}

// A chain of n L_mac terms (term k at most term_max[k] in size, none an
// L_mult of -32768 by -32768) ending in L_shl by shift >= 1. Once a partial
// sum reaches 2^31 in size the chain clips; if the terms left cannot bring
// it back below 2^(31 - shift), both the chain's end and the plain sum's
// clip in the shift, to the same sign. When that holds at every step where
// a partial sum can reach 2^31, the plain sum, shifted and clamped once, is
// the chain (for compile-time checks of a filter's constants).
constexpr bool clip_insensitive(const std::int64_t term_max[], int n, int shift) {
    std::int64_t prefix = 0, left = 0;
    for (int k = 0; k < n; k++) left += term_max[k];
    for (int k = 0; k < n; k++) {
        prefix += term_max[k];
        left -= term_max[k];
        if (prefix >= (std::int64_t{1} << 31) && left > (std::int64_t{1} << 31) - (std::int64_t{1} << (31 - shift)))
            return false;
    }
    return true;
}

// L_shl(clamp to 32 bits of L, shift) for 0 <= shift < 32: a clamp followed
// by a doubling is the doubling clamped, so one clamp of the wide value.
inline Word32 L_shl_wide(std::int64_t L, int shift) {
    const std::int64_t r = L * (std::int64_t{1} << shift);
    if (r > MAX_32) { note_saturation(); return MAX_32; }
    if (r < MIN_32) { note_saturation(); return MIN_32; }
    return static_cast<Word32>(r);
}

// x[0]*c[0] + ... + x[N-1]*c[N-1] modulo 2^32 (a product of two 16-bit
// values never leaves 32 bits): the exact sum, in any order of the
// additions, whenever the sum itself fits in 32 bits. Written for the
// compiler's vectoriser (a fixed count, no branch).
template <int N>
inline std::uint32_t dot_wrap(const Word16 x[], const Word16 c[]) {
    std::uint32_t s = 0;
    for (int k = 0; k < N; k++) s += static_cast<std::uint32_t>(x[k] * c[k]);
    return s;
}

// dot_wrap inside a recursive filter, whose loop reads outputs it has just
// written: kept a loop, so that the compiler vectorises it rather than
// holding the past outputs in scalar registers.
template <int N>
inline std::uint32_t dot_wrap_loop(const Word16 x[], const Word16 c[]) {
    std::uint32_t s = 0;
#pragma GCC unroll 1
    for (int k = 0; k < N; k++) s += static_cast<std::uint32_t>(x[k] * c[k]);
    return s;
}

// round_fx(L_shl(L_mac(L_mult(a, b), c, d), shift)) for 0 <= shift <= 30, the
// excitation's mix of two scaled signals: L_add saturates only when the
// wide sum leaves 32 bits and then keeps its sign through the shift, so the
// wide sum shifted and rounded once is the same.
inline Word16 mix_round(Word16 a, Word16 b, Word16 c, Word16 d, Word16 shift) {
    const std::int64_t s = static_cast<std::int64_t>(L_mult(a, b)) + L_mult(c, d);
    return round_fx_wide(s * (std::int64_t{1} << shift));
}

// y[i] = mix_round(x[i], b, c[i], d, shift) for i < n, 0 <= shift <= 14; y
// may be x or c. Unless b or d is -32768 no L_mult saturates, h = x*b + c*d
// is exact in 32 bits (|h| <= 2^31 - 2^16), and the chain comes to
// (h + 2^(14-shift)) >> (15-shift), clamped: a plain vector loop.
inline void mix_signals(Word16 y[], const Word16 x[], Word16 b, const Word16 c[], Word16 d, Word16 shift, int n) {
    if (b == MIN_16 || d == MIN_16) {
        for (int i = 0; i < n; i++) y[i] = mix_round(x[i], b, c[i], d, shift);
        return;
    }
    const Word32 bias = Word32{1} << (14 - shift);
    const int down = 15 - shift;
    for (int i = 0; i < n; i++) y[i] = saturate((x[i] * b + c[i] * d + bias) >> down);
}

// The codecs' linear congruential noise generator, seed * 31821 + 13849 in
// 16 bits: the low half of L_add(L_shr(L_mult(seed, 31821), 1), 13849),
// none of which can saturate. Returns the new seed.
inline Word16 Random(Word16* seed) {
    *seed = static_cast<Word16>(*seed * 31821 + 13849);
    return *seed;
}

}  // namespace fixed_point
