#!/usr/bin/env python3
"""The capture path in the simulator: RefreshView with a key stored, 'SAVE' copying a PNG file of 1, 8 and 32 MB,
the simulator recording scripts as digests and stamping times.

Per size and run, a fresh simulator: one small capture first (its code paths warm), the process's peak working set
then set back to its current one (Linux's clear_refs, which Wine's PeakWorkingSetSize reads), then one capture of
the file. Figures: the time from the simulator's call of RefreshView to the browser's receipt of the picture
script, and the peak working set above the working set before the call. The peer: the same file read and
Base64-encoded alone, in a Windows program under the same Wine (base64_bench.exe --read-encode).

    python3 bench/capture/run.py BUILD_DIR [--sizes 1,8,32] [--runs 5]
"""

import argparse
import base64
import hashlib
import json
import os
import pathlib
import random
import shutil
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
from common import MEGABYTE, SOURCE, WindowsSide, bridge, linux_pid, median, reset_peak, row, windows_path  # noqa: E402

sys.path.insert(0, str(SOURCE / "tests/lib"))
IMAGE_HEAD = "window.receiveArchicadImage && window.receiveArchicadImage('"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_file(path, size):
    """A file of `size` bytes that begins as a PNG does; the rest is random (the add-on never looks inside)."""
    body = random.Random(size).randbytes(size - len(PNG_SIGNATURE))
    path.write_bytes(PNG_SIGNATURE + body)
    return path


def one_capture(windows, work, png, warm_png):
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
        sim.command("save", result=0, write={"file": windows_path(png)})
        pid = linux_pid(sim)
        reset_peak(pid)
        _, idle = sim.command("stats")
        events, reply = bridge(sim, "RefreshView")
        _, after = sim.command("stats")
        pictures = [e for e in events if e.get("ev") == "script" and e["text"]["head"].startswith(IMAGE_HEAD)]
        if len(pictures) != 1:
            raise RuntimeError("the capture gave no picture script: %r" % events)
        expected = IMAGE_HEAD + base64.b64encode(png.read_bytes()).decode() + "');"
        if pictures[0]["text"]["sha256"] != hashlib.sha256(expected.encode()).hexdigest():
            raise RuntimeError("the picture script is not the Base64 of the file")
        sim.quit()
    shutil.rmtree(folder, ignore_errors=True)
    saves = [e for e in events if e.get("ev") == "save_written"]
    save_us = saves[0]["ended_us"] - saves[0]["started_us"]
    whole_us = pictures[0]["received_us"] - reply["started_us"]
    return whole_us / 1e3, (whole_us - save_us) / 1e3, after["peak_working_set"] - idle["working_set"]


def read_and_encode_ms(windows, png, runs):
    """(read + encode, read + encode + the UTF-16 text made as the host's string type makes it), in ms."""
    out = json.loads(windows.run("base64_bench.exe", "--read-encode", str(runs), windows_path(png)).splitlines()[-1])
    return out["read_encode_ms"], out["read_encode_utf16_ms"]


def measure(build, sizes=(1, 8, 32), runs=5):
    windows = WindowsSide(build)
    work = pathlib.Path(tempfile.mkdtemp(prefix="quor-capture-bench-"))
    rows = []
    try:
        warm = png_file(work / "warm.png", 4096)
        for size in sizes:
            png = png_file(work / f"view-{size}MB.png", size * MEGABYTE)
            times, own_times, peaks = zip(*(one_capture(windows, work, png, warm) for _ in range(runs)))
            if os.environ.get("QR_BENCH_VERBOSE"):
                print(size, "MB: times", times, own_times, "peaks", [p / MEGABYTE for p in peaks], file=sys.stderr)
            bare, bare_utf16 = read_and_encode_ms(windows, png, max(runs, 9))
            own = f"RefreshView to picture script, {size} MB PNG, less the host's save"
            rows.append(row("capture", own, median(own_times), "ms", "read + Base64Encode alone", bare, target=1.5,
                            higher_is_better=False))
            rows.append(row("capture", own, median(own_times), "ms", "read + Base64Encode + UTF-16 text alone",
                            bare_utf16, higher_is_better=False,
                            note="the host's string type is UTF-16: the page's script is 2 bytes a character"))
            rows.append(row("capture", f"RefreshView to picture script, {size} MB PNG, the host's save included",
                            median(times), "ms", "read + Base64Encode alone", bare, higher_is_better=False))
            rows.append(row("capture", f"peak memory above idle, {size} MB PNG", median(peaks) / MEGABYTE, "MB",
                            "PNG size", float(size), target=4.0, higher_is_better=False))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--sizes", default="1,8,32")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    for r in measure(args.build, [int(s) for s in args.sizes.split(",")], args.runs):
        print(r)


if __name__ == "__main__":
    main()
