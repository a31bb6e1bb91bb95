#include "fixed_codebook.h"

#include "tables.h"

namespace amrnb {

namespace {

// Pulse amplitudes (Q13) of the 2, 3 and 4 pulse codebooks: +1.0 and -1.0.
constexpr Word16 PULSE_POS = 8191;
constexpr Word16 PULSE_NEG = -8192;

// Pulse amplitude (Q13) of the 8-pulse codebook; both signs use 8191.
constexpr Word16 POS_CODE_MR102 = 8191;
constexpr Word16 NEG_CODE_MR102 = 8191;
constexpr Word16 NB_TRACK_MR102 = 4;

// Pulse amplitude (Q12) of the 10-pulse codebook.
constexpr Word16 PULSE_MR122 = 4096;

void clear_code(Word16 cod[]) {
    for (Word16 i = 0; i < L_CODE; i++) cod[i] = 0;
}

// Position of grid index i (0..7) on a track of the 2-4 pulse codebooks:
// i*5 + track (every value here is small, no operation saturates).
Word16 track_position(Word16 i, Word16 track) { return add(add(i, shl(i, 2)), track); }

// One pulse per position, sign bit j of sign: 1 positive, 0 negative.
void place_signed_pulses(const Word16 pos[], Word16 nb_pulse, Word16 sign, Word16 cod[]) {
    clear_code(cod);
    for (Word16 j = 0; j < nb_pulse; j++) {
        Word16 i = static_cast<Word16>(sign & 1);
        sign = shr(sign, 1);
        cod[pos[j]] = i != 0 ? PULSE_POS : PULSE_NEG;
    }
}

// 10-bit index of three pulse positions 0..9 (each 2x5): 7 bits hold the
// three base-5 digits, 3 bits the three parity bits.
void decompress10(Word16 MSBs, Word16 LSBs, Word16 index1, Word16 index2, Word16 index3, Word16 pos_indx[]) {
    if (sub(MSBs, 124) > 0) MSBs = 124;

    Word16 ia = mult(MSBs, 1311);  // MSBs / 25
    ia = sub(MSBs, extract_l(L_shr(L_mult(ia, 25), 1)));
    Word16 ib = mult(ia, 6554);  // ia / 5
    ib = sub(ia, extract_l(L_shr(L_mult(ib, 5), 1)));
    ib = shl(ib, 1);
    Word16 ic = sub(LSBs, shl(shr(LSBs, 2), 2));
    pos_indx[index1] = add(ib, static_cast<Word16>(ic & 1));

    ib = mult(ia, 6554);
    ib = shl(ib, 1);
    pos_indx[index2] = add(ib, shr(ic, 1));

    ib = shr(LSBs, 2);
    ic = mult(MSBs, 1311);
    ic = shl(ic, 1);
    pos_indx[index3] = add(ib, ic);
}

// Signs and position indices (0..9 within the track) of the 8 pulses.
void decompress_code(const Word16 indx[], Word16 sign_indx[], Word16 pos_indx[]) {
    for (Word16 i = 0; i < NB_TRACK_MR102; i++) sign_indx[i] = indx[i];

    // Pulses 0, 4, 1 and 2, 6, 5: 10 bits each (7 + 3).
    Word16 MSBs = shr(indx[NB_TRACK_MR102], 3);
    Word16 LSBs = static_cast<Word16>(indx[NB_TRACK_MR102] & 7);
    decompress10(MSBs, LSBs, 0, 4, 1, pos_indx);

    MSBs = shr(indx[NB_TRACK_MR102 + 1], 3);
    LSBs = static_cast<Word16>(indx[NB_TRACK_MR102 + 1] & 7);
    decompress10(MSBs, LSBs, 2, 6, 5, pos_indx);

    // Pulses 3 and 7: 7 bits (5 for the 25 digit pairs, 2 parity bits).
    MSBs = shr(indx[NB_TRACK_MR102 + 2], 2);
    LSBs = static_cast<Word16>(indx[NB_TRACK_MR102 + 2] & 3);

    // MSBs0_24 = (MSBs * 25 + 12) / 32
    Word16 MSBs0_24 = shr(add(extract_l(L_shr(L_mult(MSBs, 25), 1)), 12), 5);

    Word16 ia = static_cast<Word16>(mult(MSBs0_24, 6554) & 1);
    Word16 ib = sub(MSBs0_24, extract_l(L_shr(L_mult(mult(MSBs0_24, 6554), 5), 1)));
    if (sub(ia, 1) == 0) ib = sub(4, ib);
    pos_indx[3] = add(shl(ib, 1), static_cast<Word16>(LSBs & 1));

    ia = mult(MSBs0_24, 6554);
    ia = shl(ia, 1);
    pos_indx[7] = add(ia, shr(LSBs, 1));
}

}  // namespace

void decode_2i40_9bits(Word16 subNr, Word16 sign, Word16 index, Word16 cod[]) {
    Word16 pos[2];

    // Bit 6 selects the track pair; the pair also depends on the subframe.
    Word16 j = static_cast<Word16>(shr(index, 3) & 8);
    j = add(j, shl(subNr, 1));

    pos[0] = track_position(static_cast<Word16>(index & 7), startPos[j]);
    index = shr(index, 3);
    pos[1] = track_position(static_cast<Word16>(index & 7), startPos[j + 1]);

    place_signed_pulses(pos, 2, sign, cod);
}

void decode_2i40_11bits(Word16 sign, Word16 index, Word16 cod[]) {
    Word16 pos[2];

    // Pulse 0 on track 1 or 3.
    Word16 j = static_cast<Word16>(index & 1);
    index = shr(index, 1);
    pos[0] = track_position(static_cast<Word16>(index & 7), add(1, shl(j, 1)));

    // Pulse 1 on track 0, 1, 2 or (j == 3) 4.
    index = shr(index, 3);
    j = static_cast<Word16>(index & 3);
    index = shr(index, 2);
    pos[1] = track_position(static_cast<Word16>(index & 7), sub(j, 3) == 0 ? Word16{4} : j);

    place_signed_pulses(pos, 2, sign, cod);
}

void decode_3i40_14bits(Word16 sign, Word16 index, Word16 cod[]) {
    Word16 pos[3];

    // Pulse 0 on track 0.
    pos[0] = track_position(static_cast<Word16>(index & 7), 0);

    // Pulse 1 on track 1 or 3.
    index = shr(index, 3);
    Word16 j = static_cast<Word16>(index & 1);
    index = shr(index, 1);
    pos[1] = track_position(static_cast<Word16>(index & 7), add(1, shl(j, 1)));

    // Pulse 2 on track 2 or 4.
    index = shr(index, 3);
    j = static_cast<Word16>(index & 1);
    index = shr(index, 1);
    pos[2] = track_position(static_cast<Word16>(index & 7), add(2, shl(j, 1)));

    place_signed_pulses(pos, 3, sign, cod);
}

void decode_4i40_17bits(Word16 sign, Word16 index, Word16 cod[]) {
    Word16 pos[4];

    // Pulses 0, 1, 2 on tracks 0, 1, 2; positions Gray coded.
    for (Word16 track = 0; track < 3; track++) {
        pos[track] = track_position(dgray[index & 7], track);
        index = shr(index, 3);
    }

    // Pulse 3 on track 3 or 4.
    Word16 j = static_cast<Word16>(index & 1);
    index = shr(index, 1);
    pos[3] = track_position(dgray[index & 7], add(3, j));

    place_signed_pulses(pos, 4, sign, cod);
}

void dec_8i40_31bits(const Word16 index[], Word16 cod[]) {
    Word16 linear_signs[NB_TRACK_MR102];
    Word16 linear_codewords[8];

    clear_code(cod);
    decompress_code(index, linear_signs, linear_codewords);

    // Two pulses per track j (step 4); the second pulse carries the first's
    // sign, inverted when it lies before the first.
    for (Word16 j = 0; j < NB_TRACK_MR102; j++) {
        Word16 i = linear_codewords[j];
        i = extract_l(L_shr(L_mult(i, 4), 1));
        Word16 pos1 = add(i, j);

        Word16 sign = linear_signs[j] == 0 ? POS_CODE_MR102 : static_cast<Word16>(-NEG_CODE_MR102);
        cod[pos1] = sign;

        i = linear_codewords[add(j, 4)];
        i = extract_l(L_shr(L_mult(i, 4), 1));
        Word16 pos2 = add(i, j);

        if (sub(pos2, pos1) < 0) sign = negate(sign);
        cod[pos2] = add(cod[pos2], sign);
    }
}

void dec_10i40_35bits(const Word16 index[], Word16 cod[]) {
    clear_code(cod);

    // Pulses j and j+5 on track j (step 5); index[j] holds the sign bit
    // (bit 3) and Gray-coded position, index[j+5] the second position.
    for (Word16 j = 0; j < NB_TRACK; j++) {
        Word16 tmp = index[j];
        Word16 i = static_cast<Word16>(tmp & 7);
        i = dgray[i];
        i = extract_l(L_shr(L_mult(i, 5), 1));
        Word16 pos1 = add(i, j);

        i = static_cast<Word16>(shr(tmp, 3) & 1);
        Word16 sign = i == 0 ? PULSE_MR122 : static_cast<Word16>(-PULSE_MR122);
        cod[pos1] = sign;

        i = static_cast<Word16>(index[add(j, 5)] & 7);
        i = dgray[i];
        i = extract_l(L_shr(L_mult(i, 5), 1));
        Word16 pos2 = add(i, j);

        if (sub(pos2, pos1) < 0) sign = negate(sign);
        cod[pos2] = add(cod[pos2], sign);
    }
}

}  // namespace amrnb
