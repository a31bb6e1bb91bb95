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

}  // namespace

void Syn_filt(const Word16 a[], const Word16 x[], Word16 y[], Word16 lg, Word16 mem[], Word16 update) {
    // Outputs go to a local buffer first and are copied out at the end, so the
    // callers may pass y == x and mem inside x (the post-filter's impulse
    // response does both). Callers filter at most one frame.
    Word16 tmp[M + L_FRAME];
    for (int i = 0; i < M; i++) tmp[i] = mem[i];

    Word16* yy = &tmp[M];
    const bool plain = chain_never_saturates(a);
    for (int i = 0; i < lg; i++) {
        Word32 s;
        if (plain) {
            Word32 h = static_cast<Word32>(x[i]) * a[0];
            for (int j = 1; j <= M; j++) h -= static_cast<Word32>(a[j]) * yy[i - j];
            s = 2 * h;
        } else {
            s = L_mult(x[i], a[0]);
            for (int j = 1; j <= M; j++) s = L_msu(s, a[j], yy[i - j]);
        }
        s = L_shl(s, 3);
        yy[i] = round_fx(s);
    }

    for (int i = 0; i < lg; i++) y[i] = tmp[i + M];

    if (update != 0) {
        for (int i = 0; i < M; i++) mem[i] = y[lg - M + i];
    }
}

void Residu(const Word16 a[], const Word16 x[], Word16 y[], Word16 lg) {
    const bool plain = chain_never_saturates(a);
    for (int i = 0; i < lg; i++) {
        Word32 s;
        if (plain) {
            Word32 h = static_cast<Word32>(x[i]) * a[0];
            for (int j = 1; j <= M; j++) h += static_cast<Word32>(a[j]) * x[i - j];
            s = 2 * h;
        } else {
            s = L_mult(x[i], a[0]);
            for (int j = 1; j <= M; j++) s = L_mac(s, a[j], x[i - j]);
        }
        // The reference decoder scales the sum up without saturation: a
        // residual beyond 16 bits wraps around (clipped speech shows it).
        s = static_cast<Word32>(static_cast<std::uint32_t>(s) << 3);
        y[i] = round_fx(s);
    }
}

}  // namespace amrnb
