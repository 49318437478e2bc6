"""A short user session in the host simulator: start-up, the Render command (the palette opens and loads its
page, the page announces itself and saves a key, the current view reaches the page), one request relayed to
a server on 127.0.0.1, the API Key command, FreeData and unload. Prints what the host saw, long texts
digested, and the lines the add-on wrote to its log."""

import base64
import hashlib
import os
import shutil
import struct
import sys
import tempfile
import time

from hostsim import HostSim, windows_path

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "http"))
from server import TestServer  # noqa: E402

ADDON = os.environ["QR_ADDON"]
RENDER_GUID = "{D938F750-55CE-4FA7-8C3B-6D5F6F8A7C21}"
KEY_GUID = "{90D38D68-06ED-472A-9E90-78E7E7D53992}"
PALETTE_NAMES = {RENDER_GUID: "render palette", KEY_GUID: "key palette"}
LONGEST_SHOWN = 200
IMAGE_HEAD = "window.receiveArchicadImage && window.receiveArchicadImage('"


def shown(value):
    """A value as printed: palette GUIDs by name, long texts as their length, digest, head and tail."""
    if isinstance(value, str):
        if value in PALETTE_NAMES:
            return PALETTE_NAMES[value]
        if len(value) > LONGEST_SHOWN:
            digest = hashlib.sha256(value.encode("utf-8")).hexdigest()[:16]
            return "%r ... %r (%d characters, sha256 %s...)" % (value[:60], value[-20:], len(value), digest)
        return repr(value)
    if isinstance(value, dict) and set(value) >= {"length", "sha256", "head", "tail"}:
        return "%r ... %r (%d characters, sha256 %s...)" % (value["head"][:60], value["tail"][-20:],
                                                             value["length"], value["sha256"][:16])
    return repr(value)


def show(title, events, reply):
    print("== " + title)
    for event in events:
        fields = "  ".join("%s=%s" % (key, shown(value)) for key, value in event.items() if key != "ev")
        print("   %-17s %s" % (event["ev"], fields))
    answer = {key: value for key, value in reply.items() if key != "reply"}
    if answer:
        print("   -> " + "  ".join("%s=%s" % (key, shown(value)) for key, value in answer.items()))


def call(sim, title, guid, function, arg=None):
    fields = {"guid": guid, "object": "QuorRenderBridge" if guid == RENDER_GUID else "QuorRenderKeyBridge",
              "fn": function}
    if arg is not None:
        fields["arg"] = arg
    events, reply = sim.command("call", **fields)
    show(title, events, reply)
    for event in events:
        if event["ev"] == "script" and event["text"].startswith(IMAGE_HEAD):
            describe_picture(base64.b64decode(event["text"][len(IMAGE_HEAD):-len("');")]))
    return reply.get("value")


def describe_picture(picture):
    """The picture the page received, from its PNG header."""
    if picture[:8] == b"\x89PNG\r\n\x1a\n" and picture[12:16] == b"IHDR":
        width, height = struct.unpack(">II", picture[16:24])
        print("   the page's picture: PNG %d x %d, %d bytes" % (width, height, len(picture)))
    else:
        print("   the page's picture is no PNG: %r" % picture[:16])


def relay_one_request(sim, server):
    start = "demo-1\nGET\nhttp://%s/status/200" % server.address
    call(sim, "page: HttpStart " + repr(start), RENDER_GUID, "HttpStart", start)
    deadline = time.monotonic() + 60
    polls = 0
    while time.monotonic() < deadline:
        _, reply = sim.command("call", guid=RENDER_GUID, object="QuorRenderBridge", fn="HttpPoll", arg="demo-1")
        polls += 1
        if reply["value"] != "PENDING":
            break
        sim.command("pump", ms=20)
    status, _, body = reply["value"].partition("\n")
    print("== page: HttpPoll 'demo-1' (%d polls)" % polls)
    print("   -> status %s, body %r" % (status, base64.b64decode(body)))
    server_saw = [(r["method"], r["path"], [name for name, _ in r["headers"]]) for r in server.requests()]
    print("   the server saw: %r" % server_saw)


def main():
    folder = tempfile.mkdtemp(prefix="quor-demo-")
    temp = os.path.join(folder, "temp")
    os.makedirs(temp)
    server = TestServer().start()
    try:
        with HostSim(ADDON) as sim:
            sim.command("env", name="APPDATA", value=windows_path(folder))
            for name in ("TMP", "TEMP"):
                sim.command("env", name=name, value=windows_path(temp))
            # The current window is a floor plan; its saved picture is a PNG the simulator draws.
            sim.command("window", type=1, result=0)
            sim.command("save", result=0, write="picture")
            show("start", *sim.command("start"))
            show("menu: Render", *sim.command("menu", res=32502, index=1))
            _, state = sim.command("state")
            for palette in state["palettes"]:
                print("   state: %s visible=%s rect=%s of work area %s, browser %s" % (
                    palette["title"], palette["visible"], palette["rect"], state["work_area"], palette["browser"]))
            call(sim, "page: NotifyReady", RENDER_GUID, "NotifyReady")
            call(sim, "page: SaveApiKey 'demo-key'", RENDER_GUID, "SaveApiKey", "demo-key")
            relay_one_request(sim, server)
            show("menu: API Key", *sim.command("menu", res=32504, index=1))
            call(sim, "key page: GetApiKey", KEY_GUID, "GetApiKey")
            call(sim, "key page: Cancel", KEY_GUID, "Cancel")
            show("free", *sim.command("free"))
            show("unload", *sim.command("unload"))
        print("== archicad.log")
        with open(os.path.join(folder, "QuorRender", "archicad.log"), encoding="utf-8", newline="") as lines:
            for line in lines:
                print("   " + line.rstrip("\r\n"))
    finally:
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
