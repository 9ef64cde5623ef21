"""Start-up benchmark: time from exec to the first page's load-finished, and the memory of
the host with its web processes, each as a ratio against a bare WebKitGTK window that loads
the same page from a custom scheme, measured in the same run (alternating, several rounds).

usage: startup_bench.py HOST BARE_WINDOW PAGE.html [rounds]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import Host  # noqa: E402


def pss_kib(pid):
    """PSS of pid and all its descendants, in KiB."""
    total = 0
    pids = [pid]
    while pids:
        p = pids.pop()
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
            with open(f"/proc/{p}/task/{p}/children") as f:
                pids += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return total


def one_run(exe, args):
    with Host(exe=exe, args=args, start_host=False) as host:
        began = time.monotonic()
        host.launch()
        host.wait_line(r"\[test\] load finished", timeout=60)
        elapsed = time.monotonic() - began
        time.sleep(2.0)  # let the web process settle before reading its memory
        memory = pss_kib(host.proc.pid)
        return elapsed, memory


def main():
    host_exe, bare_exe, page = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    host_t, host_m, bare_t, bare_m = [], [], [], []
    for _ in range(rounds):
        t, m = one_run(bare_exe, [page])
        bare_t.append(t)
        bare_m.append(m)
        t, m = one_run(host_exe, [])
        host_t.append(t)
        host_m.append(m)
    ht, bt = statistics.median(host_t), statistics.median(bare_t)
    hm, bm = statistics.median(host_m), statistics.median(bare_m)
    print(f"start-up to first load-finished: host {ht * 1000:.0f} ms, bare window {bt * 1000:.0f} ms, "
          f"ratio {ht / bt:.3f} (goal <= 1.10)")
    print(f"memory (PSS, host and web processes): host {hm / 1024:.1f} MiB, bare window {bm / 1024:.1f} MiB, "
          f"ratio {hm / bm:.3f} (goal <= 1.10)")


if __name__ == "__main__":
    main()
