"""Command round trips from a page in the real window against the bare custom-scheme round
trip in the same web view, measured in the same run.

    python3 bench/road/road_bench.py BUILD/tests/e2e/korvi-log-e2e [sequential] [parallel] [rounds]

In every round each kind makes `sequential` calls one after another and `parallel` calls at
once, the kinds taking turns. A round trip varies by tens of percent from one batch to the next,
so the ratio is the median of the rounds' own ratios (each round's invoke against the same
round's bare round trip), and the per-call times are medians over the rounds. With 100 rounds
(about a minute) the parallel ratio moved by about 0.05 between runs on an 8-core machine; with
20 rounds, by over 0.2. Prints the
per-call times, where the difference goes, and the ratios; the goal is a ratio within 1.25. The
machine's load is printed beside the figures: on a loaded machine, run again."""
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from harness import Host  # noqa: E402

GOAL = 1.25


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    exe = sys.argv[1]
    sequential = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    parallel = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    start = f"/e2e/road/bench.html#sequential={sequential}&parallel={parallel}&rounds={rounds}"
    load_before = os.getloadavg()[0]
    with Host(start=start, exe=exe) as host:
        r = host.report("road-bench", timeout=600)
    load_after = os.getloadavg()[0]
    worst = 0.0
    for kind, n in (("sequential", sequential), ("parallel", parallel)):
        per_round = {name: [ms / n * 1000 for ms in values] for name, values in r["ms"][kind].items()}
        us = {name: statistics.median(values) for name, values in per_round.items()}
        def ratio_of(name):
            return statistics.median(x / b for x, b in zip(per_round[name], per_round["bare"]))
        ratio = ratio_of("invoke")
        worst = max(worst, ratio)
        print(f"{kind:10s} {n:5d} calls x {rounds} rounds: invoke {us['invoke']:7.1f} us/call, "
              f"bare scheme {us['bare']:7.1f} us/call, ratio {ratio:.2f} (median of the rounds)")
        print(f"           breakdown: bare round trip {us['bare']:7.1f}"
              f" | + the request's four headers {us['bareHeaders'] - us['bare']:+7.1f}"
              f" | + road on the host (same request by hand) {us['byHand'] - us['bareHeaders']:+7.1f}"
              f" | + page-side invoke {us['invoke'] - us['byHand']:+7.1f}"
              f" (its script alone, fetch answered at once: {us['pageSide']:.1f})")
        print(f"           the same request by hand, without invoke: ratio {ratio_of('byHand'):.2f};"
              f" the bare request with its headers: ratio {ratio_of('bareHeaders'):.2f}")
    print(f"worst ratio {worst:.2f} (goal: within {GOAL}); load average {load_before:.2f} before, {load_after:.2f} after")
    return 0


if __name__ == "__main__":
    sys.exit(main())
