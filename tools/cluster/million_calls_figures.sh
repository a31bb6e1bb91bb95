#!/usr/bin/env bash
# Measures the figures behind "A million calls" in docs/sweep.md:
#
#   - CPU: a batch of 20 five-minute calls (12.2 kbit/s with discontinuous
#     transmission, 40 ms delay, 60 ms jitter, 1 % loss, 2 % reordering)
#     swept at 420 settings (--bt 0:200:10 --bs 1:20) with --jobs 1: user
#     and system time, median of 7 runs;
#   - output: the batch's bytes a record (and through gzip -1);
#   - the Dask driver's memory: the peak resident memory of the scheduler
#     (VmHWM) and of the client, for a batch of N traces in chunks of one
#     (N tasks) and in chunks of 1000, with two workers (the traces do not
#     exist, so each task is one short jitterlab run).
#
# usage: tools/cluster/million_calls_figures.sh BUILD_DIR [TASKS...]
#   BUILD_DIR: a release build (jitterlab and mktrace built, mktrace with the
#              encoder, i.e. libopencore-amrnb-dev installed)
#   TASKS:     the batch sizes of the memory runs (default: 1000 5000 20000)
# A benchmark, not a test: it takes a few minutes.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 1 ] || { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 64; }
build=$(realpath "$1"); shift
tasks=("$@"); [ ${#tasks[@]} -gt 0 ] || tasks=(1000 5000 20000)
jitterlab=$build/tools/jitterlab/jitterlab
mktrace=$build/tools/mktrace/mktrace
[ -x "$jitterlab" ] && [ -x "$mktrace" ] || { echo "$build: no jitterlab or mktrace built" >&2; exit 64; }
command -v dask > /dev/null || { echo "dask is missing (Debian: python3-distributed)" >&2; exit 64; }

work=$(mktemp -d /tmp/jp_million.XXXXXX)
cluster=()  # the running scheduler's and workers' process ids
stop_cluster() {
  local pid
  for pid in "${cluster[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${cluster[@]}"; do wait "$pid" 2> /dev/null || true; done
  cluster=()
}
cleanup() {
  stop_cluster
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# Five minutes of speech: the fixtures one after another, repeated.
python3 - "$repo/tests/data/speech" <<'EOF'
import sys
names = ["speech_en_us", "speech_en_female", "speech_en_gb", "speech_en_scot", "speech_en_caribbean", "speech_loud"]
speech = b"".join(open(f"{sys.argv[1]}/{n}.raw", "rb").read() for n in names)
size = 5 * 60 * 8000 * 2
open("speech.raw", "wb").write((speech * (size // len(speech) + 1))[:size])
EOF
mkdir calls
for k in $(seq -w 1 20); do
  "$mktrace" -speech speech.raw -o "calls/call-$k.rtpdump" -mode 7 -dtx -delay 40 -jitter 60 \
             -loss 0.01 -reorder 0.02 -seed "$k" > /dev/null 2>&1
done
ls "$PWD"/calls/*.rtpdump > calls.txt

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
: > times.txt
for _ in $(seq 7); do
  /usr/bin/time -f '%U %S' -a -o times.txt \
    "$jitterlab" sweep --manifest calls.txt --format jsonl --bt 0:200:10 --bs 1:20 --jobs 1 -o batch.jsonl
done
user=$(cut -d' ' -f1 times.txt | median)
sys=$(cut -d' ' -f2 times.txt | median)
records=$(wc -l < batch.jsonl)
bytes=$(stat -c %s batch.jsonl)
gzipped=$(gzip -1 -c batch.jsonl | wc -c)
path_length=$(head -1 calls.txt | tr -d '\n' | wc -c)
echo "sweep of 20 five-minute calls x 420 settings, --jobs 1 (median of 7): user $user s, system $sys s;" \
     "a call: $(echo "$user $sys" | awk '{printf "%.3f", ($1 + $2) / 20}') core-s"
echo "output: $records records, $bytes bytes ($(( bytes / records )) a record, trace paths of $path_length" \
     "characters); gzip -1: $gzipped bytes ($(echo "$bytes $gzipped" | awk '{printf "%.1f", $1 / $2}'):1)"

# The Dask driver: a fresh scheduler and two workers on 127.0.0.1 for each
# run (a scheduler keeps what it once took).
start_cluster() {
  rm -f scheduler.json
  dask scheduler --host 127.0.0.1 --port 0 --no-dashboard --scheduler-file scheduler.json \
    > scheduler.log 2>&1 &
  scheduler=$!
  cluster=("$scheduler")
  for _ in $(seq 100); do [ -s scheduler.json ] && break; sleep 0.2; done
  address=$(python3 -c 'import json; print(json.load(open("scheduler.json"))["address"])')
  for _ in 1 2; do
    dask worker "$address" --host 127.0.0.1 --nthreads 1 --no-dashboard > worker.log 2>&1 &
    cluster+=($!)
  done
  sleep 3
}
mib() { awk -v k="$1" '$1 == k":" {printf "%.1f", $2 / 1024}' "/proc/$scheduler/status"; }
for n in "${tasks[@]}"; do
  seq -f "$work/absent/trace-%06g.rtpdump" 1 "$n" > "absent-$n.txt"
  for size in 1 1000; do
    start_cluster
    idle=$(mib VmRSS)
    set +e
    /usr/bin/time -q -f '%M' -o client.txt /usr/bin/python3 "$repo/tools/cluster/sweep_dask.py" \
      --manifest "absent-$n.txt" --output-dir "out-$n-$size" --jitterlab "$jitterlab" \
      --scheduler "$address" --chunk-size "$size" -- --bt 0:200:10 --bs 1:20 2> driver.log
    status=$?
    set -e
    [ "$status" -eq 66 ] || { echo "the driver gave status $status: $(tail -3 driver.log)" >&2; exit 1; }
    echo "$n traces in chunks of $size ($(( (n + size - 1) / size )) tasks): scheduler $idle MiB idle," \
         "peak $(mib VmHWM) MiB; client peak $(awk '{printf "%.1f", $1 / 1024}' client.txt) MiB"
    stop_cluster
    rm -rf "out-$n-$size"
  done
done
