#!/usr/bin/env python3
"""Measures how long vorna.align takes to raise KeyboardInterrupt after a
SIGINT, in the generations, the polish and the timed search.

    PYTHONPATH=build/python python3 scripts/python-interrupt.py [NET1 NET2]

Without arguments it uses the yeast pair in ../shared/data (or $VORNA_DATA),
else a generated pair of the same size."""

import os
import signal
import statistics
import sys
import threading
import time

import vorna


def networks():
    if len(sys.argv) == 3:
        return vorna.read_network(sys.argv[1]), vorna.read_network(sys.argv[2])
    data = os.environ.get("VORNA_DATA", os.path.join(os.path.dirname(__file__), "..", "..", "shared", "data"))
    net1, net2 = os.path.join(data, "syeast0.el"), os.path.join(data, "syeast10.gw")
    if os.path.exists(net1) and os.path.exists(net2):
        return vorna.read_network(net1), vorna.read_network(net2)
    g1, g2, _ = vorna.generate(1004, avg_degree=16.6, noise=0.1, seed=1)
    return g1, g2


def main():
    g1, g2 = networks()
    threads = min(8, os.cpu_count() or 1)
    cases = {"generations (population 15000)": dict(generations=10**6),
             "polish": dict(population=200, generations=1, polish=10**6),
             "timed search": dict(seconds=10**6)}
    for name, settings in cases.items():
        latencies = []
        for delay in (1.0, 2.0, 3.0):
            sent = []
            timer = threading.Timer(delay, lambda: (sent.append(time.monotonic()),
                                                    os.kill(os.getpid(), signal.SIGINT)))
            timer.start()
            try:
                vorna.align(g1, g2, threads=threads, seed=1, **settings)
            except KeyboardInterrupt:
                latencies.append(time.monotonic() - sent[0])
        print(f"{name}: median {statistics.median(latencies) * 1000:.0f} ms, "
              f"max {max(latencies) * 1000:.0f} ms ({threads} threads)")


if __name__ == "__main__":
    main()
