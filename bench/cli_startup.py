#!/usr/bin/env python3
"""Wall time of `tarvelo --calculate --coin custom ...` against a trivial program with the same
libraries, run alternately in the same session; prints the medians and their ratio (goal <= 1.5)."""
import statistics
import subprocess
import sys
import time
from pathlib import Path

bin_dir = Path(sys.argv[1] if len(sys.argv) > 1 else "build/bench/bin")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 200
program = [str(bin_dir / "tarvelo"), "--calculate", "--coin", "custom", "--hashrate", "5000",
           "--power-w", "65", "--price-eur", "150", "--network-hashrate", "3e9",
           "--block-reward", "0.6", "--block-time", "120"]
reference = [str(bin_dir / "bench_trivial_cli")]


def once(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


for cmd in (program, reference):  # warm-up
    once(cmd)
a, b = [], []
for _ in range(runs):
    a.append(once(program))
    b.append(once(reference))
ma, mb = statistics.median(a), statistics.median(b)
print(f"tarvelo --calculate --coin custom: median {ma * 1000:.2f} ms over {runs} runs")
print(f"trivial program, same libraries:   median {mb * 1000:.2f} ms")
print(f"ratio: {ma / mb:.2f} (goal <= 1.5)")
