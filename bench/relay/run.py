#!/usr/bin/env python3
"""The relay against a server of ours on 127.0.0.1 (server.py): relay_bench.exe under Wine for the relay and
direct WinHTTP, curl beside them.

    python3 bench/relay/run.py BUILD_DIR [--body-mb 64] [--requests 300] [--runs 5]
"""

import argparse
import json
import pathlib
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from common import MEGABYTE, WindowsSide, median, row  # noqa: E402
from server import BenchServer  # noqa: E402  (bench/relay is on the path as the script's folder)

WINE_NOTE = "Wine's WinHTTP sets this limit"


def bench(windows, *args):
    return json.loads(windows.run("relay_bench.exe", *map(str, args)).splitlines()[-1])


def curl_seconds(arguments, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(["curl", "-s", "--fail", *arguments], check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return median(times)


def measure(build, body_mb=64, requests=300, runs=5):
    windows = WindowsSide(build)
    rows = []
    with BenchServer() as server:
        base = f"http://127.0.0.1:{server.port}"
        latency = [bench(windows, "latency", server.port, requests) for _ in range(3)]
        relay_us = median([r["relay_us"] for r in latency])
        direct_us = median([r["direct_us"] for r in latency])
        # One curl for many requests on one connection, less a run of one request (its start-up).
        start_up = curl_seconds([base + "/small"], runs)
        curl_us = (curl_seconds([base + f"/small?[1-{requests}]"], runs) - start_up) / (requests - 1) * 1e6
        rows.append(row("relay", "one small request, HttpStart + HttpPoll", relay_us, "us", "direct WinHTTP loop",
                        direct_us, target=1.2, higher_is_better=False))
        on_thread_us = median([r["direct_on_new_thread_us"] for r in latency])
        rows.append(row("relay", "one small request, HttpStart + HttpPoll", relay_us, "us",
                        "direct WinHTTP, each on a thread started for it", on_thread_us, higher_is_better=False,
                        note="the relay starts one thread per request; Wine's thread start is the difference"))
        rows.append(row("relay", "one small request, HttpStart + HttpPoll", relay_us, "us", "curl, one connection",
                        curl_us, higher_is_better=False, note=WINE_NOTE))

        for count in (100, 1000):
            bursts = [bench(windows, "burst", server.port, count) for _ in range(3)]
            if any(b["failed"] for b in bursts):
                raise RuntimeError(f"{count} at once: some requests failed: {bursts}")
            rows.append(row("relay", f"{count} requests at once, until all delivered",
                            median([b["all_delivered_ms"] for b in bursts]), "ms", "that many times one request",
                            count * relay_us / 1e3, higher_is_better=False))
            rows.append(row("relay", f"{count} requests at once, peak threads",
                            median([b["peak_threads"] for b in bursts]), "threads", "requests", count,
                            higher_is_better=False, note="one worker thread per request, as the relay is made"))
            rows.append(row("relay", f"{count} requests at once, peak memory above the start",
                            median([b["peak_memory_above_start"] for b in bursts]) / MEGABYTE, "MB", None, None))

        size = body_mb * MEGABYTE
        body = bench(windows, "body", server.port, size, runs)
        with tempfile.NamedTemporaryFile(prefix="quor-relay-body-") as file:
            curl_mbps = body_mb / (curl_seconds(["-o", file.name, base + f"/large/{size}"], runs) - start_up)
        what = f"{body_mb} MB body, relay to its result text"
        rows.append(row("relay", what, body["relay_MBps"], "MB/s", "direct WinHTTP, 1 MB reads into one string",
                        body["direct_1MB_reads_MBps"], target=0.8))
        rows.append(row("relay", what, body["relay_MBps"], "MB/s", "direct WinHTTP, reads as available",
                        body["direct_as_available_MBps"]))
        rows.append(row("relay", what, body["relay_MBps"], "MB/s", "curl to a file", curl_mbps, note=WINE_NOTE))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--body-mb", type=int, default=64)
    parser.add_argument("--requests", type=int, default=300)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    for r in measure(args.build, args.body_mb, args.requests, args.runs):
        print(r)


if __name__ == "__main__":
    main()
