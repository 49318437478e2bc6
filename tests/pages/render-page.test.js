// The render page in headless Chromium against the real add-on under Wine, through the simulator's page link; it
// renders through the add-on's relay with the reference rendering service. Also the page alone, from its folder.
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { after, before, describe, test } = require("node:test");
const { Session, launchBrowser, launchProfile, RENDER_GUID, RENDER_MENU } = require("./lib/session");
const { startService, ROOT } = require("./lib/service");
const { tabTo, tabRound } = require("./lib/reach");
const { OUTPUT, expectNoViolations, useService, keptInBrowser, keptOnce } = require("./lib/checks");

let browser;
before(async () => {
  fs.mkdirSync(OUTPUT, { recursive: true });
  browser = await launchBrowser();
});
after(async () => { await browser.close(); });

// The page as the palette's browser opens it: from the folder beside the add-on, through a file: URL, where a script
// that the page's policy or the file scheme refuses (a module script, whose origin there is null) does not run.
describe("the render page from a file: URL", () => {
  const PARTS = ["base64", "keptList", "keyDialog", "pictures", "relay", "runs", "service", "settings", "store", "texts", "view"];
  const CALLBACKS = ["onArchicadApiKey", "onArchicadExportError", "onArchicadExportStarted", "receiveArchicadImage",
                     "reloadArchicadApiKey", "setApiKey", "showArchicadKeyDialog"];

  test("loads every part, defines no global but its namespace, its bridge and its callbacks, and gets ready", async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const faults = [];
    page.on("pageerror", (error) => faults.push(error.message));
    page.on("console", (message) => { if (message.type() === "error") faults.push(message.text()); });
    page.on("requestfailed", (request) => faults.push(`${request.url()}: ${request.failure().errorText}`));
    // A host that answers NotifyReady; the bridge object keeps its calls and the globals there were before the
    // page's own scripts.
    await page.addInitScript(() => {
      const bridge = { calls: [], NotifyReady: () => { bridge.calls.push("NotifyReady"); return true; } };
      window.QuorRenderBridge = bridge;
      bridge.globals = Object.getOwnPropertyNames(window);
    });
    const html = path.join(path.dirname(process.env.QR_ADDON), "html", "index.html");
    // Its load event comes after every script of the page has run, and NotifyReady is called as the last runs.
    await page.goto("file://" + html);
    const seen = await page.evaluate((callbacks) => ({
      parts: Object.keys(window.QuorRender || {}).sort(),
      added: Object.getOwnPropertyNames(window).filter((name) => !window.QuorRenderBridge.globals.includes(name)).sort(),
      callbacks: callbacks.filter((name) => typeof window[name] === "function"),
      ready: performance.getEntriesByName("quor-ready").length,
      calls: window.QuorRenderBridge.calls,
    }), CALLBACKS);
    assert.deepEqual(seen, { parts: PARTS, added: ["QuorBridge", "QuorRender", ...CALLBACKS].sort(), callbacks: CALLBACKS,
                             ready: 1, calls: ["NotifyReady"] });
    assert.deepEqual(faults, []);
    await context.close();
  });
});

describe("the render page's storage from a file: URL", () => {
  const html = () => "file://" + path.join(path.dirname(process.env.QR_ADDON), "html", "index.html");
  // A host that answers NotifyReady and nothing else.
  const host = () => { window.QuorRenderBridge = { NotifyReady: () => true }; };
  const ready = (page) => page.waitForFunction(() => performance.getEntriesByName("quor-ready").length === 1 &&
                                               document.getElementById("history-usage").textContent !== "");

  test("keeps renders in IndexedDB across a restart of the browser on the same profile", async () => {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "quor-profile-"));
    try {
      let context = await launchProfile(profile);
      await context.addInitScript(host);
      let page = await context.newPage();
      await page.goto(html());
      await ready(page);
      const persistent = await page.evaluate(async () => {
        const store = await window.QuorRender.store.open({ limit: 1e9 });
        const picture = new Blob([new Uint8Array(1000)], { type: "image/png" });
        await store.keepView({ key: "view-1", picture, thumbnail: picture, width: 8, height: 5, captured: Date.now() });
        await store.add({ created: Date.now(), took: 1500, prompt: "From a file", negativePrompt: "", style: "clay",
                          styleName: "Clay model", strength: 0.75, seed: 3, view: "view-1", picture, thumbnail: picture });
        return store.persistent;
      });
      assert.equal(persistent, true);
      await context.close();
      context = await launchProfile(profile);
      await context.addInitScript(host);
      page = await context.newPage();
      await page.goto(html());
      await ready(page);
      assert.deepEqual([await page.textContent("#history .what"), await page.textContent("#history-usage"),
                        await page.textContent("#history-note")], ["1. Clay model — From a file", "1 render kept · 4 KB of 256 MB", ""]);
      await context.close();
    } finally {
      fs.rmSync(profile, { recursive: true, force: true });
    }
  });

  test("says plainly that renders are not kept where the browser refuses the page its storage, and renders all the same", async () => {
    const context = await browser.newContext();
    await context.addInitScript(host);
    await context.addInitScript(() => {
      Object.defineProperty(window, "indexedDB", { get: () => { throw new DOMException("Access is denied.", "SecurityError"); } });
    });
    const page = await context.newPage();
    await page.goto(html());
    await ready(page);
    assert.deepEqual([await page.textContent("#history-note"), await page.getAttribute("#history-note", "class"),
                      await page.isDisabled("#render-start")],
                     ["This browser does not let the page keep renders: they stay only until the page is closed.", "error", false]);
    await context.close();
  });
});

describe("the render page when a capture's answer does not come", () => {
  // A PNG of one pixel.
  const PIXEL = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

  test("gives Refresh back after its time-out, and still shows a picture that comes late", async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.clock.install();
    // A host that starts every capture and never finishes one.
    await page.addInitScript(() => {
      window.bridgeLog = [];
      window.QuorRenderBridge = {
        NotifyReady: () => { window.bridgeLog.push("NotifyReady"); return true; },
        RefreshView: () => { window.bridgeLog.push("RefreshView"); window.onArchicadExportStarted(); return true; },
      };
    });
    await page.goto("file://" + path.join(ROOT, "html", "index.html"));
    await page.waitForFunction(() => window.bridgeLog.includes("NotifyReady"));
    const state = () => page.evaluate(() => [document.getElementById("refresh").disabled,
                                             document.getElementById("stage").getAttribute("aria-busy"),
                                             document.getElementById("view-message").textContent]);
    await page.click("#refresh");
    assert.deepEqual(await state(), [true, "true", "Capturing the current view…"]);
    await page.clock.runFor(29000);
    assert.deepEqual(await state(), [true, "true", "Capturing the current view…"]);
    await page.clock.runFor(2000);
    assert.deepEqual(await state(), [false, "false", "The current view did not arrive. Press Refresh view to try again."]);
    assert.equal(await page.getAttribute("#view-message", "class"), "error");
    await page.evaluate((picture) => window.receiveArchicadImage(picture), PIXEL);
    await page.waitForSelector("#view-image:not([hidden])");
    assert.match(await page.textContent("#view-message"), /^Current view, 1 × 1 pixels/);
    // A second capture that does not finish times out the same way; Refresh asks the host again.
    await page.click("#refresh");
    await page.clock.runFor(31000);
    assert.deepEqual(await state(), [false, "false", "The current view did not arrive. Press Refresh view to try again."]);
    assert.deepEqual(await page.evaluate(() => window.bridgeLog), ["NotifyReady", "RefreshView", "RefreshView"]);
    await context.close();
  });
});

describe("the render page", () => {
  const KEY = "service-key-" + Date.now();
  let session;
  let service;
  let page;
  const timings = {};

  before(async () => {
    [session, service] = await Promise.all([Session.open(browser), startService(KEY, { jobSeconds: 1 })]);
    await session.menu(RENDER_MENU);
    page = await session.link.loaded(RENDER_GUID);
  });
  after(async () => {
    const faults = session.faults();
    await session.close();
    await service.stop();
    console.log("render page timings: " + JSON.stringify(timings));
    fs.writeFileSync(path.join(OUTPUT, "timings.json"), JSON.stringify(timings, null, 2) + "\n");
    assert.deepEqual(faults, []);
  });

  async function viewMessage() {
    return [await page.textContent("#view-message"), (await page.isVisible("#view-code")) ? await page.textContent("#view-code") : null];
  }

  // Refresh pressed; resolves once the page has run every script with which the add-on answered it (the capture
  // runs within RefreshView), and Refresh is back.
  async function refreshAndWait() {
    const images = session.calls(RENDER_GUID, "RefreshView").length;
    await page.click("#refresh");
    await session.called(RENDER_GUID, "RefreshView", images + 1);
    await session.caughtUp(RENDER_GUID);
    assert.deepEqual(await page.evaluate(() => [document.getElementById("stage").getAttribute("aria-busy"),
                                                document.getElementById("refresh").disabled]), ["false", false]);
  }

  async function renderAndWait() {
    await page.click("#render-start");
    await page.waitForFunction(() => document.getElementById("render-start").disabled === false, null, { timeout: 30000 });
    return [await page.textContent("#render-message"),
            (await page.isVisible("#render-code")) ? await page.textContent("#render-code") : null];
  }

  test("is ready, asks for a key, saves it and shows the captured view", async () => {
    assert.equal((await session.called(RENDER_GUID, "NotifyReady")).value, true);
    await page.waitForSelector("#key-dialog[open]");
    assert.equal(await page.textContent("#key-state"), "No API key stored");
    await page.fill("#key-dialog-field", KEY);
    const saving = Date.now();
    await page.press("#key-dialog-field", "Enter");
    assert.equal((await session.called(RENDER_GUID, "SaveApiKey")).value, true);
    await page.waitForSelector("#view-image:not([hidden])");
    timings.keySavedToFirstPictureMs = Date.now() - saving;
    assert.equal(await page.isVisible("#key-dialog"), false);
    assert.equal(await page.textContent("#key-state"), "API key stored");
    assert.match((await viewMessage())[0], /^Current view, 800 × 500 pixels/);
    timings.pictureBytes = await page.evaluate(() => {
      const src = document.getElementById("view-image").src;
      return Math.round((src.length - "data:image/png;base64,".length) * 3 / 4);
    });
    timings.pictureBase64Characters = Math.round(timings.pictureBytes * 4 / 3);
  });

  test("shows a plain sentence and the code for every export error", async () => {
    const cases = [
      [{ window: { type: 1, result: -2130312313 } }, "Archicad could not tell which window is current.", "GET_CURRENT_WINDOW_FAILED_CODE_-2130312313"],
      [{ save: { result: 7 } }, "Archicad could not save the current window as a picture.", "EXPORT_FAILED_CODE_7_WINDOW_TYPE_1"],
      [{ save: { result: 0, write: null } }, "Archicad reported the picture as saved, but no file was written.", "EXPORT_RETURNED_SUCCESS_BUT_PNG_FILE_NOT_FOUND"],
      [{ save: { result: 0, write: { hex: "" } } }, "The saved picture is empty.", "PNG_FILE_IS_EMPTY"],
      [{ env: path.join(session.folder, "no such folder") }, "The temporary folder for the picture could not be found.", "TEMP_DIRECTORY_FAILED"],
      [{ fault: { where: "SaveCurrentWindow", what: "host refuses" } }, "Archicad ran into an error while capturing the current view.", "HOST_ERROR"],
    ];
    const { windowsPath } = require("./lib/hostsim");
    for (const [setting, sentence, code] of cases) {
      if (setting.window) await session.sim.command("window", setting.window);
      if (setting.save) await session.sim.command("save", setting.save);
      if (setting.env) for (const name of ["TMP", "TEMP"]) await session.sim.command("env", { name, value: windowsPath(setting.env) });
      if (setting.fault) await session.sim.command("fault", setting.fault);
      await refreshAndWait();
      assert.deepEqual(await viewMessage(), [sentence, code]);
      assert.equal(await page.getAttribute("#view-message", "class"), "error");
      await session.sim.command("window", { type: 1, result: 0 });
      await session.sim.command("save", { result: 0, write: "picture" });
      for (const name of ["TMP", "TEMP"]) await session.sim.command("env", { name, value: windowsPath(session.temp) });
      await session.sim.command("fault", { where: null, what: null });
    }
    // A file that another program holds is hard to make here; the add-on's script for it, as it sends it.
    await page.evaluate("window.onArchicadExportError && window.onArchicadExportError('PNG_FILE_OPEN_FAILED');");
    assert.deepEqual(await viewMessage(), ["The saved picture could not be opened.", "PNG_FILE_OPEN_FAILED"]);
    await refreshAndWait();
    // The picture's sentence once it has loaded.
    await page.waitForFunction(() => document.getElementById("view-message").textContent !== "Capturing the current view…");
    assert.match((await viewMessage())[0], /^Current view/);
  });

  test("renders the view through the relay and the reference service and shows the result", async () => {
    await useService(page, service.url);
    await page.fill("#prompt", "Evening light <b>bold</b>");
    await page.selectOption("#style", "sketch");
    const started = Date.now();
    const [message, code] = await renderAndWait();
    timings.renderRoundTripMs = Date.now() - started;
    assert.match(message, /^Rendered in \d+\.\d s\.$/);
    assert.equal(code, null);
    assert.equal(await page.isVisible("#result-image"), true);
    assert.equal(await page.isVisible("#compare-slider"), true);
    const result = await page.evaluate(async () => {
      const image = document.getElementById("result-image");
      await image.decode();
      return { width: image.naturalWidth, height: image.naturalHeight, src: image.src.slice(0, 5) };
    });
    assert.deepEqual(result, { width: 800, height: 500, src: "blob:" });
    assert.equal(await page.getAttribute("#download", "href"), await page.getAttribute("#result-image", "src"));
    assert.equal(await page.locator("#history li").count(), 1);
    assert.match(await page.textContent("#history li"), /Pencil sketch — Evening light <b>bold<\/b>/);
    assert.equal(await page.locator("#history b").count(), 0);
    const polls = session.calls(RENDER_GUID, "HttpPoll");
    assert.ok(polls.some((call) => /^201\n/.test(call.value)), "the create request was relayed");
    assert.equal(await page.evaluate(() => localStorage.getItem("quorRender.inFlight")), "[]");
    await page.fill("#compare-slider", "80");
    assert.equal(await page.evaluate(() => document.getElementById("result-image").style.clipPath), "inset(0px 0px 0px 20%)");
  });

  test("shows the service's own message for a refused key", async () => {
    await page.evaluate(() => window.setApiKey("wrong-key"));
    try {
      assert.deepEqual(await renderAndWait(),
                       ["The rendering service answered 401: The API key is not valid for this service.", "HTTP 401 invalid_key"]);
    } finally {
      await page.evaluate(() => window.reloadArchicadApiKey());
      await page.waitForFunction(() => document.getElementById("key-state").dataset.stored === "true");
    }
  });

  test("says so when the service cannot be reached", async () => {
    await useService(page, "http://127.0.0.1:1");
    try {
      const [message, code] = await renderAndWait();
      assert.equal(message, "The rendering service refused the connection: check its address and that it is running.");
      assert.match(code, /^ERR network \d+$/);
    } finally {
      await useService(page, service.url);
    }
  });

  test("cancel ends the progress at once, drops the result that comes after it and still collects every relay answer", async () => {
    const renders = await page.locator("#history li").count();
    const [idOf, urlOf] = [(start) => start.arg.split("\n")[0], (start) => start.arg.split("\n")[2]];
    // Every request's start held until it is seen, up to the one that fetches the result, which runs on while the
    // user cancels.
    let count = session.calls(RENDER_GUID, "HttpStart").length;
    let release = session.link.hold(RENDER_GUID, "HttpStart");
    let fetch;
    let cancel;
    try {
      await page.click("#render-start");
      while (!urlOf(fetch = await session.called(RENDER_GUID, "HttpStart", ++count)).endsWith("/result")) {
        release();
        release = session.link.hold(RENDER_GUID, "HttpStart");
      }
      assert.equal(await page.textContent("#runs .run-text"), "Fetching the result…");
      await page.click("#render-cancel");
      assert.deepEqual([await page.isVisible("#render-cancel"), await page.isVisible("#runs .run-progress"),
                        await page.textContent("#runs .run-text")], [false, false, "Cancelled."]);
      assert.equal(await page.textContent("#render-message"), "Render cancelled.");
      cancel = await session.called(RENDER_GUID, "HttpStart", count + 1);
      assert.equal(urlOf(cancel), urlOf(fetch).replace(/\/result$/, "/cancel"));
      // The job has left the store while its fetch is still held: a reload now would not pick it up again.
      await keptOnce(page, ({ jobs }) => jobs.length === 0, "no job once cancelled");
    } finally {
      release();
    }
    // The relay delivers the result and the cancel's answer; the page has taken both in once its list of ids in
    // flight is empty.
    for (const start of [fetch, cancel]) await session.delivered(RENDER_GUID, idOf(start));
    await page.waitForFunction(() => localStorage.getItem("quorRender.inFlight") === "[]");
    assert.equal(await page.locator("#history li").count(), renders, "the late result is dropped");
    assert.equal(await page.textContent("#render-message"), "Render cancelled.");
    const kept = await keptInBrowser(page);
    assert.deepEqual([kept.renders.length, kept.jobs], [renders, []]);
  });

  test("a reloaded page polls the ids that the old one left in flight", async () => {
    // A request left in flight, as a page that went away in the middle of a poll leaves it.
    const id = "left-behind";
    await page.evaluate(async (start) => {
      localStorage.setItem("quorRender.inFlight", JSON.stringify(["left-behind"]));
      await window.QuorRenderBridge.HttpStart(start);
    }, `${id}\nPOST\n${service.url}/v1/renders/none/status\n`);
    await session.sim.command("event", { code: 0x40 });
    await session.menu(RENDER_MENU);
    page = await session.link.loaded(RENDER_GUID, 2);
    await page.waitForFunction(() => localStorage.getItem("quorRender.inFlight") === "[]", null, { timeout: 20000 });
    const delivered = session.calls(RENDER_GUID, "HttpPoll").filter((call) => call.arg === id && call.value !== "PENDING");
    assert.equal(delivered.length, 1);
    assert.match(delivered[0].value, /^400\n/);
    // With a key stored, the add-on captures as soon as the new page says it is ready.
    await page.waitForSelector("#view-image:not([hidden])");
    const marks = await page.evaluate(() => Object.fromEntries(performance.getEntriesByType("mark").map((m) => [m.name, m.startTime])));
    timings.readyToFirstPictureMs = Math.round(marks["quor-first-picture"] - marks["quor-ready"]);
  });

  test("keeps the palette on its own page: a link elsewhere is not followed", async () => {
    const before = page.url();
    await page.evaluate(() => {
      const link = document.createElement("a");
      link.id = "elsewhere";
      link.href = "https://example.invalid/";
      link.textContent = "elsewhere";
      document.body.append(link);
    });
    // Heard after the page's own handler on the document: whether the click still follows the link.
    await page.evaluate(() => window.addEventListener("click", (event) => {
      event.target.dataset.followed = String(!event.defaultPrevented);
    }, { once: true }));
    await page.click("#elsewhere");
    assert.equal(await page.getAttribute("#elsewhere", "data-followed"), "false");
    assert.equal(page.url(), before);
    await page.evaluate(() => document.getElementById("elsewhere").remove());
  });

  test("passes the accessibility check and works from the keyboard alone", async () => {
    await expectNoViolations(page, "the render page");
    // The render before the reload is kept: it is listed with its actions.
    assert.deepEqual(await tabRound(page), ["key-open", "refresh", "prompt", "negative-prompt", "style", "variations", "strength", "seed",
                                            "render-start", "Show render 1: Pencil sketch — Evening light <b>bold</b>",
                                            "Download render 1", "Delete render 1", "SUMMARY"]);
    await tabTo(page, "key-open");
    // The key dialog: opened, filled and saved with keys alone; it passes the check too.
    await page.keyboard.press("Enter");
    await page.waitForSelector("#key-dialog[open]");
    assert.equal(await page.evaluate(() => document.activeElement.id), "key-dialog-field");
    await expectNoViolations(page, "the render page's key dialog");
    await page.keyboard.type(KEY);
    const saves = session.calls(RENDER_GUID, "SaveApiKey").length;
    await page.keyboard.press("Enter");
    assert.equal((await session.called(RENDER_GUID, "SaveApiKey", saves + 1)).value, true);
    await page.waitForSelector("#key-dialog:not([open])", { state: "attached" });
    // Escape closes the dialog without saving.
    await tabTo(page, "key-open");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#key-dialog"), false);
    // A request from the keyboard: prompt, negative prompt, style, two variations, strength and seed, sent with Enter;
    // then a variation, the slider and the list of renders.
    await tabTo(page, "prompt");
    await page.keyboard.type("Keyboard only");
    await page.keyboard.press("Tab");
    await page.keyboard.type("No cars");
    await page.keyboard.press("Tab");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Tab");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Tab");
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowLeft");
    assert.deepEqual([await page.inputValue("#style"), await page.inputValue("#variations"), await page.textContent("#strength-value")],
                     ["watercolour", "2", "0.60"]);
    await page.keyboard.press("Tab");
    await page.keyboard.type("1234");
    const requests = session.requests(RENDER_GUID).length;
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => /^2 variations rendered in/.test(document.getElementById("render-message").textContent), null,
                               { timeout: 30000 });
    const creates = session.requests(RENDER_GUID).slice(requests).filter((request) => request.url.endsWith("/v1/renders"));
    assert.deepEqual(creates.map(({ body }) => ({ ...body, api_key: "", image: "" })).sort((a, b) => a.seed - b.seed), [
      { api_key: "", image: "", prompt: "Keyboard only", negative_prompt: "No cars", style: "watercolour", strength: 0.6, seed: 1234 },
      { api_key: "", image: "", prompt: "Keyboard only", negative_prompt: "No cars", style: "watercolour", strength: 0.6, seed: 1235 },
    ]);
    await tabTo(page, "Show variation 2 of 2");
    await page.keyboard.press("Enter");
    assert.equal(await page.getAttribute("#runs li:nth-child(2) .run-open", "aria-current"), "true");
    await tabTo(page, "compare-slider");
    await page.keyboard.press("Home");
    assert.equal(await page.inputValue("#compare-slider"), "0");
    await tabTo(page, "download");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Show render 3: Watercolour — Keyboard only");
    await page.keyboard.press("Enter");
    assert.equal(await page.getAttribute("#history .open", "aria-current"), "true");
    // The settings panel: opened, changed and saved with keys alone.
    await tabTo(page, "SUMMARY");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.id), "service-url");
    await page.keyboard.press("Control+A");
    await page.keyboard.type("not an address");
    await page.keyboard.press("Enter");
    assert.match(await page.textContent("#settings-message"), /^Enter an http or https address/);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");  // Default
    assert.equal(await page.inputValue("#service-url"), "http://127.0.0.1:8765");
    await useService(page, service.url);
  });
});
