#!/usr/bin/python3
"""Runs a jitterlab sweep batch on a Dask cluster, chunk by chunk, resumably.

The manifest is cut into chunks of --chunk-size traces (blank and # lines
skipped, as jitterlab skips them). Every chunk is one task: a worker runs
`jitterlab sweep --manifest DIR/chunk-NNNNN.txt --format jsonl ...` and
writes the records to DIR/part-NNNNN.jsonl, under a temporary name renamed
once jitterlab has ended with a batch status, then DIR/part-NNNNN.done
(jitterlab's status and the part's size). Concatenated in chunk order, the
part files are byte for byte what one jitterlab process writes for the whole
manifest:

    cat DIR/part-*.jsonl > sweep.jsonl

Run again with the same DIR, the driver skips every chunk whose part file is
complete (its .done file exists and its size matches), so a killed client,
scheduler or worker costs at most the chunks in flight. A jitterlab killed by
a signal, or ending with a status that is not a batch's, fails its task and
Dask retries it (--retries); a chunk that still fails gets one error record
for each of its traces. Neither the client nor the scheduler holds results:
a task returns jitterlab's status only.

    /usr/bin/python3 tools/cluster/sweep_dask.py --manifest traces.txt --output-dir out \\
        --scheduler tcp://head:8786 -- --bt 0:200:10 --bs 1:50 --jobs 8

Without --scheduler, a local cluster of --workers processes runs the tasks.
Workers must reach the jitterlab program, the traces and DIR under the same
paths as the client (a shared file system). The exit status is the one a
single jitterlab process gives for the whole manifest (70 when some chunk
could not be swept at all). Needs Debian's python3-distributed (run with
/usr/bin/python3).
"""

import argparse
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import uuid
from concurrent.futures import CancelledError

# jitterlab's exit statuses (tools/jitterlab/exit_status.h; a test checks
# that these are its values).
EXIT_OK = 0
EXIT_USAGE = 64
EXIT_DATAERR = 65
EXIT_NOINPUT = 66
EXIT_NO_STREAM = 67
EXIT_SOFTWARE = 70
EXIT_NO_MEMORY = 71
# The statuses with which a batch ends once it has written its traces'
# records (a trace that failed, memory running out included, has its error
# record; the part must still end with the chunk's last trace), and the
# order in which a batch's status takes them, lowest first.
BATCH_STATUSES = (EXIT_OK, EXIT_DATAERR, EXIT_NO_STREAM, EXIT_NOINPUT, EXIT_SOFTWARE, EXIT_NO_MEMORY)
STATUS_RANK = BATCH_STATUSES

BATCH_FILE = "batch.json"


def say(text):
    print(f"sweep_dask: {text}", file=sys.stderr, flush=True)


def manifest_traces(path):
    """The manifest's traces as jitterlab reads them (bytes): spaces, tabs and
    carriage returns around a path trimmed, blank and # lines skipped."""
    stream = sys.stdin.buffer if path == "-" else open(path, "rb")
    with stream:
        for line in stream:
            trace = line.strip(b" \t\r\n")
            if trace and not trace.startswith(b"#"):
                yield trace


def paths(directory, index):
    stem = f"{index:05d}"
    return {
        "chunk": os.path.join(directory, f"chunk-{stem}.txt"),
        "part": os.path.join(directory, f"part-{stem}.jsonl"),
        "done": os.path.join(directory, f"part-{stem}.done"),
        "log": os.path.join(directory, f"part-{stem}.log"),
    }


def write_atomically(path, data):
    """path holds data whole, or is as it was: a temporary name beside it, renamed."""
    temporary = f"{path}.{socket.gethostname()}.{os.getpid()}.{uuid.uuid4().hex[:8]}.tmp"
    try:
        with open(temporary, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.unlink(temporary)


def read_done(directory, index):
    """The status of a complete part file, or None (absent, cut short, damaged)."""
    files = paths(directory, index)
    try:
        with open(files["done"], "rb") as f:
            done = json.load(f)
        if os.path.getsize(files["part"]) != done["bytes"]:
            return None
        return int(done["status"])
    except (OSError, ValueError, KeyError, TypeError):
        return None


def chunk_traces(chunk):
    """The traces of a chunk file, one a line."""
    with open(chunk, "rb") as f:
        return f.read().split(b"\n")[:-1]


def last_trace(part):
    """The trace (or capture) named by the last record of a part file (None if there is none)."""
    with open(part, "rb") as f:
        size = f.seek(0, os.SEEK_END)
        if size == 0:
            return None
        f.seek(max(0, size - 65536))
        tail = f.read()
    if not tail.endswith(b"\n"):
        return None
    line = tail[:-1].rsplit(b"\n", 1)[-1]
    try:
        record = json.loads(line)
        return record["trace"] if "trace" in record else record["capture"]
    except (ValueError, KeyError, TypeError):
        return None


def with_parent_death(command):
    """command, run so that a worker that dies takes its jitterlab with it
    (util-linux's setpriv, where there is one)."""
    setpriv = shutil.which("setpriv")
    return [setpriv, "--pdeathsig", "KILL", "--", *command] if setpriv else command


class ChunkFailed(Exception):
    pass


class SchedulerLost(Exception):
    pass


def sweep_chunk(jitterlab, sweep_args, directory, index):
    """One task: jitterlab on one chunk, into its part file. Returns jitterlab's
    status; raises ChunkFailed (so that Dask retries) when jitterlab dies or
    ends with a status that is not a batch's."""
    files = paths(directory, index)
    temporary = f"{files['part']}.{socket.gethostname()}.{os.getpid()}.{uuid.uuid4().hex[:8]}.tmp"
    try:
        with open(temporary, "wb") as out:
            command = [jitterlab, "sweep", "--manifest", files["chunk"], "--format", "jsonl", *sweep_args]
            done = subprocess.run(with_parent_death(command), stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.PIPE, check=False)
            out.flush()
            os.fsync(out.fileno())
        if done.returncode < 0:
            raise ChunkFailed(f"jitterlab was killed by signal {-done.returncode} "
                              f"({signal.Signals(-done.returncode).name})")
        if done.returncode not in BATCH_STATUSES:
            raise ChunkFailed(f"jitterlab ended with status {done.returncode}: "
                              f"{done.stderr.decode(errors='replace').strip()[-500:]}")
        traces = chunk_traces(files["chunk"])
        if traces and last_trace(temporary) != traces[-1].decode(errors="replace"):
            raise ChunkFailed(f"jitterlab ended with status {done.returncode} "
                              "but its output does not end with the chunk's last trace")
        if done.stderr:
            write_atomically(files["log"], done.stderr)
        os.replace(temporary, files["part"])
        write_atomically(files["done"], json.dumps(
            {"status": done.returncode, "bytes": os.path.getsize(files["part"])}).encode())
        return done.returncode
    finally:
        if os.path.exists(temporary):
            os.unlink(temporary)


# The first bytes of a capture (pcap of either byte order, micro- or
# nanosecond times; pcapng), by which jitterlab tells a capture from a trace.
CAPTURE_MAGICS = (b"\xd4\xc3\xb2\xa1", b"\xa1\xb2\xc3\xd4", b"\x4d\x3c\xb2\xa1", b"\xa1\xb2\x3c\x4d",
                  b"\x0a\x0d\x0d\x0a")


def names_capture(path):
    """Whether the manifest line names a capture; a file that cannot be read is a trace to jitterlab."""
    try:
        with open(path, "rb") as f:
            return f.read(4) in CAPTURE_MAGICS
    except OSError:
        return False


def error_record(template, path, error):
    """An error record as jitterlab writes it for the trace or capture at path
    (bytes; template: one of jitterlab's own, for a trace): a capture is named
    by "capture", without "trace"."""
    capture = names_capture(path)
    name = path.decode(errors="replace")
    record = {}
    for key, value in template.items():
        if key == "trace":
            if not capture:
                record[key] = name
        else:
            record[key] = name if key == "capture" and capture else value
    record["error"] = error
    if "status" in record:
        record["status"] = EXIT_SOFTWARE
    return json.dumps(record, ensure_ascii=False, separators=(",", ":"))


def write_error_part(directory, index, template, error):
    """A chunk that could not be swept: one error record per trace or capture, as its part."""
    files = paths(directory, index)
    traces = chunk_traces(files["chunk"])
    records = "".join(error_record(template, t, error) + "\n" for t in traces).encode()
    write_atomically(files["part"], records)
    write_atomically(files["done"], json.dumps({"status": EXIT_SOFTWARE, "bytes": len(records)}).encode())


def probe(jitterlab, sweep_args, directory):
    """Checks the sweep options with jitterlab itself (before any task runs)
    and takes the form of its error records: a run over one trace that does
    not exist. (status, template record, stderr)."""
    missing = os.path.join(directory, ".probe-no-such-trace.rtpdump")
    manifest = os.path.join(directory, ".probe-manifest.txt")
    write_atomically(manifest, missing.encode() + b"\n")
    try:
        done = subprocess.run([jitterlab, "sweep", "--manifest", manifest, "--format", "jsonl", *sweep_args],
                              capture_output=True, check=False)
    except OSError as error:
        return None, None, f"{jitterlab}: cannot run ({error.strerror})"
    finally:
        os.unlink(manifest)
    template = None
    if done.returncode == EXIT_NOINPUT:
        try:
            template = json.loads(done.stdout.splitlines()[0])
        except (ValueError, IndexError):
            template = None
    return done.returncode, template, done.stderr.decode(errors="replace")


def prepare(args, sweep_args):
    """Writes the chunk files (a new batch) or checks that DIR holds this very
    batch (a resume). Returns the number of chunks, or an exit status < 0."""
    directory = args.output_dir
    batch_path = os.path.join(directory, BATCH_FILE)
    batch = None
    if os.path.exists(batch_path):
        with open(batch_path, encoding="utf-8") as f:
            batch = json.load(f)
    elif any(name.startswith("part-") for name in os.listdir(directory)):
        say(f"{directory}: holds part files but no {BATCH_FILE}; give an empty or new folder")
        return -EXIT_USAGE

    # One pass over the manifest: only one chunk is held at a time.
    digest = hashlib.sha256()
    count = chunks = 0
    chunk = []
    for trace in manifest_traces(args.manifest):
        digest.update(trace + b"\n")
        chunk.append(trace + b"\n")
        count += 1
        if len(chunk) == args.chunk_size:
            if batch is None:
                write_atomically(paths(directory, chunks)["chunk"], b"".join(chunk))
            chunks += 1
            chunk = []
    if chunk:
        if batch is None:
            write_atomically(paths(directory, chunks)["chunk"], b"".join(chunk))
        chunks += 1
    this = {"traces": count, "chunk_size": args.chunk_size, "chunks": chunks,
            "manifest_sha256": digest.hexdigest(), "sweep_options": sweep_args}
    if batch is None:
        write_atomically(batch_path, (json.dumps(this, indent=1) + "\n").encode())
    elif batch != this:
        differs = ", ".join(k for k in this if batch.get(k) != this[k])
        say(f"{directory}: holds a batch of another manifest or other options ({differs} differ); "
            "give a new folder to start afresh")
        return -EXIT_USAGE
    return chunks


def batch_status(statuses):
    """The status one process gives: the highest ranked of its traces'."""
    rank = {status: k for k, status in enumerate(STATUS_RANK)}
    return max(statuses, key=lambda s: rank.get(s, len(rank)), default=EXIT_OK)


def load_batch(directory):
    """The batch a folder holds (batch.json), or None."""
    try:
        with open(os.path.join(directory, BATCH_FILE), encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return None


def pending_chunks(directory, chunks):
    """(chunks without a complete part file, {chunk: status} of the others)."""
    todo, statuses = [], {}
    for index in range(chunks):
        done = read_done(directory, index)
        if done is None:
            todo.append(index)
        else:
            statuses[index] = done
    return todo, statuses


def run_on_dask(args, sweep_args, todo, template, statuses):
    """Runs the chunks of todo as Dask tasks; a chunk that fails every try gets error records."""
    from distributed import Client, LocalCluster, as_completed
    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address="127.0.0.1:0",
                               worker_dashboard_address="127.0.0.1:0")
        client = Client(cluster)
    try:
        futures = {client.submit(sweep_chunk, args.jitterlab, sweep_args, args.output_dir, index,
                                 key=f"sweep-chunk-{index:05d}-{uuid.uuid4().hex[:8]}",
                                 retries=args.retries, pure=False): index for index in todo}
        for future in as_completed(futures):
            index = futures.pop(future)
            if future.status == "finished":
                statuses[index] = future.result()
            elif future.status == "error":  # every try failed (the task's own error or lost workers)
                error = future.exception()
                say(f"chunk {index}: {error}; its traces get error records")
                write_error_part(args.output_dir, index, template,
                                 f"not swept: {error} (after {args.retries} retries)")
                statuses[index] = EXIT_SOFTWARE
            else:  # cancelled or lost with the scheduler: nothing is known of the chunk
                raise SchedulerLost(f"chunk {index} is {future.status}")
            future.release()
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


def main():
    parser = argparse.ArgumentParser(
        description="Run a jitterlab sweep batch on a Dask cluster, one task per chunk of the manifest, "
                    "each writing its own part file; a rerun with the same --output-dir resumes. "
                    "--prepare, --chunk and --finish are the same steps for other engines "
                    "(GNU parallel, Slurm).",
        usage="%(prog)s --manifest FILE --output-dir DIR [options] -- [jitterlab sweep options]\n"
              "       %(prog)s --manifest FILE --output-dir DIR --prepare [--chunk-size N] -- [options]\n"
              "       %(prog)s --output-dir DIR --chunk N | --finish [--jitterlab PROGRAM]")
    parser.add_argument("--manifest", help="one trace per line (- for standard input)")
    parser.add_argument("--output-dir", required=True,
                        help="folder of the chunks and part files (created; reused to resume)")
    parser.add_argument("--chunk-size", type=int, default=1000, help="traces in one task (default: 1000)")
    parser.add_argument("--jitterlab", default="jitterlab", help="the jitterlab program, as workers reach it")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the local cluster")
    parser.add_argument("--retries", type=int, default=2,
                        help="reruns of a chunk whose jitterlab dies, before its traces get error records")
    steps = parser.add_mutually_exclusive_group()
    steps.add_argument("--prepare", action="store_true",
                       help="only cut the manifest into DIR's chunk files; prints the number of chunks")
    steps.add_argument("--chunk", type=int, metavar="N",
                       help="only sweep chunk N into its part file, here (status 0 once the part is whole, "
                            "70 when jitterlab died: run it again)")
    steps.add_argument("--finish", action="store_true",
                       help="only give the chunks without a part file error records; "
                            "exits with the batch's status")
    parser.add_argument("sweep_args", nargs=argparse.REMAINDER, help="options passed to jitterlab sweep")
    args = parser.parse_args()
    sweep_args = args.sweep_args[1:] if args.sweep_args[:1] == ["--"] else args.sweep_args
    if args.chunk_size < 1 or args.workers < 1 or args.retries < 0:
        parser.error("--chunk-size and --workers must be at least 1, --retries at least 0")
    for option in ("--manifest", "-o", "--output", "--format"):
        if option in sweep_args:
            parser.error(f"{option} is the driver's to give; pass only sweep options after --")
    directory = args.output_dir

    if args.chunk is not None or args.finish:
        batch = load_batch(directory)
        if batch is None:
            say(f"{directory}: no {BATCH_FILE}: run --prepare first")
            return EXIT_USAGE
        sweep_args = batch["sweep_options"]
        if args.chunk is not None:
            if not 0 <= args.chunk < batch["chunks"]:
                parser.error(f"--chunk: {args.chunk} is outside 0..{batch['chunks'] - 1}")
            if read_done(directory, args.chunk) is not None:
                return 0
            try:
                sweep_chunk(args.jitterlab, sweep_args, directory, args.chunk)
            except ChunkFailed as error:
                say(f"chunk {args.chunk}: {error}")
                return EXIT_SOFTWARE
            return 0
    elif args.manifest is None:
        parser.error("--manifest is needed")
    elif not args.prepare:
        try:
            import distributed  # noqa: F401
        except ImportError:
            say("Dask's distributed scheduler is missing (Debian: python3-distributed; run with /usr/bin/python3)")
            return EXIT_USAGE

    try:
        os.makedirs(directory, exist_ok=True)
        status, template, probe_err = probe(args.jitterlab, sweep_args, directory)
        if status != EXIT_NOINPUT or template is None:
            sys.stderr.write(probe_err)
            if status != EXIT_USAGE:
                say(f"{args.jitterlab} does not sweep as expected (status {status})")
            return EXIT_USAGE if status == EXIT_USAGE else EXIT_SOFTWARE
        chunks = load_batch(directory)["chunks"] if args.finish else prepare(args, sweep_args)
    except OSError as error:
        say(f"{error.filename}: {error.strerror}")
        return EXIT_NOINPUT
    if chunks < 0:
        return -chunks
    if args.prepare:
        print(chunks)
        return 0

    todo, statuses = pending_chunks(directory, chunks)
    if args.finish:
        for index in todo:
            say(f"chunk {index}: no whole part file; its traces get error records")
            write_error_part(directory, index, template, "not swept: no run of its chunk completed")
            statuses[index] = EXIT_SOFTWARE
    elif todo:
        if statuses:
            say(f"resuming: {len(statuses)} of {chunks} chunks already swept")
        try:
            run_on_dask(args, sweep_args, todo, template, statuses)
        except (Exception, CancelledError) as error:
            # The chunks in flight stay without a part file: a rerun sweeps them.
            say(f"the cluster was lost ({type(error).__name__}: {error}); "
                "run again with the same --output-dir to resume")
            return EXIT_SOFTWARE
    elif chunks:
        say(f"resuming: {chunks} of {chunks} chunks already swept")

    if len(statuses) == chunks:
        # What tries killed on the way left behind (every part is whole now).
        for name in os.listdir(directory):
            if name.startswith("part-") and name.endswith(".tmp"):
                os.unlink(os.path.join(directory, name))
    for index in sorted(statuses):
        if statuses[index] != EXIT_OK:
            log = paths(directory, index)["log"]
            say(f"chunk {index}: status {statuses[index]}" + (f" (see {log})" if os.path.exists(log) else ""))
    return batch_status(statuses.values())


if __name__ == "__main__":
    sys.exit(main())
