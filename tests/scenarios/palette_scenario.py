"""What the palette scenarios share: each palette as its creation shows it, the events of a creation, and the
checks that a command made a palette, or made none."""

from dataclasses import dataclass

from scenario import (ADDON, KEY_BRIDGE, KEY_FUNCTIONS, KEY_GUID, KEY_TITLE, RENDER_BRIDGE, RENDER_FUNCTIONS,
                      RENDER_GUID, RENDER_TITLE, RenderScenario, file_url, page_path, palette_state, pick)

# The events of one creation, in the order they must come.
CREATION_EVENTS = ("palette_created", "subscribed", "bridge", "load_url", "keep_loaded")
# The palette parameter buffer as the host fills it, for a message that writes nothing.
UNTOUCHED = "cc" * 8

RENDER_PAGE_URL = file_url(page_path(ADDON, "index.html"))
KEY_PAGE_URL = file_url(page_path(ADDON, "key.html"))


@dataclass(frozen=True)
class Palette:
    guid: str
    title: str
    bridge: str
    functions: list
    url: str
    # The report lines its creation sends.
    reports: list


RENDER_PALETTE = Palette(RENDER_GUID, RENDER_TITLE, RENDER_BRIDGE, RENDER_FUNCTIONS, RENDER_PAGE_URL,
                         [{"flag": 0, "text": "Quor Render: loading local web app: " + RENDER_PAGE_URL}])
# The key page has no loading report.
KEY_PALETTE = Palette(KEY_GUID, KEY_TITLE, KEY_BRIDGE, KEY_FUNCTIONS, KEY_PAGE_URL, [])


class PaletteScenario(RenderScenario):
    """A render scenario about one palette (`palette`): its state, and what its creation must look like."""

    palette = RENDER_PALETTE

    def state(self, guid=None):
        return palette_state(self.sim, guid or self.palette.guid)

    def visible(self, guid=None):
        return self.state(guid)["visible"]

    def assertCreated(self, events):
        """The events of one creation of the palette, in the order they must come."""
        palette = self.palette
        self.assertEqual([event["ev"] for event in events if event["ev"] in CREATION_EVENTS], list(CREATION_EVENTS))
        self.assertEqual([pick(e, "guid", "title") for e in self.of(events, "palette_created")],
                         [{"guid": palette.guid, "title": palette.title}])
        self.assertEqual([pick(e, "guid", "object", "functions") for e in self.of(events, "bridge")],
                         [{"guid": palette.guid, "object": palette.bridge, "functions": palette.functions}])
        self.assertEqual([pick(e, "guid", "url") for e in self.of(events, "load_url")],
                         [{"guid": palette.guid, "url": palette.url}])
        self.assertEqual([e["mask"] for e in self.of(events, "subscribed")], [64])
        self.assertEqual([e["value"] for e in self.of(events, "keep_loaded")], [1])
        self.assertEqual([pick(e, "flag", "text") for e in self.of(events, "report")], palette.reports)
        self.assertEqual(self.of(events, "load_html"), [])

    def assertNothingCreated(self, events):
        self.assertEqual([event for event in events if event["ev"] in CREATION_EVENTS + ("load_html",)], [])
