#!/usr/bin/env python3
"""What --audio adds to a headless run of a demo that plays all the time:
the tone demo of disks/test_demos (about 4.9 s of the PC's time) run with
and without --audio's WAV file, the two interleaved on one core, N runs of
each (default 300). Prints the CPU time's minimum and median of each and
their ratios; on a busy machine the median tells most.

Usage: bench/audio_cost.py [N] [BUILD_DIR] (default build/), after
scripts/build.sh. The goal: a ratio of at most 1.05.
"""
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build"))
    reader = os.path.join(build, "showcase_reader", "showcase_reader")
    disk = os.path.join(build, "disks", "test_demos")
    core = str(max(os.sched_getaffinity(0)))
    with tempfile.TemporaryDirectory() as scratch:
        base = [reader, "--headless", "--drive=C:" + disk, "--keys=F1 F1 F1 F1 F5 F1 F1"]
        variants = {"without": base, "with --audio": base + ["--audio=" + os.path.join(scratch, "t.wav")]}
        cpu = {name: [] for name in variants}
        for i in range(runs):
            order = list(variants.items())
            if i % 2:
                order.reverse()
            for name, argv in order:
                child = subprocess.Popen(["taskset", "-c", core] + argv, stdout=subprocess.DEVNULL)
                _, status, usage = os.wait4(child.pid, 0)
                if status != 0:
                    sys.exit(f"audio_cost.py: {' '.join(argv)} ended with status {status}")
                cpu[name].append(usage.ru_utime + usage.ru_stime)
    for name, times in cpu.items():
        print(f"{name:>13}: CPU min {min(times) * 1e3:.2f} ms, median {statistics.median(times) * 1e3:.2f} ms")
    a, b = cpu["with --audio"], cpu["without"]
    print(f"with/without: median {statistics.median(a) / statistics.median(b):.3f}, "
          f"min {min(a) / min(b):.3f}")


if __name__ == "__main__":
    main()
