#!/usr/bin/env bash
# Runs the Slurm job-array recipe of docs/sweep.md on a one-node Slurm cluster
# of its own (munged, slurmctld and slurmd started here, on free ports of
# 127.0.0.1, with their state in one folder, and stopped at the end; nothing
# of the machine's own Slurm or munge is used or touched), then checks:
#
#   - the parts, concatenated in chunk order, are byte for byte what one
#     `jitterlab sweep --manifest` process writes, and --finish ends with its
#     status (a manifest with comment, blank and padded lines, a missing
#     trace, a trace that is refused, a capture);
#   - an array task cancelled mid-run (scancel: SIGTERM, then SIGKILL) and
#     one whose jitterlab is killed (the task FAILED, status 70, and
#     `sbatch --wait` not 0) leave their chunks without a part file, and the
#     array submitted again sweeps those chunks only: the bytes are one
#     process's, each trace's records once and in manifest order.
#
# The job script is the one docs/sweep.md gives, taken from it verbatim, and
# submitted as the page says (with two CPUs a task, given to sbatch over the
# script's #SBATCH line).
#
# usage: tools/cluster/slurm_local_check.sh JITTERLAB [WORKDIR]
#   JITTERLAB: a built jitterlab (e.g. build/release/tools/jitterlab/jitterlab)
#   WORKDIR:   where the cluster and the batch live (default build/slurm-check;
#              emptied first: it must be new, empty or an earlier run's)
# Exit status: 0 when everything held, 1 when a check failed, 64 when it
# cannot run here.
# Needs Debian's slurmctld, slurmd, slurm-client and munge, and root (slurmd
# runs the jobs). Not part of the test suite: it takes about half a minute.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 1 ] || { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 64; }
jitterlab=$(realpath "$1")
work=$(realpath -m "${2:-$repo/build/slurm-check}")
[ -x "$jitterlab" ] || { echo "$1: not an executable" >&2; exit 64; }
for tool in munged slurmctld slurmd sbatch squeue scancel sinfo scontrol; do
  command -v "$tool" > /dev/null || {
    echo "$tool is missing (Debian: slurmctld slurmd slurm-client munge)" >&2; exit 64; }
done
[ "$(id -u)" -eq 0 ] || { echo "slurmd runs the jobs as root here: run this as root" >&2; exit 64; }
marker=$work/.slurm_local_check
if [ -e "$work" ] && [ -n "$(ls -A "$work")" ] && [ ! -e "$marker" ]; then
  echo "$work: not empty and not an earlier run's folder; give another" >&2; exit 64
fi

say() { echo "slurm_local_check: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work"/{munge,state,spool,log,run,batch,bin}
touch "$marker"
chmod 700 "$work/munge"

# The daemons are stopped by their process ids, whatever happens.
daemons=()
stop_daemons() {
  local pid
  for pid in "${daemons[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${daemons[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2> /dev/null || true
  done
}
trap stop_daemons EXIT

# Two free TCP ports of 127.0.0.1 (bound and released at once).
read -r ctld_port slurmd_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')

# munge: its own key and socket.
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 600 "$work/munge/munge.key"
socket=$work/munge/munge.socket
munged --foreground --force --socket="$socket" --key-file="$work/munge/munge.key" \
       --pid-file="$work/munge/munged.pid" --log-file="$work/log/munged.log" \
       --seed-file="$work/munge/munged.seed" 2> "$work/log/munged.err" &
daemons+=($!)

host=$(hostname -s)
conf=$work/slurm.conf
cat > "$conf" <<EOF
ClusterName=jpcheck
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/run/slurmctld.pid
SlurmdPidFile=$work/run/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SwitchType=switch/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
KillWait=5
NodeName=jpnode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=check Nodes=jpnode Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$conf

for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || fail "munged did not start (see $work/log/munged.log)"
slurmctld -D -f "$conf" 2> "$work/log/slurmctld.err" &
daemons+=($!)
slurmd -D -f "$conf" -N jpnode 2> "$work/log/slurmd.err" &
daemons+=($!)
for _ in $(seq 100); do
  sinfo -h -N -o '%T' 2> /dev/null | grep -qx idle && break; sleep 0.2
done
sinfo -h -N -o '%T' | grep -qx idle || fail "the node did not come up (see $work/log)"
say "$(sinfo --version) on ports $ctld_port, $slurmd_port: node up"

# The batch: comment, blank and padded lines, a missing trace, two traces that
# are refused (status 65), a capture; chunks of two, the capture last in its
# chunk.
cd "$work/batch"
traces=("$repo/examples/sample.rtpdump" "$repo/tests/data/captures/gst_amrnb_oa.rtpdump"
        "$PWD/absent.rtpdump" "$repo/tests/data/captures/gst_amrnb_netsim.pcap"
        "$repo/tests/data/captures/gst_amrnb_extras.rtpdump" "$repo/tests/data/captures/gst_amrnb_rtcp.rtpdump"
        "$repo/tests/data/captures/ffmpeg_amrnb_large.rtpdump" "$repo/examples/sample.rtpdump")
{
  echo "# traces of one night"
  echo
  printf '  %s\t\n' "${traces[0]}"
  printf '%s\n' "${traces[@]:1:3}"
  echo "   "
  echo "# the rest"
  printf '%s\n' "${traces[@]:4}"
} > traces.txt
sweep_options=(--bt 0:200:20 --bs 1:10 --jobs 2)
set +e
"$jitterlab" sweep --manifest traces.txt --format jsonl "${sweep_options[@]}" > one_process.jsonl 2> /dev/null
single_status=$?
set -e
[ "$single_status" -ne 0 ] || fail "the batch should fail in parts, jitterlab gave status 0"

# jitterlab as the job finds it (the recipe names no --jitterlab): on the
# PATH. Chunk 1's first run writes part of its records, then hangs, so that
# its array task is cancelled mid-run; chunk 2's first jitterlab is killed
# by a signal (its task fails, status 70).
cat > "$work/bin/jitterlab" <<EOF
#!/bin/sh
case "\$3" in
  */chunk-00001.txt) if mkdir "$work/batch/hung" 2> /dev/null; then
      "$jitterlab" "\$@" | head -c 3000; echo \$\$ > "$work/batch/hung/pid"; exec sleep 300; fi ;;
  */chunk-00002.txt) if mkdir "$work/batch/killed" 2> /dev/null; then kill -9 \$\$; fi ;;
esac
exec "$jitterlab" "\$@"
EOF
chmod +x "$work/bin/jitterlab"
export PATH=$work/bin:$PATH
ln -s "$repo/tools" tools

# The job script as docs/sweep.md gives it.
sed -n '/^      #!\/bin\/bash$/,/^$/p' "$repo/docs/sweep.md" | sed 's/^      //; /^$/d' > sweep_array.sh
grep -q -- '--chunk "$SLURM_ARRAY_TASK_ID"' sweep_array.sh || fail "no job script found in docs/sweep.md"

chunks=$(tools/cluster/sweep_dask.py --manifest traces.txt --output-dir out --chunk-size 2 --prepare \
         -- "${sweep_options[@]}")
[ "$chunks" -eq 4 ] || fail "--prepare made $chunks chunks of ${#traces[@]} traces, not 4"

# First run: chunk 1's task is cancelled once it hangs, chunk 2's fails.
sbatch --wait --parsable --array=0-$((chunks - 1)) --cpus-per-task=2 sweep_array.sh > first.id 2> first.err &
first=$!
for _ in $(seq 300); do [ -s hung/pid ] && break; sleep 0.1; done
[ -s hung/pid ] || fail "chunk 1 never started (see $work/batch/slurm-*.out)"
job=$(cat first.id)
scancel "${job}_1"
for _ in $(seq 300); do [ -z "$(squeue -h -j "$job")" ] && break; sleep 0.2; done
[ -z "$(squeue -h -j "$job")" ] || fail "the array $job did not end"
set +e
wait "$first"
first_status=$?
set -e
[ "$first_status" -ne 0 ] || fail "sbatch --wait ended with status 0 though two tasks did not complete"
scontrol -o show job "${job}_2" | grep -q 'JobState=FAILED .*ExitCode=70:0' \
  || fail "chunk 2's task is not FAILED with status 70: $(scontrol show job "${job}_2" | grep -o 'JobState=[^ ]*')"
[ ! -e out/part-00001.done ] || fail "the cancelled chunk has a .done file"
[ ! -e out/part-00002.done ] || fail "the chunk whose jitterlab was killed has a .done file"
grep -q "killed by signal 9" "slurm-${job}_2.out" || fail "chunk 2's task did not say its jitterlab was killed"
for k in 0 3; do [ -e "out/part-0000$k.done" ] || fail "chunk $k was not swept"; done
for _ in $(seq 50); do kill -0 "$(cat hung/pid)" 2> /dev/null || break; sleep 0.2; done
kill -0 "$(cat hung/pid)" 2> /dev/null && fail "the cancelled task's jitterlab lives on"
ls out/part-00001.jsonl.*.tmp > /dev/null 2>&1 || say "(the cancelled task left no temporary part)"
say "array $job: chunk 1 cancelled mid-run, chunk 2's jitterlab killed (its task FAILED, status 70;" \
    "sbatch --wait: status $first_status), chunks 0 and 3 whole"

# Second run: the same array again; only chunks 1 and 2 are swept.
before=$(stat -c '%n %i %Y' out/part-0000[03].jsonl)
sbatch --wait --quiet --array=0-$((chunks - 1)) --cpus-per-task=2 sweep_array.sh > /dev/null \
  || fail "the second array run failed (see $work/batch/slurm-*.out)"
[ "$before" = "$(stat -c '%n %i %Y' out/part-0000[03].jsonl)" ] || fail "whole chunks were swept again"
[ -e out/part-00001.done ] && [ -e out/part-00002.done ] || fail "the failed chunks were not redone"

set +e
tools/cluster/sweep_dask.py --output-dir out --finish 2> finish.err
finish_status=$?
set -e
[ "$finish_status" -eq "$single_status" ] \
  || fail "--finish gave status $finish_status, one process $single_status: $(cat finish.err)"
ls out/*.tmp > /dev/null 2>&1 && fail "temporary parts left behind: $(ls out/*.tmp)"
cat out/part-*.jsonl > sweep.jsonl
cmp sweep.jsonl one_process.jsonl || fail "the concatenated parts differ from one process's output"
python3 - "${traces[@]}" <<'EOF' || fail "some trace's records are missing, twice or out of order"
import itertools, json, sys
records = [json.loads(line) for line in open("sweep.jsonl", encoding="utf-8")]
runs = [(name, list(group)) for name, group in
        itertools.groupby(records, key=lambda r: r.get("trace") or r["capture"])]
assert [name for name, _ in runs] == sys.argv[1:], [name for name, _ in runs]
for name, group in runs:  # a trace's points, or its one error record
    assert all("error" not in r for r in group) or len(group) == 1, name
EOF
say "OK: $(wc -l < sweep.jsonl) records of ${#traces[@]} traces, status $finish_status: byte for byte one process's"
