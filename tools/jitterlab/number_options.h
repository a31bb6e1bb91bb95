// The check every number option of every subcommand gets: a number, finite,
// within its bounds, refused alike with a plain message otherwise (the
// reading itself is read_number's, shared with the tools outside jitterlab).
#pragma once

#include <string>

#include <CLI/CLI.hpp>

// Accepts a finite number within lo..hi (unit, if any, named after the bounds).
CLI::Validator number_within(double lo, double hi, const std::string& unit = "");

// The same for a count: a whole number within lo..hi.
CLI::Validator whole_number_within(double lo, double hi);

// Accepts the text of a size before CLI::AsSizeValue reads it: digits, then a
// unit if any ("256MiB", "1g"); a sign is refused (AsSizeValue takes "-5" as
// a size that wraps around beyond any memory).
CLI::Validator size_text();
