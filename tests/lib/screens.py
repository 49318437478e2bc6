"""Screens of a test's own for the host simulator: desktops of other sizes than 1920 x 1080, and monitors and
work areas that a test sets on an X server of its own.

Wine keeps one set of monitors for all the processes of a Wine server, and the desktop made last sets it: one
simulator on a 641 x 479 desktop would shrink the monitor of every other simulator of its server. These
simulators therefore run in a Wine prefix of their own (WINEPREFIX, which CTest sets for the test), one at a time.

- `hostsim --desktop WxH`: Wine's virtual desktop of that size on the test display, one monitor whose work area
  is the whole desktop. (Wine's virtual desktop has one monitor, and a work area that starts at (0, 0) unless a
  taskbar window lies along its top edge.)
- `NestedDisplay`: an X server of the test's own (Xephyr, in a window of the test display) with one screen per
  monitor, joined by Xinerama, and the work area set on its root window as a window manager sets it
  (_NET_WORKAREA). `hostsim --desktop none` then draws on it directly: Wine takes the monitors from Xinerama
  (its RandR handler would see Xephyr's one output, so the prefix turns RandR off) and the work area from that
  property. A Wine server takes the monitors when it starts: each nested display gets a fresh one.
"""

import os
import select
import subprocess
import tempfile
import time

WINE = os.environ.get("QR_WINE", "wine")
X11_DRIVER_KEY = r"HKCU\Software\Wine\X11 Driver"
# Unmanaged windows (no window manager runs), and the monitors from Xinerama.
PREFIX_SETTINGS = (("Managed", "N"), ("UseXRandR", "N"))
DISPLAY_DEADLINE_S = 30


def _quiet(command, **kwargs):
    subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=False, **kwargs)


def start_wine_server(env=None):
    """Ends the prefix's Wine server and starts a new one for the whole session. Wine's background processes start
    with the first program of a server and inherit its handles: wineboot starts them here, away from any pipe
    that a test reads."""
    _quiet(["wineserver", "-k"], env=env)
    _quiet(["wineserver", "-p"], env=env)
    _quiet([WINE, "wineboot"], env=env)


def end_wine_server():
    _quiet(["wineserver", "-k"])


def prepare_prefix():
    """Makes the prefix once (that takes seconds), gives it the settings above and a fresh Wine server."""
    prefix = os.environ["WINEPREFIX"]
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        _quiet([WINE, "wineboot", "-i"])
    for name, value in PREFIX_SETTINGS:
        _quiet([WINE, "reg", "add", X11_DRIVER_KEY, "/v", name, "/d", value, "/f"])
    start_wine_server()


class NestedDisplay:
    """An X server with one screen per monitor ([x, y, w, h] each, the first one primary) and the work area
    [x, y, w, h] over all of them, for the duration of a `with` block: env() is the environment of a simulator
    that draws on it. The prefix's Wine server is started afresh for it, and again on the test display after it."""

    def __init__(self, monitors, work_area):
        self.monitors = monitors
        self.work_area = work_area
        self.display = None
        self.process = None
        self.log = None

    def env(self):
        return dict(os.environ, DISPLAY=self.display)

    def __enter__(self):
        read_end, write_end = os.pipe()
        command = ["Xephyr", "-displayfd", str(write_end), "+xinerama", "-nolisten", "tcp", "-noreset"]
        for x, y, width, height in self.monitors:
            command += ["-screen", "%dx%d+%d+%d" % (width, height, x, y)]
        self.log = tempfile.TemporaryFile()
        # -noreset: the work area set below stays when its setter disconnects.
        self.process = subprocess.Popen(command, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
        os.close(write_end)
        try:
            self.display = ":" + self._read_number(read_end)
            subprocess.run(["xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                            ",".join(str(value) for value in self.work_area)], env=self.env(), check=True,
                           stdin=subprocess.DEVNULL, capture_output=True)
            start_wine_server(self.env())
        except BaseException:
            self._stop()
            raise
        return self

    def __exit__(self, *exc):
        self._stop()
        start_wine_server()

    def _read_number(self, read_end):
        """The display number that Xephyr writes once it accepts connections."""
        deadline = time.monotonic() + DISPLAY_DEADLINE_S
        text = b""
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not text.endswith(b"\n"):
                ready, _, _ = select.select([pipe], [], [], max(deadline - time.monotonic(), 0))
                chunk = pipe.read(16) if ready else b""
                if not chunk:
                    break
                text += chunk
        if not text.strip().isdigit():
            self.log.seek(0)
            raise RuntimeError("Xephyr did not come up: " + self.log.read().decode("utf-8", "replace")[-2000:])
        return text.strip().decode("ascii")

    def _stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        if self.log is not None:
            self.log.close()
