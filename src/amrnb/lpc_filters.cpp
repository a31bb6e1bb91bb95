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

// One output of the exact chain from the newest (r1) to the oldest (r10) of
// the last M outputs; the output replaces r10, which the next step reads as
// its newest. Ten calls with the names rotated filter ten samples without a
// single move between registers.
inline void synthesis_step(const Word32 c[], Word16 x, Word16* y, Word32 r1, Word32 r2, Word32 r3, Word32 r4,
                           Word32 r5, Word32 r6, Word32 r7, Word32 r8, Word32 r9, Word32& r10) {
    // The newest output enters last: the rest of the sum does not wait for it.
    Word32 h = x * c[0] - c[10] * r10 - c[9] * r9 - c[8] * r8 - c[7] * r7 - c[6] * r6 - c[5] * r5 - c[4] * r4 -
               c[3] * r3 - c[2] * r2;
    h -= c[1] * r1;
    // round_fx(L_shl(2 * h, 3)): with |h| < 2^30, (16 h + 2^15) >> 16 in 32 bits.
    r10 = saturate((h + 0x800) >> 12);
    *y = static_cast<Word16>(r10);
}

// The exact chain: the last M outputs live in registers, so no output is
// read back from memory and y may be x (each x[i] is read before y[i] is
// written) and mem may lie inside x (it is read before anything is written).
void synthesise_exact(const Word16 a[], const Word16 x[], Word16 y[], int lg, const Word16 mem[]) {
    Word32 c[MP1];
    for (int j = 0; j <= M; j++) c[j] = a[j];
    Word32 y1 = mem[9], y2 = mem[8], y3 = mem[7], y4 = mem[6], y5 = mem[5];
    Word32 y6 = mem[4], y7 = mem[3], y8 = mem[2], y9 = mem[1], y10 = mem[0];
    int i = 0;
    for (; i + M <= lg; i += M) {
        synthesis_step(c, x[i], &y[i], y1, y2, y3, y4, y5, y6, y7, y8, y9, y10);
        synthesis_step(c, x[i + 1], &y[i + 1], y10, y1, y2, y3, y4, y5, y6, y7, y8, y9);
        synthesis_step(c, x[i + 2], &y[i + 2], y9, y10, y1, y2, y3, y4, y5, y6, y7, y8);
        synthesis_step(c, x[i + 3], &y[i + 3], y8, y9, y10, y1, y2, y3, y4, y5, y6, y7);
        synthesis_step(c, x[i + 4], &y[i + 4], y7, y8, y9, y10, y1, y2, y3, y4, y5, y6);
        synthesis_step(c, x[i + 5], &y[i + 5], y6, y7, y8, y9, y10, y1, y2, y3, y4, y5);
        synthesis_step(c, x[i + 6], &y[i + 6], y5, y6, y7, y8, y9, y10, y1, y2, y3, y4);
        synthesis_step(c, x[i + 7], &y[i + 7], y4, y5, y6, y7, y8, y9, y10, y1, y2, y3);
        synthesis_step(c, x[i + 8], &y[i + 8], y3, y4, y5, y6, y7, y8, y9, y10, y1, y2);
        synthesis_step(c, x[i + 9], &y[i + 9], y2, y3, y4, y5, y6, y7, y8, y9, y10, y1);
    }
    for (; i < lg; i++) {  // the rest, rotating by moves
        synthesis_step(c, x[i], &y[i], y1, y2, y3, y4, y5, y6, y7, y8, y9, y10);
        const Word32 newest = y10;
        y10 = y9, y9 = y8, y8 = y7, y7 = y6, y6 = y5, y5 = y4, y4 = y3, y3 = y2, y2 = y1, y1 = newest;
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
