#!/usr/bin/env python3
"""Figures of the Python module: the time to hand a network to the library
(from a networkx graph, from a file, and read_network) for a generated
20,000-vertex, 300,000-edge network, and how long vorna.align takes to raise
KeyboardInterrupt after a SIGINT in the generations, the polish and the timed
search (medians of 3).

    PYTHONPATH=build/python python3 scripts/python-bench.py [NET1 NET2]

The interrupts use NET1 and NET2, by default the yeast pair in ../shared/data
beside the repository, outside it (or $VORNA_DATA), else a generated pair of
the same size."""

import os
import signal
import statistics
import sys
import tempfile
import threading
import time

import vorna


def networks():
    if len(sys.argv) == 3:
        return vorna.read_network(sys.argv[1]), vorna.read_network(sys.argv[2])
    # The real networks live outside the repository.
    data = os.environ.get("VORNA_DATA", os.path.join(os.path.dirname(__file__), "..", "..", "shared", "data"))
    net1, net2 = os.path.join(data, "syeast0.el"), os.path.join(data, "syeast10.gw")
    if os.path.exists(net1) and os.path.exists(net2):
        return vorna.read_network(net1), vorna.read_network(net2)
    g1, g2, _ = vorna.generate(1004, avg_degree=16.6, noise=0.1, seed=1)
    return g1, g2


def median_seconds(fn):
    times = []
    for _ in range(3):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def conversion():
    g, _, _ = vorna.generate(20000, avg_degree=30, noise=0.0, seed=1)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "net.el")
        with open(path, "w") as f:
            f.writelines(f"{u} {v}\n" for u, v in g.edges)
        print(f"{g.number_of_nodes()} vertices, {g.number_of_edges()} edges:")
        print(f"  networkx graph to the library: {median_seconds(lambda: vorna._Input(g, 'network')):.2f} s")
        print(f"  edge-list path to the library: {median_seconds(lambda: vorna._Input(path, 'network')):.2f} s")
        print(f"  read_network: {median_seconds(lambda: vorna.read_network(path)):.2f} s")


def main():
    conversion()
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
