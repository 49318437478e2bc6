#!/usr/bin/env python3
"""Every benchmark against one build tree: one table (each figure, the peer it is against measured in the same
rounds, the ratio, the target where there is one), also written as JSON to BUILD_DIR/bench.json. Run by
`make bench` (bench/run.sh), which provides the X display and the Wine prefix.

    python3 bench/run.py BUILD_DIR [--only codecs,capture,relay,log]
"""

import argparse
import importlib.util
import json
import pathlib
import re
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import common  # noqa: E402
from common import WindowsSide, median, row  # noqa: E402


def load(folder):
    """The run.py of a benchmark's folder, as a module of its own (each folder's is named run.py)."""
    sys.path.insert(0, str(HERE / folder))
    found = importlib.util.spec_from_file_location(f"bench_{folder}", HERE / folder / "run.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def log_rows(build, runs=7):
    """Each run a round: both ways of writing a line, then the bare append, in one program."""
    windows = WindowsSide(build)
    figures = {"WriteLogLine": [], "LogPrintf": [], "bare append": []}
    for _ in range(runs):
        for name, value in re.findall(r"^(WriteLogLine|LogPrintf|bare append):\s+([\d.]+) us", windows.run(
                "log_bench.exe", "1000"), re.M):
            figures[name].append(float(value))
    bare = median(figures["bare append"])
    return [row("log", f"{name}, one line", median(figures[name]), "us", "open, append, close the file", bare,
                higher_is_better=False) for name in ("WriteLogLine", "LogPrintf")]


def fmt(value):
    if value is None:
        return ""
    if isinstance(value, (int, float)) and abs(value) >= 100:
        return f"{value:.0f}"
    return f"{value:.2f}" if isinstance(value, float) else str(value)


def print_table(rows):
    header = ("figure", "value", "peer", "peer value", "ratio", "target", "")
    lines = []
    for r in rows:
        target = f"{'≥' if r['target_kind'] == 'at least' else '≤'} {r['target']:g}" if r["target"] is not None else ""
        verdict = {True: "met", False: "MISSED", None: ""}[r["met"]]
        if r["note"]:
            verdict = (verdict + "; " if verdict else "") + r["note"]
        lines.append((r["figure"], f"{fmt(r['value'])} {r['unit']}", r["peer"] or "",
                      f"{fmt(r['peer_value'])} {r['unit'] if r['peer_value'] is not None else ''}".strip(),
                      f"{r['ratio']:.2f}" if r["ratio"] is not None else "", target, verdict))
    widths = [max(len(str(line[i])) for line in lines + [header]) for i in range(len(header))]
    section = None
    for r, line in zip(rows, lines):
        if r["section"] != section:
            section = r["section"]
            print(f"\n{section}")
            print("  " + "  ".join(str(h).ljust(w) for h, w in zip(header, widths)).rstrip())
        print("  " + "  ".join(str(c).ljust(w) for c, w in zip(line, widths)).rstrip())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--only", default="codecs,capture,relay,log")
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    chosen = args.only.split(",")
    rows = []
    for name, folder in (("codecs", "base64"), ("capture", "capture"), ("relay", "relay"), ("log", None)):
        if name not in chosen:
            continue
        print(f"{name} ...", file=sys.stderr, flush=True)
        started = time.monotonic()
        rows += load(folder).measure(build) if folder else log_rows(build)
        print(f"{name}: {time.monotonic() - started:.0f} s", file=sys.stderr, flush=True)
    print_table(rows)
    out = build / "bench.json"
    out.write_text(json.dumps({"megabyte": common.MEGABYTE, "rows": rows}, indent=1) + "\n")
    print(f"\nwritten to {out}")


if __name__ == "__main__":
    main()
