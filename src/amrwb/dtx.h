// Comfort noise of the AMR-WB decoder: the DTX state machine, SID decoding
// and the comfort-noise excitation.
#pragma once

#include "wb_math.h"

namespace amrwb {

constexpr int DTX_HIST_SIZE = 8;

enum DtxState : Word16 { SPEECH = 0, DTX = 1, DTX_MUTE = 2 };

struct DtxDecoder {
    Word16 since_last_sid;
    Word16 true_sid_period_inv;
    Word16 log_en;
    Word16 old_log_en;
    Word16 isf[M];
    Word16 isf_old[M];
    Word16 cng_seed;
    Word16 isf_hist[M * DTX_HIST_SIZE];
    Word16 log_en_hist[DTX_HIST_SIZE];
    Word16 hist_ptr;
    Word16 dtxHangoverCount;
    Word16 decAnaElapsedCount;
    Word16 sid_frame;
    Word16 valid_data;
    Word16 dtxHangoverAdded;
    Word16 dtxGlobalState;  // state of the previous frame, set by the decoder
    Word16 data_updated;    // comfort-noise parameters received at least once
    Word16 dither_seed;
    Word16 CN_dith;
};

void dtx_dec_reset(DtxDecoder* st);
// The DTX state of this frame from its receive frame type.
Word16 rx_dtx_handler(DtxDecoder* st, Word16 frame_type);
// Comfort-noise excitation and ISFs of a frame; reads the SID parameters from *prms.
void dtx_dec(DtxDecoder* st, Word16 exc2[L_FRAME], Word16 new_state, Word16 isf[M], const Word16** prms);
// Keeps the history of speech frames' ISFs and energies.
void dtx_dec_activity_update(DtxDecoder* st, const Word16 isf[M], const Word16 exc[L_FRAME]);

// Reads n bits (MSB first) from the parameter-order bit string.
inline Word16 Serial_parm(int n, const Word16** bits) {
    Word16 value = 0;
    for (int i = 0; i < n; i++) value = static_cast<Word16>((value << 1) | ((*bits)[i] == 1 ? 1 : 0));
    *bits += n;
    return value;
}

}  // namespace amrwb
