// A bounded sketch of a distribution of delays for quantiles: counts on
// logarithmic buckets, each bucket DELAY_SKETCH_RELATIVE_ERROR wide relative
// to its values, so that a quantile read from it lies within that share of the
// exact one (0 exact). Its size follows the span of the values (about 590
// buckets per factor of 10), never their count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A quantile read from the sketch is within this share of the exact value.
constexpr double DELAY_SKETCH_RELATIVE_ERROR = 1.0 / 512;

// Magnitudes below this (ms) count as 0.
constexpr double DELAY_SKETCH_SMALLEST_MS = 1e-3;

// Counts of one sign: bucket first + i holds counts[i].
struct SketchSide {
    std::int32_t first = 0;
    std::vector<std::uint32_t> counts;
};

struct DelaySketch {
    SketchSide positive;
    SketchSide negative;       // by magnitude
    std::uint64_t zero = 0;
    std::uint64_t count = 0;
};

void delay_sketch_add(DelaySketch* sketch, double value_ms);

// The nearest-rank quantile (the smallest value that at least share of the
// values do not exceed), share in (0, 1]; 0 for an empty sketch.
double delay_sketch_quantile(const DelaySketch& sketch, double share);
