// Adaptive post-filter of the decoded speech: formant filter
// A(z/g3)/A(z/g4), tilt compensation 1 - mu z^-1 and adaptive gain control,
// applied per 40-sample subframe.
#include "post_filter.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "amr_math.h"
#include "gain_control.h"
#include "lpc_filters.h"
#include "lsp.h"
#include "tables.h"

namespace amrnb {

namespace {

constexpr int L_H = 22;            // truncated impulse response of A(z/g3)/A(z/g4)
constexpr Word16 MU = 26214;       // tilt-compensation factor 0.8 (Q15)
constexpr Word16 AGC_FAC = 29491;  // gain-control smoothing 0.9 (Q15)

// signal[i] -= g * signal[i-1], in place from the end; mem is the last
// input sample of the previous call.
void preemphasis(Word16* mem, Word16* signal, Word16 g, Word16 L) {
    Word16 in[L_SUBFR + 1];  // the input after the last sample of the previous call
    in[0] = *mem;
    std::copy(signal, signal + L, in + 1);
    for (Word16 i = 0; i < L; i++) signal[i] = sub(in[i + 1], mult(g, in[i]));
    *mem = in[L];
}

}  // namespace

void Post_Filter_reset(PostFilterState* st) {
    std::fill(std::begin(st->mem_syn_pst), std::end(st->mem_syn_pst), Word16{0});
    std::fill(std::begin(st->res2), std::end(st->res2), Word16{0});
    std::fill(std::begin(st->synth_buf), std::end(st->synth_buf), Word16{0});
    st->agc_past_gain = 4096;
    st->preemph_mem = 0;
}

void Post_Filter(PostFilterState* st, AmrMode mode, Word16* syn, const Word16* Az_4) {
    Word16 Ap3[MP1], Ap4[MP1];
    Word16 h[L_H];
    Word16* syn_work = &st->synth_buf[M];  // M samples of history before it

    std::copy(syn, syn + L_FRAME, syn_work);

    // The two highest rates use weaker formant weighting.
    const bool high_rate = mode == MODE_1220 || mode == MODE_1020;
    const Word16* gamma_num = high_rate ? gamma3_MR122_Q15 : gamma3_Q15;
    const Word16* gamma_den = high_rate ? gamma4_MR122_Q15 : gamma4_Q15;

    const Word16* Az = Az_4;
    for (Word16 i_subfr = 0; i_subfr < L_FRAME; i_subfr += L_SUBFR) {
        Weight_Ai(Az, gamma_num, Ap3);
        Weight_Ai(Az, gamma_den, Ap4);

        // Residual of the synthesis through A(z/g3).
        Residu(Ap3, &syn_work[i_subfr], st->res2, L_SUBFR);

        // Impulse response of A(z/g3)/A(z/g4), truncated to L_H samples.
        std::copy(Ap3, Ap3 + MP1, h);
        std::fill(h + MP1, h + L_H, Word16{0});
        Syn_filt(Ap4, h, h, L_H, &h[M + 1], 0);

        // Tilt factor mu * r(1)/r(0) of that response, none when r(1) <= 0.
        Word16 temp1 = extract_h(energy_sum(h, L_H));

        Word32 L_tmp = L_mult(h[0], h[1]);
        for (Word16 i = 1; i < L_H - 1; i++) L_tmp = L_mac(L_tmp, h[i], h[i + 1]);
        Word16 temp2 = extract_h(L_tmp);

        if (temp2 <= 0) {
            temp2 = 0;
        } else {
            temp2 = mult(temp2, MU);
            temp2 = div_s(temp2, temp1);
        }

        preemphasis(&st->preemph_mem, st->res2, temp2, L_SUBFR);

        // Synthesis through 1/A(z/g4), then back to the input's level.
        Syn_filt(Ap4, st->res2, &syn[i_subfr], L_SUBFR, st->mem_syn_pst, 1);
        agc(&st->agc_past_gain, &syn_work[i_subfr], &syn[i_subfr], AGC_FAC, L_SUBFR);

        Az += MP1;
    }

    // Keep the last M input samples as the history of the next frame's residual.
    std::copy(&syn_work[L_FRAME - M], &syn_work[L_FRAME], &syn_work[-M]);
}

}  // namespace amrnb
