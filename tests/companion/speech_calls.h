// Calls of real speech as long as wanted, for the report's tests and its
// benchmark: the speech fixtures encoded once at 12.2 kbit/s by mktrace,
// their frames repeated for the minutes asked, sent by mktrace over the same
// jittery, lossy network every time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "engine/trace.h"
#include "input/amr_payload.h"
#include "program_run.h"

namespace speech_calls {

inline const std::string MKTRACE = JP_BINARY_DIR "/tools/mktrace/mktrace";
constexpr std::size_t FRAME_BYTES = 32;  // a 12.2 kbit/s frame in storage form: ToC octet and 31 octets

// The frames of the speech fixtures, one after another, encoded by mktrace in
// dir; false when it cannot (a build of mktrace without the encoder).
inline bool encoded_frames(const std::string& dir, std::string* frames) {
    std::string speech;
    for (const char* name : {"speech_en_us", "speech_en_female", "speech_en_gb", "speech_en_scot",
                             "speech_en_caribbean", "speech_loud"}) {
        speech += program_run::read_file(std::string(JP_TEST_DATA_DIR) + "/speech/" + name + ".raw");
    }
    std::ofstream(dir + "/speech.raw", std::ios::binary).write(speech.data(), static_cast<std::streamsize>(speech.size()));
    if (program_run::run_program(MKTRACE, dir, {"-speech", "speech.raw", "-o", "clean.rtpdump", "-mode", "7"}).status != 0)
        return false;
    Trace trace;
    std::string error;
    if (!trace_load((dir + "/clean.rtpdump").c_str(), &trace, &error)) return false;
    for (const TracePacket& packet : trace.packets) {
        amr_split_payload(
            trace.payload_bytes.data() + packet.payload_offset, static_cast<int>(packet.payload_length),
            packet.timestamp,
            [](void* user, std::uint32_t, const FrameRecord* record, int octets) {
                static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(record->bytes), octets + 1);
            },
            frames);
    }
    return !frames->empty() && frames->size() % FRAME_BYTES == 0;
}

// The RTP-dump file trace (a name in dir) of minutes of those frames,
// repeated, one per packet; false when mktrace fails.
inline bool make_trace(const std::string& dir, const std::string& frames, int minutes, const std::string& trace) {
    {
        std::ofstream amr(dir + "/call.amr", std::ios::binary);
        amr << "#!AMR\n";
        const std::size_t count = static_cast<std::size_t>(minutes) * 60 * 50, known = frames.size() / FRAME_BYTES;
        for (std::size_t f = 0; f < count; ++f) amr.write(frames.data() + f % known * FRAME_BYTES, FRAME_BYTES);
    }
    return program_run::run_program(MKTRACE, dir,
                                    {"-amr", "call.amr", "-o", trace, "-fpp", "1", "-delay", "40", "-jitter", "80",
                                     "-loss", "0.01", "-burst", "0.002", "0.5", "-reorder", "0.02", "-seed", "11"})
               .status == 0;
}

}  // namespace speech_calls
