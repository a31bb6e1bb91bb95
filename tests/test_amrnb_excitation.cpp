// Excitation decoding of the AMR-NB decoder: pitch lags, fractional-delay
// adaptive excitation, algebraic codebooks and gain decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "fixed_codebook.h"
#include "gain_decode.h"
#include "pitch.h"
#include "tables.h"

using namespace amrnb;

namespace {

// ---------------------------------------------------------------------------
// Pitch lag decoding
// ---------------------------------------------------------------------------

struct Lag {
    // A lag of T0 + frac/3 samples. With frac kept in -1..1 each lag has one form, so 84 2/3 is T0
    // 85 with frac -1.
    Word16 T0, frac;
};

// Returns the two outputs of Dec_lag3 as one value. The tests select the absolute coding with
// i_subfr 0, the relative one with i_subfr 40 and flag4 0, and the four-bit one with i_subfr 40
// and flag4 1.
Lag lag3(Word16 index, Word16 t0_min, Word16 t0_max, Word16 i_subfr, Word16 T0_prev, Word16 flag4) {
    Lag l{};
    Dec_lag3(index, t0_min, t0_max, i_subfr, T0_prev, &l.T0, &l.frac, flag4);
    return l;
}

TEST(PitchLag, ThirdResolutionAbsoluteLagCoversEveryIndex) {
    // 19 1/3 .. 84 2/3 in thirds for indices 0..196, then integer 85 .. 143.
    for (int index = 0; index < 256; index++) {
        Lag l = lag3(static_cast<Word16>(index), 0, 0, 0, 0, 0);
        SCOPED_TRACE(index);
        if (index < 197) {
            // Comparing in thirds avoids fractions: index 0 gives 58 = 3 * 19 + 1, and index 196
            // gives 254 = 3 * 85 - 1. The sum alone would also accept T0 18 with frac 4, hence the
            // range checks on frac.
            EXPECT_EQ(3 * l.T0 + l.frac, 58 + index);
            EXPECT_GE(l.frac, -1);
            EXPECT_LE(l.frac, 1);
        } else {
            EXPECT_EQ(l.T0, index - 112);
            EXPECT_EQ(l.frac, 0);
        }
    }
    Lag first = lag3(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(first.T0, PIT_MIN - 1);
    EXPECT_EQ(first.frac, 1);
    Lag last = lag3(255, 0, 0, 0, 0, 0);
    EXPECT_EQ(last.T0, PIT_MAX);
}

TEST(PitchLag, ThirdResolutionRelativeLagStartsTwoThirdsBelowMinimum) {
    for (int index = 0; index < 64; index++) {
        Lag l = lag3(static_cast<Word16>(index), 50, 59, 40, 0, 0);
        SCOPED_TRACE(index);
        // Index 0 gives 148 = 3 * 49 + 1, a lag of 49 1/3, and index 63 gives 211 = 3 * 70 + 1, a
        // lag of 70 1/3. Neither t0_max nor the previous lag, passed as 0, enters the expected
        // value.
        EXPECT_EQ(3 * l.T0 + l.frac, 3 * 50 - 2 + index);
        EXPECT_GE(l.frac, -1);
        EXPECT_LE(l.frac, 1);
    }
}

TEST(PitchLag, FourBitRelativeLagAroundLimitedPreviousLag) {
    struct Case {
        Word16 t0_min, t0_max, T0_prev, centre;  // centre: previous lag after limiting
    };
    // In a window of ten lags both limits meet at one lag, 45 + 5 = 54 - 4 = 50, so the centre is
    // the same for any previous lag. The narrow window separates them: 40 + 5 = 45, while 46 - 4 =
    // 42 has no effect.
    const Case cases[] = {
        {45, 54, 50, 50},  // inside the window
        {45, 54, 60, 50},  // above: limited to t0_min + 5
        {20, 29, 20, 25},  // below: raised to t0_max - 4
        {40, 46, 50, 45},  // narrow window: only the upper limit bites
    };
    for (const Case& c : cases) {
        for (int index = 0; index < 16; index++) {
            SCOPED_TRACE(::testing::Message() << "T0_prev " << c.T0_prev << " index " << index);
            Lag l = lag3(static_cast<Word16>(index), c.t0_min, c.t0_max, 40, c.T0_prev, 1);
            // For centre 50, indices 0 to 3 give 45 to 48, index 4 gives 145 thirds or 48 1/3,
            // index 11 gives 152 thirds or 50 2/3, and indices 12 to 15 give 51 to 54. The
            // resolution is thus finest next to the previous lag.
            int expected_thirds;
            if (index < 4) {
                expected_thirds = 3 * (c.centre - 5 + index);  // integers -5 .. -2
            } else if (index < 12) {
                expected_thirds = 3 * c.centre + index - 9;  // thirds -1 2/3 .. +2/3
            } else {
                expected_thirds = 3 * (c.centre + 1 + index - 12);  // integers +1 .. +4
            }
            EXPECT_EQ(3 * l.T0 + l.frac, expected_thirds);
            EXPECT_GE(l.frac, -1);
            EXPECT_LE(l.frac, 1);
            if (index < 4 || index >= 12) {
                EXPECT_EQ(l.frac, 0);
            }
        }
    }
}

TEST(PitchLag, SixthResolutionAbsoluteAndRelative) {
    for (int index = 0; index < 512; index++) {
        Word16 T0 = 0, frac = 0;
        Dec_lag6(static_cast<Word16>(index), PIT_MIN_MR122, PIT_MAX, 0, &T0, &frac);
        SCOPED_TRACE(index);
        if (index < 463) {
            // Six consecutive values of frac make the split unique: index 0 gives 105 = 6 * 17 +
            // 3, and index 462 gives 567 = 6 * 94 + 3. The integer lags then go on from 95 at
            // index 463.
            EXPECT_EQ(6 * T0 + frac, 105 + index);  // 17 3/6 upwards
            EXPECT_GE(frac, -2);
            EXPECT_LE(frac, 3);
        } else {
            EXPECT_EQ(T0, index - 368);
            EXPECT_EQ(frac, 0);
        }
    }

    // Relative: window of 10 lags from previous - 5, kept inside 18 .. 143.
    struct Case {
        Word16 previous, window_min;
    };
    // Previous lag 60 leaves the window at 55. The other two cases hit the ends: 18 - 5 is raised
    // to 18, and 143 - 5 is lowered to 134 so that the ten lags end at 143.
    for (const Case c : {Case{60, 55}, Case{PIT_MIN_MR122, PIT_MIN_MR122}, Case{PIT_MAX, PIT_MAX - 9}}) {
        for (int index = 0; index < 64; index++) {
            // T0 carries the previous lag in and the decoded lag out, so it must be set again for
            // each index; otherwise each lag would be decoded relative to the one before.
            Word16 T0 = c.previous, frac = 0;
            Dec_lag6(static_cast<Word16>(index), PIT_MIN_MR122, PIT_MAX, 40, &T0, &frac);
            SCOPED_TRACE(::testing::Message() << "previous " << c.previous << " index " << index);
            // For previous lag 60, index 0 gives 6 * 55 - 3 = 327 sixths, a lag of 54 3/6, so the
            // range starts half a sample below the window.
            EXPECT_EQ(6 * T0 + frac, 6 * c.window_min - 3 + index);
        }
    }
}

// ---------------------------------------------------------------------------
// Fractional-delay adaptive excitation
// ---------------------------------------------------------------------------

constexpr int kPast = PIT_MAX + L_INTERPOL + 1;

// Zeroed past and current subframe in one array, as the filter reads backwards from exc and writes
// forwards from it. exc points into the object's own data, so a copied buffer would still refer to
// the array of its source.
struct ExcitationBuffer {
    Word16 data[kPast + L_SUBFR] = {};
    Word16* exc = data + kPast;  // exc[-kPast .. -1] is the past excitation
};

constexpr double kPi = 3.14159265358979323846;

void fill_sine_past(ExcitationBuffer& b, double hz, double amplitude) {
    const double w = 2 * kPi * hz / 8000;
    // Only the past is written. The phase is zero at n = 0, so the undelayed continuation into the
    // subframe is amplitude * sin(w * n), which the tests can compute directly.
    for (int n = -kPast; n < 0; n++) b.exc[n] = static_cast<Word16>(std::lround(amplitude * std::sin(w * n)));
}

TEST(PredLt, DelaysThePastExcitationByTheFractionalLag) {
    // A 500 Hz sine delayed by T0 + frac/resolution; a wrong sign or scale of
    // the fraction misses by thousands, the filter's own ripple by tens.
    struct Case {
        // flag3 gives the unit of frac: thirds of a sample when 1, sixths when 0.
        Word16 T0, frac, flag3;
    };
    // The two units cross-check each other, as frac 1 in thirds and frac 2 in sixths are both a
    // delay of 60 1/3. The lags are long enough that the filter, which also reads up to ten
    // samples after the delayed point, needs past samples only: for T0 51 the last one read is
    // exc[-2].
    const Case cases[] = {
        {60, 0, 1}, {60, 1, 1}, {60, -1, 1},                                   // thirds
        {60, 0, 0}, {60, 1, 0}, {60, 2, 0}, {60, 3, 0}, {60, -1, 0}, {60, -2, 0},  // sixths
        {143, 1, 1}, {51, -2, 0},
    };
    const double amplitude = 10000, w = 2 * kPi * 500 / 8000;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "T0 " << c.T0 << " frac " << c.frac << " flag3 " << c.flag3);
        ExcitationBuffer b;
        fill_sine_past(b, 500, amplitude);
        Pred_lt_3or6(b.exc, c.T0, c.frac, L_SUBFR, c.flag3);
        // A positive frac lengthens the delay, so T0 60 with frac -1 in thirds means 59 2/3
        // samples.
        const double delay = c.T0 + c.frac / (c.flag3 ? 3.0 : 6.0);
        for (int n = 0; n < L_SUBFR; n++) EXPECT_NEAR(b.exc[n], amplitude * std::sin(w * (n - delay)), 60) << n;
    }
}

TEST(PredLt, ShortLagRepeatsItsOwnOutput) {
    // Lag 20 < subframe: samples 20.. are built from the first 20 outputs,
    // so a 400 Hz (period 20) sine continues over the whole subframe.
    ExcitationBuffer b;
    fill_sine_past(b, 400, 10000);
    Pred_lt_3or6(b.exc, 20, 0, L_SUBFR, 1);
    const double w = 2 * kPi * 400 / 8000;
    // A delay of exactly one period leaves the sine unchanged, so the expected value has no delay
    // term. The tolerance is wider than in the previous test because errors in the first outputs
    // are filtered again into the later ones.
    for (int n = 0; n < L_SUBFR; n++) EXPECT_NEAR(b.exc[n], 10000 * std::sin(w * n), 80) << n;
}

TEST(PredLt, IntegerLagStillRunsTheInterpolationFilter) {
    // Frac 0 is not a plain copy: an impulse comes out as the filter's taps
    // at integer phase (29443, 3143, -2783, ... Q15), halved and rounded.
    ExcitationBuffer b;
    // At lag 60 this sample lies exactly at the delayed point of output 0. Output j then meets it
    // through tap 6 * j of the backward half of the filter; the forward half would only show in
    // outputs before the subframe.
    b.exc[-60] = 16384;
    Pred_lt_3or6(b.exc, 60, 0, L_SUBFR, 1);
    for (int j = 0; j < L_SUBFR; j++) {
        // 16384 times a tap, doubled, is the tap times 2^15, and rounding off the low 16 bits
        // gives (tap + 1) >> 1. For the first tap that is (29443 + 1) >> 1 = 14722.
        const int expected = j < 10 ? (inter_6_pred_lt_Q15[6 * j] + 1) >> 1 : 0;
        EXPECT_EQ(b.exc[j], expected) << j;
    }
    EXPECT_EQ(b.exc[0], 14722);
}

TEST(PredLt, ContiguousTapsEqualTheInterleavedFilterAtEveryLagAndPhase) {
    // Full-scale noise makes sums wrap and outputs saturate; lags below
    // L_SUBFR + 10 make outputs read outputs of the same call (down to lag 11,
    // where each output reads the one just before it).
    unsigned seed = 777;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<Word16>(seed >> 16);
    };
    for (Word16 flag3 = 0; flag3 <= 1; flag3++) {
        // Eleven is the shortest lag that works: the furthest forward read of output j is at j -
        // T0 + 10, which is j - 1 for lag 11 and would be the unwritten output j itself for lag
        // 10.
        for (Word16 T0 = 11; T0 <= PIT_MAX; T0++) {
            for (Word16 frac = flag3 ? -1 : -2; frac <= (flag3 ? 1 : 3); frac++) {
                SCOPED_TRACE(::testing::Message() << "T0 " << T0 << " frac " << frac << " flag3 " << flag3);
                ExcitationBuffer fast, slow;
                // Both buffers get the same noise, in the subframe too, so an output that is left
                // unwritten or a read ahead of the write position shows up as a difference.
                for (int n = 0; n < kPast + L_SUBFR; n++) fast.data[n] = slow.data[n] = next();
                Pred_lt_3or6(fast.exc, T0, frac, L_SUBFR, flag3);

                // Counts the phase in sixths, so thirds are doubled, and flips the sign because a
                // larger frac means an earlier sample. A negative phase borrows one sample: T0 60
                // with frac 1 in sixths gives -1, which becomes phase 5 from position -61, that is
                // -60 1/6.
                int phase = flag3 ? -2 * frac : -frac;
                const Word16* x0 = slow.exc - T0;
                if (phase < 0) {
                    phase += 6;
                    x0--;
                }
                for (int j = 0; j < L_SUBFR; j++) {
                    // Unsigned arithmetic makes the wrap modulo 2^32 well defined. The expected
                    // output is that of a wrapping sum, so a saturating accumulator in the filter
                    // would fail here on loud noise.
                    std::uint32_t sum = 0;
                    for (int i = 0; i < 10; i++) {
                        sum += static_cast<std::uint32_t>(x0[j - i] * inter_6_pred_lt_Q15[phase + 6 * i]);
                        sum += static_cast<std::uint32_t>(x0[j + 1 + i] * inter_6_pred_lt_Q15[6 - phase + 6 * i]);
                    }
                    // Storing each output before computing the next matters for short lags, whose
                    // later sums read it back.
                    slow.exc[j] = round_fx(static_cast<Word32>(2 * sum));
                }
                // The whole array is compared, so the call must also leave the past excitation
                // untouched.
                ASSERT_TRUE(std::equal(fast.data, fast.data + kPast + L_SUBFR, slow.data));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Algebraic codebooks
// ---------------------------------------------------------------------------

using Pulses = std::map<int, int>;  // position -> amplitude

// Lists what the decoder left in the vector. Two pulses on one position appear as a single entry
// with their summed amplitude, and a stray pulse adds an entry, so comparing whole maps catches
// both.
Pulses nonzero(const Word16 cod[]) {
    Pulses p;
    for (int i = 0; i < L_CODE; i++)
        if (cod[i] != 0) p[i] = cod[i];
    return p;
}

struct CodebookCase {
    const char* name;
    std::function<void(Word16*)> decode;
    Pulses expected;
};

TEST(FixedCodebook, DecodesKnownIndices) {
    constexpr int P = 8191, N = -8192;  // +1.0 / -1.0 of the 2-4 pulse codebooks (Q13)
    // The signs are symmetric here, unlike in the smaller codebooks, where the negative pulse is
    // one step larger than the positive one.
    constexpr int P102 = 8191, N102 = -8191;  // 10.2 kbit/s
    constexpr int P122 = 4096, N122 = -4096;  // 12.2 kbit/s (Q12)
    const CodebookCase cases[] = {
        // 9 bits: pulse digits in bits 0-2 and 3-5, track pair in bit 6 and the subframe.
        {"9b sf0", [](Word16* c) { decode_2i40_9bits(0, 0, 0, c); }, {{0, N}, {2, N}}},
        {"9b sf1 pair1", [](Word16* c) { decode_2i40_9bits(1, 1, 64 | 3 << 3 | 5, c); }, {{27, P}, {19, N}}},
        {"9b sf2", [](Word16* c) { decode_2i40_9bits(2, 2, 7, c); }, {{35, N}, {2, P}}},
        {"9b sf3 pair1", [](Word16* c) { decode_2i40_9bits(3, 3, 127, c); }, {{36, P}, {39, P}}},
        // 11 bits: track bit, digit, 2-bit track, digit.
        {"11b zero", [](Word16* c) { decode_2i40_11bits(0, 0, c); }, {{1, N}, {0, N}}},
        {"11b all", [](Word16* c) { decode_2i40_11bits(3, 511, c); }, {{38, P}, {39, P}}},
        {"11b mixed", [](Word16* c) { decode_2i40_11bits(1, 2 << 1 | 2 << 4 | 4 << 6, c); }, {{11, P}, {22, N}}},
        // 14 bits.
        {"14b zero", [](Word16* c) { decode_3i40_14bits(0, 0, c); }, {{0, N}, {1, N}, {2, N}}},
        {"14b all", [](Word16* c) { decode_3i40_14bits(7, 2047, c); }, {{35, P}, {38, P}, {39, P}}},
        {"14b mixed", [](Word16* c) { decode_3i40_14bits(5, 3 | 1 << 3 | 2 << 4 | 5 << 8, c); },
         {{15, P}, {13, N}, {27, P}}},
        // 17 bits: Gray-coded digits (dgray 0 1 3 2 5 6 4 7).
        {"17b zero", [](Word16* c) { decode_4i40_17bits(0, 0, c); }, {{0, N}, {1, N}, {2, N}, {3, N}}},
        {"17b gray", [](Word16* c) { decode_4i40_17bits(10, 2 | 4 << 3 | 6 << 6 | 1 << 9 | 7 << 10, c); },
         {{15, N}, {26, P}, {22, N}, {39, P}}},
        {"17b all", [](Word16* c) { decode_4i40_17bits(15, 8191, c); }, {{35, P}, {36, P}, {37, P}, {39, P}}},
        // 31 bits: signs, then 10 + 10 + 7 bits of combined positions.
        {"31b zero",
         [](Word16* c) {
             // The first four entries are the signs of tracks 0 to 3 and the last three hold the
             // positions. With all of them zero, both pulses of a track fall on its first position
             // with the same sign and add up to twice the amplitude.
             const Word16 idx[7] = {0, 0, 0, 0, 0, 0, 0};
             dec_8i40_31bits(idx, c);
         },
         {{0, 2 * P102}, {1, 2 * P102}, {2, 2 * P102}, {3, 2 * P102}}},
        {"31b mixed",
         [](Word16* c) {
             // digits (3,1,4) parities 1,0,1 -> pulses 0,4,1 at 7,2,9;
             // digits (0,2,1) parities 0,1,0 -> pulses 2,6,5 at 0,5,2; 17,3 -> pulses 3,7 at 7,5.
             const Word16 idx[7] = {0, 1, 0, 1, 108 * 8 + 5, 35 * 8 + 2, 17 * 4 + 3};
             // Slot s of track t lies at 4 * s + t. A track's second pulse takes the opposite sign
             // when its slot is below the first one's: slots 7 and 2 on track 0 give +28 and -8,
             // while slots 0 and 5 on track 2 give +2 and +22.
             dec_8i40_31bits(idx, c);
         },
         {{28, P102}, {8, N102}, {37, N102}, {9, P102}, {2, P102}, {22, P102}, {31, N102}, {23, P102}}},
        {"31b clamped",
         [](Word16* c) {
             // 7-bit part 127 reads as 124 (digits 4,4,4); 10 -> odd digit row, mirrored.
             const Word16 idx[7] = {1, 0, 0, 0, 127 * 8, 0, 10 * 4};
             // On track 0 both pulses are in slot 8 and share the negative sign, hence the double
             // pulse at 32. On track 1 the slots are 8 and 0, so the second pulse, at position 1,
             // is flipped to negative.
             dec_8i40_31bits(idx, c);
         },
         {{32, 2 * N102}, {33, P102}, {1, N102}, {2, 2 * P102}, {11, 2 * P102}}},
        // 35 bits: sign bit 3 of the first index of each track.
        {"35b zero",
         [](Word16* c) {
             const Word16 idx[10] = {};
             dec_10i40_35bits(idx, c);
         },
         {{0, 2 * P122}, {1, 2 * P122}, {2, 2 * P122}, {3, 2 * P122}, {4, 2 * P122}}},
        {"35b mixed",
         [](Word16* c) {
             const Word16 idx[10] = {8 | 1, 2, 0, 8 | 7, 0, 3, 0, 0, 0, 0};
             // Entries t and t + 5 belong to track t, slot s lies at 5 * s + t, and the digits are
             // Gray-coded as in the 17-bit case. On track 0 digits 1 and 3 mean slots 1 and 2, so
             // -5 and -10. On track 1 slots 3 and 0 give +16 and a flipped -1.
             dec_10i40_35bits(idx, c);
         },
         {{5, N122}, {10, N122}, {16, P122}, {1, N122}, {2, 2 * P122}, {38, N122}, {3, P122}, {4, 2 * P122}}},
    };
    for (const CodebookCase& c : cases) {
        Word16 cod[L_CODE];
        for (Word16& v : cod) v = 1234;  // the decoder must clear the vector
        c.decode(cod);
        EXPECT_EQ(nonzero(cod), c.expected) << c.name;
    }
}

// Positions of the pulses of each index; a fault in the bit layout makes
// two indices share a pulse set or puts a pulse off its track.
void expect_distinct_pulse_sets(const char* name, int n_index, int n_pulse,
                                const std::function<void(Word16, Word16*)>& decode,
                                const std::vector<std::set<int>>& tracks_of_pulse_order) {
    // Holds the position sets of all earlier indices, so one that repeats fails at the index where
    // it recurs.
    std::set<std::set<int>> seen;
    for (int index = 0; index < n_index; index++) {
        Word16 cod[L_CODE];
        decode(static_cast<Word16>(index), cod);
        std::set<int> positions, tracks;
        for (const auto& [pos, amp] : nonzero(cod)) {
            positions.insert(pos);
            tracks.insert(pos % 5);
        }
        // A smaller count means that two pulses fell on one position. The assertion leaves only
        // this helper, so the caller still runs its remaining codebooks.
        ASSERT_EQ(static_cast<int>(positions.size()), n_pulse) << name << " index " << index;
        // Each set names the tracks that one pulse may use. The sets are disjoint, so exactly one
        // hit per set means that each pulse is on a track of its own.
        for (const std::set<int>& allowed : tracks_of_pulse_order) {
            int hits = 0;
            for (int t : allowed) hits += static_cast<int>(tracks.count(t));
            EXPECT_EQ(hits, 1) << name << " index " << index;
        }
        EXPECT_TRUE(seen.insert(positions).second) << name << " index " << index;
    }
}

TEST(FixedCodebook, SmallCodebooksMapEveryIndexToItsOwnPulseSet) {
    // The two track choices of each pulse pair depend on the subframe, so each of the four
    // subframes has its own list.
    const std::vector<std::set<int>> sf_tracks[4] = {
        {{0, 1}, {2, 3}}, {{0, 2}, {3, 4}}, {{0, 1}, {2, 4}}, {{0, 1}, {3, 4}}};
    for (Word16 sf = 0; sf < 4; sf++) {
        expect_distinct_pulse_sets(
            "9 bits", 128, 2, [sf](Word16 i, Word16* c) { decode_2i40_9bits(sf, 0, i, c); }, sf_tracks[sf]);
    }
    // Three digits of eight positions and two track choices give 8 * 8 * 8 * 2 * 2 = 2048 sets,
    // one for each index; the 17-bit codebook has 8^4 * 2 = 8192. The sign argument stays 0 as
    // signs do not move pulses.
    expect_distinct_pulse_sets(
        "14 bits", 2048, 3, [](Word16 i, Word16* c) { decode_3i40_14bits(0, i, c); }, {{0}, {1, 3}, {2, 4}});
    expect_distinct_pulse_sets(
        "17 bits", 8192, 4, [](Word16 i, Word16* c) { decode_4i40_17bits(0, i, c); }, {{0}, {1}, {2}, {3, 4}});
}

// ---------------------------------------------------------------------------
// Gains
// ---------------------------------------------------------------------------

double log2_gain(Word16 exp, Word16 frac) { return exp + frac / 32768.0; }

// Innovation of n_pulses unit pulses (amplitude in the mode's Q format).
void unit_pulses(Word16 code[], int n_pulses, Word16 amplitude) {
    for (int i = 0; i < L_SUBFR; i++) code[i] = 0;
    // Positions 1, 5, 9 and so on leave room for ten pulses in a subframe, the last at 37.
    // Separate positions keep the energy at n_pulses times the squared amplitude, whatever the
    // signs.
    for (int k = 0; k < n_pulses; k++) code[4 * k + 1] = static_cast<Word16>(k % 2 ? -amplitude : amplitude);
}

TEST(GainPrediction, ResetAndLimitedAverage) {
    gc_predState st;
    gc_pred_reset(&st);
    for (int i = 0; i < 4; i++) {
        // Both values stand for -14 dB in Q10: -14 * 1024 = -14336 in dB, and -14 / 6.02 * 1024 =
        // -2381 in log2 units.
        EXPECT_EQ(st.past_qua_en[i], -14336);
        EXPECT_EQ(st.past_qua_en_MR122[i], -2381);
    }

    Word16 avg122, avg;
    gc_pred_average_limited(&st, &avg122, &avg);
    EXPECT_EQ(avg122, -2381);
    // The 16-bit sum of four -14336 saturates at -32768, so the average is -8192.
    EXPECT_EQ(avg, -8192);

    // The first value goes to the 12.2 kbit/s history and the second to the other one. The newest
    // entry is at index 0, so after two updates the reset value is still found from index 2 on.
    gc_pred_update(&st, 100, 2000);
    gc_pred_update(&st, -9000, -1000);
    EXPECT_EQ(st.past_qua_en[0], -1000);
    EXPECT_EQ(st.past_qua_en[1], 2000);
    EXPECT_EQ(st.past_qua_en[2], -14336);
    EXPECT_EQ(st.past_qua_en_MR122[0], -9000);
    EXPECT_EQ(st.past_qua_en_MR122[1], 100);
    gc_pred_average_limited(&st, &avg122, &avg);
    EXPECT_EQ(avg122, -2381);  // (-9000 + 100 - 2*2381) / 4 = -3415.5, limited
    EXPECT_EQ(avg, -6918);     // (-1000 + 2000 - 2*14336) / 4
}

TEST(GainPrediction, PredictedGainFollowsMeanEnergyOfEachMode) {
    struct Case {
        AmrMode mode;
        double mean_db;
        double db_to_log2;  // 1/(20*log10(2)); 7.40 keeps the coarser 5439/32768
    };
    const double exact = 1 / (20 * std::log10(2.0));
    const Case cases[] = {
        {MODE_475, 33, exact}, {MODE_515, 33, exact},        {MODE_590, 33, exact},
        {MODE_670, 28.75, exact}, {MODE_740, 30, 5439 / 32768.0}, {MODE_795, 36, exact},
        {MODE_1020, 33, exact},
    };
    // Sum of the four prediction weights 0.68, 0.58, 0.34 and 0.19 in Q13. After a reset all four
    // past energies are equal, so the prediction is simply this sum times -14 dB.
    const double sum_pred = (5571 + 4751 + 2785 + 1556) / 8192.0;
    for (const Case& c : cases) {
        Word16 code[L_SUBFR];
        unit_pulses(code, 2, 8191);  // energy ~2 (Q13)
        const double ener = 2 * (8191 / 8192.0) * (8191 / 8192.0);
        for (bool after_reset : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " reset " << after_reset);
            // A zeroed memory takes the past out of the prediction, which leaves the mean energy
            // and the innovation energy to be checked on their own.
            gc_predState st = {};
            if (after_reset) gc_pred_reset(&st);
            const double past_db = after_reset ? -14 * sum_pred : 0;
            Word16 exp, frac, exp_en = 0, frac_en = 0;
            gc_pred(&st, c.mode, code, &exp, &frac, &exp_en, &frac_en);
            // The gain lifts the innovation's mean energy per sample to the predicted level. For
            // mode 4.75 without a past, 33 + 13.01 = 46.01 dB, or about 7.64 in log2 units.
            const double db = c.mean_db - 10 * std::log10(ener / L_SUBFR) + past_db;
            EXPECT_NEAR(log2_gain(exp, frac), db * c.db_to_log2, 0.002);
            // The fraction is never negative, so exp is the log2 gain rounded down.
            EXPECT_GE(frac, 0);
        }
    }
}

TEST(GainPrediction, PredictedGainOf122InLog2Domain) {
    Word16 code[L_SUBFR];
    unit_pulses(code, 10, 4096);  // energy 10 (Q12)
    const double sum_pred = (44 + 37 + 22 + 12) / 64.0;
    for (bool after_reset : {false, true}) {
        gc_predState st = {};
        if (after_reset) gc_pred_reset(&st);
        Word16 exp, frac;
        gc_pred(&st, MODE_1220, code, &exp, &frac, nullptr, nullptr);
        // The constant 5.9795 is 36 dB in log2 units, and the factor 0.5 turns energy into
        // amplitude. Ten pulses in 40 samples add 1, giving about 6.98, or 2.80 once the four
        // reset energies are weighted in.
        const double expected = 783741 / 131072.0 - 0.5 * std::log2(10.0 / L_SUBFR) +
                                (after_reset ? sum_pred * -2381 / 1024.0 : 0);
        EXPECT_NEAR(log2_gain(exp, frac), expected, 0.002) << after_reset;
    }
}

TEST(GainDecoding, ScalarPitchGain) {
    EXPECT_EQ(d_gain_pitch(MODE_795, 1), 3277);
    EXPECT_EQ(d_gain_pitch(MODE_1220, 1), 3276);  // two LSBs cleared at 12.2
    EXPECT_EQ(d_gain_pitch(MODE_1220, 15), 19660);
    EXPECT_EQ(d_gain_pitch(MODE_795, 15), 19661);
    EXPECT_EQ(d_gain_pitch(MODE_1220, 4), 9828);
    EXPECT_EQ(d_gain_pitch(MODE_795, 4), 9830);
    EXPECT_EQ(d_gain_pitch(MODE_1220, 0), 0);
}

TEST(GainDecoding, ScalarCodeGainScalesPredictionAndUpdatesMemory) {
    struct Case {
        AmrMode mode;
        Word16 index;
        Word16 amplitude;
        int pulses;
    };
    for (const Case c : {Case{MODE_795, 20, 8191, 4}, Case{MODE_795, 3, 8191, 4}, Case{MODE_1220, 20, 4096, 10},
                         Case{MODE_1220, 31, 4096, 10}}) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " index " << c.index);
        Word16 code[L_SUBFR];
        unit_pulses(code, c.pulses, c.amplitude);
        gc_predState st;
        gc_pred_reset(&st);
        // The prediction runs on a copy, so the decoder under test starts from the plain reset
        // memory whatever gc_pred does to its state.
        gc_predState probe = st;
        Word16 exp, frac;
        gc_pred(&probe, c.mode, code, &exp, &frac, nullptr, nullptr);
        const double gc0 = std::exp2(log2_gain(exp, frac));

        Word16 gain;
        d_gain_code(&st, c.mode, c.index, code, &gain);
        // The table has three values per index: the correction factor in Q11, then the energy for
        // the 12.2 kbit/s history and the one for the other history.
        const double g_fac = qua_gain_code[3 * c.index] / 2048.0;
        EXPECT_NEAR(gain, 2 * g_fac * gc0, 2 + 0.01 * gain);  // Q1
        EXPECT_EQ(st.past_qua_en_MR122[0], qua_gain_code[3 * c.index + 1]);
        EXPECT_EQ(st.past_qua_en[0], qua_gain_code[3 * c.index + 2]);
        // The reset value has moved from index 0 to 1, which shows that the memory was shifted and
        // not just overwritten.
        EXPECT_EQ(st.past_qua_en[1], -14336);
    }
}

TEST(GainDecoding, JointGainTablesPerMode) {
    struct Case {
        AmrMode mode;
        Word16 index, evenSubfr;
        const Word16* row;  // g_pitch, g_fac (Q12), then energies if the table has them
    };
    // Rows have four values. For 4.75 one index serves two subframes, so evenSubfr 1 uses the
    // first pair of the row and evenSubfr 0 the pair two values further on.
    const Case cases[] = {
        {MODE_670, 77, 1, &table_gain_highrates[4 * 77]},  {MODE_740, 5, 0, &table_gain_highrates[4 * 5]},
        {MODE_1020, 127, 1, &table_gain_highrates[4 * 127]}, {MODE_515, 40, 1, &table_gain_lowrates[4 * 40]},
        {MODE_590, 0, 0, &table_gain_lowrates[0]},         {MODE_475, 200, 1, &table_gain_MR475[4 * 200]},
        {MODE_475, 200, 0, &table_gain_MR475[4 * 200 + 2]}, {MODE_475, 1, 0, &table_gain_MR475[4 * 1 + 2]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " index " << c.index << " even " << c.evenSubfr);
        Word16 code[L_SUBFR];
        unit_pulses(code, 2, 8191);
        gc_predState st;
        gc_pred_reset(&st);
        gc_predState probe = st;
        Word16 exp, frac;
        gc_pred(&probe, c.mode, code, &exp, &frac, nullptr, nullptr);
        const double gc0 = std::exp2(log2_gain(exp, frac));

        Word16 gain_pit, gain_cod;
        Dec_gain(&st, c.mode, c.index, code, c.evenSubfr, &gain_pit, &gain_cod);
        EXPECT_EQ(gain_pit, c.row[0]);
        const double g_fac = c.row[1] / 4096.0;
        // The factor 2 puts the product in Q1. The allowance is two steps for rounding plus one
        // percent for the fixed-point power of two.
        EXPECT_NEAR(gain_cod, 2 * g_fac * gc0, 2 + 0.01 * gain_cod);  // Q1
        // In this mode the two values after the gain pair are not energies, so the expected ones
        // must be derived from the factor itself.
        if (c.mode == MODE_475) {
            // Energies computed from g_fac: log2 and 20*log10, Q10.
            EXPECT_NEAR(st.past_qua_en_MR122[0], 1024 * std::log2(g_fac), 2);
            EXPECT_NEAR(st.past_qua_en[0], 1024 * 20 * std::log10(g_fac), 3);
        } else {
            EXPECT_EQ(st.past_qua_en_MR122[0], c.row[2]);
            EXPECT_EQ(st.past_qua_en[0], c.row[3]);
        }
        EXPECT_EQ(st.past_qua_en[1], -14336);
    }
}

}  // namespace
