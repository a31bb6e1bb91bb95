// Comfort-noise (DTX) decoder: the receive-side DTX state machine and the
// generation of comfort noise from SID parameters.
#pragma once

#include "amr_constants.h"
#include "concealment.h"
#include "gain_decode.h"
#include "lsf_dequant.h"

namespace amrnb {

struct dtx_decState {
    Word16 since_last_sid;
    Word16 true_sid_period_inv;
    Word16 log_en;
    Word16 old_log_en;
    Word32 L_pn_seed_rx;
    Word16 lsp[M];
    Word16 lsp_old[M];
    Word16 lsf_hist[M * DTX_HIST_SIZE];
    Word16 lsf_hist_ptr;
    Word16 lsf_hist_mean[M * DTX_HIST_SIZE];
    Word16 log_pg_mean;
    Word16 log_en_hist[DTX_HIST_SIZE];
    Word16 log_en_hist_ptr;
    Word16 log_en_adjust;
    Word16 dtxHangoverCount;
    Word16 decAnaElapsedCount;
    Word16 sid_frame;
    Word16 valid_data;
    Word16 dtxHangoverAdded;
    DTXStateType dtxGlobalState;
    Word16 data_updated;
};

void dtx_dec_reset(dtx_decState* st);

// Comfort-noise synthesis of one frame: synth gets 160 samples, A_t the four
// subframes' LPC coefficients; updates the speech decoder's memories.
void dtx_dec(dtx_decState* st, Word16* mem_syn, D_plsfState* lsfState, gc_predState* predState,
             Cb_gain_averageState* averState, DTXStateType new_state, AmrMode mode, Word16 parm[], Word16 synth[],
             Word16 A_t[]);

// Feeds a decoded speech frame (its LSFs and synthesis) into the DTX history.
void dtx_dec_activity_update(dtx_decState* st, Word16 lsf[], Word16 frame[]);

// The DTX state for the frame about to be decoded.
DTXStateType rx_dtx_handler(dtx_decState* st, ReceiveFrameType frame_type);

}  // namespace amrnb
