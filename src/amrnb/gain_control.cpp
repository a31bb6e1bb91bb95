// Gain control: scales a signal so that its energy follows a reference
// signal's (the post-filter's output, and the decoder's pitch-enhanced
// excitation).
#include "gain_control.h"

#include <cstdint>

#include "amr_constants.h"
#include "amr_math.h"

namespace amrnb {

namespace {

// Energy of in[] with every sample scaled down by 4 (the fallback when the
// full-scale energy saturates).
Word32 energy_old(const Word16 in[], Word16 l_trm) {
    Word16 scaled[L_FRAME];  // callers measure at most one frame
    for (Word16 i = 0; i < l_trm; i++) scaled[i] = shr(in[i], 2);
    return energy_sum(scaled, l_trm);
}

// Energy of in[] divided by 16; a saturated sum is recomputed on scaled-down samples.
Word32 energy_new(const Word16 in[], Word16 l_trm) {
    const Word32 s = energy_sum(in, l_trm);
    if (s == MAX_32) return energy_old(in, l_trm);
    return L_shr(s, 4);
}

// The gain sqrt(E_in/E_out) (Q12) that takes the energy of sig_out to that of
// sig_in; 0 when sig_in has no energy. false when sig_out has none.
bool energy_ratio_gain(const Word16* sig_in, const Word16* sig_out, Word16 l_trm, Word16* gain) {
    Word32 s = energy_new(sig_out, l_trm);
    if (s == 0) return false;
    Word16 exp = sub(norm_l(s), 1);
    Word16 gain_out = round_fx(L_shl(s, exp));

    s = energy_new(sig_in, l_trm);
    if (s == 0) {
        *gain = 0;
        return true;
    }
    Word16 i = norm_l(s);
    Word16 gain_in = round_fx(L_shl(s, i));
    exp = sub(exp, i);

    s = L_deposit_l(div_s(gain_out, gain_in));
    s = L_shl(s, 7);  // gain_out / gain_in
    s = L_shr(s, exp);
    s = Inv_sqrt(s);
    // Shifted without saturation, as the reference decoder does: a gain of 8
    // or more (an output almost without energy) wraps around.
    *gain = round_fx(static_cast<Word32>(static_cast<std::uint32_t>(s) << 9));
    return true;
}

}  // namespace

void agc(Word16* past_gain, const Word16* sig_in, Word16* sig_out, Word16 agc_fac, Word16 l_trm) {
    Word16 g0;
    if (!energy_ratio_gain(sig_in, sig_out, l_trm, &g0)) {
        *past_gain = 0;
        return;
    }
    g0 = mult(g0, sub(32767, agc_fac));  // (1 - agc_fac) * sqrt(E_in/E_out)

    Word16 gain = *past_gain;
    for (Word16 i = 0; i < l_trm; i++) {
        gain = mult(gain, agc_fac);
        gain = add(gain, g0);
        // The reference decoder scales without saturation here: a product
        // beyond 16 bits wraps around (clipped speech shows it).
        sig_out[i] = extract_h(static_cast<Word32>(static_cast<std::uint32_t>(L_mult(sig_out[i], gain)) << 3));
    }
    *past_gain = gain;
}

void agc2(const Word16* sig_in, Word16* sig_out, Word16 l_trm) {
    Word16 g0;
    if (!energy_ratio_gain(sig_in, sig_out, l_trm, &g0)) return;
    // extract_h(L_shl(L_mult(x, g0), 3)) is x*g0 >> 12 clamped: an L_mult
    // that saturates (x = g0 = -32768) saturates the shift anyway.
    for (Word16 i = 0; i < l_trm; i++) sig_out[i] = saturate((sig_out[i] * g0) >> 12);
}

}  // namespace amrnb
