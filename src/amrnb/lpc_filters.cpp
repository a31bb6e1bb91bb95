// Synthesis filter 1/A(z) and inverse filter A(z), Q12 coefficients.
#include "lpc_filters.h"

#include <cstdint>

namespace amrnb {

namespace {

// True when |a[0]| + ... + |a[M]| < 32768. Then every partial sum of a filter
// chain over 16-bit samples stays below 2^30 in magnitude: the L_mac/L_msu
// chain never saturates (nor does any L_mult, as no coefficient is -32768)
// and equals the plain integer sum of 2*a*x. Holds for nearly all LPC filters.
bool chain_never_saturates(const Word16 a[]) {
    Word32 mass = 0;
    for (int j = 0; j <= M; j++) mass += a[j] < 0 ? -static_cast<Word32>(a[j]) : a[j];
    return mass < 32768;
}

// The exact chain: the last M outputs live in registers, so no output is
// read back from memory and y may be x (each x[i] is read before y[i] is
// written) and mem may lie inside x (it is read before anything is written).
void synthesise_exact(const Word16 a[], const Word16 x[], Word16 y[], int lg, const Word16 mem[]) {
    const Word32 a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5];
    const Word32 a6 = a[6], a7 = a[7], a8 = a[8], a9 = a[9], a10 = a[10];
    Word32 y1 = mem[9], y2 = mem[8], y3 = mem[7], y4 = mem[6], y5 = mem[5];
    Word32 y6 = mem[4], y7 = mem[3], y8 = mem[2], y9 = mem[1], y10 = mem[0];
    // Unrolled by M, the register rotation below costs no moves.
#pragma GCC unroll 10
    for (int i = 0; i < lg; i++) {
        // The newest output enters last: the rest of the sum does not wait for it.
        Word32 h = x[i] * a0 - a10 * y10 - a9 * y9 - a8 * y8 - a7 * y7 - a6 * y6 - a5 * y5 - a4 * y4 -
                   a3 * y3 - a2 * y2;
        h -= a1 * y1;
        const Word16 out = round_fx_wide(static_cast<std::int64_t>(h) * 16);  // round_fx(L_shl(2 * h, 3))
        y[i] = out;
        y10 = y9, y9 = y8, y8 = y7, y7 = y6, y6 = y5, y5 = y4, y4 = y3, y3 = y2, y2 = y1, y1 = out;
    }
}

// The chain with the saturating operations, for filters where a partial sum
// may saturate. Outputs go to a local buffer first, so y may be x and mem may
// lie inside x.
void synthesise_saturating(const Word16 a[], const Word16 x[], Word16 y[], int lg, const Word16 mem[]) {
    Word16 tmp[M + L_FRAME];
    for (int i = 0; i < M; i++) tmp[i] = mem[i];
    Word16* yy = &tmp[M];
    for (int i = 0; i < lg; i++) {
        Word32 s = L_mult(x[i], a[0]);
        for (int j = 1; j <= M; j++) s = L_msu(s, a[j], yy[i - j]);
        yy[i] = round_fx(L_shl(s, 3));
    }
    for (int i = 0; i < lg; i++) y[i] = yy[i];
}

}  // namespace

void Syn_filt(const Word16 a[], const Word16 x[], Word16 y[], Word16 lg, Word16 mem[], Word16 update) {
    // Callers filter at most one frame.
    if (chain_never_saturates(a)) {
        synthesise_exact(a, x, y, lg, mem);
    } else {
        synthesise_saturating(a, x, y, lg, mem);
    }
    if (update != 0) {
        for (int i = 0; i < M; i++) mem[i] = y[lg - M + i];
    }
}

void Residu(const Word16 a[], const Word16 x[], Word16 y[], Word16 lg) {
    // Callers filter at most one frame.
    Word32 acc[L_FRAME];
    if (chain_never_saturates(a)) {
        // One dot product per output over the taps in reverse, contiguous
        // order: a vector loop of 16-bit products (no partial sum reaches
        // 2^30 in any order, so the doubling is exact).
        Word16 reversed[MP1];
        for (int j = 0; j <= M; j++) reversed[j] = a[M - j];
        for (int i = 0; i < lg; i++) {
            const Word16* window = x + i - M;
            Word32 h = 0;
            for (int j = 0; j <= M; j++) h += reversed[j] * window[j];
            acc[i] = 2 * h;
        }
    } else {
        for (int i = 0; i < lg; i++) {
            Word32 s = L_mult(x[i], a[0]);
            for (int j = 1; j <= M; j++) s = L_mac(s, a[j], x[i - j]);
            acc[i] = s;
        }
    }
    // The reference decoder scales the sum up without saturation: a
    // residual beyond 16 bits wraps around (clipped speech shows it).
    for (int i = 0; i < lg; i++) y[i] = round_fx(static_cast<Word32>(static_cast<std::uint32_t>(acc[i]) << 3));
}

}  // namespace amrnb
