// jitterplay: replays an RTP-dump trace of AMR-NB speech through a jitter
// buffer in virtual time and decodes every playout slot into raw speech.
#include <cstdio>
#include <cstdlib>

#include "driver/command_line.h"
#include "files/file_identity.h"
#include "driver/playout.h"
#include "driver/report.h"
#include "driver/run_options.h"
#include "input/rtpdump_reader.h"

namespace {

constexpr char RX_LOG_PATH[] = "rx_log.txt";
constexpr char DEC_LOG_PATH[] = "dec_log.txt";

// Exit status of a run that went to its end but lost output or log data on
// the way (a full disk, a failed close); -1 stays for set-up failures.
constexpr int RUN_OUTPUT_LOST = 1;

// Set-up failures end the process at once; process exit closes what is open.
[[noreturn]] void fail() { std::exit(-1); }

std::FILE* open_or_fail(const char* path, const char* mode, const char* message) {
    std::FILE* file = std::fopen(path, mode);
    if (file == nullptr) {
        std::fprintf(stderr, message, path);
        fail();
    }
    return file;
}

// Refuses, before anything is opened for writing, a file of the run that
// would overwrite the input or that two of its streams would share.
void refuse_clobbering(const RunOptions* options, std::FILE* input) {
    const char* output = options->output_path;
    if (names_open_file(output, input)) {
        std::fprintf(stderr, " Output file '%s' would overwrite the input file '%s' \n", output,
                     options->input_path);
        fail();
    }
    if (same_file(output, RX_LOG_PATH)) {
        std::fprintf(stderr, " Output file '%s' is also the RX log file '%s' \n", output, RX_LOG_PATH);
        fail();
    }
    if (same_file(output, DEC_LOG_PATH)) {
        std::fprintf(stderr, " Output file '%s' is also the DEC log file '%s' \n", output, DEC_LOG_PATH);
        fail();
    }
    if (same_file(RX_LOG_PATH, DEC_LOG_PATH)) {
        std::fprintf(stderr, " RX log file '%s' is also the DEC log file '%s' \n", RX_LOG_PATH, DEC_LOG_PATH);
        fail();
    }
    if (names_open_file(RX_LOG_PATH, input)) {
        std::fprintf(stderr, " RX log file '%s' would overwrite the input file '%s' \n", RX_LOG_PATH,
                     options->input_path);
        fail();
    }
    if (names_open_file(DEC_LOG_PATH, input)) {
        std::fprintf(stderr, " DEC log file '%s' would overwrite the input file '%s' \n", DEC_LOG_PATH,
                     options->input_path);
        fail();
    }
}

// Closes file; false when it had an error before or the close fails.
bool close_cleanly(std::FILE* file) {
    const bool clean = std::ferror(file) == 0;
    return std::fclose(file) == 0 && clean;
}

}  // namespace

int main(int argc, char** argv) {
    RunOptions options;
    if (parse_command_line(argc, argv, &options) != 0) fail();

    std::FILE* input = open_or_fail(options.input_path, "rb", " Error opening input file '%s' \n");
    refuse_clobbering(&options, input);
    std::FILE* output = open_or_fail(options.output_path, "wb", " Error creating output file '%s' \n");
    std::FILE* rx_log = open_or_fail(RX_LOG_PATH, "wt", " Error creating RX log file '%s' \n");
    std::FILE* dec_log = open_or_fail(DEC_LOG_PATH, "wt", " Error creating DEC log file '%s' \n");

    print_run_files(options.input_path, options.output_path);

    char address[RTPDUMP_ADDRESS_BYTES];
    std::uint16_t port = 0;
    if (rtpdump_read_title(address, &port, input) != 0) {
        std::fprintf(stderr, "\n Invalid RTP-dump file title \n");
        fail();
    }
    print_trace_title(address, port);

    RtpDumpFileHeader header;
    if (rtpdump_read_file_header(&header, input) != 0) {
        std::fprintf(stderr, "\n Error reading RTP-dump file header! \n");
        fail();
    }
    print_trace_header(&header);

    RunStatistics statistics{};
    std::int64_t misfit_packets = 0;
    RunLosses losses{};
    losses.lost_slots = run_playout(options.buffering_time_ms, options.buffer_slots, input, output, rx_log,
                                    dec_log, &statistics, &misfit_packets);

    print_report(&statistics);
    if (misfit_packets > 0) print_misfit_warning(misfit_packets);
    losses.rx_log_failed = !close_cleanly(rx_log);
    losses.dec_log_failed = !close_cleanly(dec_log);
    losses.output_failed = !close_cleanly(output);
    if (!run_lost_output(&losses)) return 0;
    print_losses(&losses, options.output_path, &statistics, RX_LOG_PATH, DEC_LOG_PATH);
    return RUN_OUTPUT_LOST;
}
