// The harness both decoder benchmarks share: frames laid out flat, our
// decoder and the reference decoding them side by side in turns, median
// times and one printed row per mode.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "allocation_counter.h"

namespace decoder_race {

using Clock = std::chrono::steady_clock;

constexpr int CHUNK = 50;  // frames each decoder takes in turn (1 s of speech)

struct Run {
    double ours = 0, reference = 0;  // seconds
    long allocations = 0;            // by our decoder while decoding
    long init_allocations = 0;       // by its creation, to show the counter counts
};

// Frames one after another in fixed-size slots, so that neither decoder's
// loop touches a std::vector.
template <class Frames>
std::vector<std::uint8_t> flatten(const Frames& frames, int slot) {
    std::vector<std::uint8_t> flat(frames.size() * slot, 0);
    for (std::size_t i = 0; i < frames.size(); ++i) std::copy(frames[i].begin(), frames[i].end(), &flat[i * slot]);
    return flat;
}

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both decoders decode frames [0, count), taking CHUNK frames in turn, so
// that a burst of load on the shared machine hits both alike; which of the
// two goes first in each turn alternates between runs. ours(first, last)
// and reference(first, last) decode a range of frames; heap allocations are
// counted while ours runs.
template <class Ours, class Reference>
Run race(int count, bool ours_first, Ours&& ours, Reference&& reference) {
    Run run;
    run.init_allocations = allocations.load();  // the caller counted our decoder's creation
    auto our_turn = [&](int first, int last) {
        allocations = 0;
        counting = true;
        const auto start = Clock::now();
        ours(first, last);
        run.ours += seconds_since(start);
        counting = false;
        run.allocations += allocations.load();
    };
    auto reference_turn = [&](int first, int last) {
        const auto start = Clock::now();
        reference(first, last);
        run.reference += seconds_since(start);
    };
    for (int first = 0; first < count; first += CHUNK) {
        const int last = std::min(first + CHUNK, count);
        if (ours_first) {
            our_turn(first, last);
            reference_turn(first, last);
        } else {
            reference_turn(first, last);
            our_turn(first, last);
        }
    }
    return run;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Medians of several runs and the most our decoder allocated in one.
struct Measured {
    double ours = 0, reference = 0;  // median seconds
    long allocations = 0, init_allocations = 0;
};

// run(ours_first) times one run; repeated, the first decoder alternating.
template <class RunOnce>
Measured repeat(int repetitions, RunOnce&& run) {
    std::vector<double> ours, reference;
    Measured m;
    for (int r = 0; r < repetitions; ++r) {
        const Run one = run(r % 2 == 0);
        ours.push_back(one.ours);
        reference.push_back(one.reference);
        m.allocations = std::max(m.allocations, one.allocations);
        m.init_allocations = one.init_allocations;
    }
    m.ours = median(ours);
    m.reference = median(reference);
    return m;
}

// The printed table: a header, a row per mode, the summary.
class Table {
public:
    Table() {
        std::printf("%-6s %7s %11s %11s %8s %12s %14s\n", "mode", "frames", "ours ms", "ref ms", "ratio",
                    "equal frames", "allocs (ours)");
    }
    void row(const char* mode, int frames, const Measured& m, int matching, int compared) {
        ratio_product_ *= m.ours / m.reference;
        ++rows_;
        worst_allocations_ = std::max(worst_allocations_, m.allocations);
        init_allocations_ = m.init_allocations;
        std::printf("%-6s %7d %11.2f %11.2f %8.2f %7d/%-4d %14ld\n", mode, frames, m.ours * 1e3, m.reference * 1e3,
                    m.ours / m.reference, matching, compared, m.allocations);
    }
    // The geometric mean of the ratios and the allocation counts.
    void summary(const char* creation) const {
        std::printf("geometric mean ratio ours/reference: %.2f\n", std::pow(ratio_product_, 1.0 / std::max(rows_, 1)));
        std::printf("heap allocations by %s: %ld; by our decoder while decoding: %ld\n", creation, init_allocations_,
                    worst_allocations_);
    }

private:
    double ratio_product_ = 1.0;
    int rows_ = 0;
    long worst_allocations_ = 0, init_allocations_ = 0;
};

}  // namespace decoder_race
