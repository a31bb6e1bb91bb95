// The standard stream figures of a trace's packets (RFC 3550 jitter,
// inter-arrival deltas, clock skew, longest gap, timestamp wraps), worked out
// by the same code as `jitterlab streams` at the trace's codec clock.
#pragma once

#include "capture/stream_figures.h"
#include "capture/timestamp_run.h"
#include "engine/trace.h"

struct TraceStreamFigures {
    StreamFigures figures;
    TimestampRun run;  // its wraps
};

// The figures of every packet of trace, in file order (packet numbers from 1).
TraceStreamFigures trace_stream_figures(const Trace& trace);
