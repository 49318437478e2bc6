#!/usr/bin/env python3
"""Base64 throughput: our Base64Encode/Base64Decode against GNU coreutils' base64 and Python's base64.

    python3 bench/base64/run.py [--sizes 1,32] [--wine-prefix DIR]

Builds the benchmark natively with -O2 (the fair comparison) and, when a Wine prefix is given (or
WINEPREFIX is set) and the cross compiler is present, also for Windows, run under Wine. Every contender
works on the same random bytes and the same Base64 text. Figures are MB/s of raw data (MB = 2^20 bytes),
best of several runs. coreutils is timed as a whole process reading a file and writing to /dev/null; the
time of a run on empty input (its start-up) is taken off, which favours coreutils.
"""

import argparse
import base64
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
MEGABYTE = 1 << 20
LINE = re.compile(r"input=(\S+) bytes=(\d+) encode_MBps=([\d.]+) decode_MBps=([\d.]+)")


def build(compiler, output, extra):
    command = [compiler, "-O2", "-std=c++20", "-I", str(SOURCE / "Src"), str(HERE / "Base64Bench.cpp"),
               str(SOURCE / "Src/relay/TextCodecs.cpp"), "-o", str(output)] + extra
    subprocess.run(command, check=True)


def run_ours(command):
    result = subprocess.run(command, check=True, capture_output=True, text=True)
    figures = {}
    for match in LINE.finditer(result.stdout):
        figures[int(match.group(2))] = (float(match.group(3)), float(match.group(4)))
    return figures


def best_process_seconds(command, stdin_path, runs):
    best = float("inf")
    for _ in range(runs):
        with open(stdin_path, "rb") as stdin:
            start = time.perf_counter()
            subprocess.run(command, stdin=stdin, stdout=subprocess.DEVNULL, check=True)
            best = min(best, time.perf_counter() - start)
    return best


def best_call_seconds(work, runs):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="1,32", help="input sizes in MB, comma separated")
    parser.add_argument("--wine-prefix", default=os.environ.get("WINEPREFIX"))
    args = parser.parse_args()
    sizes = [int(s) * MEGABYTE for s in args.sizes.split(",")]

    work = pathlib.Path(tempfile.mkdtemp(prefix="quor-base64-bench-"))
    try:
        inputs = {}
        for size in sizes:
            raw = random.Random(size).randbytes(size)
            text = base64.b64encode(raw)
            raw_path, text_path = work / f"raw-{size}.bin", work / f"text-{size}.b64"
            raw_path.write_bytes(raw)
            text_path.write_bytes(text)
            inputs[size] = (raw, text, raw_path, text_path)
        raw_paths = [str(inputs[size][2]) for size in sizes]

        rows = {}
        native = work / "base64_bench"
        build("g++", native, [])
        rows["ours, native -O2"] = run_ours([str(native)] + raw_paths)
        rows["ours, native -O2, memory reused"] = run_ours([str(native), "--reuse-memory"] + raw_paths)

        cross = shutil.which("x86_64-w64-mingw32-g++-posix")
        if args.wine_prefix and cross:
            exe = work / "base64_bench.exe"
            build(cross, exe, ["-static"])
            env = dict(os.environ, WINEPREFIX=args.wine_prefix)
            wine = [str(SOURCE / "cmake/wine-run.sh"), str(exe)]
            windows_paths = ["Z:" + p.replace("/", "\\") for p in raw_paths]
            result = subprocess.run(wine + windows_paths, check=True, capture_output=True, text=True, env=env)
            rows["ours, Wine -O2"] = {int(m.group(2)): (float(m.group(3)), float(m.group(4)))
                                      for m in LINE.finditer(result.stdout)}

        coreutils, python = {}, {}
        empty = work / "empty"
        empty.write_bytes(b"")
        for size in sizes:
            raw, text, raw_path, text_path = inputs[size]
            check = subprocess.run(["base64", "-w", "0", str(raw_path)], check=True, capture_output=True).stdout
            if check != text or subprocess.run(["base64", "-d", str(text_path)], check=True,
                                               capture_output=True).stdout != raw:
                sys.exit("coreutils base64 disagrees with Python's base64")
            runs = max(5, 256 * MEGABYTE // size)
            start_up = best_process_seconds(["base64", "-w", "0"], empty, runs)
            encode = best_process_seconds(["base64", "-w", "0"], raw_path, runs) - start_up
            decode = best_process_seconds(["base64", "-d"], text_path, runs) - start_up
            coreutils[size] = (size / MEGABYTE / encode, size / MEGABYTE / decode)
            python[size] = (size / MEGABYTE / best_call_seconds(lambda: base64.b64encode(raw), runs),
                            size / MEGABYTE / best_call_seconds(lambda: base64.b64decode(text), runs))
        rows["coreutils base64 -w 0 / -d"] = coreutils
        rows["Python base64"] = python

        width = max(len(name) for name in rows)
        for size in sizes:
            print(f"\n{size // MEGABYTE} MB of random bytes")
            print(f"  {'':{width}}  encode MB/s  decode MB/s  vs coreutils (enc, dec)")
            for name, figures in rows.items():
                encode, decode = figures[size]
                ratio = f"{encode / coreutils[size][0]:.2f}, {decode / coreutils[size][1]:.2f}"
                print(f"  {name:{width}}  {encode:11.0f}  {decode:11.0f}  {ratio}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
