#include "gain_decode.h"

#include "amr_math.h"
#include "fixed_point/oper_32b.h"
#include "tables.h"

namespace amrnb {

namespace {

constexpr Word16 NPRED = 4;  // MA predictor order

// Mean innovation energy of 12.2: 36 dB / (20*log10(2)), Q17.
constexpr Word32 MEAN_ENER_MR122 = 783741;

// Lowest quantised energy, -14 dB: Q10 in dB, and in log2 units for 12.2.
constexpr Word16 MIN_ENERGY = -14336;
constexpr Word16 MIN_ENERGY_MR122 = -2381;

}  // namespace

void gc_pred_reset(gc_predState* st) {
    for (Word16 i = 0; i < NPRED; i++) {
        st->past_qua_en[i] = MIN_ENERGY;
        st->past_qua_en_MR122[i] = MIN_ENERGY_MR122;
    }
}

void gc_pred(gc_predState* st, AmrMode mode, const Word16* code, Word16* exp_gcode0, Word16* frac_gcode0,
             Word16* exp_en, Word16* frac_en) {
    Word16 exp, frac;

    // Energy of the innovation: Q25 at 12.2 (code Q12), Q27 otherwise (Q13).
    Word32 ener_code = energy_sum(code, L_SUBFR);

    if (mode == MODE_1220) {
        // ener_code / 40 (1/40 = 26214 Q20), then 1/2 log2 of it in Q17.
        ener_code = L_mult(round_fx(ener_code), 26214);
        Log2(ener_code, &exp, &frac);
        ener_code = L_Comp(sub(exp, 30), frac);

        // Predicted energy, Q17: mean + sum pred[i] * past_qua_en[i] (Q10 * Q6).
        Word32 ener = MEAN_ENER_MR122;
        for (Word16 i = 0; i < NPRED; i++) ener = L_mac(ener, st->past_qua_en_MR122[i], pred_MR122_Q6[i]);

        // gcode0 = 2^(ener - ener_code), exponent and fraction in Q16.
        ener = L_shr(L_sub(ener, ener_code), 1);
        L_Extract(ener, exp_gcode0, frac_gcode0);
        return;
    }

    // Other modes: K - 10*log10(ener_code) with Log2 = log2 + 27 (Q14),
    // where K = mean energy + 10*log10(L_SUBFR) + fact*27 per mode.
    Word16 exp_code = norm_l(ener_code);
    ener_code = L_shl(ener_code, exp_code);
    Log2_norm(ener_code, exp_code, &exp, &frac);

    // fact = 10/log2(10) = 3.01 = 24660 Q13
    Word32 L_tmp = Mpy_32_16(exp, frac, -24660);

    if (mode == MODE_1020) {
        L_tmp = L_mac(L_tmp, 16678, 64);  // mean 33 dB
    } else if (mode == MODE_795) {
        // The encoder's innovation energy: ener_code * 2^exp_code.
        if (frac_en != nullptr) *frac_en = extract_h(ener_code);
        if (exp_en != nullptr) *exp_en = sub(-11, exp_code);
        L_tmp = L_mac(L_tmp, 17062, 64);  // mean 36 dB
    } else if (mode == MODE_740) {
        L_tmp = L_mac(L_tmp, 32588, 32);  // mean 30 dB
    } else if (mode == MODE_670) {
        L_tmp = L_mac(L_tmp, 32268, 32);  // mean 28.75 dB
    } else {
        L_tmp = L_mac(L_tmp, 16678, 64);  // 4.75, 5.15, 5.90: mean 33 dB
    }

    // gcode0 (dB, Q8) = mean - innovation energy + sum pred[i] * past_qua_en[i]
    L_tmp = L_shl(L_tmp, 10);
    for (Word16 i = 0; i < NPRED; i++) L_tmp = L_mac(L_tmp, pred_Q13[i], st->past_qua_en[i]);
    Word16 gcode0 = extract_h(L_tmp);

    // 2^(gcode0 / (20*log10(2))): 5443 = 0.166096 Q15; 7.40 keeps the
    // slightly smaller 5439 for compatibility with its earlier codec.
    if (mode == MODE_740) {
        L_tmp = L_mult(gcode0, 5439);
    } else {
        L_tmp = L_mult(gcode0, 5443);
    }
    L_tmp = L_shr(L_tmp, 8);
    L_Extract(L_tmp, exp_gcode0, frac_gcode0);
}

void gc_pred_update(gc_predState* st, Word16 qua_ener_MR122, Word16 qua_ener) {
    for (Word16 i = 3; i > 0; i--) {
        st->past_qua_en[i] = st->past_qua_en[i - 1];
        st->past_qua_en_MR122[i] = st->past_qua_en_MR122[i - 1];
    }
    st->past_qua_en_MR122[0] = qua_ener_MR122;
    st->past_qua_en[0] = qua_ener;
}

void gc_pred_average_limited(gc_predState* st, Word16* ener_avg_MR122, Word16* ener_avg) {
    // Sums saturate as 16-bit additions, as in the reference arithmetic.
    Word16 av_pred_en = 0;
    for (Word16 i = 0; i < NPRED; i++) av_pred_en = add(av_pred_en, st->past_qua_en_MR122[i]);
    av_pred_en = mult(av_pred_en, 8192);  // / 4
    if (sub(av_pred_en, MIN_ENERGY_MR122) < 0) av_pred_en = MIN_ENERGY_MR122;
    *ener_avg_MR122 = av_pred_en;

    av_pred_en = 0;
    for (Word16 i = 0; i < NPRED; i++) av_pred_en = add(av_pred_en, st->past_qua_en[i]);
    av_pred_en = mult(av_pred_en, 8192);
    if (sub(av_pred_en, MIN_ENERGY) < 0) av_pred_en = MIN_ENERGY;
    *ener_avg = av_pred_en;
}

Word16 d_gain_pitch(AmrMode mode, Word16 index) {
    Word16 gain = qua_gain_pitch_Q14[index];
    if (mode == MODE_1220) gain = static_cast<Word16>(gain & 0xFFFC);  // 12.2 drops 2 LSBs
    return gain;
}

void d_gain_code(gc_predState* pred_state, AmrMode mode, Word16 index, const Word16 code[], Word16* gain_code) {
    Word16 exp, frac, exp_inn_en, frac_inn_en;
    gc_pred(pred_state, mode, code, &exp, &frac, &exp_inn_en, &frac_inn_en);

    const Word16* p = &qua_gain_code[add(add(index, index), index)];

    if (mode == MODE_1220) {
        Word16 gcode0 = extract_l(Pow2(exp, frac));
        gcode0 = shl(gcode0, 4);
        *gain_code = shl(mult(gcode0, p[0]), 1);
    } else {
        // gcode0 (Q14) = 2^14 * 2^frac; the exponent goes into the shift.
        Word16 gcode0 = extract_l(Pow2(14, frac));
        Word32 L_tmp = L_mult(p[0], gcode0);
        L_tmp = L_shr(L_tmp, sub(9, exp));
        *gain_code = extract_h(L_tmp);  // Q1
    }

    gc_pred_update(pred_state, p[1], p[2]);
}

void Dec_gain(gc_predState* pred_state, AmrMode mode, Word16 index, const Word16 code[], Word16 evenSubfr,
              Word16* gain_pit, Word16* gain_cod) {
    Word16 g_code, qua_ener_MR122, qua_ener, exp, frac;

    index = shl(index, 2);

    if (mode == MODE_1020 || mode == MODE_740 || mode == MODE_670) {
        const Word16* p = &table_gain_highrates[index];
        *gain_pit = p[0];
        g_code = p[1];
        qua_ener_MR122 = p[2];
        qua_ener = p[3];
    } else if (mode == MODE_475) {
        // One entry holds both subframes of a pair; odd subframes use its second half.
        index = add(index, shl(sub(1, evenSubfr), 1));
        const Word16* p = &table_gain_MR475[index];
        *gain_pit = p[0];
        g_code = p[1];

        // The 4.75 table has no energy columns: log2(g_fac) in Q10 for the
        // 12.2 memory and 20*log10(g_fac) in Q10 for the other.
        Log2(L_deposit_l(g_code), &exp, &frac);  // g_fac is Q12
        exp = sub(exp, 12);
        qua_ener_MR122 = add(shr_r(frac, 5), shl(exp, 10));

        // 24660 Q12 ~= 6.0206 = 20*log10(2)
        Word32 L_tmp = Mpy_32_16(exp, frac, 24660);
        qua_ener = round_fx(L_shl(L_tmp, 13));
    } else {
        const Word16* p = &table_gain_lowrates[index];
        *gain_pit = p[0];
        g_code = p[1];
        qua_ener_MR122 = p[2];
        qua_ener = p[3];
    }

    gc_pred(pred_state, mode, code, &exp, &frac, nullptr, nullptr);

    // gcode0 (Q14) = 2^14 * 2^frac; g_fac is Q12 here.
    Word16 gcode0 = extract_l(Pow2(14, frac));
    Word32 L_tmp = L_mult(g_code, gcode0);
    L_tmp = L_shr(L_tmp, sub(10, exp));
    *gain_cod = extract_h(L_tmp);

    gc_pred_update(pred_state, qua_ener_MR122, qua_ener);
}

}  // namespace amrnb
