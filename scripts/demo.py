"""A short user session in the host simulator: start-up, a click on each menu command, FreeData and
unload; prints what the host saw and the lines the add-on wrote to its log."""

import json
import os
import shutil
import tempfile

from hostsim import HostSim

ADDON = os.environ["QR_ADDON"]


def show(title, events, reply):
    print("== " + title)
    for event in events:
        print("   " + json.dumps(event, ensure_ascii=False))
    print("   " + json.dumps(reply, ensure_ascii=False))


def main():
    folder = tempfile.mkdtemp(prefix="quor-demo-")
    try:
        with HostSim(ADDON) as sim:
            sim.command("env", name="APPDATA", value="Z:" + folder.replace("/", "\\"))
            show("start", *sim.command("start"))
            show("menu: Render", *sim.command("menu", res=32502, index=1))
            show("menu: API Key", *sim.command("menu", res=32504, index=1))
            show("free", *sim.command("free"))
            show("unload", *sim.command("unload"))
        log = os.path.join(folder, "QuorRender", "archicad.log")
        print("== " + "archicad.log")
        with open(log, encoding="utf-8", newline="") as lines:
            for line in lines:
                print("   " + line.rstrip("\r\n"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
