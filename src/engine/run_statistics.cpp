#include "engine/run_statistics.h"

double frame_percentage(std::int32_t count, std::int32_t frames) {
    if (frames == 0) return 0.0;  // nothing received: nothing was late or dropped
    const float divisor = static_cast<float>(frames);
    return static_cast<double>(count) * 100.0 / static_cast<double>(divisor);
}
