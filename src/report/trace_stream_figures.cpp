/*
 * Feeds a trace's packets in order to two builders that share one time scale and one packet
 * numbering, then finishes the timestamp run first because the figures take it as input.
 */
#include "report/trace_stream_figures.h"

TraceStreamFigures trace_stream_figures(const Trace& trace) {
    const CodecDescription& codec = *trace.codec;
    // Stays 0 when no listed rate equals the codec's clock.
    int rate_index = 0;
    for (int r = 0; r < StreamFiguresBuilder::RATES; ++r) {
        if (StreamFiguresBuilder::rate(r) == codec.clock_rate) rate_index = r;
    }
    StreamFiguresBuilder figures;
    TimestampRunBuilder run(codec.clock_rate);
    std::uint64_t number = 0;
    // Differences from this value are taken modulo 2^32, so a wrapped arrival counter still gives
    // the elapsed ticks; at 8000 Hz, 160 ticks become 20000 us.
    const std::uint32_t first = trace.packets.empty() ? 0 : trace.packets.front().arrival;
    for (const TracePacket& p : trace.packets) {
        // Arrival ticks are the file's whole ms at the codec's clock, from the first packet's on.
        const std::int64_t time_us = std::int64_t{static_cast<std::uint32_t>(p.arrival - first)} * 1000000 / codec.clock_rate;
        figures.add(time_us, p.timestamp, p.sequence, ++number);
        run.add(time_us, p.timestamp, number);
    }
    TraceStreamFigures result;
    result.run = run.finish();
    result.figures = figures.finish(rate_index, result.run);
    return result;
}
