#!/usr/bin/env python3
"""Wall time from process start to the first painted frame: the main window against an empty
QMainWindow, run alternately in the same session (offscreen, temporary data folder, services at a
loopback server answering with recorded replies); prints the medians and their ratio (goal <= 1.5).
Also the time to the first finished calculation of the selected coin from those replies."""
import http.server
import json
import threading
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

fixtures = Path(__file__).resolve().parent.parent / "tests" / "fixtures"
replies = {
    "/xmr/api/networkinfo": (fixtures / "xmr_explorer_networkinfo_readme_2017.json").read_bytes(),
    "/kraken/0/public/Ticker": (fixtures / "kraken_ticker_xmreur_xmrusd_2017.json").read_bytes(),
}


class Replies(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = replies.get(self.path.split("?")[0])
        self.send_response(200 if body else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body or b"")))
        self.end_headers()
        self.wfile.write(body or b"")

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Replies)
threading.Thread(target=server.serve_forever, daemon=True).start()
base = f"http://127.0.0.1:{server.server_port}"

home = tempfile.mkdtemp(prefix="tarvelo-bench-")
services = Path(home) / "services.json"
services.write_text(json.dumps({"xmr_explorer": base + "/xmr/", "kraken": base + "/kraken",
                                "btc_stats": base + "/btc", "update": base + "/update"}))
data = Path(home) / "KelbrandSoftware" / "Tarvelo"
data.mkdir(parents=True)
(data / "settings.json").write_text(json.dumps({
    "coin": "Monero", "power_watts": "120", "electricity_price_value": "40,55",
    "hardware_cost_eur": "300", "horizon_days": "365"}))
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
calc = [once(program + ["--calculation"]) for _ in range(runs)]
print(f"main window, first finished calculation (recorded replies): median "
      f"{statistics.median(calc) * 1000:.2f} ms")
