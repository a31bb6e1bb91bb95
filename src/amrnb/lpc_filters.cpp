// Synthesis filter 1/A(z) and inverse filter A(z), Q12 coefficients.
#include "lpc_filters.h"

namespace amrnb {

namespace {

// True when no coefficient is -32768, so that no product of the filter can be
// L_mult's saturating -32768*-32768 and the 64-bit shortcut applies.
bool no_min_coefficient(const Word16 a[]) {
    for (int j = 0; j <= M; j++)
        if (a[j] == MIN_16) return false;
    return true;
}

}  // namespace

void Syn_filt(const Word16 a[], const Word16 x[], Word16 y[], Word16 lg, Word16 mem[], Word16 update) {
    // Outputs go to a local buffer first and are copied out at the end, so the
    // callers may pass y == x and mem inside x (the post-filter's impulse
    // response does both). Callers filter at most one frame.
    Word16 tmp[M + L_FRAME];
    for (int i = 0; i < M; i++) tmp[i] = mem[i];

    Word16* yy = &tmp[M];
    const bool shortcut = no_min_coefficient(a);
    for (int i = 0; i < lg; i++) {
        // The L_msu chain, summed in 64 bits while no partial sum saturates.
        std::int64_t h = static_cast<Word32>(x[i]) * a[0];
        std::uint64_t outside = L_half_outside(h);
        for (int j = 1; j <= M; j++) {
            h -= static_cast<Word32>(a[j]) * yy[i - j];
            outside |= L_half_outside(h);
        }
        Word32 s = static_cast<Word32>(2 * h);
        if (!shortcut || outside != 0) {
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
    const bool shortcut = no_min_coefficient(a);
    for (int i = 0; i < lg; i++) {
        // The L_mac chain, summed in 64 bits while no partial sum saturates.
        std::int64_t h = static_cast<Word32>(x[i]) * a[0];
        std::uint64_t outside = L_half_outside(h);
        for (int j = 1; j <= M; j++) {
            h += static_cast<Word32>(a[j]) * x[i - j];
            outside |= L_half_outside(h);
        }
        Word32 s = static_cast<Word32>(2 * h);
        if (!shortcut || outside != 0) {
            s = L_mult(x[i], a[0]);
            for (int j = 1; j <= M; j++) s = L_mac(s, a[j], x[i - j]);
        }
        s = L_shl(s, 3);
        y[i] = round_fx(s);
    }
}

}  // namespace amrnb
