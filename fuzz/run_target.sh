#!/usr/bin/env bash
# run_target.sh BINARY SEED_CORPUS WORK_DIR SECONDS [libFuzzer options...]
# Fuzzes BINARY for SECONDS. New inputs go to WORK_DIR/corpus (the seeds in
# the repository stay as they are); a crash or a broken property leaves its
# input in WORK_DIR/artifacts/ and fails the run.
set -euo pipefail
bin=$1 seeds=$2 work=$3 seconds=$4
shift 4
mkdir -p "$work/corpus" "$work/artifacts"
exec "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
     -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" "$seeds"
