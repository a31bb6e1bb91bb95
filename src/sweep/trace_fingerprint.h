// A fingerprint of what a replay of a trace depends on, so that results made
// of one trace are never taken for another's (a sweep file given to the
// report of another trace): the title, the file header and every packet's
// arrival, timestamp and payload, as read. Two files that read the same
// (one with a trailing RTCP record, say) have the same fingerprint.
#pragma once

#include <string>

#include "engine/trace.h"

// "sha256:" and 64 lowercase hexadecimal digits.
std::string trace_fingerprint(const Trace& trace);
