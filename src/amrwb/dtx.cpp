/*
 * Tracks from each receive frame type whether the decoder plays speech, comfort noise or a fading
 * comfort noise, and builds the noise excitation and ISFs for the last two. rx_dtx_handler must
 * run before dtx_dec in a frame: it advances since_last_sid and sets the flags that tell dtx_dec
 * whether to average the speech history, read SID bits or only interpolate. During speech,
 * dtx_dec_activity_update fills the ring of ISFs and log energies which that averaging uses. All
 * state is kept in DtxDecoder, and dtxGlobalState must still hold the previous frame's state while
 * both functions run.
 */
#include "dtx.h"

#include "isf.h"

namespace amrwb {

namespace {

constexpr Word16 DTX_HANG_CONST = 7;
constexpr Word16 DTX_ELAPSED_FRAMES_THRESH = 24 + 7 - 1;
constexpr Word16 DTX_MAX_EMPTY_THRESH = 50;
constexpr Word16 RANDOM_INITSEED = 21845;
constexpr Word16 GAIN_FACTOR = 75;
constexpr Word16 ISF_FACTOR_LOW = 256;
constexpr Word16 ISF_FACTOR_STEP = 2;
constexpr Word16 ISF_GAP = 128;
constexpr Word16 ISF_DITH_GAP = 448;

// Receive frame types, as the public interface numbers them.
enum : Word16 { RX_SPEECH_GOOD = 0, RX_SPEECH_DEGRADED = 1, RX_SPEECH_LOST = 2, RX_SPEECH_BAD = 3,
                RX_SID_FIRST = 4, RX_SID_UPDATE = 5, RX_SID_BAD = 6, RX_NO_DATA = 7 };

// Halving each draw keeps it within -16384..16383, so the sum cannot saturate, and small values
// are likelier than large ones. Each call advances the seed twice, so the order of calls
// determines the noise.
Word16 dither_pair(Word16* seed) {
    Word16 r1 = shr(Random(seed), 1);
    Word16 r2 = shr(Random(seed), 1);
    return add(r1, r2);
}

// Dithering of energy and ISFs for non-stationary background noise.
void CN_dithering(Word16 isf[M], Word32* L_log_en_int, Word16* dither_seed) {
    // The energy moves by at most 2 * 32768 * 75 in Q24, about 0.29 in log2(E).
    Word16 rand_dith = dither_pair(dither_seed);
    *L_log_en_int = L_add(*L_log_en_int, L_mult(rand_dith, GAIN_FACTOR));
    if (*L_log_en_int < 0) *L_log_en_int = 0;

    Word16 dither_fac = ISF_FACTOR_LOW;
    rand_dith = dither_pair(dither_seed);
    Word16 temp = add(isf[0], mult_r(rand_dith, dither_fac));
    isf[0] = temp < ISF_GAP ? ISF_GAP : temp;
    // Each ISF is held at least ISF_DITH_GAP above its already dithered neighbour, which keeps
    // them ascending. With isf[0] raised to 128, a dithered isf[1] of 500 is only 372 away and
    // becomes 576. The last ISF is not dithered.
    for (int i = 1; i < M - 1; i++) {
        dither_fac = add(dither_fac, ISF_FACTOR_STEP);
        rand_dith = dither_pair(dither_seed);
        temp = add(isf[i], mult_r(rand_dith, dither_fac));
        const Word16 temp1 = sub(temp, isf[i - 1]);
        isf[i] = temp1 < ISF_DITH_GAP ? add(isf[i - 1], ISF_DITH_GAP) : temp;
    }
}

}  // namespace

void dtx_dec_reset(DtxDecoder* st) {
    st->since_last_sid = 0;
    st->true_sid_period_inv = 1 << 13;
    st->log_en = 3500;
    st->old_log_en = 3500;
    st->cng_seed = RANDOM_INITSEED;
    st->hist_ptr = 0;
    for (int i = 0; i < M; i++) st->isf[i] = st->isf_old[i] = isf_init[i];
    for (int k = 0; k < DTX_HIST_SIZE; k++) {
        for (int i = 0; i < M; i++) st->isf_hist[k * M + i] = isf_init[i];
        st->log_en_hist[k] = st->log_en;
    }
    st->dtxHangoverCount = DTX_HANG_CONST;
    // The saturating add keeps this at 32767 until it is cleared, so it starts above the hangover
    // threshold.
    st->decAnaElapsedCount = 32767;
    st->sid_frame = 0;
    st->valid_data = 0;
    st->dtxHangoverAdded = 0;
    st->dtxGlobalState = SPEECH;
    st->data_updated = 0;
    st->dither_seed = RANDOM_INITSEED;
    st->CN_dith = 0;
}

Word16 rx_dtx_handler(DtxDecoder* st, Word16 frame_type) {
    Word16 newState;
    const bool in_dtx = st->dtxGlobalState == DTX || st->dtxGlobalState == DTX_MUTE;
    // Lost, bad or empty frames continue comfort noise only if it was already running; after
    // speech they count as speech.
    if (frame_type == RX_SID_FIRST || frame_type == RX_SID_UPDATE || frame_type == RX_SID_BAD ||
        (in_dtx && (frame_type == RX_NO_DATA || frame_type == RX_SPEECH_BAD || frame_type == RX_SPEECH_LOST))) {
        newState = DTX;
        if (st->dtxGlobalState == DTX_MUTE &&
            (frame_type == RX_SID_BAD || frame_type == RX_SID_FIRST || frame_type == RX_SPEECH_LOST ||
             frame_type == RX_NO_DATA))
            newState = DTX_MUTE;
        st->since_last_sid = add(st->since_last_sid, 1);
        // This overrides the choice above for every frame type that gets here, SID_UPDATE
        // included.
        if (st->since_last_sid > DTX_MAX_EMPTY_THRESH) newState = DTX_MUTE;
    } else {
        newState = SPEECH;
        st->since_last_sid = 0;
    }

    // Before any parameters have arrived, the elapsed count restarts here, so this SID_UPDATE does
    // not trigger averaging of the history.
    if (st->data_updated == 0 && frame_type == RX_SID_UPDATE) st->decAnaElapsedCount = 0;
    st->decAnaElapsedCount = add(st->decAnaElapsedCount, 1);
    st->dtxHangoverAdded = 0;

    const bool enc_dtx = frame_type == RX_SID_FIRST || frame_type == RX_SID_UPDATE || frame_type == RX_SID_BAD ||
                         frame_type == RX_NO_DATA;
    // The hangover is inferred from the frame types alone. From an elapsed count of 0, 30 speech
    // frames and then a SID_FIRST give 31, above the threshold of 30, so a hangover is assumed;
    // after 29 speech frames it is not.
    if (!enc_dtx) {
        st->dtxHangoverCount = DTX_HANG_CONST;
    } else if (st->decAnaElapsedCount > DTX_ELAPSED_FRAMES_THRESH) {
        st->dtxHangoverAdded = 1;
        st->decAnaElapsedCount = 0;
        st->dtxHangoverCount = 0;
    } else if (st->dtxHangoverCount == 0) {
        st->decAnaElapsedCount = 0;
    } else {
        st->dtxHangoverCount = sub(st->dtxHangoverCount, 1);
    }

    // A speech frame leaves sid_frame and valid_data unchanged, so they describe the current frame
    // only outside SPEECH.
    if (newState != SPEECH) {
        st->sid_frame = 0;
        st->valid_data = 0;
        if (frame_type == RX_SID_FIRST) {
            st->sid_frame = 1;
        } else if (frame_type == RX_SID_UPDATE) {
            st->sid_frame = 1;
            st->valid_data = 1;
        } else if (frame_type == RX_SID_BAD) {
            st->sid_frame = 1;
            st->dtxHangoverAdded = 0;  // use old data
        }
    }
    return newState;
}

void dtx_dec(DtxDecoder* st, Word16 exc2[L_FRAME], Word16 new_state, Word16 isf[M], const Word16** prms) {
    if (st->dtxHangoverAdded != 0 && st->sid_frame != 0) {
        // First SID after a hangover: the parameters from the decoded speech,
        // the last frame counted twice.
        Word16 ptr = add(st->hist_ptr, 1);
        // The slot after the newest is the oldest, so the copy replaces that one. hist_ptr stays
        // put, and the next speech frame overwrites the copy.
        if (ptr == DTX_HIST_SIZE) ptr = 0;
        for (int i = 0; i < M; i++) st->isf_hist[ptr * M + i] = st->isf_hist[st->hist_ptr * M + i];
        st->log_en_hist[ptr] = st->log_en_hist[st->hist_ptr];
        Word32 L_isf[M] = {};
        st->log_en = 0;
        for (int k = 0; k < DTX_HIST_SIZE; k++) {
            st->log_en = add(st->log_en, st->log_en_hist[k]);
            for (int j = 0; j < M; j++) L_isf[j] = L_add(L_isf[j], L_deposit_l(st->isf_hist[k * M + j]));
        }
        // Eight Q7 values added up are their mean in Q10, hence one halving. Entries of 896 (7.0)
        // sum to 7168 and give 3584, which is 7.0 in Q9.
        st->log_en = shr(st->log_en, 1);     // Q9
        st->log_en = add(st->log_en, 1024);  // + 2, taken off after Pow2
        if (st->log_en < 0) st->log_en = 0;
        for (int j = 0; j < M; j++) st->isf[j] = extract_l(L_shr(L_isf[j], 3));
    }

    // The former target becomes the starting point, so this must come before new values are
    // decoded. After averaging, both ends are equal and interpolation changes nothing.
    if (st->sid_frame != 0) {
        for (int i = 0; i < M; i++) st->isf_old[i] = st->isf[i];
        st->old_log_en = st->log_en;
        if (st->valid_data != 0) {
            // The handler has already counted this frame, so this is the full distance between
            // SIDs. The inverse is 1/n in Q15, with 1/2 used for lengths below 2.
            Word16 tmp_int_length = st->since_last_sid;
            if (tmp_int_length > 32) tmp_int_length = 32;
            if (tmp_int_length >= 2)
                st->true_sid_period_inv = div_s(1 << 10, shl(tmp_int_length, 10));
            else
                st->true_sid_period_inv = 1 << 14;

            Word16 ind[5];
            // The reads follow the bit order of the frame, 35 bits in all, and each one advances
            // *prms. Without valid_data, *prms does not move.
            ind[0] = Serial_parm(6, prms);
            ind[1] = Serial_parm(6, prms);
            ind[2] = Serial_parm(6, prms);
            ind[3] = Serial_parm(5, prms);
            ind[4] = Serial_parm(5, prms);
            Disf_ns(ind, st->isf);
            const Word16 log_en_index = Serial_parm(6, prms);
            st->CN_dith = Serial_parm(1, prms);
            // log2(E) in Q9: index / 2.625 (the - 2 comes after Pow2)
            st->log_en = shl(log_en_index, 15 - 6);
            st->log_en = mult(st->log_en, 12483);
            // On the first SID or straight after speech the older parameters are stale, so both
            // ends take the new ones.
            if (st->data_updated == 0 || st->dtxGlobalState == SPEECH) {
                for (int i = 0; i < M; i++) st->isf_old[i] = st->isf[i];
                st->old_log_en = st->log_en;
            }
        }
    }

    if (st->sid_frame != 0 && st->valid_data != 0) st->since_last_sid = 0;

    // Interpolation from the previous SID's parameters (a new SID's frame
    // takes them alone) to the latest ones over the SID period.
    Word16 int_fac = shl(st->since_last_sid, 10);
    // With a period of 8 the inverse is 4096; three frames after the SID, 3072 * 4096 >> 15 = 384,
    // or 3/8 of 1024. The cap holds the latest parameters when the next SID is late.
    int_fac = mult(int_fac, st->true_sid_period_inv);
    if (int_fac > 1024) int_fac = 1024;
    int_fac = shl(int_fac, 4);  // Q14
    Word32 L_log_en_int = L_mult(int_fac, st->log_en);
    // A Q14 weight in mult yields half the value, which the doubling after the sum restores.
    for (int i = 0; i < M; i++) isf[i] = mult(int_fac, st->isf[i]);
    int_fac = sub(16384, int_fac);
    L_log_en_int = L_mac(L_log_en_int, int_fac, st->old_log_en);
    for (int i = 0; i < M; i++) {
        isf[i] = add(isf[i], mult(int_fac, st->isf_old[i]));
        isf[i] = shl(isf[i], 1);
    }
    if (st->CN_dith != 0) CN_dithering(isf, &L_log_en_int, &st->dither_seed);

    // The product is really Q24; reading it as Q25 halves log2(E), so Pow2 yields an amplitude,
    // not an energy.
    L_log_en_int = L_shr(L_log_en_int, 9);  // Q25 -> Q16
    Word16 log_en_int_e = extract_h(L_log_en_int);
    const Word16 log_en_int_m = extract_l(L_shr(L_sub(L_log_en_int, L_deposit_h(log_en_int_e)), 1));
    // 16 puts the result in Q16, and the 1 is half of the 2 still to be taken off log2(E). A
    // log_en of 8.0 thus gives 2^(4 - 1) = 8.
    log_en_int_e = add(log_en_int_e, 16 - 1);
    Word32 level32 = Pow2(log_en_int_e, log_en_int_m);  // Q16
    Word16 exp0 = norm_l(level32);
    level32 = L_shl(level32, exp0);
    exp0 = sub(15, exp0);
    const Word16 level = extract_h(level32);

    for (int i = 0; i < L_FRAME; i++) exc2[i] = shr(Random(&st->cng_seed), 4);
    Word16 exp;
    // Dividing by the root of the summed energy and multiplying by sqrt(256) = 2^4 gives the noise
    // an RMS equal to level, whatever the random draw.
    Word32 ener32 = Dot_product12(exc2, exc2, L_FRAME, &exp);
    Isqrt_n(&ener32, &exp);
    Word16 gain = extract_h(ener32);
    gain = mult(level, gain);
    exp = add(exp0, exp);
    exp = add(exp, 4);  // * sqrt(L_FRAME)
    for (int i = 0; i < L_FRAME; i++) exc2[i] = shl(mult(exc2[i], gain), exp);

    if (new_state == DTX_MUTE) {
        // A SID_UPDATE that ends the muting has just set since_last_sid to 0:
        // div_s then gives 0 and the parameters stay as they are until the
        // next SID, as the reference decoder does.
        Word16 tmp_int_length = st->since_last_sid;
        if (tmp_int_length > 32) tmp_int_length = 32;
        st->true_sid_period_inv = div_s(1 << 10, shl(tmp_int_length, 10));
        // Restarting the count lets the next muted frame interpolate afresh towards the lowered
        // energy. From 3500, steps of 64 reach the floor in 55 muted frames.
        st->since_last_sid = 0;
        st->old_log_en = st->log_en;  // the energy fades; the ISFs keep interpolating
        st->log_en = sub(st->log_en, 64);  // - 3/8 dB
        if (st->log_en < 0) st->log_en = 0;  // the fade ends at a floor
    }
    // A SID that brought neither decoded nor averaged parameters does not restart the period.
    if (st->sid_frame != 0 && (st->valid_data != 0 || st->dtxHangoverAdded != 0)) {
        st->since_last_sid = 0;
        st->data_updated = 1;
    }
}

void dtx_dec_activity_update(DtxDecoder* st, const Word16 isf[M], const Word16 exc[L_FRAME]) {
    st->hist_ptr = add(st->hist_ptr, 1);
    if (st->hist_ptr == DTX_HIST_SIZE) st->hist_ptr = 0;
    for (int i = 0; i < M; i++) st->isf_hist[st->hist_ptr * M + i] = isf[i];
    Word32 L_frame_en = 0;
    for (int i = 0; i < L_FRAME; i++) L_frame_en = L_mac(L_frame_en, exc[i], exc[i]);
    // L_mac doubles each square, and this undoes it. A very loud frame saturates the sum, which
    // caps its energy.
    L_frame_en = L_shr(L_frame_en, 1);
    Word16 log_en_e, log_en_m;
    Log2(L_frame_en, &log_en_e, &log_en_m);
    Word16 log_en = shl(log_en_e, 7);  // Q7
    log_en = add(log_en, shr(log_en_m, 15 - 7));
    // 1024 is 8.0 in Q7, the log2 of 256 samples. An all-zero frame is stored as -1024.
    log_en = sub(log_en, 1024);  // / L_FRAME
    st->log_en_hist[st->hist_ptr] = log_en;
}

}  // namespace amrwb
