// One simulator with the real add-on, its page link followed in a browser context, and a product folder of its
// own: what each group of page tests shares.
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");
const { HostSim, windowsPath } = require("./hostsim");
const { PageLink } = require("./pagelink");

const RENDER_GUID = "{D938F750-55CE-4FA7-8C3B-6D5F6F8A7C21}";
const KEY_GUID = "{90D38D68-06ED-472A-9E90-78E7E7D53992}";
const RENDER_MENU = 32502;
const KEY_MENU = 32504;
const DEFECT_EVENTS = ["escaped", "bad_context", "bad_selector", "host_error", "wrong_thread"];
const CHROMIUM = process.env.QR_CHROMIUM || "/usr/bin/chromium";

function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"] });
}

// A browser context whose profile (its storage among it) lives in `folder`, as the host's browser keeps its own
// across restarts.
function launchProfile(folder) {
  return chromium.launchPersistentContext(folder, { executablePath: CHROMIUM, args: ["--no-sandbox"] });
}

class Session {
  // context: the browser context to follow the page link in (a new one of `browser` unless given), which the session
  // closes with itself; folder: the product folder (APPDATA), kept after the session where given; pageLinkPort: as
  // HostSim takes it.
  static async open(browser, { viewports = {}, context, folder, pageLinkPort } = {}) {
    const session = new Session();
    session.ownFolder = folder === undefined;
    session.folder = folder || fs.mkdtempSync(path.join(os.tmpdir(), "quor-pages-"));
    session.temp = path.join(session.folder, "temp");
    fs.mkdirSync(session.temp, { recursive: true });
    session.sim = new HostSim({ pageLinkPort });
    session.context = context || await browser.newContext();
    session.link = await new PageLink(session.sim, session.context, {
      viewports: { [RENDER_GUID]: { width: 1280, height: 800 }, [KEY_GUID]: { width: 520, height: 270 }, ...viewports },
    }).start();
    await session.sim.command("env", { name: "APPDATA", value: windowsPath(session.folder) });
    for (const name of ["TMP", "TEMP"]) await session.sim.command("env", { name, value: windowsPath(session.temp) });
    await session.sim.command("window", { type: 1, result: 0 });
    await session.sim.command("save", { result: 0, write: "picture" });
    const { reply } = await session.sim.command("start");
    if (reply.initialize !== 0) throw new Error("the add-on did not start: " + JSON.stringify(reply));
    return session;
  }

  get keyFolder() { return path.join(this.folder, "QuorRender"); }

  menu(res) { return this.sim.command("menu", { res, index: 1 }); }

  async visible(guid) {
    const { reply } = await this.sim.command("state");
    const palette = reply.palettes.find((known) => known.guid === guid);
    return palette !== undefined && palette.visible;
  }

  // The page_call events so far for one function of a palette.
  calls(guid, fn) { return this.sim.seen("page_call", { guid, fn }); }

  // The requests that the page has had the relay start so far: { id, method, url, body (its JSON, parsed) }.
  requests(guid) {
    return this.calls(guid, "HttpStart").map((call) => {
      const [id, method, url, body] = call.arg.split("\n");
      return { id, method, url, body: body ? JSON.parse(Buffer.from(body, "base64").toString("utf8")) : null };
    });
  }

  // Resolves with the first of the page's calls so far of `fn` that `match` accepts, once there is one.
  async callWhere(guid, fn, match, what, timeoutMs = 30000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const call = this.calls(guid, fn).find(match);
      if (call !== undefined) return call;
      if (Date.now() > deadline) throw new Error(`the page did not call ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  // Resolves once the page has called `fn` `count` times in all, with the last such call.
  called(guid, fn, count = 1, timeoutMs = 30000) {
    return this.callWhere(guid, fn, (call, index) => index === count - 1, `${fn} ${count} times`, timeoutMs);
  }

  // Resolves with the page's poll to which the relay delivered the request `id`.
  delivered(guid, id) {
    return this.callWhere(guid, "HttpPoll", (call) => call.arg === id && call.value !== "PENDING",
                          `HttpPoll to which the relay delivered ${id}`);
  }

  // Resolves once the palette's page has run every script that the add-on has run in it so far.
  caughtUp(guid) {
    const count = this.sim.seen("script", { guid }).length;
    return this.link.until(guid, (palette) => palette.scripts >= count, `the page running the ${count} scripts of ${guid}`);
  }

  // What went wrong so far: defect events of the simulator and errors in the pages.
  faults() {
    const defects = this.sim.lines.filter((line) => DEFECT_EVENTS.includes(line.ev)).map((line) => JSON.stringify(line));
    return [...defects, ...this.link.errors];
  }

  async close() {
    this.link.stop();
    await this.sim.quit();
    await this.context.close();
    if (this.ownFolder) fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

module.exports = { Session, launchBrowser, launchProfile, RENDER_GUID, KEY_GUID, RENDER_MENU, KEY_MENU };
