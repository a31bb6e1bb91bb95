// The command line: four option/value pairs, in any order.
#pragma once

#include <cstdint>

#include "driver/run_options.h"

// Arguments the command line must have: the program name and four pairs.
constexpr int COMMAND_LINE_ARGUMENTS = 9;

// Writes the usage text, naming program, to the standard error stream.
void print_usage(const char* program);

// The -bt text in milliseconds: strtod.
double buffering_ms_from_text(const char* text);

// The -bt text in AMR-NB sample time, as the run converts it: strtod, then
// buffering_time_from_ms.
std::uint32_t buffering_time_from_text(const char* text);

// Slot count text: strtol, low 16 bits.
std::uint16_t buffer_slots_from_text(const char* text);

// Checks the argument count, the option names, the buffer size and that
// -bt, -if and -of all occur; fills options. 0 when the run may go on; -1
// after the failure's message has been printed (nothing has been opened).
int parse_command_line(int argc, char** argv, RunOptions* options);
