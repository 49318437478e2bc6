"""Shared fixtures of the scenario tests: simulator sessions with their own product folder, the add-on's log
as the lines it wrote, and the standing checks that every session passes.

The standing checks: no line the simulator sent in a session is a defect event (DEFECT_EVENTS), and every
`start` reply shows the export record zero-filled and, when a service table was passed, the table taken
(`imported` 0). They run when a test ends, over every line of every session it opened (and, for a session
shared by a test class, over the lines each test added). A test that provokes a defect event on purpose names
it in `allow` when it opens its session.
"""

import os
import re
import shutil
import struct
import tempfile
import time
import unittest
import uuid

from hostsim import HostSim, select, windows_path

ADDON = os.environ["QR_ADDON"]

# The host version whose build is under test (CTest sets it per registration), and what that build does
# differently from the others.
HOST_VERSION = int(os.environ.get("QR_HOST_VERSION", "29"))
VERSION_LINE = "CheckEnvironment | AC %d | 22.0.0 | render-only-20261115-r35" % HOST_VERSION
READS_MENU_ITEM_TEXT = HOST_VERSION >= 27
ANSWERS_MESSAGE_8 = HOST_VERSION >= 29
PNG_FILE_TYPE = 16 if HOST_VERSION >= 27 else 22
REPORTS_RES_MODULE_CLOSED = HOST_VERSION >= 29
# The class whose members the page operations are, as the host names its calls.
PAGE_CLASS = "DG::Browser" if HOST_VERSION >= 27 else "DG::BrowserBase"
# The palette parameter after message 8: the 32-bit 3 where the build answers it, else untouched.
MESSAGE_8_PARAM = "03000000cccccccc" if ANSWERS_MESSAGE_8 else "cccccccccccccccc"

RENDER_GUID = "{D938F750-55CE-4FA7-8C3B-6D5F6F8A7C21}"
KEY_GUID = "{90D38D68-06ED-472A-9E90-78E7E7D53992}"
RENDER_MENU = 32502
KEY_MENU = 32504

DEFECT_EVENTS = ("escaped", "bad_context", "bad_selector", "host_error", "wrong_thread")

STAMP = re.compile(rb"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}  ")


def reference_id(guid_text):
    """The palette reference id: the wrapping sum of the GUID's four 32-bit words in Windows layout."""
    words = struct.unpack("<4I", uuid.UUID(guid_text).bytes_le)
    total = sum(words) & 0xFFFFFFFF
    return total - (1 << 32) if total >= 1 << 31 else total


def pick(event, *names):
    """The named fields of an event (None where one is missing)."""
    return {name: event.get(name) for name in names}


def signed32(value):
    return value - (1 << 32) if value >= 1 << 31 else value


def read_log_lines(case, path):
    """The texts of the log's lines, each checked for its time stamp and CR LF ending."""
    if not os.path.exists(path):
        return []
    with open(path, "rb") as log:
        content = log.read()
    case.assertTrue(content.endswith(b"\r\n"), content[-40:])
    lines = []
    for raw in content[:-2].split(b"\r\n"):
        case.assertRegex(raw, STAMP)
        lines.append(raw[25:].decode("utf-8"))
    return lines


def standing_faults(lines, allow=()):
    """What the standing checks find wrong in these lines of a session: one text per fault."""
    faults = []
    for line in lines:
        if line.get("ev") in DEFECT_EVENTS and line["ev"] not in allow:
            faults.append("defect event: %r" % (line,))
        if line.get("reply") == "start" and "error" not in line:
            if line.get("record_zeroed") is not True:
                faults.append("start: the export record was not zero-filled: %r" % (line,))
            if line.get("table_bytes") is not None and line.get("imported") != 0:
                faults.append("start: SetImportedFuncAddrs did not answer 0: %r" % (line,))
    return faults


class Session:
    """One simulator with its own product folder, watched by the standing checks."""

    def __init__(self, addon=None, allow=(), hostsim=None, version=None, args=(), env=None):
        """hostsim: another version's simulator, told `version` if given; by default this version's, told the
        version it plays. args: its further arguments; env: its environment."""
        self.folder = tempfile.mkdtemp(prefix="quor-scenario-")
        self.allow = tuple(allow)
        self.checked = 0  # lines already passed by the standing checks
        self.sim = HostSim(addon if addon is not None else ADDON, version=version if hostsim else HOST_VERSION,
                           hostsim=hostsim, args=args, env=env)
        try:
            self.sim.command("env", name="APPDATA", value=windows_path(self.folder))
        except BaseException:
            self.close()
            raise

    def unchecked_faults(self):
        lines = self.sim.lines[:]
        faults = standing_faults(lines[self.checked:], self.allow)
        self.checked = len(lines)
        return faults

    def close(self):
        """Ends the simulator; answers the faults in the lines not yet checked, its last ones included."""
        self.sim.close()
        faults = self.unchecked_faults()
        shutil.rmtree(self.folder, True)
        return faults


def _raise_faults(faults):
    if faults:
        raise AssertionError("standing checks failed:\n  " + "\n  ".join(faults))


class Scenario(unittest.TestCase):
    """Each test gets a fresh simulator whose "APPDATA" points at a fresh folder (self.sim, self.folder)."""

    def setUp(self):
        self.sim, self.folder = self.open_session()

    def open_session(self, *before_start, addon=None, allow=(), hostsim=None, version=None):
        """A new simulator with its own product folder; before_start: commands run right away. allow: the
        defect events that this session provokes on purpose. hostsim: another version's simulator, told the
        host version `version` if given."""
        session = Session(addon, allow, hostsim, version)
        self.addCleanup(lambda: _raise_faults(session.close()))
        for command in before_start:
            session.sim.command(**command)
        return session.sim, session.folder

    def log_lines(self, folder=None):
        return read_log_lines(self, os.path.join(folder or self.folder, "QuorRender", "archicad.log"))

    def start(self, sim=None, **fields):
        events, reply = (sim or self.sim).command("start", **fields)
        _raise_faults(standing_faults([reply]))
        return events, reply

    @staticmethod
    def of(events, kind):
        return select(events, kind)


class SharedScenario(Scenario):
    """One simulator, started, for the whole class (cls.sim, cls.folder): for tests that do not disturb each
    other. Each test's new lines pass the standing checks when it ends; the rest when the class ends."""

    allow = ()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = Session(allow=cls.allow)
        cls.addClassCleanup(lambda: _raise_faults(cls.session.close()))
        cls.sim, cls.folder = cls.session.sim, cls.session.folder
        cls.prepare_session()
        _, reply = cls.sim.command("start")
        _raise_faults(standing_faults([reply]))
        cls.started_session()

    @classmethod
    def prepare_session(cls):
        """Runs before the add-on starts."""

    @classmethod
    def started_session(cls):
        """Runs once the add-on has started."""

    def setUp(self):
        self.addCleanup(lambda: _raise_faults(self.session.unchecked_faults()))


# The render page's and the key page's bridges, their functions in registration order.
RENDER_BRIDGE = "QuorRenderBridge"
RENDER_FUNCTIONS = ["SaveApiKey", "RefreshView", "GetApiKey", "HttpStart", "HttpPoll", "NotifyReady"]
KEY_BRIDGE = "QuorRenderKeyBridge"
KEY_FUNCTIONS = ["GetApiKey", "SaveApiKey", "Cancel"]

KEY_DIALOG_SCRIPT = "window.showArchicadKeyDialog && window.showArchicadKeyDialog();"
EXPORT_STARTED_SCRIPT = "window.onArchicadExportStarted && window.onArchicadExportStarted();"
KEY_OPENED_SCRIPT = "if (window.quorKeyOpened) window.quorKeyOpened();"

RENDER_TITLE = "Quor Render"
KEY_TITLE = "Quor Render - API Key"

CURRENT_VIEW_FILE = "QuorRender_Archicad_CurrentView.png"


def image_script(picture):
    return "window.receiveArchicadImage && window.receiveArchicadImage('" + picture + "');"


def export_error_script(code):
    return "window.onArchicadExportError && window.onArchicadExportError('" + code + "');"


def api_key_script(escaped_key):
    return ("if (window.setApiKey) { window.setApiKey('" + escaped_key + "'); } "
            "if (window.onArchicadApiKey) { window.onArchicadApiKey('" + escaped_key + "'); } "
            "if (window.reloadArchicadApiKey) { window.reloadArchicadApiKey(); }")


def file_url(path):
    """The page URL the add-on loads for a Windows path: slashes, UTF-8, every byte outside the unreserved
    set and "/:" percent-encoded with upper-case digits."""
    kept = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/:")
    encoded = "".join(chr(byte) if byte in kept else "%%%02X" % byte
                      for byte in path.replace("\\", "/").encode("utf-8"))
    return "file:///" + encoded


def page_path(addon, page):
    """The Windows path of a page in the html folder beside an add-on file (a Unix path)."""
    return windows_path(os.path.dirname(addon)) + "\\html\\" + page


def scripts_of(events, guid=None):
    return [event["text"] for event in select(events, "script") if guid is None or event.get("guid") == guid]


def palette_state(sim, guid):
    """The palette's entry in the `state` reply, or None when it does not exist."""
    _, reply = sim.command("state")
    found = [palette for palette in reply["palettes"] if palette["guid"] == guid]
    return found[0] if found else None


NO_ARGUMENT = object()


def bridge_call(sim, guid, object_name, function, arg=NO_ARGUMENT):
    """Calls a bridge function as the page would; returns (events, value)."""
    fields = {"guid": guid, "object": object_name, "fn": function}
    if arg is not NO_ARGUMENT:
        fields["arg"] = arg
    events, reply = sim.command("call", **fields)
    return events, reply.get("value")


def store_key(folder, key):
    """Writes the key file of a session's product folder in its plain form, as a key stored before it."""
    keys = os.path.join(folder, "QuorRender")
    os.makedirs(keys, exist_ok=True)
    with open(os.path.join(keys, "apikey.txt"), "wb") as file:
        file.write(key.encode("utf-8"))


class RenderScenario(Scenario):
    """A fresh started session per test whose temporary folder (TMP, TEMP) is a folder of the test's own
    (self.temp), so that the current-view file can be looked at."""

    def setUp(self):
        super().setUp()
        self.temp = self.prepare(self.sim, self.folder)
        _, reply = self.start()
        self.assertEqual(reply["initialize"], 0)

    @staticmethod
    def prepare(sim, folder):
        temp = os.path.join(folder, "temp")
        os.makedirs(temp)
        for name in ("TMP", "TEMP"):
            sim.command("env", name=name, value=windows_path(temp))
        return temp

    def store_key(self, key):
        store_key(self.folder, key)

    def menu(self, res, sim=None):
        events, reply = (sim or self.sim).command("menu", res=res, index=1)
        self.assertEqual(reply["result"], 0)
        return events

    def render(self, sim=None):
        return self.menu(RENDER_MENU, sim)

    def call(self, function, arg=NO_ARGUMENT, guid=RENDER_GUID, sim=None):
        bridge = RENDER_BRIDGE if guid == RENDER_GUID else KEY_BRIDGE
        return bridge_call(sim or self.sim, guid, bridge, function, arg)

    def poll(self, task_id, deadline_s=60):
        """HttpPoll until the outcome, letting the simulator run its message loop between polls; "PENDING" when
        none came in deadline_s."""
        deadline = time.monotonic() + deadline_s
        while True:
            _, value = self.call("HttpPoll", task_id)
            if value != "PENDING" or time.monotonic() > deadline:
                return value
            self.sim.command("pump", ms=20)
