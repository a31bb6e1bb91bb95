// A table of calls swept over one grid, written as the sweep's JSON lines,
// for the fleet's tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sweep/sweep.h"

namespace fleet_calls {

// A table of calls over a grid: late+dropped % and delay p95 per call and setting.
struct CallTable {
    std::vector<double> bts = {-20, 0, 40, 80};
    std::vector<int> sizes = {2, 8, 16};
    std::vector<std::vector<double>> loss, delay;  // [call][bt * sizes + bs]

    std::size_t settings() const { return bts.size() * sizes.size(); }

    // The sweep's JSON lines of calls [from, to), in the sweep's order.
    std::string lines(std::size_t from, std::size_t to) const {
        std::string text;
        for (std::size_t c = from; c < to; ++c) {
            for (std::size_t i = 0; i < settings(); ++i) {
                nlohmann::ordered_json line;
                line["schema_version"] = SWEEP_SCHEMA_VERSION;
                line["trace"] = "calls/call" + std::to_string(c) + ".rtpdump";
                line["trace_fingerprint"] = "sha256:" + std::to_string(c);  // one trace per call
                line["bt_ms"] = bts[i / sizes.size()];
                line["bs"] = sizes[i % sizes.size()];
                line["late_dropped_percent"] = loss[c][i];
                line["delay_mean_ms"] = delay[c][i] / 2;
                line["delay_p95_ms"] = delay[c][i];
                text += line.dump() + "\n";
            }
        }
        return text;
    }
};

// Calls whose loss falls with the buffering time and the size, with noise
// (most meet a 1 % target at the longest buffering time with 16 slots);
// delays near the buffering time in steps of 1/8 ms.
inline CallTable random_calls(std::size_t calls, unsigned seed) {
    CallTable table;
    std::mt19937 random(seed);
    for (std::size_t c = 0; c < calls; ++c) {
        std::vector<double> loss, delay;
        // One call in ten is hopeless.
        const double badness = random() % 10 == 0 ? 100.0 + random() % 100 : (random() % 200) / 10.0;
        for (std::size_t i = 0; i < table.settings(); ++i) {
            const double bt = table.bts[i / table.sizes.size()];
            const int bs = table.sizes[i % table.sizes.size()];
            loss.push_back(std::max(0.0, badness * 2.0 / (bt + 40.0) + 8.0 / bs - 0.5 + (random() % 100) / 200.0));
            delay.push_back(bt + static_cast<double>(random() % 400) / 8.0);
        }
        table.loss.push_back(loss);
        table.delay.push_back(delay);
    }
    return table;
}

}  // namespace fleet_calls
