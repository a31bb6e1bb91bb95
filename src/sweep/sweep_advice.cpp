/*
 * Reduces a set of settings to its loss-delay Pareto front, picks from it the setting to
 * recommend, and puts the result into one line of text. advise_setting keeps positions in the
 * candidate list rather than copies, so advice_text must be given the same list, unchanged, with
 * the same two bounds. For a sweep over one trace, sweep_candidates builds that list in point
 * order, which makes each index in the advice a point of the grid too.
 */
#include "sweep/sweep_advice.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

// Sorts the indices, sweeps them once for the front, then walks the front for the two bounds. With
// delay/loss pairs 40/5, 60/2, 60/3, 80/2 and 100/0.5 the front is 40/5, 60/2, 100/0.5. Bounds of
// 1 % and 80 ms then give DELAY_BOUND: 100/0.5 is the first to meet the loss, 60/2 the last within
// the delay.
Advice advise_setting(const std::vector<AdviceCandidate>& candidates, double loss_bound_percent,
                      double delay_bound_ms) {
    Advice advice{AdviceOutcome::LOSS_BOUND, {}, ADVICE_NONE, ADVICE_NONE, ADVICE_NONE};
    std::vector<std::size_t> order(candidates.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The loss has to break ties in delay, or a worse point of equal delay would enter the front
    // first. Slots and buffering time only decide which of the equal points stands for them.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const AdviceCandidate& x = candidates[a];
        const AdviceCandidate& y = candidates[b];
        if (x.delay_ms != y.delay_ms) return x.delay_ms < y.delay_ms;
        if (x.loss_percent != y.loss_percent) return x.loss_percent < y.loss_percent;
        if (x.buffer_slots != y.buffer_slots) return x.buffer_slots < y.buffer_slots;
        return x.bt_ms < y.bt_ms;
    });
    // By delay ascending, a point is on the front when it loses less than
    // every point before it (those delay no more).
    double least_loss = INFINITY;
    for (const std::size_t i : order) {
        if (candidates[i].loss_percent >= least_loss) continue;
        least_loss = candidates[i].loss_percent;
        advice.front.push_back(i);
    }
    for (const std::size_t i : advice.front) {
        const AdviceCandidate& c = candidates[i];
        // Overwritten at each match, so the last one stays; loss falls along the front, which
        // makes it the least loss within the bound. The next test keeps its first match instead.
        if (c.delay_ms <= delay_bound_ms) advice.least_loss_within_delay = static_cast<int>(i);
        if (advice.least_delay_meeting_loss == ADVICE_NONE && c.loss_percent <= loss_bound_percent) {
            advice.least_delay_meeting_loss = static_cast<int>(i);
        }
    }
    if (advice.least_delay_meeting_loss == ADVICE_NONE) return advice;
    // Later points of the front delay even more, so when this one is over the bound no other can
    // meet both.
    if (candidates[static_cast<std::size_t>(advice.least_delay_meeting_loss)].delay_ms > delay_bound_ms) {
        advice.outcome = AdviceOutcome::DELAY_BOUND;
        return advice;
    }
    advice.outcome = AdviceOutcome::MET;
    advice.recommended = advice.least_delay_meeting_loss;
    return advice;
}

namespace {

std::string setting_text(const AdviceCandidate& c) { return fmt::format("-bt {:g} -bs {}", c.bt_ms, c.buffer_slots); }

std::string bound_text(double bound_ms) {
    return std::isinf(bound_ms) ? std::string("no bound") : fmt::format("bound {:g} ms", bound_ms);
}

}  // namespace

std::string advice_text(const Advice& advice, const std::vector<AdviceCandidate>& candidates,
                        double loss_bound_percent, double delay_bound_ms, const AdviceWords& words) {
    // ADVICE_NONE cast to size_t would index far outside the list, so an index that may be unset
    // is tested before it comes here.
    const auto at = [&](int index) -> const AdviceCandidate& { return candidates[static_cast<std::size_t>(index)]; };
    switch (advice.outcome) {
        case AdviceOutcome::MET: {
            const AdviceCandidate& c = at(advice.recommended);
            return fmt::format("{}: {} {:.2f} % (bound {:g} %), {} {:.1f} ms ({})", setting_text(c), words.loss,
                               c.loss_percent, loss_bound_percent, words.delay, c.delay_ms,
                               bound_text(delay_bound_ms));
        }
        case AdviceOutcome::LOSS_BOUND: {
            if (advice.front.empty()) return "none: there are no settings";
            // The last point of the front has the least loss of all candidates.
            const AdviceCandidate& best = candidates[advice.front.back()];
            std::string text = fmt::format(
                "none: the loss bound binds: no setting keeps {} at or below {:g} %; the least is {:.2f} % ({}, {} "
                "{:.1f} ms)",
                words.loss, loss_bound_percent, best.loss_percent, setting_text(best), words.delay, best.delay_ms);
            // When the best point is itself within the delay bound, the clause would only repeat
            // it. An infinite bound never gets here.
            if (best.delay_ms > delay_bound_ms) {
                text += advice.least_loss_within_delay == ADVICE_NONE
                            ? fmt::format("; no setting keeps the {} within {:g} ms", words.delay, delay_bound_ms)
                            : fmt::format("; within {:g} ms the least is {:.2f} % ({})", delay_bound_ms,
                                          at(advice.least_loss_within_delay).loss_percent,
                                          setting_text(at(advice.least_loss_within_delay)));
            }
            return text;
        }
        case AdviceOutcome::DELAY_BOUND: {
            const AdviceCandidate& fast = at(advice.least_delay_meeting_loss);
            std::string text = fmt::format(
                "none: the delay bound binds: the least {} that keeps {} at or below {:g} % is {:.1f} ms ({}), "
                "above {:g} ms",
                words.delay, words.loss, loss_bound_percent, fast.delay_ms, setting_text(fast), delay_bound_ms);
            text += advice.least_loss_within_delay == ADVICE_NONE
                        ? fmt::format("; no setting keeps the {} within {:g} ms", words.delay, delay_bound_ms)
                        : fmt::format("; within {:g} ms the least {} is {:.2f} % ({})", delay_bound_ms, words.loss,
                                      at(advice.least_loss_within_delay).loss_percent,
                                      setting_text(at(advice.least_loss_within_delay)));
            return text;
        }
    }
    return {};
}

// metrics must be in the grid's point order and no longer than the grid, since the setting is
// worked out from the index alone: with three buffer sizes, point 4 is the second buffering time
// with the second size.
std::vector<AdviceCandidate> sweep_candidates(const SweepGrid& grid, const std::vector<SweepMetrics>& metrics) {
    std::vector<AdviceCandidate> candidates;
    candidates.reserve(metrics.size());
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        const SweepSetting s = sweep_setting(grid, i);
        candidates.push_back({s.bt_ms, s.buffer_slots, metrics[i].late_dropped_percent, metrics[i].delay_p95_ms});
    }
    return candidates;
}
