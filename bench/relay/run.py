#!/usr/bin/env python3
"""The relay against a server of ours on 127.0.0.1 (server.py): relay_bench.exe under Wine for the relay and
direct WinHTTP, curl beside them; and in the simulator, through the render bridge as the page calls it: a large
body from HttpStart to the return of the HttpPoll that delivers it (the time the page sees), the peak above idle
while a large chunked response goes from its first byte to that poll (the simulator recording values as
digests), and what each of 2,000 requests that hang holds. Every peer of a figure is timed in the same rounds as
it, in turns.

    python3 bench/relay/run.py BUILD_DIR [--body-mb 64] [--requests 50] [--rounds 7] [--poll-mb 256] [--hanging 2000]
"""

import argparse
import contextlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from common import MEGABYTE, SOURCE, LineProgram, WindowsSide, bridge, linux_pid, median, reset_peak, row, windows_path  # noqa: E402
from server import BenchServer  # noqa: E402  (bench/relay is on the path as the script's folder)

sys.path.insert(0, str(SOURCE / "tests/lib"))
KILOBYTE = 1 << 10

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


@contextlib.contextmanager
def render_session(windows):
    """A simulator with the add-on started and its render palette open, in a folder of its own."""
    from hostsim import HostSim
    folder = pathlib.Path(tempfile.mkdtemp(prefix="quor-relay-bench-"))
    os.environ.update(windows.env())
    try:
        with HostSim(timeout=300) as sim:
            for name in ("APPDATA", "TMP", "TEMP"):
                sim.command("env", name=name, value=windows_path(folder))
            sim.command("start")
            sim.command("menu", res=32502, index=1)
            yield sim
            sim.quit()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def head(value):
    """A bridge value's text, or its first 100 characters when the simulator records digests."""
    return value["head"] if isinstance(value, dict) else value


def relayed(sim, task_id, url, pump_ms=20):
    """HttpStart, then HttpPoll until the outcome comes (as the simulator records it), with the message loop running
    for pump_ms between polls; also the milliseconds from HttpStart's call to the return of the poll that delivered
    it, when the simulator stamps times."""
    _, started = bridge(sim, "HttpStart", f"{task_id}\nGET\n{url}")
    if head(started["value"]) != "STARTED":
        raise RuntimeError("HttpStart refused " + url)
    while True:
        _, polled = bridge(sim, "HttpPoll", task_id)
        if head(polled["value"]) != "PENDING":
            if "returned_us" not in polled:
                return polled["value"], None
            return polled["value"], (polled["returned_us"] - started["started_us"]) / 1e3
        if pump_ms:
            sim.command("pump", ms=pump_ms)


def body_rows(windows, base, port, body_mb, rounds):
    """The large body in turns: through the bridge as the page sees it, through the relay in-process, the direct
    WinHTTP loop sized from Content-Length, and curl to a file."""
    size = body_mb * MEGABYTE
    times = {"page": [], "relay": [], "direct": [], "curl": []}
    expected_length = 4 + (size + 2) // 3 * 4
    with LineProgram(windows, "relay_bench.exe", "body", port) as bench_program, render_session(windows) as sim, \
            tempfile.NamedTemporaryFile(prefix="quor-relay-body-") as file:
        sim.command("record", scripts="digest", times=True)
        relayed(sim, "warm", base + "/small")
        for turn in range(rounds):
            value, ms = relayed(sim, f"page-{turn}", base + f"/large/{size}", pump_ms=0)
            if value["length"] != expected_length or not value["head"].startswith("200\n"):
                raise RuntimeError(f"the body came as {value['head'][:40]!r}, {value['length']} characters")
            times["page"].append(ms)
            times["relay"].append(bench_program.ms(f"relay {size}"))
            times["direct"].append(bench_program.ms(f"direct {size}"))
            times["curl"].append(curl_seconds(["-o", file.name, base + f"/large/{size}"], 1) * 1e3)
    mbps = {how: body_mb / (median(values) / 1e3) for how, values in times.items()}
    direct = "direct WinHTTP, 1 MB reads into memory sized from Content-Length"
    return [
        row("relay", f"{body_mb} MB body as the page sees it, HttpStart to the delivering HttpPoll's return",
            mbps["page"], "MB/s", direct, mbps["direct"], target=0.9,
            note="the poll makes the host's UTF-16 text of the result on the user-interface thread"),
        row("relay", f"{body_mb} MB body, relay to its result text (in-process)", mbps["relay"], "MB/s", direct,
            mbps["direct"]),
        row("relay", f"{body_mb} MB body, relay to its result text (in-process)", mbps["relay"], "MB/s",
            "curl to a file", mbps["curl"], note=WINE_NOTE),
    ]


def poll_peak_bytes(windows, base, size):
    """The simulator's peak working set above idle from HttpStart of /chunked/SIZE to the poll that returns it."""
    with render_session(windows) as sim:
        relayed(sim, "warm", base + "/small")
        sim.command("record", scripts="digest")
        pid = linux_pid(sim)
        reset_peak(pid)
        _, idle = sim.command("stats")
        result, _ = relayed(sim, "large", base + f"/chunked/{size}")
        _, after = sim.command("stats")
    if result["length"] != 4 + (size + 2) // 3 * 4 or not result["head"].startswith("200\n"):
        raise RuntimeError(f"the large response came as {result['head'][:40]!r}, {result['length']} characters")
    return after["peak_working_set"] - idle["working_set"]


def hanging_bytes(windows, server, base, count):
    """The simulator's working set above idle per request, with `count` requests hanging at the server."""
    with render_session(windows) as sim:
        relayed(sim, "warm", base + "/small")
        _, idle = sim.command("stats")
        for i in range(count):
            if head(bridge(sim, "HttpStart", f"hang-{i}\nGET\n{base}/hang")[1]["value"]) != "STARTED":
                raise RuntimeError("HttpStart refused a hanging request")
        if not server.wait_for_hanging(count, 120):
            raise RuntimeError(f"not all {count} requests reached the server")
        _, held = sim.command("stats")
        server.release_hanging()
    return (held["working_set"] - idle["working_set"]) / count


def measure(build, body_mb=64, requests=50, rounds=7, poll_mb=256, hanging=2000):
    windows = WindowsSide(build)
    rows = []
    with BenchServer() as server:
        base = f"http://127.0.0.1:{server.port}"
        # In each round: `requests` requests each way in turns inside relay_bench, then as many with curl on one
        # connection, less a run of one request (its start-up).
        latency, curl_us = [], []
        for _ in range(rounds):
            latency.append(bench(windows, "latency", server.port, requests))
            start_up = curl_seconds([base + "/small"], 1)
            curl_us.append((curl_seconds([base + f"/small?[1-{requests}]"], 1) - start_up) / (requests - 1) * 1e6)
        relay_us = median([r["relay_us"] for r in latency])
        small = "one small request, HttpStart + HttpPoll"
        rows.append(row("relay", small, relay_us, "us", "direct WinHTTP, each on a thread started for it",
                        median([r["direct_on_new_thread_us"] for r in latency]), target=1.1, higher_is_better=False,
                        note="the relay starts one worker thread per request"))
        rows.append(row("relay", small, relay_us, "us", "direct WinHTTP loop, on the calling thread",
                        median([r["direct_us"] for r in latency]), higher_is_better=False))
        rows.append(row("relay", small, relay_us, "us", "curl, one connection", median(curl_us),
                        higher_is_better=False, note=WINE_NOTE))

        for count in (100, 1000):
            bursts = [bench(windows, "burst", server.port, count) for _ in range(rounds)]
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

        rows += body_rows(windows, base, server.port, body_mb, rounds)

        # Memory, not time: one run tells it.
        peak = poll_peak_bytes(windows, base, poll_mb * MEGABYTE)
        rows.append(row("relay", f"peak memory above idle, {poll_mb} MB chunked body, first byte to the poll's value",
                        peak / MEGABYTE, "MB", "body size", float(poll_mb), target=4.5, higher_is_better=False,
                        note="the host's UTF-16 string of the result is 2 bytes a Base64 character"))
        rows.append(row("relay", f"memory per hanging request, {hanging} at once",
                        hanging_bytes(windows, server, base, hanging) / KILOBYTE, "KB", "bound", 256.0, target=1.0,
                        higher_is_better=False))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--body-mb", type=int, default=64)
    parser.add_argument("--requests", type=int, default=50)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--poll-mb", type=int, default=256)
    parser.add_argument("--hanging", type=int, default=2000)
    args = parser.parse_args()
    for r in measure(args.build, args.body_mb, args.requests, args.rounds, args.poll_mb, args.hanging):
        print(r)


if __name__ == "__main__":
    main()
