// The advice that every recommendation follows: the loss-delay Pareto front,
// the loss bound and the delay bound, and which bound binds when no setting
// meets both.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sweep/sweep_advice.h"

namespace {

// bt, bs, loss %, delay p95 ms. The front is A B C D E; F is beaten by C at
// the same delay, G ties B on both axes (B, the smaller buffer, stands), H is
// beaten by D.
const std::vector<AdviceCandidate> BUILT = {
    {0, 1, 10.0, 5},    // A
    {20, 1, 5.0, 25},   // B
    {40, 1, 2.0, 45},   // C
    {60, 1, 0.5, 65},   // D
    {80, 1, 0.4, 85},   // E
    {40, 2, 5.0, 45},   // F
    {20, 2, 5.0, 25},   // G
    {100, 1, 0.5, 105}, // H
};
constexpr int A = 0, B = 1, C = 2, D = 3, E = 4, NONE = ADVICE_NONE;

TEST(SweepAdvice, FrontOfBuiltCandidates) {
    const Advice advice = advise_setting(BUILT, 1.0, ADVICE_NO_DELAY_BOUND);
    EXPECT_EQ(advice.front, (std::vector<std::size_t>{A, B, C, D, E}));
}

TEST(SweepAdvice, BothBoundsOnBuiltCandidates) {
    const double unbounded = ADVICE_NO_DELAY_BOUND;
    struct Case {
        const char* what;
        double loss_bound, delay_bound;
        AdviceOutcome outcome;
        int recommended, least_delay_meeting_loss, least_loss_within_delay;
        const char* text;  // part of the advice's sentence
    };
    const Case cases[] = {
        {"loss alone", 1.0, unbounded, AdviceOutcome::MET, D, D, E, "-bt 60 -bs 1: late+dropped frames 0.50 % (bound 1 %)"},
        {"both, the delay bound loose", 1.0, 70, AdviceOutcome::MET, D, D, D, "added delay p95 65.0 ms (bound 70 ms)"},
        {"bounds inclusive", 10.0, 5, AdviceOutcome::MET, A, A, A, "-bt 0 -bs 1"},
        {"the delay bound binds", 1.0, 50, AdviceOutcome::DELAY_BOUND, NONE, D, C,
         "the delay bound binds: the least added delay p95 that keeps late+dropped frames at or below 1 % is 65.0 ms "
         "(-bt 60 -bs 1), above 50 ms; within 50 ms the least late+dropped frames is 2.00 % (-bt 40 -bs 1)"},
        {"the delay bound below every setting", 5.0, 1, AdviceOutcome::DELAY_BOUND, NONE, B, NONE,
         "no setting keeps the added delay p95 within 1 ms"},
        {"the loss bound binds", 0.1, unbounded, AdviceOutcome::LOSS_BOUND, NONE, NONE, E,
         "the loss bound binds: no setting keeps late+dropped frames at or below 0.1 %; the least is 0.40 % "
         "(-bt 80 -bs 1, added delay p95 85.0 ms)"},
        {"the loss bound binds, a delay bound too", 0.1, 50, AdviceOutcome::LOSS_BOUND, NONE, NONE, C,
         "; within 50 ms the least is 2.00 % (-bt 40 -bs 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Advice advice = advise_setting(BUILT, c.loss_bound, c.delay_bound);
        EXPECT_EQ(advice.outcome, c.outcome);
        EXPECT_EQ(advice.recommended, c.recommended);
        EXPECT_EQ(advice.least_delay_meeting_loss, c.least_delay_meeting_loss);
        EXPECT_EQ(advice.least_loss_within_delay, c.least_loss_within_delay);
        const std::string text = advice_text(advice, BUILT, c.loss_bound, c.delay_bound, SWEEP_ADVICE_WORDS);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
    EXPECT_EQ(advise_setting({}, 1.0, unbounded).outcome, AdviceOutcome::LOSS_BOUND);
    EXPECT_EQ(advice_text(advise_setting({}, 1.0, unbounded), {}, 1.0, unbounded, SWEEP_ADVICE_WORDS),
              "none: there are no settings");
}

// On random candidates with many ties, the front against its definition
// checked pair by pair, and the recommendation against a search of all.
TEST(SweepAdvice, FrontAndRecommendationAgainstAnExhaustiveSearch) {
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<AdviceCandidate> candidates;
        for (int i = 0; i < 60; ++i) {
            candidates.push_back({static_cast<double>(random() % 10 * 10), static_cast<std::uint16_t>(1 + random() % 5),
                                  static_cast<double>(random() % 8), static_cast<double>(random() % 12 * 5)});
        }
        const double loss_bound = random() % 8, delay_bound = random() % 12 * 5.0;
        const Advice advice = advise_setting(candidates, loss_bound, delay_bound);
        const auto beats = [](const AdviceCandidate& x, const AdviceCandidate& y) {
            return x.loss_percent <= y.loss_percent && x.delay_ms <= y.delay_ms &&
                   (x.loss_percent < y.loss_percent || x.delay_ms < y.delay_ms);
        };
        std::vector<bool> on_front(candidates.size(), false);
        for (const std::size_t i : advice.front) on_front[i] = true;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            bool beaten = false, tied_by_front = false;
            for (std::size_t j = 0; j < candidates.size(); ++j) {
                beaten = beaten || beats(candidates[j], candidates[i]);
                tied_by_front = tied_by_front || (j != i && on_front[j] &&
                                                  candidates[j].loss_percent == candidates[i].loss_percent &&
                                                  candidates[j].delay_ms == candidates[i].delay_ms);
            }
            EXPECT_EQ(on_front[i], !beaten && !tied_by_front) << "round " << round << " candidate " << i;
        }
        // The least delay within both bounds; of equal delays the least loss.
        int best = NONE;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const AdviceCandidate& c = candidates[i];
            if (c.loss_percent > loss_bound || c.delay_ms > delay_bound) continue;
            if (best == NONE || c.delay_ms < candidates[best].delay_ms ||
                (c.delay_ms == candidates[best].delay_ms && c.loss_percent < candidates[best].loss_percent)) {
                best = static_cast<int>(i);
            }
        }
        if (best == NONE) {
            EXPECT_EQ(advice.recommended, NONE);
        } else {
            ASSERT_NE(advice.recommended, NONE);
            EXPECT_EQ(candidates[advice.recommended].delay_ms, candidates[best].delay_ms);
            EXPECT_EQ(candidates[advice.recommended].loss_percent, candidates[best].loss_percent);
        }
    }
}

}  // namespace
