"""Command round trips from a page in the real window against the bare custom-scheme round
trip in the same web view, measured in the same run.

    python3 bench/road/road_bench.py BUILD/tests/e2e/korvi-log-e2e [sequential] [parallel] [rounds]

Prints the per-call times and the ratios; the goal is a ratio within 1.25."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from harness import Host  # noqa: E402


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    exe = sys.argv[1]
    sequential = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    parallel = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    start = f"/e2e/road/bench.html#sequential={sequential}&parallel={parallel}&rounds={rounds}"
    with Host(start=start, exe=exe) as host:
        r = host.report("road-bench", timeout=300)
    ms = r["ms"]
    rows = [("sequential", sequential, ms["commandSeq"], ms["echoSeq"]),
            ("parallel", parallel, ms["commandPar"], ms["echoPar"])]
    worst = 0.0
    for kind, n, command, echo in rows:
        ratio = command / echo
        worst = max(worst, ratio)
        print(f"{kind:10s} {n:5d} calls: command {command / n * 1000:8.1f} us/call, "
              f"bare scheme {echo / n * 1000:8.1f} us/call, ratio {ratio:.2f}")
    print(f"worst ratio {worst:.2f} (goal: within 1.25)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
