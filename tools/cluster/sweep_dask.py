#!/usr/bin/python3
"""Runs a jitterlab sweep batch on a Dask cluster.

The manifest is cut into chunks of consecutive traces; every chunk is one
task that runs `jitterlab sweep --manifest - --format jsonl ...` on a worker
with the chunk on its standard input. The outputs are written back in
manifest order, so the result is byte for byte what one jitterlab process
gives for the whole manifest, and the exit status is the one it would give.

Workers must reach the jitterlab program and the traces under the same
paths as the client (a shared file system).

    /usr/bin/python3 tools/cluster/sweep_dask.py --manifest traces.txt \\
        --scheduler tcp://head:8786 -o sweep.jsonl -- --bt 0:200:10 --bs 1:50 --jobs 8

Without --scheduler, a local cluster of --workers processes runs the tasks.
Needs Debian's python3-distributed (run with /usr/bin/python3).
"""

import argparse
import subprocess
import sys

# jitterlab's exit statuses for a batch: every trace read (0), a trace
# refused (65), a trace that cannot be read (66, outranks 65).
EXIT_OK, EXIT_DATAERR, EXIT_NOINPUT, EXIT_USAGE = 0, 65, 66, 64


def read_manifest(path):
    """The manifest's lines as jitterlab reads them: blank and # lines skipped."""
    stream = sys.stdin if path == "-" else open(path, encoding="utf-8")
    with stream:
        lines = [line.strip(" \t\r\n") for line in stream]
    return [line for line in lines if line and not line.startswith("#")]


def chunks(traces, size):
    return [traces[i:i + size] for i in range(0, len(traces), size)]


def sweep_chunk(jitterlab, sweep_args, traces):
    """One task: jitterlab on a chunk of the manifest. (status, stdout, stderr)."""
    done = subprocess.run([jitterlab, "sweep", "--manifest", "-", "--format", "jsonl", *sweep_args],
                          input="".join(t + "\n" for t in traces).encode(), capture_output=True, check=False)
    return done.returncode, done.stdout, done.stderr


def batch_status(statuses):
    """The status one process would give: 66 over 65 over 0; anything else as it came."""
    for status in statuses:
        if status not in (EXIT_OK, EXIT_DATAERR, EXIT_NOINPUT):
            return status
    if EXIT_NOINPUT in statuses:
        return EXIT_NOINPUT
    return EXIT_DATAERR if EXIT_DATAERR in statuses else EXIT_OK


def main():
    parser = argparse.ArgumentParser(description="Run a jitterlab sweep batch on a Dask cluster.",
                                     usage="%(prog)s --manifest FILE [options] -- [jitterlab sweep options]")
    parser.add_argument("--manifest", required=True, help="one trace per line (- for standard input)")
    parser.add_argument("--jitterlab", default="jitterlab", help="the jitterlab program, as workers reach it")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the local cluster")
    parser.add_argument("--traces-per-task", type=int, default=1, help="consecutive traces in one task")
    parser.add_argument("-o", "--output", help="write the JSON lines to FILE (default: standard output)")
    parser.add_argument("sweep_args", nargs=argparse.REMAINDER, help="options passed to jitterlab sweep")
    args = parser.parse_args()
    sweep_args = args.sweep_args[1:] if args.sweep_args[:1] == ["--"] else args.sweep_args
    if args.traces_per_task < 1 or args.workers < 1:
        parser.error("--traces-per-task and --workers must be at least 1")

    try:
        from distributed import Client, LocalCluster
    except ImportError:
        print("sweep_dask: Dask's distributed scheduler is missing (Debian: python3-distributed; "
              "run with /usr/bin/python3)", file=sys.stderr)
        return EXIT_USAGE

    try:
        traces = read_manifest(args.manifest)
    except OSError as error:
        print(f"sweep_dask: {args.manifest}: cannot read the manifest ({error.strerror})", file=sys.stderr)
        return EXIT_NOINPUT

    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        futures = [client.submit(sweep_chunk, args.jitterlab, sweep_args, chunk, pure=False)
                   for chunk in chunks(traces, args.traces_per_task)]
        results = client.gather(futures)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    out = open(args.output, "wb") if args.output else sys.stdout.buffer
    with out:
        for _, stdout, _ in results:
            out.write(stdout)
    for _, _, stderr in results:
        sys.stderr.buffer.write(stderr)
    return batch_status([status for status, _, _ in results])


if __name__ == "__main__":
    sys.exit(main())
