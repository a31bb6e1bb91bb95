#include "excitation.h"

#include "fixed_point/oper_32b.h"

namespace amrwb {

namespace {

// A pitch-interpolation sum (modulo 2^32) to its output: times 4, rounded,
// the high half's 16 bits, all modulo 2^32 (no clipping).
inline Word16 pitch_round(std::uint32_t dot) { return static_cast<Word16>(static_cast<Word32>(4u * dot + 0x8000u) >> 16); }

}  // namespace

void Pred_lt4(Word16 exc[], Word16 T0, Word16 frac, Word16 L_subfr) {
    constexpr int UP_SAMP = 4, L_INTERPOL2 = 16;
    const Word16* x = &exc[-T0];
    frac = negate(frac);
    if (frac < 0) {
        frac = add(frac, UP_SAMP);
        x--;
    }
    x = x - L_INTERPOL2 + 1;
    Word16 fir[2 * L_INTERPOL2];  // this phase's taps, side by side
    for (int i = 0; i < 2 * L_INTERPOL2; i++) fir[i] = inter4_2_Q14[UP_SAMP - 1 - frac + UP_SAMP * i];
    // The output is the sum (Q14 taps: times 4, rounded) in 32-bit integer
    // arithmetic, whose high half is kept as it is: where the interpolation
    // passes full scale it wraps around instead of clipping, as
    // libopencore-amrwb's does (it is what makes its clipping speech equal to
    // ours). The sums are first rounded with a clamp (the form the compiler
    // vectorises best); only an output at full scale can be one that wraps,
    // so from the first such output on they are taken again, one by one.
    // A short lag reads back samples written here: in chunks short enough
    // that each reads only samples written before it (copied, so the sums
    // need not wait on the stores), as a sample-by-sample loop reads them.
    const int reach = static_cast<int>(exc - x) - (2 * L_INTERPOL2 - 1);  // outputs whose inputs are all there
    if (reach <= 0) {
        for (int j = 0; j < L_subfr; j++)
            exc[j] = round_fx_wide(4 * std::int64_t{static_cast<Word32>(dot_wrap_loop<2 * L_INTERPOL2>(x + j, fir))});
    } else {
        Word16 window[L_SUBFR + 1 + 2 * L_INTERPOL2];
        for (int first = 0; first < L_subfr;) {
            const int n = L_subfr - first < reach ? L_subfr - first : reach;
            for (int k = 0; k < n + 2 * L_INTERPOL2 - 1; k++) window[k] = x[first + k];
            for (int j = 0; j < n; j++)
                exc[first + j] =
                    round_fx_wide(4 * std::int64_t{static_cast<Word32>(dot_wrap<2 * L_INTERPOL2>(window + j, fir))});
            first += n;
        }
    }
    // v ^ (v >> 15) is 32767 for 32767 and -32768 alone: one maximum finds them (a vector loop).
    Word16 top = 0;
    for (int j = 0; j < L_subfr; j++) {
        const Word16 m = static_cast<Word16>(exc[j] ^ (exc[j] >> 15));
        top = m > top ? m : top;
    }
    if (top != MAX_16) return;
    int full = 0;
    while (exc[full] != MAX_16 && exc[full] != MIN_16) full++;
    for (int j = full; j < L_subfr; j++) exc[j] = pitch_round(dot_wrap<2 * L_INTERPOL2>(x + j, fir));
}

void dec_acelp_2p_in_64(Word16 index, Word16 code[L_SUBFR]) {
    for (int i = 0; i < L_SUBFR; i++) code[i] = 0;
    const int i0 = ((index >> 6) & 0x1f) * 2;
    const int i1 = (index & 0x1f) * 2 + 1;
    code[i0] = (index & 0x800) ? -512 : 512;
    code[i1] = (index & 0x20) ? -512 : 512;
}

namespace {

constexpr Word16 NB_POS = 16;

// Each decoder below unpacks pulse positions (bit 4: sign) from index.
void dec_1p_N1(Word32 index, Word16 N, Word16 offset, Word16 pos[]) {
    Word32 mask = (1 << N) - 1;
    Word16 pos1 = static_cast<Word16>((index & mask) + offset);
    if (((index >> N) & 1) == 1) pos1 = static_cast<Word16>(pos1 + NB_POS);
    pos[0] = pos1;
}

void dec_2p_2N1(Word32 index, Word16 N, Word16 offset, Word16 pos[]) {
    Word32 mask = (1 << N) - 1;
    Word16 pos1 = static_cast<Word16>(((index >> N) & mask) + offset);
    Word32 i = (index >> (2 * N)) & 1;
    Word16 pos2 = static_cast<Word16>((index & mask) + offset);
    if (pos2 < pos1) {
        if (i == 1)
            pos1 = static_cast<Word16>(pos1 + NB_POS);
        else
            pos2 = static_cast<Word16>(pos2 + NB_POS);
    } else if (i == 1) {
        pos1 = static_cast<Word16>(pos1 + NB_POS);
        pos2 = static_cast<Word16>(pos2 + NB_POS);
    }
    pos[0] = pos1;
    pos[1] = pos2;
}

void dec_3p_3N1(Word32 index, Word16 N, Word16 offset, Word16 pos[]) {
    Word32 mask = (1 << (2 * N - 1)) - 1;
    Word32 idx = index & mask;
    Word16 j = offset;
    if (((index >> (2 * N - 1)) & 1) != 0) j = static_cast<Word16>(j + (1 << (N - 1)));
    dec_2p_2N1(idx, static_cast<Word16>(N - 1), j, pos);
    mask = (1 << (N + 1)) - 1;
    idx = (index >> (2 * N)) & mask;
    dec_1p_N1(idx, N, offset, pos + 2);
}

void dec_4p_4N1(Word32 index, Word16 N, Word16 offset, Word16 pos[]) {
    Word32 mask = (1 << (2 * N - 1)) - 1;
    Word32 idx = index & mask;
    Word16 j = offset;
    if (((index >> (2 * N - 1)) & 1) != 0) j = static_cast<Word16>(j + (1 << (N - 1)));
    dec_2p_2N1(idx, static_cast<Word16>(N - 1), j, pos);
    mask = (1 << (2 * N + 1)) - 1;
    idx = (index >> (2 * N)) & mask;
    dec_2p_2N1(idx, N, offset, pos + 2);
}

void dec_4p_4N(Word32 index, Word16 N, Word16 offset, Word16 pos[]) {
    const Word16 n_1 = static_cast<Word16>(N - 1);
    const Word16 j = static_cast<Word16>(offset + (1 << n_1));
    switch ((index >> (4 * N - 2)) & 3) {
    case 0:
        if (((index >> (4 * n_1 + 1)) & 1) == 0)
            dec_4p_4N1(index, n_1, offset, pos);
        else
            dec_4p_4N1(index, n_1, j, pos);
        break;
    case 1:
        dec_1p_N1(index >> (3 * n_1 + 1), n_1, offset, pos);
        dec_3p_3N1(index, n_1, j, pos + 1);
        break;
    case 2:
        dec_2p_2N1(index >> (2 * n_1 + 1), n_1, offset, pos);
        dec_2p_2N1(index, n_1, j, pos + 2);
        break;
    default:
        dec_3p_3N1(index >> (n_1 + 1), n_1, offset, pos);
        dec_1p_N1(index, n_1, j, pos + 3);
        break;
    }
}

void dec_5p_5N(Word32 index, Word16 N, Word16 offset, Word16 pos[]) {
    const Word16 n_1 = static_cast<Word16>(N - 1);
    const Word16 j = static_cast<Word16>(offset + (1 << n_1));
    Word32 idx = index >> (2 * N + 1);
    if (((index >> (5 * N - 1)) & 1) == 0)
        dec_3p_3N1(idx, n_1, offset, pos);
    else
        dec_3p_3N1(idx, n_1, j, pos);
    dec_2p_2N1(index, N, offset, pos + 3);
}

void dec_6p_6N_2(Word32 index, Word16 N, Word16 offset, Word16 pos[]) {
    const Word16 n_1 = static_cast<Word16>(N - 1);
    const Word16 j = static_cast<Word16>(offset + (1 << n_1));
    Word16 offsetA = j, offsetB = j;
    if (((index >> (6 * N - 5)) & 1) == 0)
        offsetA = offset;
    else
        offsetB = offset;
    switch ((index >> (6 * N - 4)) & 3) {
    case 0:
        dec_5p_5N(index >> N, n_1, offsetA, pos);
        dec_1p_N1(index, n_1, offsetA, pos + 5);
        break;
    case 1:
        dec_5p_5N(index >> N, n_1, offsetA, pos);
        dec_1p_N1(index, n_1, offsetB, pos + 5);
        break;
    case 2:
        dec_4p_4N(index >> (2 * n_1 + 1), n_1, offsetA, pos);
        dec_2p_2N1(index, n_1, offsetB, pos + 4);
        break;
    default:
        dec_3p_3N1(index >> (3 * n_1 + 1), n_1, offset, pos);
        dec_3p_3N1(index, n_1, j, pos + 3);
        break;
    }
}

void add_pulses(const Word16 pos[], int nb_pulse, int track, Word16 code[]) {
    for (int k = 0; k < nb_pulse; k++) {
        const int i = ((pos[k] & (NB_POS - 1)) << 2) + track;
        if ((pos[k] & NB_POS) == 0)
            code[i] = add(code[i], 512);
        else
            code[i] = sub(code[i], 512);
    }
}

}  // namespace

void dec_acelp_4p_in_64(const Word16 index[8], Word16 nbbits, Word16 code[L_SUBFR]) {
    Word16 pos[6];
    for (int i = 0; i < L_SUBFR; i++) code[i] = 0;
    // Each track's index; the long codes join a high and a low part.
    auto joined = [&](int k, int low_bits) {
        return (static_cast<Word32>(static_cast<std::uint16_t>(index[k])) << low_bits) + index[k + 4];
    };
    for (int k = 0; k < 4; k++) {
        switch (nbbits) {
        case 20: dec_1p_N1(index[k], 4, 0, pos); add_pulses(pos, 1, k, code); break;
        case 36: dec_2p_2N1(index[k], 4, 0, pos); add_pulses(pos, 2, k, code); break;
        case 44:
            if (k < 2) { dec_3p_3N1(index[k], 4, 0, pos); add_pulses(pos, 3, k, code); }
            else { dec_2p_2N1(index[k], 4, 0, pos); add_pulses(pos, 2, k, code); }
            break;
        case 52: dec_3p_3N1(index[k], 4, 0, pos); add_pulses(pos, 3, k, code); break;
        case 64: dec_4p_4N(joined(k, 14), 4, 0, pos); add_pulses(pos, 4, k, code); break;
        case 72:
            if (k < 2) { dec_5p_5N(joined(k, 10), 4, 0, pos); add_pulses(pos, 5, k, code); }
            else { dec_4p_4N(joined(k, 14), 4, 0, pos); add_pulses(pos, 4, k, code); }
            break;
        case 88: dec_6p_6N_2(joined(k, 11), 4, 0, pos); add_pulses(pos, 6, k, code); break;
        default: break;
        }
    }
}

// Gain decoder memory: [0..3] past quantised energies (Q10), [4] past pitch
// gain, [5] past code gain (Q3), [6] previous code gain, [7..11] pitch gains,
// [12..16] code gains, [17..21] pitch gains of good frames (for lagconc).
void Init_D_gain2(Word16 mem[DEC_GAIN_MEM]) {
    for (int i = 0; i < 4; i++) mem[i] = -14336;  // -14 dB in Q10
    for (int i = 4; i < DEC_GAIN_MEM; i++) mem[i] = 0;
}

void D_gain2(Word16 index, Word16 nbits, const Word16 code[], Word16 L_subfr, Word16* gain_pit, Word32* gain_cod,
             Word16 bfi, Word16 prev_bfi, Word16 state, Word16 unusable_frame, Word16 vad_hist,
             Word16 mem[DEC_GAIN_MEM]) {
    Word16* past_qua_en = mem;
    Word16* past_gain_pit = mem + 4;
    Word16* past_gain_code = mem + 5;
    Word16* prev_gc = mem + 6;
    Word16* pbuf = mem + 7;
    Word16* gbuf = mem + 12;
    Word16* pbuf2 = mem + 17;
    Word16 exp, frac;

    // 1/sqrt(energy of code / L_subfr)
    Word32 L_tmp = Dot_product12(code, code, L_subfr, &exp);
    exp = sub(exp, 24);
    Isqrt_n(&L_tmp, &exp);
    const Word16 gcode_inov = extract_h(L_shl(L_tmp, sub(exp, 3)));  // Q12

    if (bfi != 0) {
        Word16 tmp = median5(&pbuf[2]);
        *past_gain_pit = tmp;
        if (*past_gain_pit > 15565) *past_gain_pit = 15565;  // 0.95
        if (unusable_frame != 0)
            *gain_pit = mult(pdown_unusable_Q15[state], *past_gain_pit);
        else
            *gain_pit = mult(pdown_usable_Q15[state], *past_gain_pit);
        tmp = median5(&gbuf[2]);
        if (vad_hist > 2)
            *past_gain_code = tmp;
        else if (unusable_frame != 0)
            *past_gain_code = mult(cdown_unusable_Q15[state], tmp);
        else
            *past_gain_code = mult(cdown_usable_Q15[state], tmp);

        for (int i = 1; i < 5; i++) gbuf[i - 1] = gbuf[i];
        gbuf[4] = *past_gain_code;
        for (int i = 1; i < 5; i++) pbuf[i - 1] = pbuf[i];
        pbuf[4] = *past_gain_pit;
        if (unusable_frame != 0) {
            // A lost frame is muted: no excitation. Its subframes take the
            // three newest energies of the predictor to half the mean of all
            // four less 3 dB; the oldest stays.
            L_tmp = L_mult(past_qua_en[0], 4096);
            L_tmp = L_mac(L_tmp, past_qua_en[1], 4096);
            L_tmp = L_mac(L_tmp, past_qua_en[2], 4096);
            L_tmp = L_mac(L_tmp, past_qua_en[3], 4096);
            Word16 qua_ener = sub(extract_h(L_tmp), 3072);
            if (qua_ener < -14336) qua_ener = -14336;  // -14 dB
            past_qua_en[2] = past_qua_en[1];
            past_qua_en[1] = past_qua_en[0];
            past_qua_en[0] = qua_ener;
            *gain_pit = 0;
            *gain_cod = 0;
            return;
        }
        L_tmp = L_mult(past_qua_en[0], 8192);
        L_tmp = L_mac(L_tmp, past_qua_en[1], 8192);
        L_tmp = L_mac(L_tmp, past_qua_en[2], 8192);
        L_tmp = L_mac(L_tmp, past_qua_en[3], 8192);
        Word16 qua_ener = extract_h(L_tmp);
        qua_ener = sub(qua_ener, 3072);  // -3 dB
        if (qua_ener < -14336) qua_ener = -14336;
        past_qua_en[3] = past_qua_en[2];
        past_qua_en[2] = past_qua_en[1];
        past_qua_en[1] = past_qua_en[0];
        past_qua_en[0] = qua_ener;
        *gain_cod = L_mult(*past_gain_code, gcode_inov);  // Q3 * Q12 -> Q16
        return;
    }

    // gcode0 = 2^(0.166096 * (mean energy + predicted energy)), Q24 sums
    L_tmp = L_shl(L_deposit_h(30), 8);
    for (int i = 0; i < 4; i++) L_tmp = L_mac(L_tmp, pred_Q13[i], past_qua_en[i]);
    Word16 gcode0 = extract_h(L_tmp);  // Q8
    L_tmp = L_mult(gcode0, 5443);
    L_tmp = L_shr(L_tmp, 8);
    Word16 exp_gcode0;
    L_Extract(L_tmp, &exp_gcode0, &frac);
    gcode0 = extract_l(Pow2(14, frac));
    exp_gcode0 = sub(exp_gcode0, 14);

    const Word16* t_qua_gain = nbits == 6 ? t_qua_gain6b : t_qua_gain7b;
    *gain_pit = t_qua_gain[index * 2];
    const Word16 g_code = t_qua_gain[index * 2 + 1];  // Q11
    L_tmp = L_mult(g_code, gcode0);
    L_tmp = L_shl(L_tmp, add(exp_gcode0, 4));
    *gain_cod = L_tmp;  // Q16

    if (prev_bfi == 1) {
        L_tmp = L_mult(*prev_gc, 5120);  // 1.25 * previous gain
        if (*gain_cod > L_tmp && *gain_cod > 6553600) *gain_cod = L_tmp;
    }
    *past_gain_code = round_fx(L_shl(*gain_cod, 3));  // Q3 (can saturate)
    *past_gain_pit = *gain_pit;
    *prev_gc = *past_gain_code;
    for (int i = 1; i < 5; i++) gbuf[i - 1] = gbuf[i];
    gbuf[4] = *past_gain_code;
    for (int i = 1; i < 5; i++) pbuf[i - 1] = pbuf[i];
    pbuf[4] = *past_gain_pit;
    for (int i = 1; i < 5; i++) pbuf2[i - 1] = pbuf2[i];
    pbuf2[4] = *past_gain_pit;

    L_Extract(*gain_cod, &exp, &frac);
    L_tmp = Mpy_32_16(exp, frac, gcode_inov);
    *gain_cod = L_shl(L_tmp, 3);

    // qua_ener = 20*log10(g_code) in Q10
    Log2(L_deposit_l(g_code), &exp, &frac);
    exp = sub(exp, 11);
    L_tmp = Mpy_32_16(exp, frac, 24660);
    const Word16 qua_ener = extract_l(L_shr(L_tmp, 3));
    past_qua_en[3] = past_qua_en[2];
    past_qua_en[2] = past_qua_en[1];
    past_qua_en[1] = past_qua_en[0];
    past_qua_en[0] = qua_ener;
}

namespace {

void insertion_sort(Word16 array[], int n) {
    for (int i = 0; i < n; i++) {
        const Word16 x = array[i];
        int j = i - 1;
        while (j >= 0 && x < array[j]) {
            array[j + 1] = array[j];
            j--;
        }
        array[j + 1] = x;
    }
}

// A lag drawn around the mean of the three largest past lags.
Word16 random_lag(const Word16 lag_hist[LAG_HIST], Word16* seed) {
    Word16 lag_hist2[LAG_HIST];
    for (int i = 0; i < LAG_HIST; i++) lag_hist2[i] = lag_hist[i];
    insertion_sort(lag_hist2, LAG_HIST);
    Word16 lagDif = sub(lag_hist2[4], lag_hist2[2]);
    if (lagDif > 40) lagDif = 40;
    const Word16 D = Random(seed);
    const Word16 D2 = mult(shr(lagDif, 1), D);
    const Word16 tmp = add(add(lag_hist2[2], lag_hist2[3]), lag_hist2[4]);
    return add(mult(tmp, 10923), D2);
}

}  // namespace

void lagconc(const Word16 gain_hist[LAG_HIST], const Word16 lag_hist[LAG_HIST], Word16* T0, const Word16* old_T0,
             Word16* seed, Word16 unusable_frame) {
    const Word16 lastGain = gain_hist[4];
    const Word16 secLastGain = gain_hist[3];
    const Word16 lastLag = lag_hist[0];
    Word16 minLag = lag_hist[0], maxLag = lag_hist[0], minGain = gain_hist[0];
    for (int i = 1; i < LAG_HIST; i++) {
        if (lag_hist[i] < minLag) minLag = lag_hist[i];
        if (lag_hist[i] > maxLag) maxLag = lag_hist[i];
        if (gain_hist[i] < minGain) minGain = gain_hist[i];
    }
    const Word16 lagDif = sub(maxLag, minLag);

    if (unusable_frame != 0) {
        if (minGain > 8192 && lagDif < 10)
            *T0 = *old_T0;
        else if (lastGain > 8192 && secLastGain > 8192)
            *T0 = lag_hist[0];
        else
            *T0 = random_lag(lag_hist, seed);
        if (*T0 > maxLag) *T0 = maxLag;
        if (*T0 < minLag) *T0 = minLag;
        return;
    }

    Word16 meanLag = 0;
    for (int i = 0; i < LAG_HIST; i++) meanLag = add(meanLag, lag_hist[i]);
    meanLag = mult(meanLag, 6554);
    const Word16 tmp = sub(*T0, maxLag);
    const Word16 tmp2 = sub(*T0, lastLag);
    if (lagDif < 10 && *T0 > sub(minLag, 5) && tmp < 5) return;
    if (lastGain > 8192 && secLastGain > 8192 && tmp2 > -10 && tmp2 < 10) return;
    if (minGain < 6554 && lastGain == minGain && *T0 > minLag && *T0 < maxLag) return;
    if (lagDif < 70 && *T0 > minLag && *T0 < maxLag) return;
    if (*T0 > meanLag && *T0 < maxLag) return;
    if (minGain > 8192 && lagDif < 10)
        *T0 = lag_hist[0];
    else if (lastGain > 8192 && secLastGain > 8192)
        *T0 = lag_hist[0];
    else
        *T0 = random_lag(lag_hist, seed);
    if (*T0 > maxLag) *T0 = maxLag;
    if (*T0 < minLag) *T0 = minLag;
}

void Phase_dispersion(Word16 gain_code, Word16 gain_pit, Word16 code[L_SUBFR], Word16 mode, Word16 disp_mem[8]) {
    constexpr Word16 pitch_0_9 = 14746, pitch_0_6 = 9830;  // Q14
    Word16* prev_state = &disp_mem[0];
    Word16* prev_gain_code = &disp_mem[1];
    Word16* prev_gain_pit = &disp_mem[2];

    Word16 state = gain_pit < pitch_0_6 ? 0 : (gain_pit < pitch_0_9 ? 1 : 2);
    for (int i = 5; i > 0; i--) prev_gain_pit[i] = prev_gain_pit[i - 1];
    prev_gain_pit[0] = gain_pit;

    if (sub(sub(gain_code, *prev_gain_code), shl(*prev_gain_code, 1)) > 0) {
        if (state < 2) state = add(state, 1);  // onset
    } else {
        Word16 j = 0;
        for (int i = 0; i < 6; i++)
            if (prev_gain_pit[i] < pitch_0_6) j = add(j, 1);
        if (j > 2) state = 0;
        if (sub(state, *prev_state) > 1) state = sub(state, 1);
    }
    *prev_gain_code = gain_code;
    *prev_state = state;

    state = add(state, mode);
    if (state >= 2) return;
    const Word16* imp = state == 0 ? ph_imp_low : ph_imp_mid;
    // Each mult_r is at most |code[i]| max|imp| / 2^15 + 1/2 in size (no tap
    // is -32768): while those add up to less than 2^15, no running sum of
    // the saturating adds leaves 16 bits and the plain sums are the chains.
    // The bound is sum|code| max|imp| + 32768 per nonzero code value.
    struct TableFacts {
        std::int64_t size;
        bool has_min16;
    };
    static const TableFacts facts[2] = {{max_abs(ph_imp_low, L_SUBFR), has_min16(ph_imp_low, L_SUBFR)},
                                        {max_abs(ph_imp_mid, L_SUBFR), has_min16(ph_imp_mid, L_SUBFR)}};
    const TableFacts& imp_facts = facts[state];
    Word32 code_size = 0, nonzero = 0;
    for (int i = 0; i < L_SUBFR; i++) {
        code_size += code[i] < 0 ? -code[i] : code[i];
        nonzero += code[i] != 0;
    }
    const std::int64_t bound = code_size * imp_facts.size + std::int64_t{32768} * nonzero;
    // The sums then stay within 16 bits, so they are kept in 16-bit lanes
    // (vector code), each mult_r taken from the product's halves:
    // (p + 2^14) >> 15 is twice the high half plus bits 15 and 14 of the low.
    if (bound < (std::int64_t{32767} << 15) && !imp_facts.has_min16) {
        std::uint16_t sum[2 * L_SUBFR] = {};
        for (int i = 0; i < L_SUBFR; i++) {
            if (code[i] == 0) continue;
            const Word16 c = code[i];
            for (int j = 0; j < L_SUBFR; j++) {
                const auto hi = static_cast<std::uint16_t>((c * imp[j]) >> 16);
                const auto lo = static_cast<std::uint16_t>(c * imp[j]);
                sum[i + j] = static_cast<std::uint16_t>(sum[i + j] + 2 * hi + (lo >> 15) + ((lo >> 14) & 1));
            }
        }
        for (int i = 0; i < L_SUBFR; i++) code[i] = static_cast<Word16>(sum[i] + sum[i + L_SUBFR]);
        return;
    }
    Word16 code2[2 * L_SUBFR] = {};
    for (int i = 0; i < L_SUBFR; i++) {
        if (code[i] == 0) continue;
        for (int j = 0; j < L_SUBFR; j++) code2[i + j] = add(code2[i + j], mult_r(code[i], imp[j]));
    }
    for (int i = 0; i < L_SUBFR; i++) code[i] = add(code2[i], code2[i + L_SUBFR]);
}

Word16 voice_factor(const Word16 exc[], Word16 Q_exc, Word16 gain_pit, const Word16 code[], Word16 gain_code,
                    Word16 L_subfr) {
    Word16 exp1, exp2;
    Word16 ener1 = extract_h(Dot_product12(exc, exc, L_subfr, &exp1));
    exp1 = sub(exp1, add(Q_exc, Q_exc));
    Word32 L_tmp = L_mult(gain_pit, gain_pit);
    Word16 exp = norm_l(L_tmp);
    Word16 tmp = extract_h(L_shl(L_tmp, exp));
    ener1 = mult(ener1, tmp);
    exp1 = sub(sub(exp1, exp), 10);  // gain_pit Q14 -> Q9

    Word16 ener2 = extract_h(Dot_product12(code, code, L_subfr, &exp2));
    exp = norm_s(gain_code);
    tmp = shl(gain_code, exp);
    tmp = mult(tmp, tmp);
    ener2 = mult(ener2, tmp);
    exp2 = sub(exp2, add(exp, exp));

    const Word16 i = sub(exp1, exp2);
    // The exponents differ by 31 or more where one part is the energy of a
    // zero excitation (the first subframe after a muted frame): the
    // reference's shift by 32 or more bits then shifts by that many less 32,
    // and so does ours. With no code gain (a subframe whose gain the limit
    // after a loss took to 0) the reference shifts the adaptive energy by
    // ZERO_GAIN_EXTRA_SHIFT more, as found by experiment (docs/decoder.md).
    constexpr Word16 ZERO_GAIN_EXTRA_SHIFT = 10;
    if (i >= 0) {
        ener1 = shr(ener1, 1);
        ener2 = shr_mod32(ener2, add(i, 1));
    } else {
        ener1 = shr_mod32(ener1, add(sub(1, i), gain_code == 0 ? ZERO_GAIN_EXTRA_SHIFT : 0));
        ener2 = shr(ener2, 1);
    }
    tmp = sub(ener1, ener2);
    ener1 = add(add(ener1, ener2), 1);
    if (tmp >= 0) return div_s(tmp, ener1);
    return negate(div_s(negate(tmp), ener1));
}

void agc2(const Word16 sig_in[], Word16 sig_out[], Word16 l_trm) {
    // The energies are chains of squares of x >> 2 from 0: energy_sum of the shifted signal.
    Word16 quarter[L_SUBFR];
    for (int i = 0; i < l_trm; i++) quarter[i] = shr(sig_out[i], 2);
    Word32 s = energy_sum(quarter, l_trm);
    if (s == 0) return;
    // Where the energy reaches 2^30 its normalising shift is -1, which
    // libopencore-amrwb takes as a 32-bit machine's shift, by -1 modulo 32:
    // the gain's numerator then comes out 0 (the energy is even) and the
    // gain at its largest, 4, as in its output. One rule: gain_out_shift.
    Word16 exp = sub(norm_l(s), 1);
    const Word16 gain_out = round_fx(gain_out_shift(s, exp));

    for (int i = 0; i < l_trm; i++) quarter[i] = shr(sig_in[i], 2);
    s = energy_sum(quarter, l_trm);
    Word16 g0 = 0;
    if (s != 0) {
        const Word16 i = norm_l(s);
        // From 0x7fff8000 up the normalised energy rounds to -32768 (as the
        // reference's rounding does, round_wb), out of the division's range:
        // the ratio is 0 and the gain at its largest, 4.
        const Word16 gain_in = round_wb(L_shl(s, i));
        exp = sub(exp, i);
        s = L_deposit_l(div_s(gain_out, gain_in));
        s = L_shl(s, 7);
        s = L_shr(s, exp);
        s = Isqrt(s);
        g0 = round_fx(L_shl(s, 9));
    }
    // extract_h(L_shl(L_mult(x, g0), 2)): the product times 8, clamped once
    // (L_mult is exact unless both are -32768, and then both clamp alike).
    for (int i = 0; i < l_trm; i++) sig_out[i] = extract_h(L_shl_wide(8 * std::int64_t{sig_out[i] * g0}, 0));
}

void Preemph(Word16 x[], Word16 mu, Word16 lg, Word16* mem) {
    // round_fx(L_msu(x << 16, x1, mu)) is x plus the rounded product's part
    // (x << 16 is a whole multiple of 2^16), computed in 64 bits. Where the
    // chain saturates (L_mult(-32768, -32768), or the sum leaving 32 bits),
    // both end at the same 16-bit value, which the tests check.
    Word16 prev[L_SUBFR16k];
    prev[0] = *mem;
    for (int i = 1; i < lg; i++) prev[i] = x[i - 1];
    *mem = x[lg - 1];
    for (int i = 0; i < lg; i++) x[i] = saturate(static_cast<Word32>(x[i] + ((0x8000 - 2 * std::int64_t{prev[i] * mu}) >> 16)));
}

void Pit_shrp(Word16 x[], Word16 pit_lag, Word16 sharp, Word16 L_subfr) {
    // As in Preemph: x plus the rounded product's part, in 64 bits.
    for (int i = pit_lag; i < L_subfr; i++) x[i] = saturate(static_cast<Word32>(x[i] + ((0x8000 + 2 * std::int64_t{x[i - pit_lag] * sharp}) >> 16)));
}

void lowpass_excitation(const Word16 x[], Word16 y[L_SUBFR]) {
    // The taps add up to 32768 and are positive: the chain lies between
    // -2^31 and 2^31 - 2^16 and never saturates, so it is the plain sum.
    for (int i = 0; i < L_SUBFR; i++) y[i] = round_fx(2 * (5898 * (x[i - 1] + x[i + 1]) + 20972 * x[i]));
}

void mix_excitation(Word16 y[L_SUBFR], const Word16 code[L_SUBFR], Word16 gain_code, const Word16 x[L_SUBFR],
                    Word16 gain_pit) {
    // round_wb(L_shl(L_mac(L_shl(L_mult(c, g), 5), x, p), 1)) (the reference's
    // rounding): L_mult(c, g) << 5 is the product times 64 clamped (also for
    // -32768 by -32768), a clamp before a doubling is the doubling clamped,
    // and round_wb of a clamped value is round_wb_wide of the value: one wide
    // sum, when the pitch gain is not -32768 (then L_mult(x, p) is exact).
    // The plain form below stays clear of the rounding's edge.
    if (gain_pit == MIN_16) {
        for (int i = 0; i < L_SUBFR; i++) {
            Word32 L_tmp = L_shl(L_mult(code[i], gain_code), 5);
            L_tmp = L_mac(L_tmp, x[i], gain_pit);
            y[i] = round_wb(L_shl(L_tmp, 1));
        }
        return;
    }
    // Where 64 |code| |gain_code| + 2 |x| |gain_pit| < 2^30 - 2^16, nothing clamps
    // and the sum times 2 is exact in 32 bits.
    const std::int64_t bound = 64 * std::int64_t{max_abs(code, L_SUBFR)} * (gain_code < 0 ? -gain_code : gain_code) +
                               2 * std::int64_t{max_abs(x, L_SUBFR)} * (gain_pit < 0 ? -gain_pit : gain_pit);
    if (bound < (std::int64_t{1} << 30) - (1 << 16)) {
        for (int i = 0; i < L_SUBFR; i++) y[i] = saturate((4 * (32 * (code[i] * gain_code) + x[i] * gain_pit) + 0x8000) >> 16);
        return;
    }
    for (int i = 0; i < L_SUBFR; i++) {
        const Word32 coded = L_shl_wide(64 * std::int64_t{code[i] * gain_code}, 0);
        y[i] = round_wb_wide(2 * (std::int64_t{coded} + 2 * (x[i] * gain_pit)));
    }
}

void enhance_code(const Word16 code[L_SUBFR], Word16 fac, Word16 y[L_SUBFR]) {
    // The chain is code << 16 less two products of at most 2^14 fac each in
    // size; while |code| < 2^14 and fac < 2^13 (fac is 4096 + voice_fac / 8)
    // it cannot leave 32 bits, and rounding the plain sum is code plus the
    // rounded products' part (code << 16 is a whole multiple of 2^16).
    const bool fits = fac >= 0 && fac < 8192 && max_abs(code, L_SUBFR) < 16384;
    if (!fits) {
        y[0] = round_fx(L_msu(L_deposit_h(code[0]), code[1], fac));
        for (int i = 1; i < L_SUBFR - 1; i++) {
            Word32 L_tmp = L_msu(L_deposit_h(code[i]), code[i + 1], fac);
            y[i] = round_fx(L_msu(L_tmp, code[i - 1], fac));
        }
        y[L_SUBFR - 1] = round_fx(L_msu(L_deposit_h(code[L_SUBFR - 1]), code[L_SUBFR - 2], fac));
        return;
    }
    y[0] = static_cast<Word16>(code[0] + ((0x8000 - 2 * fac * code[1]) >> 16));
    for (int i = 1; i < L_SUBFR - 1; i++)
        y[i] = static_cast<Word16>(code[i] + ((0x8000 - 2 * fac * (code[i - 1] + code[i + 1])) >> 16));
    y[L_SUBFR - 1] = static_cast<Word16>(code[L_SUBFR - 1] + ((0x8000 - 2 * fac * code[L_SUBFR - 2]) >> 16));
}

}  // namespace amrwb
