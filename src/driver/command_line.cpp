/*
 * Turns the argument text into the options of a run. parse_command_line() requires exactly four
 * pairs, converts each value as it meets it, then checks the slot count and that the other options
 * occurred, stopping at the first failure. As the number of pairs is fixed, a repeated option
 * leaves another one out and the line is refused.
 */
#include "driver/command_line.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/buffering_time.h"
#include "engine/playout_engine.h"

void print_usage(const char* program) {
    std::fprintf(stderr, "USAGE\n %s -bt <bufftime> -bs <buffsize> -if <inputfile> -of <outputfile> \n",
                 program);
    std::fprintf(stderr, "\n");
    std::fprintf(stderr, "  -bt     set buffering time for the first packet (in milliseconds)\n");
    std::fprintf(stderr, "  -bs     set buffer size (as number of frame slots)\n");
    std::fprintf(stderr, "  -if     input RTP file in RTP-dump format (RTP-tools v. 1.18)\n");
    std::fprintf(stderr, "  -of     output as raw speech\n");
    std::fprintf(stderr, "\n");
}

double buffering_ms_from_text(const char* text) { return std::strtod(text, nullptr); }

std::uint32_t buffering_time_from_text(const char* text) {
    return buffering_time_from_ms(buffering_ms_from_text(text), AMR_NB_CODEC);
}

// Text without a number gives 0, and larger counts wrap: 65536 becomes 0, 65546 becomes 10 and -1
// becomes 65535. The range checks in parse_command_line() see only the wrapped value.
std::uint16_t buffer_slots_from_text(const char* text) {
    // strtol is atoi without its undefined overflow; the count is the low 16 bits.
    return static_cast<std::uint16_t>(static_cast<unsigned long>(std::strtol(text, nullptr, 10)));
}

int parse_command_line(int argc, char** argv, RunOptions* options) {
    if (argc != COMMAND_LINE_ARGUMENTS) {
        print_usage(argv[0]);
        return -1;
    }
    *options = RunOptions{0.0, 0, nullptr, nullptr};
    // A flag is needed because 0 ms is also the starting value, so the number alone cannot show
    // whether -bt was given.
    bool have_bt = false;
    for (int i = 1; i < COMMAND_LINE_ARGUMENTS; i += 2) {
        const char* name = argv[i];
        const char* value = argv[i + 1];
        if (std::strcmp(name, "-bt") == 0) {
            options->buffering_time_ms = buffering_ms_from_text(value);
            have_bt = true;
        } else if (std::strcmp(name, "-bs") == 0) {
            options->buffer_slots = buffer_slots_from_text(value);
        } else if (std::strcmp(name, "-if") == 0) {
            // The path is kept as a pointer into argv, not copied.
            options->input_path = value;
        } else if (std::strcmp(name, "-of") == 0) {
            options->output_path = value;
        } else {
            std::fprintf(stderr, "Unknown option %s\n", name);
            return -1;
        }
    }
    // A missing -bs also ends here, since the count starts at 0; that is why the missing-option
    // message below does not list it.
    if (options->buffer_slots == 0) {
        std::fprintf(stderr, "\n Buffer size must be larger than zero! \n");
        return -1;
    }
    if (options->buffer_slots > REPLAY_MAX_SLOTS) {
        std::fprintf(stderr, "\n Buffer size must not exceed %d frame slots! \n", REPLAY_MAX_SLOTS);
        return -1;
    }
    if (!have_bt || options->input_path == nullptr || options->output_path == nullptr) {
        std::fprintf(stderr, "\n Missing option(s):%s%s%s \n", have_bt ? "" : " -bt",
                     options->input_path != nullptr ? "" : " -if",
                     options->output_path != nullptr ? "" : " -of");
        return -1;
    }
    return 0;
}
