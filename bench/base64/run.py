#!/usr/bin/env python3
"""Base64 throughput: our Base64Encode (both forms) and Base64Decode beside GNU coreutils' base64 -w 0, Python's
base64 module and memcpy of the same bytes, on 1 MB (in cache) and 64 MB of random bytes.

    python3 bench/base64/run.py [BUILD_DIR] [--sizes 1,64]

Ours runs twice: built for this machine with g++ -O2 (the same compiler as the cross build, and the same machine
as the peers), and as shipped, the Windows build of BUILD_DIR under Wine (when given). Figures are MB/s of raw data
(MB = 2^20 bytes), medians of many runs. coreutils is timed as a whole process reading a file and writing to
/dev/null, less the median time of a run on empty input (its start-up), which favours coreutils.
"""

import argparse
import base64
import json
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from common import MEGABYTE, SOURCE, WindowsSide, median, row, windows_path  # noqa: E402,F401


def build_native(output):
    subprocess.run(["g++", "-O2", "-std=c++20", "-I", str(SOURCE / "Src"), str(HERE / "Base64Bench.cpp"),
                    str(SOURCE / "Src/relay/TextCodecs.cpp"), "-o", str(output)], check=True)


def parse(output):
    figures, path = {}, None
    for line in output.splitlines():
        item = json.loads(line)
        if "path" in item:
            path = item["path"]
        else:
            figures[(item["bytes"], item["figure"])] = item["MBps"]
    return figures, path


def median_process_seconds(command, stdin_path, runs):
    times = []
    for _ in range(runs):
        with open(stdin_path, "rb") as stdin:
            start = time.perf_counter()
            subprocess.run(command, stdin=stdin, stdout=subprocess.DEVNULL, check=True)
            times.append(time.perf_counter() - start)
    return median(times)


def median_call_seconds(work, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return median(times)


def peers(work, size):
    """(coreutils encode, coreutils decode, Python encode, Python decode) in MB/s."""
    raw = random.Random(size).randbytes(size)
    text = base64.b64encode(raw)
    raw_path, text_path, empty = work / f"raw-{size}", work / f"text-{size}", work / "empty"
    raw_path.write_bytes(raw)
    text_path.write_bytes(text)
    empty.write_bytes(b"")
    if (subprocess.run(["base64", "-w", "0", str(raw_path)], check=True, capture_output=True).stdout != text or
            subprocess.run(["base64", "-d", str(text_path)], check=True, capture_output=True).stdout != raw):
        sys.exit("coreutils base64 disagrees with Python's base64")
    runs = max(9, min(101, 256 * MEGABYTE // size))
    start_up = median_process_seconds(["base64", "-w", "0"], empty, runs)
    mb = size / MEGABYTE
    encode = mb / (median_process_seconds(["base64", "-w", "0"], raw_path, runs) - start_up)
    decode = mb / (median_process_seconds(["base64", "-d"], text_path, runs) - start_up)
    python_encode = mb / median_call_seconds(lambda: base64.b64encode(raw), runs)
    python_decode = mb / median_call_seconds(lambda: base64.b64decode(text), runs)
    return encode, decode, python_encode, python_decode


def rows_for(build_name, figures, path, size, peer):
    """Each call as the add-on makes it (a fresh output), then with the output's memory reused (the codec's own
    speed: in cache at 1 MB), then the chosen path beside the portable one."""
    core_encode, core_decode, py_encode, py_decode = peer
    label = f"{size // MEGABYTE} MB"
    section = f"codecs, {build_name}"
    in_cache = size <= MEGABYTE
    rows = []
    for figure, name, core, py in (("Base64Encode byte string", "Base64Encode (byte string)", core_encode, py_encode),
                                   ("Base64Encode byte vector", "Base64Encode (byte vector)", core_encode, py_encode),
                                   ("Base64Decode", "Base64Decode", core_decode, py_decode)):
        value = figures[(size, figure)]
        what = f"{name} {label}, {path}"
        rows.append(row(section, what, value, "MB/s", "coreutils base64", core, target=1.0))
        rows.append(row(section, what, value, "MB/s", "Python base64", py, target=3.0))
        rows.append(row(section, what, value, "MB/s", "memcpy, fresh output", figures[(size, "memcpy fresh")]))
    for figure, name, core in (("Base64Encode reused", "Base64Encode", core_encode),
                               ("Base64Decode reused", "Base64Decode", core_decode)):
        value = figures[(size, figure)]
        what = f"{name} {label}, {path}, output memory reused"
        rows.append(row(section, what, value, "MB/s", "memcpy, memory reused", figures[(size, "memcpy reused")],
                        target=0.2 if in_cache else None))
        rows.append(row(section, what, value, "MB/s", "coreutils base64", core, target=1.0))
    for name in ("Base64Encode", "Base64Decode"):
        portable = figures.get((size, name + " portable"))
        if portable:
            wide = figures[(size, name + (" byte string" if name == "Base64Encode" else ""))]
            rows.append(row(section, f"{name} {label}, {path}", wide, "MB/s", "the portable path", portable))
    return rows


def measure(build=None, sizes=(1, 64)):
    work = pathlib.Path(tempfile.mkdtemp(prefix="quor-base64-bench-"))
    sizes = [s * MEGABYTE for s in sizes]
    size_arg = ",".join(str(s // MEGABYTE) for s in sizes)
    try:
        native = work / "base64_bench"
        build_native(native)
        outputs = {"native -O2": subprocess.run([str(native), "--sizes", size_arg], check=True,
                                                capture_output=True, text=True).stdout}
        if build is not None:
            outputs["Wine build"] = WindowsSide(build).run("base64_bench.exe", "--sizes", size_arg)
        peer = {size: peers(work, size) for size in sizes}
        rows = []
        for name, output in outputs.items():
            figures, path = parse(output)
            for size in sizes:
                rows += rows_for(name, figures, path, size, peer[size])
        return rows
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?")
    parser.add_argument("--sizes", default="1,64")
    args = parser.parse_args()
    for r in measure(args.build, [int(s) for s in args.sizes.split(",")]):
        print(r)


if __name__ == "__main__":
    main()
