"""Page-table benchmark: the builder's wall time on the synthetic export with all cores, and
the host's start-up time and program size with the synthetic table against the stand-in
table, measured alternately in the same run. Start-up is timed from exec to the event loop's
ready event (everything the table could cost: mapping the program, building the context) and
to the load-finished of a small page that both exports have ("/404.html", 3 KB and 0.4 KB).

usage: pages_bench.py BUILD_DIR [rounds]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import Host  # noqa: E402


def startup(exe):
    with Host(exe=exe, start="/404.html", start_host=False) as host:
        began = time.monotonic()
        host.launch()
        host.wait_line(r"\[test\] run event: ready", timeout=60)
        ready = time.monotonic() - began
        host.wait_line(r"\[test\] load finished", timeout=60)
        return ready, time.monotonic() - began


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    here = os.path.join(build, "bench", "pages")
    builder = os.path.join(build, "tools", "page_table", "korvi_page_table_builder")
    export = os.path.join(here, "synthetic-export")
    synthetic = os.path.join(here, "korvi-log-synthetic")
    standin = os.path.join(here, "korvi-log-standin")

    out = tempfile.mkdtemp(prefix="korvi-page-table-")
    try:
        began = time.monotonic()
        result = subprocess.run([builder, export, out, "--verbose"], check=True, capture_output=True, text=True)
        wall = time.monotonic() - began
        print(f"builder, quality 11, {os.cpu_count()} threads: {wall:.1f} s wall; {result.stdout.strip()}")
    finally:
        shutil.rmtree(out, ignore_errors=True)

    syn_t, std_t = [], []
    for _ in range(rounds):
        std_t.append(startup(standin))
        syn_t.append(startup(synthetic))
    for i, what in enumerate(["ready event", "first load-finished"]):
        a = statistics.median(t[i] for t in syn_t)
        b = statistics.median(t[i] for t in std_t)
        goal = " (goal <= 1.05)" if i == 0 else ""
        print(f"start-up to {what}: synthetic table {a * 1000:.0f} ms, stand-in table {b * 1000:.0f} ms, "
              f"ratio {a / b:.3f}{goal}")
    sa, sb = os.path.getsize(synthetic), os.path.getsize(standin)
    print(f"program size: synthetic table {sa / 1e6:.1f} MB, stand-in table {sb / 1e6:.1f} MB, "
          f"difference {(sa - sb) / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
