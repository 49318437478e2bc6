"""What every benchmark here shares: medians, the rows of the one table, the Windows side of a build tree, the
simulator's process and its render bridge."""

import json
import os
import pathlib
import statistics
import subprocess

SOURCE = pathlib.Path(__file__).resolve().parent.parent
MEGABYTE = 1 << 20


def median(values):
    return statistics.median(values)


def row(section, figure, value, unit, peer=None, peer_value=None, target=None, note=None, higher_is_better=True):
    """One line of the table. The ratio is value / peer_value; a target is the least (or, for figures where less
    is better, the most) ratio wanted."""
    ratio = value / peer_value if peer_value else None
    met = None
    if target is not None and ratio is not None:
        met = ratio >= target if higher_is_better else ratio <= target
    return {"section": section, "figure": figure, "value": value, "unit": unit, "peer": peer,
            "peer_value": peer_value, "ratio": ratio, "target": target,
            "target_kind": "at least" if higher_is_better else "at most", "met": met, "note": note}


class WindowsSide:
    """The build tree's programs and its Wine prefix (the caller has a display and a running wineserver)."""

    def __init__(self, build):
        self.build = pathlib.Path(build).resolve()
        self.bin = self.build / "bin"
        self.wine = str(self.build / "wine-run")

    def run(self, program, *args, **kwargs):
        return subprocess.run([self.wine, str(self.bin / program), *args], check=True, capture_output=True,
                              text=True, **kwargs).stdout

    def env(self):
        return dict(os.environ, QR_WINE=self.wine, QR_HOSTSIM=str(self.bin / "hostsim.exe"),
                    QR_ADDON=str(self.bin / "QuorRender_AC29.apx"))


class LineProgram:
    """A Windows program of the build tree that times one piece of work for each line of standard input and
    answers {"ms": X} for it, so that its figures can be taken in turns with others."""

    def __init__(self, windows, program, *args):
        self.name = program
        self.process = subprocess.Popen([windows.wine, str(windows.bin / program), *map(str, args)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ms(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise RuntimeError(f"{self.name} ended at {line!r}")
        return json.loads(answer)["ms"]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.stdin.close()
        if self.process.wait(60) != 0 and exc[0] is None:
            raise RuntimeError(f"{self.name} failed")


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


RENDER_GUID = "{D938F750-55CE-4FA7-8C3B-6D5F6F8A7C21}"


def linux_pid(sim):
    """The Linux process of the simulator: wine-run and Wine's loader exec into it."""
    cmdline = pathlib.Path(f"/proc/{sim.process.pid}/cmdline").read_bytes()
    if b"hostsim.exe" not in cmdline:
        raise RuntimeError("the simulator's Linux process is not the one started: %r" % cmdline[:200])
    return sim.process.pid


def reset_peak(pid):
    """Sets the process's peak working set back to its current one (Linux's clear_refs, which Wine's
    PeakWorkingSetSize reads)."""
    pathlib.Path(f"/proc/{pid}/clear_refs").write_text("5")


def bridge(sim, function, arg=None):
    fields = {"guid": RENDER_GUID, "object": "QuorRenderBridge", "fn": function}
    if arg is not None:
        fields["arg"] = arg
    return sim.command("call", **fields)
