#!/usr/bin/env python3
"""The capture path in the simulator: RefreshView with a key stored, 'SAVE' copying a PNG file of 1, 8 and 32 MB,
the simulator recording scripts as digests and stamping times.

One simulator for every capture: one small capture first (its code paths warm), then rounds of each size, each
round one capture, every capture with the process's peak working set set back to its current one before it
(Linux's clear_refs, which Wine's PeakWorkingSetSize reads), and beside each capture, in turns in the same round,
its peers in a Windows program under the same Wine (capture_bench.exe): the required steps alone, the add-on's
own code for them in that program, the bare read and encode, and the host's text of the script alone. Figures: the add-on's part of a capture (the time from the
simulator's call of RefreshView to the browser's receipt of the picture script, less the host's writing of the
file), the whole of it, and the peak working set above the working set before the call.

    python3 bench/capture/run.py BUILD_DIR [--sizes 1,8,32] [--rounds 7]
"""

import argparse
import base64
import contextlib
import hashlib
import json
import os
import pathlib
import random
import shutil
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
from common import MEGABYTE, SOURCE, LineProgram, WindowsSide, bridge, linux_pid, median, reset_peak, row, windows_path  # noqa: E402

sys.path.insert(0, str(SOURCE / "tests/lib"))
IMAGE_HEAD = "window.receiveArchicadImage && window.receiveArchicadImage('"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_file(path, size):
    """A file of `size` bytes that begins as a PNG does; the rest is random (the add-on never looks inside)."""
    body = random.Random(size).randbytes(size - len(PNG_SIGNATURE))
    path.write_bytes(PNG_SIGNATURE + body)
    return path


@contextlib.contextmanager
def capture_session(windows, work, warm_png):
    """A simulator with a key stored and the render palette open, its owed capture (of warm_png) made."""
    from hostsim import HostSim
    folder = pathlib.Path(tempfile.mkdtemp(prefix="session-", dir=work))
    temp = folder / "temp"
    temp.mkdir()
    keys = folder / "QuorRender"
    keys.mkdir()
    (keys / "apikey.txt").write_bytes(b"bench-key")
    os.environ.update(windows.env())
    with HostSim(timeout=120) as sim:
        for name, value in (("APPDATA", folder), ("TMP", temp), ("TEMP", temp)):
            sim.command("env", name=name, value=windows_path(value))
        sim.command("start")
        sim.command("record", scripts="digest", times=True)
        sim.command("save", result=0, write={"file": windows_path(warm_png)})
        sim.command("menu", res=32502, index=1)
        bridge(sim, "NotifyReady")  # the capture the menu owed: the warm-up
        yield sim
        sim.quit()


def one_capture(sim, png, digest):
    """(the whole capture in ms, the add-on's part of it in ms, its peak working set above idle in bytes)."""
    sim.command("save", result=0, write={"file": windows_path(png)})
    reset_peak(linux_pid(sim))
    _, idle = sim.command("stats")
    events, reply = bridge(sim, "RefreshView")
    _, after = sim.command("stats")
    pictures = [e for e in events if e.get("ev") == "script" and e["text"]["head"].startswith(IMAGE_HEAD)]
    if len(pictures) != 1:
        raise RuntimeError("the capture gave no picture script: %r" % events)
    if pictures[0]["text"]["sha256"] != digest:
        raise RuntimeError("the picture script is not the Base64 of the file")
    saves = [e for e in events if e.get("ev") == "save_written"]
    save_us = saves[0]["ended_us"] - saves[0]["started_us"]
    whole_us = pictures[0]["received_us"] - reply["started_us"]
    return whole_us / 1e3, (whole_us - save_us) / 1e3, after["peak_working_set"] - idle["working_set"]


def measure(build, sizes=(1, 8, 32), rounds=7):
    windows = WindowsSide(build)
    work = pathlib.Path(tempfile.mkdtemp(prefix="quor-capture-bench-"))
    figures = {size: {"whole": [], "own": [], "peak": [], "steps": [], "addon": [], "bare": [], "host": []}
               for size in sizes}
    try:
        warm = png_file(work / "warm.png", 4096)
        pngs = {size: png_file(work / f"view-{size}MB.png", size * MEGABYTE) for size in sizes}
        digests = {size: hashlib.sha256((IMAGE_HEAD + base64.b64encode(png.read_bytes()).decode() + "');").encode())
                   .hexdigest() for size, png in pngs.items()}
        with LineProgram(windows, "capture_bench.exe") as peers, capture_session(windows, work, warm) as sim:
            # A size's rounds together, as a user's captures of one view come.
            for size, png in pngs.items():
                for _ in range(rounds):
                    got = figures[size]
                    whole, own, peak = one_capture(sim, png, digests[size])
                    got["whole"].append(whole)
                    got["own"].append(own)
                    got["peak"].append(peak)
                    for peer in ("steps", "addon", "bare", "host"):
                        got[peer].append(peers.ms(f"{peer} {windows_path(png)}"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if os.environ.get("QR_BENCH_VERBOSE"):
        print(json.dumps(figures), file=sys.stderr)
    rows = []
    for size in sizes:
        got = {name: median(values) for name, values in figures[size].items()}
        at_limit = size == max(sizes)
        own = f"capture, {size} MB PNG: RefreshView to the picture script, less the host's save"
        rows.append(row("capture", own, got["own"], "ms", "the required steps alone: read, Base64 script, host text",
                        got["steps"], target=1.1 if at_limit else None, higher_is_better=False,
                        note="the floor the add-on can reach" if at_limit else None))
        rows.append(row("capture", own, got["own"], "ms", "the add-on's code for those steps, in the peers' program",
                        got["addon"], higher_is_better=False,
                        note="what the simulator's process adds to the same code" if at_limit else None))
        rows.append(row("capture", own, got["own"], "ms", "bare read + Base64Encode", got["bare"],
                        target=2.0 if at_limit else None, higher_is_better=False,
                        note="the host's text is UTF-16, 2 bytes a character: made by the host" if at_limit else None))
        rows.append(row("capture", own, got["own"], "ms", "the host's text of the same script alone", got["host"],
                        higher_is_better=False, note="the step of the host's own code" if at_limit else None))
        rows.append(row("capture", f"capture, {size} MB PNG: RefreshView to the picture script, the host's save "
                        "included", got["whole"], "ms", None, None))
        rows.append(row("capture", f"capture, {size} MB PNG: peak memory above idle", got["peak"] / MEGABYTE, "MB",
                        "PNG size", float(size), target=4.0, higher_is_better=False))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--sizes", default="1,8,32")
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    for r in measure(args.build, [int(s) for s in args.sizes.split(",")], args.rounds):
        print(r)


if __name__ == "__main__":
    main()
