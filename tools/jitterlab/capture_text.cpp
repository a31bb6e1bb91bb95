#include "capture_text.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "exit_status.h"

std::string stream_line(const StreamSummary& s) {
    char text[256];
    std::snprintf(text, sizeof text, "0x%08" PRIx32 " %s -> %s PT %d, %" PRIu64 " packets, %s", s.key.ssrc,
                  endpoint_text(s.key.source).c_str(), endpoint_text(s.key.destination).c_str(), s.payload_type,
                  static_cast<std::uint64_t>(s.packets.size()), payload_guess_name(s.guess));
    return text;
}

std::string utc_text(std::int64_t time_us) {
    const std::time_t seconds = static_cast<std::time_t>(time_us / 1000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(time_us % 1000000));
    return text;
}

int read_failure_status(ReadFailure failure) {
    return failure == ReadFailure::CANNOT_OPEN ? JL_EXIT_NOINPUT : JL_EXIT_DATAERR;
}
