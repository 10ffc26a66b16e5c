#!/usr/bin/env python3
"""Wall time from process start to the first painted frame: the main window against an empty
QMainWindow, run alternately in the same session (offscreen, temporary data folder, services at a
closed loopback port); prints the medians and their ratio (goal <= 1.5)."""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

bin_dir = Path(sys.argv[1] if len(sys.argv) > 1 else "build/release/bin")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
program = [str(bin_dir / "bench_gui_first_frame")]
reference = program + ["--reference"]

home = tempfile.mkdtemp(prefix="tarvelo-bench-")
services = Path(home) / "services.json"
services.write_text(json.dumps({key: "http://127.0.0.1:9" for key in
                                ("xmr_explorer", "kraken", "btc_stats")}))
env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LOCALAPPDATA=home, HOME=home,
           XDG_CONFIG_HOME=home, XDG_DATA_HOME=home, XDG_RUNTIME_DIR=home,
           TARVELO_SERVICES=str(services))
os.chmod(home, 0o700)


def once(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, env=env, check=True)
    return time.perf_counter() - start


for cmd in (program, reference):  # warm-up
    once(cmd)
a, b = [], []
for _ in range(runs):
    a.append(once(program))
    b.append(once(reference))
ma, mb = statistics.median(a), statistics.median(b)
print(f"main window, first frame:   median {ma * 1000:.2f} ms over {runs} runs")
print(f"empty QMainWindow, first frame: median {mb * 1000:.2f} ms")
print(f"ratio: {ma / mb:.2f} (goal <= 1.5)")
