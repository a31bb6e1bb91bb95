// Which setting to recommend: the point of the loss-delay Pareto front with
// the least added delay that meets a loss bound and a delay bound. One trace's
// sweep (loss: late+dropped frames) and a fleet of calls (loss: calls that miss
// their target) both ask it, so that every recommendation follows one rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sweep/sweep.h"

// One setting as the advice weighs it; lower is better on both axes.
struct AdviceCandidate {
    double bt_ms;
    std::uint16_t buffer_slots;
    double loss_percent;   // late+dropped frames, or calls that miss their target
    double delay_ms;       // the 95th-percentile added delay
};

enum class AdviceOutcome {
    MET,              // a setting meets both bounds
    LOSS_BOUND,       // no setting meets the loss bound, at any delay
    DELAY_BOUND,      // settings meet the loss bound, but only above the delay bound
};

constexpr double ADVICE_NO_DELAY_BOUND = std::numeric_limits<double>::infinity();
constexpr int ADVICE_NONE = -1;

struct Advice {
    AdviceOutcome outcome;
    // The Pareto front: the candidates no other beats on one axis without
    // losing on the other, by delay ascending (so by loss descending). Of
    // candidates equal on both axes the smallest buffer, then the least
    // buffering time, stands for them.
    std::vector<std::size_t> front;
    int recommended;                // index of the candidate, ADVICE_NONE unless MET
    int least_delay_meeting_loss;   // the front's first point meeting the loss bound (ADVICE_NONE: none)
    int least_loss_within_delay;    // the front's last point within the delay bound (ADVICE_NONE: none)
};

// The advice over candidates for a loss bound and a delay bound (inclusive;
// ADVICE_NO_DELAY_BOUND for none).
Advice advise_setting(const std::vector<AdviceCandidate>& candidates, double loss_bound_percent,
                      double delay_bound_ms);

// How the loss and the delay are named in the advice's sentences.
struct AdviceWords {
    const char* loss;        // "late+dropped frames", "calls missing the target"
    const char* delay;       // "added delay p95", "p95 over calls of the added delay p95"
};

// One line: the recommendation with its figures and bounds, or which bound
// binds and what the nearest settings of the front give. The setting reads
// "-bt 60 -bs 10", as jitterplay takes it.
std::string advice_text(const Advice& advice, const std::vector<AdviceCandidate>& candidates,
                        double loss_bound_percent, double delay_bound_ms, const AdviceWords& words);

// The candidates of a sweep over one trace: every point, its late+dropped
// share against its 95th-percentile added delay, in point order.
std::vector<AdviceCandidate> sweep_candidates(const SweepGrid& grid, const std::vector<SweepMetrics>& metrics);

// The words of a sweep over one trace.
constexpr AdviceWords SWEEP_ADVICE_WORDS{"late+dropped frames", "added delay p95"};
