// The speech decoder proper: parameters of one frame to 160 synthesis samples
// and the four subframes' LPC coefficients (before post-filtering).
#pragma once

#include "amr_constants.h"
#include "concealment.h"
#include "dtx_decoder.h"
#include "gain_decode.h"
#include "lsf_dequant.h"
#include "phase_dispersion.h"

struct DecoderAmrState {
    amrnb::Word16 old_exc[amrnb::L_SUBFR + amrnb::PIT_MAX + amrnb::L_INTERPOL];
    amrnb::Word16* exc;  // old_exc + PIT_MAX + L_INTERPOL
    amrnb::Word16 lsp_old[amrnb::M];
    amrnb::Word16 mem_syn[amrnb::M];
    amrnb::Word16 sharp;
    amrnb::Word16 old_T0;
    amrnb::Word16 prev_bf;
    amrnb::Word16 prev_pdf;
    amrnb::Word16 state;
    amrnb::Word16 excEnergyHist[9];
    amrnb::Word16 T0_lagBuff;
    amrnb::Word16 inBackgroundNoise;
    amrnb::Word16 voicedHangover;
    amrnb::Word16 ltpGainHistory[9];
    amrnb::Word16 nodataSeed;
    amrnb::Bgn_scdState background_state;
    amrnb::Cb_gain_averageState Cb_gain_averState;
    amrnb::lsp_avgState lsp_avg_st;
    amrnb::D_plsfState lsfState;
    amrnb::ec_gain_pitchState ec_gain_p_st;
    amrnb::ec_gain_codeState ec_gain_c_st;
    amrnb::gc_predState pred_state;
    amrnb::ph_dispState ph_disp_st;
    amrnb::dtx_decState dtxDecoderState;
};

namespace amrnb {

// Home state; with mode MODE_SID only the parts that comfort noise leaves alone.
void Decoder_amr_reset(DecoderAmrState* st, AmrMode mode);

// Decodes one frame of parameters (from Bits2prm).
void Decoder_amr(DecoderAmrState* st, AmrMode mode, Word16 parm[], ReceiveFrameType frame_type, Word16 synth[],
                 Word16 A_t[]);

// Value of no_of_bits frame bits, most significant first; an entry equal to 1 is a one bit.
Word16 Bin2int(Word16 no_of_bits, const Word16* bitstream);

// Splits frame bits (one entry per bit, parameter order) into parameters.
void Bits2prm(AmrMode mode, const Word16 bits[], Word16 prm[]);

}  // namespace amrnb
