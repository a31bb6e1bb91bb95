#!/usr/bin/python3
"""The Dask driver on a real scheduler and two worker processes (with their
nannies), all on 127.0.0.1: a worker killed mid-run, a jitterlab killed by a
signal, the client killed and the batch resumed, a part file cut short and
redone. Concatenated in chunk order, the part files are byte for byte the
output of one jitterlab process over the same manifest, with its status. A
chunk whose jitterlab dies at every try gets an error record for each of its
traces and captures, named as jitterlab names them; a rerun with other options into the same folder is refused. The
driver's statuses are jitterlab's.

usage: test_sweep_dask.py JITTERLAB MKTRACE SOURCE_DIR
Exits 77 (skipped) when Dask's distributed scheduler is not installed."""

import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
DEADLINE = 120  # seconds for any one wait, generous for a loaded 2-core machine; the whole test takes about 20


def make_trace(mktrace, directory, name, frames, options):
    """A trace of 12.2 kbit/s frames with a pattern, through mktrace's network model."""
    amr = os.path.join(directory, name + ".amr")
    with open(amr, "wb") as f:
        f.write(b"#!AMR\n")
        for k in range(frames):
            f.write(bytes([0x3C]) + bytes((k * 7 + i) & 0xFF for i in range(31)))
    trace = os.path.join(directory, name + ".rtpdump")
    subprocess.run([mktrace, "-amr", amr, "-o", trace, *options.split()], check=True, capture_output=True)
    return trace


# A jitterlab that misbehaves once per chunk named (a marker folder says it
# did): kills its worker (chunk 1), kills itself (chunk 3), hangs until
# killed (chunk 5); in the poison batch, chunk 1 kills itself every time.
WRAPPER = """#!/bin/sh
chunk=$3
marks={marks}
case "$chunk" in
  */poison/chunk-00001.txt) kill -9 $$ ;;
  */batch/chunk-00001.txt) if mkdir "$marks/worker" 2>/dev/null; then kill -9 $PPID; sleep 10; fi ;;
  */batch/chunk-00003.txt) if mkdir "$marks/self" 2>/dev/null; then kill -9 $$; fi ;;
  */parallel/chunk-00002.txt) if mkdir "$marks/parallel" 2>/dev/null; then kill -9 $$; fi ;;
  */batch/chunk-00005.txt) if mkdir "$marks/hang" 2>/dev/null; then echo $$ > "$marks/hang.pid"; exec sleep 60; fi ;;
esac
exec {jitterlab} "$@"
"""


def wait_for(condition, what):
    start = time.monotonic()
    while not condition():
        if time.monotonic() - start > DEADLINE:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


def run(command, **kwargs):
    """command's outcome; on a timeout, what it wrote on stderr."""
    try:
        return subprocess.run(command, capture_output=True, check=False, timeout=DEADLINE, **kwargs)
    except subprocess.TimeoutExpired as timeout:
        raise AssertionError(f"{command} timed out: {(timeout.stderr or b'').decode()}") from None


def concatenated(directory):
    data = b""
    for part in sorted(glob.glob(os.path.join(directory, "part-*.jsonl"))):
        with open(part, "rb") as f:
            data += f.read()
    return data


def check_statuses(source):
    """The driver's statuses are those of tools/jitterlab/exit_status.h."""
    sys.path.insert(0, os.path.join(source, "tools", "cluster"))
    import sweep_dask
    with open(os.path.join(source, "tools", "jitterlab", "exit_status.h"), encoding="utf-8") as f:
        table = dict(re.findall(r"constexpr int JL_EXIT_(\w+) = (\d+);", f.read()))
    for name in ("OK", "USAGE", "DATAERR", "NOINPUT", "NO_STREAM", "SOFTWARE", "NO_MEMORY"):
        if name in table or name != "NO_MEMORY":
            assert int(table[name]) == getattr(sweep_dask, "EXIT_" + name), f"JL_EXIT_{name} differs"


def main():
    jitterlab, mktrace, source = [os.path.abspath(a) for a in sys.argv[1:4]]
    try:
        import distributed  # noqa: F401
    except ImportError:
        print("SKIPPED: Dask's distributed scheduler is not installed "
              "(Debian package python3-distributed, for /usr/bin/python3)")
        return SKIP
    check_statuses(source)

    processes = []

    def start(command, **kwargs):
        process = subprocess.Popen(command, start_new_session=True, **kwargs)
        processes.append(process)
        return process

    with tempfile.TemporaryDirectory(prefix="jp_sweep_dask_") as directory:
        try:
            marks = os.path.join(directory, "marks")
            os.mkdir(marks)
            wrapper = os.path.join(directory, "jitterlab.sh")
            with open(wrapper, "w", encoding="utf-8") as f:
                f.write(WRAPPER.format(marks=marks, jitterlab=jitterlab))
            os.chmod(wrapper, 0o755)

            made = [
                os.path.join(source, "examples", "sample.rtpdump"),
                make_trace(mktrace, directory, "jitter", 400, "-fpp 2 -jitter 80 -loss 0.05 -seed 3"),
                make_trace(mktrace, directory, "reorder", 300, "-fpp 3 -jitter 40 -reorder 0.2 -seed 4"),
                make_trace(mktrace, directory, "calm", 200, "-jitter 10 -seed 5"),
            ]
            traces = [made[k % 4] for k in range(12)]
            traces.insert(7, os.path.join(directory, "absent.rtpdump"))
            # A capture without a stream to sweep is refused (67) and the batch goes on.
            traces.append(os.path.join(source, "tests", "data", "captures", "no_rtp.pcap"))
            manifest = os.path.join(directory, "traces.txt")
            with open(manifest, "w", encoding="utf-8") as f:
                f.write("# a batch\n\n" + "\n".join(f"  {t}\t" if k == 2 else t for k, t in enumerate(traces))
                        + "\n   \n# the end\n")
            sweep = ["--bt", "-20:100:20", "--bs", "1,5,20", "--jobs", "2"]
            single = subprocess.run([jitterlab, "sweep", "--manifest", manifest, "--format", "jsonl", *sweep],
                                    capture_output=True, check=False, timeout=DEADLINE)
            assert single.returncode == 66, f"one trace is absent: status {single.returncode}"
            assert len(single.stdout.splitlines()) == 12 * 7 * 3 + 2

            scheduler_file = os.path.join(directory, "scheduler.json")
            start(["dask", "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                   "--dashboard-address", "127.0.0.1:0", "--scheduler-file", scheduler_file], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: os.path.exists(scheduler_file), "the scheduler")
            with open(scheduler_file, encoding="utf-8") as f:
                address = json.load(f)["address"]
            for _ in range(2):
                start(["dask", "worker", address, "--host", "127.0.0.1", "--nthreads", "1", "--no-dashboard",
                       "--dashboard-address", "127.0.0.1:0", "--death-timeout", "20"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

            driver = [sys.executable, os.path.join(source, "tools", "cluster", "sweep_dask.py"),
                      "--manifest", manifest, "--jitterlab", wrapper, "--scheduler", address, "--chunk-size", "2"]
            out = os.path.join(directory, "batch")

            # The first run: the client is killed while chunk 5 hangs, and then
            # its jitterlab; a worker and a jitterlab die on the way (in this
            # run or in the next, as the chunks come).
            client = start([*driver, "--output-dir", out, "--", *sweep],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            hang = os.path.join(marks, "hang.pid")
            wait_for(lambda: (os.path.exists(hang) and os.path.getsize(hang) > 0) or client.poll() is not None,
                     "chunk 5 to start")
            assert client.poll() is None, client.stderr.read().decode()
            os.kill(client.pid, signal.SIGKILL)
            client.wait()
            with open(hang, encoding="utf-8") as f:
                os.kill(int(f.read()), signal.SIGKILL)
            assert not os.path.exists(os.path.join(out, "part-00005.done"))

            # The rerun resumes and finishes.
            resumed = run([*driver, "--output-dir", out, "--", *sweep])
            err = resumed.stderr.decode()
            assert "resuming:" in err, err
            assert resumed.returncode == single.returncode, f"status {resumed.returncode}\n{err}"
            assert concatenated(out) == single.stdout, "the part files differ from one process's output"
            assert not glob.glob(os.path.join(out, "*.tmp")), "temporary files left behind"
            for mark in ("worker", "self"):  # in the first run or in the resumed one
                assert os.path.isdir(os.path.join(marks, mark)), f"no {mark} kill happened"

            # A part file cut short is redone.
            with open(os.path.join(out, "part-00002.jsonl"), "r+b") as f:
                f.truncate(100)
            again = run([*driver, "--output-dir", out, "--", *sweep])
            assert again.returncode == single.returncode, again.stderr.decode()
            assert "resuming: 6 of 7 chunks" in again.stderr.decode(), again.stderr.decode()
            assert concatenated(out) == single.stdout, "the part cut short was not redone"

            # Other options into the same folder: refused, nothing touched.
            other = run([*driver, "--output-dir", out, "--", "--bt", "0:100:50"])
            assert other.returncode == 64 and "sweep_options" in other.stderr.decode(), other.stderr.decode()
            assert concatenated(out) == single.stdout

            # A chunk whose jitterlab dies at every try: error records for its
            # trace and its capture, each named as jitterlab names them.
            poison = os.path.join(directory, "poison")
            poison_manifest = os.path.join(directory, "poison.txt")
            capture = os.path.join(source, "tests", "data", "captures", "no_rtp.pcap")
            with open(poison_manifest, "w", encoding="utf-8") as f:
                f.write("".join(t + "\n" for t in [*made[:3], capture, made[3]]))
            dead = run([*driver[:3], poison_manifest, *driver[4:], "--output-dir", poison,
                       "--retries", "1", "--", *sweep])
            assert dead.returncode == 70, f"status {dead.returncode}\n{dead.stderr.decode()}"
            with open(os.path.join(poison, "part-00001.jsonl"), "rb") as f:
                records = [json.loads(line) for line in f]
            own = subprocess.run([jitterlab, "sweep", "--manifest", "-", "--format", "jsonl", *sweep],
                                 input=f"{made[2]}\n{capture}\n".encode(), capture_output=True, check=False,
                                 timeout=DEADLINE)
            own = [json.loads(line) for line in own.stdout.splitlines()]
            assert "error" in own[-1] and records[0]["trace"] == made[2], (own[-1], records)
            assert list(records[1]) == list(own[-1]) and records[1]["capture"] == capture, (own[-1], records)
            assert all("killed by signal 9" in r["error"] and r["status"] == 70 for r in records), records
            first = subprocess.run([jitterlab, "sweep", "--manifest", "-", "--format", "jsonl", *sweep],
                                   input="".join(t + "\n" for t in made[:2]).encode(), capture_output=True,
                                   check=False, timeout=DEADLINE)
            with open(os.path.join(poison, "part-00000.jsonl"), "rb") as f:
                assert f.read() == first.stdout, "the good chunk beside the dead one"

            # The GNU parallel recipe of the docs: the same chunks, a jitterlab
            # killed and retried, the batch's status.
            if shutil.which("parallel"):
                steps = os.path.join(directory, "parallel")
                recipe = run(["sh", "-c", f"""set -e
                    sweep={os.path.join(source, "tools", "cluster", "sweep_dask.py")}
                    chunks=$($sweep --manifest {manifest} --output-dir {steps} --chunk-size 2 \\
                        --jitterlab {wrapper} --prepare -- {" ".join(sweep)})
                    seq 0 $((chunks - 1)) | parallel --jobs 2 --retries 3 \\
                        $sweep --output-dir {steps} --jitterlab {wrapper} --chunk {{}}"""])
                assert recipe.returncode == 0, recipe.stderr.decode()
                assert os.path.isdir(os.path.join(marks, "parallel")), "no jitterlab was killed"
                script = os.path.join(source, "tools", "cluster", "sweep_dask.py")
                finished = run([sys.executable, script, "--output-dir", steps, "--jitterlab", wrapper, "--finish"])
                assert finished.returncode == single.returncode, finished.stderr.decode()
                assert concatenated(steps) == single.stdout, "the parallel recipe's parts differ"
            else:
                print("GNU parallel is not installed: its recipe is not tested")
        finally:
            for process in processes:
                if process.poll() is None:
                    os.killpg(process.pid, signal.SIGKILL)
                process.wait()
    print("a killed worker, jitterlab and client cost nothing: the part files are one process's "
          f"{len(single.stdout.splitlines())} lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
