#!/usr/bin/env python3
"""Base64 throughput on 1 MB and 64 MB of random bytes: our Base64Encode (both forms) and Base64Decode beside
memcpy of the same output, the codec as it was at the commit in before-commit, GNU coreutils' base64 and Python's
base64 module, every one timed in the same rounds, interleaved: each round times every figure once, the peers in
an order that turns from round to round, and a figure is the median over the rounds.

    python3 bench/base64/run.py [BUILD_DIR] [--sizes 1,64]

Ours runs built for this machine with g++ -O2 (the same compiler as the cross build, the same machine as the
peers) and, given BUILD_DIR, as shipped: the Windows build under Wine. Each figure is set beside those that write
their output the same way:
- a fresh output, newly allocated memory for each call (as the add-on makes each call): ours, the codec before,
  memcpy into a new std::string of the output's size, Python (a new bytes object each call);
- reused memory, written by earlier calls: ours, the codec before, memcpy into the same std::string, coreutils
  (base64 -w 0 and -d from a file to /dev/null through its small buffer, less the time of a run on empty input in
  the same round: its start-up).
MB/s are of raw data (MB = 2^20 bytes) in both directions.
"""

import argparse
import base64
import json
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from common import MEGABYTE, SOURCE, WindowsSide, median, row  # noqa: E402

BEFORE_COMMIT = (HERE / "before-commit").read_text().split()[0]
# The codec before was measured at these fractions of the best SIMD Base64 library's speed (1 MB, a fresh output a
# call, natively, that library's AVX2 path, which is its fastest on the machine measured): ours against the codec
# before, divided by them, is ours against that library.
BEFORE_AGAINST_SIMD_LIBRARY = {"encode": 0.63, "decode": 0.86}


def rounds_for(size):
    return 41 if size <= 8 * MEGABYTE else 9


def take_before(work):
    """The codec's sources at BEFORE_COMMIT, in work/before/relay, or None where the history does not hold them."""
    folder = work / "before" / "relay"
    folder.mkdir(parents=True)
    for name in ("TextCodecs.cpp", "TextCodecs.hpp", "Base64Paths.hpp"):
        taken = subprocess.run(["git", "-C", str(SOURCE), "show", f"{BEFORE_COMMIT}:Src/relay/{name}"],
                               capture_output=True)
        if taken.returncode != 0:
            return None
        (folder / name).write_bytes(taken.stdout)
    return folder / "TextCodecs.cpp"


def build_native(work):
    """base64_bench for this machine: ours in C++23 as in the add-on's build, the codec before as it was built."""
    compile_ = ["g++", "-O2", "-c"]
    objects = [work / "bench.o", work / "codecs.o"]
    before = take_before(work)
    subprocess.run(compile_ + ["-std=c++2b", "-I", str(SOURCE / "Src"), str(SOURCE / "Src/relay/TextCodecs.cpp"),
                               "-o", str(objects[1])], check=True)
    defines = []
    if before is not None:
        objects.append(work / "before.o")
        defines = ["-DQUOR_BASE64_BEFORE"]
        subprocess.run(compile_ + ["-std=c++20", "-DQuorRender=QuorBefore", "-I", str(before.parent.parent),
                                   str(before), "-o", str(objects[2])], check=True)
    subprocess.run(compile_ + ["-std=c++20", *defines, "-I", str(SOURCE / "Src"), str(HERE / "Base64Bench.cpp"),
                               "-o", str(objects[0])], check=True)
    program = work / "base64_bench"
    subprocess.run(["g++", *map(str, objects), "-o", str(program)], check=True)
    return [str(program)]


class Program:
    """A base64_bench kept running for the whole measurement: a size, then its rounds."""

    def __init__(self, command):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.rounds = []

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            sys.exit(f"{self.process.args[-1]} ended at '{line}' (exit code {self.process.wait()})")
        return json.loads(answer)

    def size(self, size):
        self.rounds = []
        return self.ask(f"size {size // MEGABYTE}")

    def round(self):
        self.rounds.append(self.ask("round")["seconds"])

    def medians(self):
        return {name: median([r[name] for r in self.rounds]) for name in self.rounds[0]}

    def close(self):
        self.process.stdin.close()
        if self.process.wait() != 0:
            sys.exit(f"{self.process.args[-1]} failed")


def process_seconds(command, stdin_path):
    with open(stdin_path, "rb") as stdin:
        start = time.perf_counter()
        subprocess.run(command, stdin=stdin, stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start


class Peers:
    """coreutils and Python on the same bytes, one round at a time."""

    def __init__(self, work, size, calls):
        self.raw = random.Random(size).randbytes(size)
        self.text = base64.b64encode(self.raw)
        self.calls = calls
        self.raw_path, self.text_path, self.empty = work / "raw", work / "text", work / "empty"
        self.raw_path.write_bytes(self.raw)
        self.text_path.write_bytes(self.text)
        self.empty.write_bytes(b"")
        if (subprocess.run(["base64", "-w", "0", str(self.raw_path)], check=True, capture_output=True).stdout
                != self.text or subprocess.run(["base64", "-d", str(self.text_path)], check=True,
                                               capture_output=True).stdout != self.raw):
            sys.exit("coreutils base64 disagrees with Python's base64")
        self.rounds = {"coreutils encode": [], "coreutils decode": [], "Python encode": [], "Python decode": []}

    def coreutils(self):
        start_up = process_seconds(["base64", "-w", "0"], self.empty)
        self.rounds["coreutils encode"].append(process_seconds(["base64", "-w", "0"], self.raw_path) - start_up)
        self.rounds["coreutils decode"].append(process_seconds(["base64", "-d"], self.text_path) - start_up)

    def python(self):
        for name, work in (("Python encode", lambda: base64.b64encode(self.raw)),
                           ("Python decode", lambda: base64.b64decode(self.text))):
            start = time.perf_counter()
            for _ in range(self.calls):
                work()
            self.rounds[name].append((time.perf_counter() - start) / self.calls)

    def medians(self):
        return {name: median(times) for name, times in self.rounds.items()}


def rows_for(build_name, seconds, answer, size, peers):
    """Each call as the add-on makes it (a fresh output), then with the output's memory reused (the codec's own
    speed), then each wide path beside the portable one; each figure beside those that write the same way."""
    mb = size / MEGABYTE
    speed = {name: mb / s for name, s in seconds.items()}
    peer = {name: mb / s if s > 0 else None for name, s in peers.items()}
    label, path = f"{size // MEGABYTE} MB", answer["path"]
    section = f"codecs, {build_name}"
    before = "before Base64Decode" in speed
    before_name = f"the codec before ({BEFORE_COMMIT[:7]}, {answer.get('before_path')})"
    # The SIMD library's ratios were measured natively at 1 MB: only there do they give a target.
    library_targets = build_name.startswith("native") and size == MEGABYTE
    rows = []
    for figure, name, kind, output in (("Base64Encode byte string", "Base64Encode (byte string)", "encode", "text"),
                                       ("Base64Encode byte vector", "Base64Encode (byte vector)", "encode", "text"),
                                       ("Base64Decode", "Base64Decode", "decode", "bytes")):
        what = f"{name} {label}, fresh output, {path}"
        value = speed[figure]
        rows.append(row(section, what, value, "MB/s", f"memcpy of the {output} into a new string",
                        speed[f"memcpy fresh {output}"]))
        if before:
            ratio = BEFORE_AGAINST_SIMD_LIBRARY[kind]
            rows.append(row(section, what, value, "MB/s", f"{before_name}, fresh output", speed["before " + figure],
                            target=round(1 / ratio, 2) if library_targets else None,
                            note=f"the SIMD library's speed is {1 / ratio:.2f}x the codec before's"
                            if library_targets else None))
        if figure != "Base64Encode byte vector":
            python = peer[f"Python {kind}"]
            limit = speed[f"memcpy fresh {output}"] / python
            rows.append(row(section, what, value, "MB/s", "Python base64 (a new bytes object a call)", python,
                            target=3.0, note=f"memcpy into a new string: {limit:.2f}x Python" if limit < 3 else None))
    for figure, kind, output in (("Base64Encode", "encode", "text"), ("Base64Decode", "decode", "bytes")):
        what = f"{figure} {label}, into reused memory, {path}"
        value = speed[figure + " reused"]
        rows.append(row(section, what, value, "MB/s", f"memcpy of the {output} into the same string",
                        speed[f"memcpy reused {output}"], target=0.8 if size >= 64 * MEGABYTE else 0.2))
        if before:
            rows.append(row(section, what, value, "MB/s", f"{before_name}, into reused memory",
                            speed[f"before {figure} reused"]))
        rows.append(row(section, what, value, "MB/s", "coreutils base64 (a small buffer, to /dev/null)",
                        peer[f"coreutils {kind}"], target=1.0))
    for name in seconds:
        each_path = re.fullmatch(r"(.+) (encode|decode) reused", name)
        if each_path and each_path[1] != "portable":
            rows.append(row(section, f"Base64{each_path[2].capitalize()} {label}, into reused memory, {each_path[1]}",
                            speed[name], "MB/s", "the portable path, into reused memory",
                            speed[f"portable {each_path[2]} reused"]))
    return rows


def measure(build=None, sizes=(1, 64)):
    work = pathlib.Path(tempfile.mkdtemp(prefix="quor-base64-bench-"))
    programs = {}
    try:
        programs["native -O2"] = Program(build_native(work))
        if build is not None:
            windows = WindowsSide(build)
            programs["Wine build"] = Program([windows.wine, str(windows.bin / "base64_bench.exe")])
        rows = []
        for size in (s * MEGABYTE for s in sizes):
            answers = {name: program.size(size) for name, program in programs.items()}
            peers = Peers(work, size, next(iter(answers.values()))["calls"])
            takers = [program.round for program in programs.values()] + [peers.coreutils, peers.python]
            for turn in range(rounds_for(size)):
                for take in takers[turn % len(takers):] + takers[:turn % len(takers)]:
                    take()
            for name, program in programs.items():
                rows += rows_for(name, program.medians(), answers[name], size, peers.medians())
        for program in programs.values():
            program.close()
        return rows
    finally:
        for program in programs.values():
            if program.process.poll() is None:
                program.process.kill()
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
