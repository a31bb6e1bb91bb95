/*
 * Values are counted in logarithmic buckets by sign, and quantiles are read back by walking the
 * counts in ascending order of value. Adding maps a magnitude to a bucket number and stretches
 * that side's array to reach it, while tiny values go to a separate zero count. A quantile turns
 * its share into a rank and returns the representative of the bucket where the running count
 * reaches it.
 */
#include "fleet/delay_sketch.h"

#include <cmath>

namespace {

// Bucket k holds magnitudes in (GAMMA^(k-1), GAMMA^k]; its representative
// 2 GAMMA^k / (GAMMA + 1) is within the relative error of all of them.
const double GAMMA = (1.0 + DELAY_SKETCH_RELATIVE_ERROR) / (1.0 - DELAY_SKETCH_RELATIVE_ERROR);
const double LOG_GAMMA = std::log(GAMMA);

std::int32_t bucket_of(double magnitude) {
    // 1 ms falls in bucket 0, whose representative is 511/512, about 0.998 ms.
    return static_cast<std::int32_t>(std::ceil(std::log(magnitude) / LOG_GAMMA));
}

double value_of(std::int32_t bucket) { return 2.0 * std::pow(GAMMA, bucket) / (GAMMA + 1.0); }

void add_to(SketchSide* side, std::int32_t bucket) {
    if (side->counts.empty()) {
        side->first = bucket;
        side->counts.assign(1, 0);
    } else if (bucket < side->first) {
        // With first 5 and bucket 3, two zero counts go in front, so the old counts keep their
        // bucket numbers once first is 3.
        side->counts.insert(side->counts.begin(), static_cast<std::size_t>(side->first - bucket), 0);
        side->first = bucket;
    } else if (static_cast<std::size_t>(bucket - side->first) >= side->counts.size()) {
        side->counts.resize(static_cast<std::size_t>(bucket - side->first) + 1, 0);
    }
    ++side->counts[static_cast<std::size_t>(bucket - side->first)];
}

}  // namespace

void delay_sketch_add(DelaySketch* sketch, double value_ms) {
    ++sketch->count;
    const double magnitude = std::fabs(value_ms);
    // Written as a negation so that a NaN, which fails the comparison, is counted as zero and
    // never reaches the logarithm.
    if (!(magnitude >= DELAY_SKETCH_SMALLEST_MS)) {
        ++sketch->zero;
        return;
    }
    add_to(value_ms > 0 ? &sketch->positive : &sketch->negative, bucket_of(magnitude));
}

double delay_sketch_quantile(const DelaySketch& sketch, double share) {
    if (sketch.count == 0) return 0.0;
    // A share of 0.95 over 20 values gives rank 19; the 1e-9 keeps a product rounded slightly
    // above 19 from becoming 20.
    auto rank = static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(sketch.count) - 1e-9));
    if (rank < 1) rank = 1;
    // From the most negative value up.
    std::uint64_t seen = 0;
    const SketchSide& negative = sketch.negative;
    // The largest magnitude is the lowest negative value, so this side is walked backwards.
    for (std::size_t i = negative.counts.size(); i-- > 0;) {
        seen += negative.counts[i];
        if (seen >= rank) return -value_of(negative.first + static_cast<std::int32_t>(i));
    }
    seen += sketch.zero;
    if (seen >= rank) return 0.0;
    const SketchSide& positive = sketch.positive;
    for (std::size_t i = 0; i < positive.counts.size(); ++i) {
        seen += positive.counts[i];
        if (seen >= rank) return value_of(positive.first + static_cast<std::int32_t>(i));
    }
    // A share above 1 can put the rank past the last count; the top positive bucket then answers.
    return positive.counts.empty() ? 0.0 : value_of(positive.first + static_cast<std::int32_t>(positive.counts.size()) - 1);
}
