#!/usr/bin/python3
"""A sweep batch on a local Dask cluster of two workers gives exactly the
output and the exit status of one jitterlab process over the same manifest.

usage: test_sweep_dask.py JITTERLAB MKTRACE SOURCE_DIR
Exits 77 (skipped) when Dask's distributed scheduler is not installed."""

import os
import subprocess
import sys
import tempfile

SKIP = 77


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


def main():
    jitterlab, mktrace, source = sys.argv[1:4]
    try:
        import distributed  # noqa: F401
    except ImportError:
        print("SKIPPED: Dask's distributed scheduler is not installed "
              "(Debian package python3-distributed, for /usr/bin/python3)")
        return SKIP

    with tempfile.TemporaryDirectory(prefix="jp_sweep_dask_") as directory:
        traces = [
            os.path.join(source, "examples", "sample.rtpdump"),
            make_trace(mktrace, directory, "jitter", 400, "-fpp 2 -jitter 80 -loss 0.05 -seed 3"),
            os.path.join(directory, "absent.rtpdump"),
            make_trace(mktrace, directory, "reorder", 300, "-fpp 3 -jitter 40 -reorder 0.2 -seed 4"),
        ]
        manifest = os.path.join(directory, "traces.txt")
        with open(manifest, "w", encoding="utf-8") as f:
            f.write("# a batch\n" + "\n".join(traces) + "\n")
        sweep = ["--bt", "-20:100:20", "--bs", "1,5,20", "--jobs", "2"]

        single = subprocess.run([jitterlab, "sweep", "--manifest", manifest, "--format", "jsonl", *sweep],
                                capture_output=True, check=False)
        driver = os.path.join(source, "tools", "cluster", "sweep_dask.py")
        spread = subprocess.run([sys.executable, driver, "--manifest", manifest, "--jitterlab", jitterlab,
                                 "--workers", "2", "--", *sweep], capture_output=True, check=False)

        lines = single.stdout.decode().splitlines()
        assert single.returncode == 66, f"one trace is absent: status {single.returncode}"
        assert len(lines) == 3 * 7 * 3 + 1, f"{len(lines)} lines"
        assert spread.returncode == single.returncode, \
            f"status {spread.returncode}, expected {single.returncode}\n{spread.stderr.decode()}"
        assert spread.stdout == single.stdout, "the cluster's output differs from one process's"
    print(f"the cluster of two workers gave the {len(lines)} lines of one process")
    return 0


if __name__ == "__main__":
    sys.exit(main())
