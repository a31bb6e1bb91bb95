// The report page: one self-contained HTML file (charts, data and audio
// inlined) that works offline and can be mailed, or with its audio in files
// beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/trace.h"
#include "files/spool_file.h"
#include "input/rtpdump_stream_note.h"
#include "report/report_replay.h"
#include "report/trace_stream_figures.h"
#include "report/waveform_envelope.h"

// Late+dropped share of one sweep point, for the heat map.
struct HeatMapPoint {
    double bt_ms;
    int bs;
    double late_dropped_percent;
    double delay_mean_ms;           // added delay of the frames played; NaN when not known
    double delay_p95_ms;
};

struct HeatMapSetting {
    double bt_ms;
    int bs;
};

struct HeatMap {
    std::vector<HeatMapPoint> points;
    std::vector<HeatMapSetting> per_size;  // the least buffering time meeting the target, per buffer size
    bool has_recommendation;
    double recommended_bt_ms;       // the setting the sweep recommends, marked on the map
    int recommended_bs;
    std::string recommendation_text; // what the recommendation means, shown beside the map
    double target_percent;          // the late+dropped share the recommendation meets
};

// The headline's figures beyond jitterplay's counters.
struct HeadlineFigures {
    std::int64_t concealed_slots;   // slots without a frame outside pauses of discontinuous transmission
    double delay_mean_ms;           // buffering delay of the played frames
    double delay_p95_ms;
    double delay_max_ms;
};

// One audio track of the page: a file it refers to, or the file's bytes
// carried in the page.
struct PageAudio {
    std::string media_type;         // of the file
    std::string url;                // relative to the page; empty: the bytes are embedded
    SpoolFile* bytes = nullptr;     // the file, when embedded: read back into the page
};

struct ReportPageInput {
    std::string trace_name;                    // as shown in the headline
    std::string tool;                          // the program and its version, as shown in the header
    const StreamNote* stream_note;             // the trace's note on its stream; null: it has none
    double bt_ms;                              // the buffering time as given
    const Trace* trace;
    const ReportReplay* replay;
    HeadlineFigures figures;
    const TraceStreamFigures* stream_figures;  // of the trace's arrivals and timestamps, or the capture's
    bool figures_from_capture;                 // stream_figures are the capture's stream's
    const WaveformEnvelope* wave;              // of the played and the loss-free speech
    const PageAudio* played_audio;
    const PageAudio* loss_free_audio;          // from the replay's first slot on
    const HeatMap* heat_map;                   // null: no heat map
};

// Writes the page to out. Why it could not (an embedded track not read
// back), otherwise.
std::optional<std::string> write_report_page(const ReportPageInput& input, std::ostream& out);
