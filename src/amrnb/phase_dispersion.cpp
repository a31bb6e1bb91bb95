// Adaptive phase dispersion of the fixed-codebook innovation: sparse pulse
// codevectors sound buzzy at low pitch gain, so they are spread by one of
// two impulse responses chosen from the recent pitch gains.
#include "phase_dispersion.h"

#include "tables.h"

namespace amrnb {

namespace {

constexpr Word16 PHDTHR1LTP = 9830;   // 0.6 in Q14: below, maximum dispersion
constexpr Word16 PHDTHR2LTP = 14746;  // 0.9 in Q14: above, no dispersion
constexpr Word16 ONFACTPLUS1 = 16384; // onset when cbGain > 2 * previous cbGain
constexpr Word16 ONLENGTH = 2;        // subframes an onset lasts

// Dispersion strength: 0 maximum, 1 medium, 2 none.
constexpr Word16 DISP_NONE = 2;

}  // namespace

void ph_disp_reset(ph_dispState* state) {
    for (int i = 0; i < PHDGAINMEMSIZE; i++) state->gainMem[i] = 0;
    state->prevState = 0;
    state->prevCbGain = 0;
    state->lockFull = 0;
    state->onset = 0;
}

void ph_disp_lock(ph_dispState* state) { state->lockFull = 1; }

void ph_disp_release(ph_dispState* state) { state->lockFull = 0; }

void ph_disp(ph_dispState* state, AmrMode mode, Word16 x[], Word16 cbGain, Word16 ltpGain, Word16 inno[],
             Word16 pitch_fac, Word16 tmp_shift) {
    for (int i = PHDGAINMEMSIZE - 1; i > 0; i--) state->gainMem[i] = state->gainMem[i - 1];
    state->gainMem[0] = ltpGain;

    Word16 impNr;
    if (sub(ltpGain, PHDTHR2LTP) < 0) {
        impNr = sub(ltpGain, PHDTHR1LTP) > 0 ? 1 : 0;
    } else {
        impNr = DISP_NONE;
    }

    // Onset: the code gain more than doubles.
    Word16 tmp1 = round_fx(L_shl(L_mult(state->prevCbGain, ONFACTPLUS1), 2));
    if (sub(cbGain, tmp1) > 0) {
        state->onset = ONLENGTH;
    } else if (state->onset > 0) {
        state->onset = sub(state->onset, 1);
    }

    // Outside an onset, maximum dispersion when most recent pitch gains are low.
    if (state->onset == 0) {
        Word16 i1 = 0;
        for (int i = 0; i < PHDGAINMEMSIZE; i++) {
            if (sub(state->gainMem[i], PHDTHR1LTP) < 0) i1 = add(i1, 1);
        }
        if (sub(i1, 2) > 0) impNr = 0;
    }
    // Dispersion weakens by at most one step at a time, except at an onset...
    if (sub(impNr, add(state->prevState, 1)) > 0 && state->onset == 0) impNr = sub(impNr, 1);
    // ...where it is one step weaker.
    if (sub(impNr, 2) < 0 && state->onset > 0) impNr = add(impNr, 1);

    if (sub(cbGain, 10) < 0) impNr = DISP_NONE;  // very low levels
    if (sub(state->lockFull, 1) == 0) impNr = 0;

    state->prevState = impNr;
    state->prevCbGain = cbGain;

    // 12.2, 10.2 and 7.4 kbit/s innovations are dense enough; never dispersed.
    if (mode != MODE_1220 && mode != MODE_1020 && mode != MODE_740 && sub(impNr, 2) < 0) {
        Word16 inno_sav[L_SUBFR];
        Word16 ps_poss[L_SUBFR];
        Word16 nze = 0;
        for (int i = 0; i < L_SUBFR; i++) {
            if (inno[i] != 0) {
                ps_poss[nze] = static_cast<Word16>(i);
                nze = add(nze, 1);
            }
            inno_sav[i] = inno[i];
            inno[i] = 0;
        }

        const Word16* ph_imp;
        if (mode == MODE_795) {
            ph_imp = impNr == 0 ? ph_imp_low_MR795 : ph_imp_mid_MR795;
        } else {
            ph_imp = impNr == 0 ? ph_imp_low : ph_imp_mid;
        }

        // Circular convolution of every pulse with the impulse response.
        for (int nPulse = 0; nPulse < nze; nPulse++) {
            int ppos = ps_poss[nPulse];
            int j = 0;
            for (int i = ppos; i < L_SUBFR; i++) inno[i] = add(inno[i], mult(inno_sav[ppos], ph_imp[j++]));
            for (int i = 0; i < ppos; i++) inno[i] = add(inno[i], mult(inno_sav[ppos], ph_imp[j++]));
        }
    }

    // Total excitation for synthesis: x = pitch_fac*x + cbGain*inno.
    mix_signals(x, x, pitch_fac, inno, cbGain, tmp_shift, L_SUBFR);
}

}  // namespace amrnb
