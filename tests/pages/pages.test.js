// The two pages in headless Chromium against the real add-on under Wine, through the simulator's page link;
// the render page renders through the add-on's relay with the reference rendering service. One browser for all.
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { after, before, describe, test } = require("node:test");
const { AxeBuilder } = require("@axe-core/playwright");
const { Session, launchBrowser, RENDER_GUID, KEY_GUID, RENDER_MENU, KEY_MENU } = require("./lib/session");
const { startService, ROOT } = require("./lib/service");
const { sightOf, wheelIntoSight, clickInSight, tabTo, tabRound, focusBeforeAll, usableControls } = require("./lib/reach");

const OUTPUT = process.env.QR_PAGES_OUTPUT || path.join(ROOT, "build", "pages");
// A key that would break out of a script literal, or out of HTML, if it were ever put in one unescaped.
const HOSTILE_KEY = "it's a \\ key </script><img src=x onerror=\"window.__ran=1\">'); window.__ran = 2; ('";

let browser;
before(async () => {
  fs.mkdirSync(OUTPUT, { recursive: true });
  browser = await launchBrowser();
});
after(async () => { await browser.close(); });

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Whatever its impact: axe-core finds nothing.
async function expectNoViolations(page, what) {
  const results = await new AxeBuilder({ page }).analyze();
  assert.deepEqual(results.violations.map((violation) => `${violation.id} (${violation.impact}): ${violation.help} (${violation.nodes.length})`),
                   [], `accessibility of ${what}`);
}

// The render page's requests go to `url` from now on.
async function useService(page, url) {
  await page.evaluate(() => { document.getElementById("settings").open = true; });
  await page.fill("#service-url", url);
  await page.click("#settings-save");
  assert.equal(await page.textContent("#settings-message"), "Address saved.");
}

describe("the key page", () => {
  let session;
  let page;

  before(async () => {
    session = await Session.open(browser);
    await session.menu(KEY_MENU);
    page = await session.link.loaded(KEY_GUID);
    await session.called(KEY_GUID, "GetApiKey");
  });
  after(async () => {
    const faults = session.faults();
    await session.close();
    assert.deepEqual(faults, []);
  });

  async function open() {
    const before = session.calls(KEY_GUID, "GetApiKey").length;
    await session.menu(KEY_MENU);
    await session.called(KEY_GUID, "GetApiKey", before + 1);
    assert.equal(await session.visible(KEY_GUID), true);
  }

  // The key field once the page has put the key that the add-on answered into it.
  async function shownKey(expected) {
    await page.waitForFunction((key) => document.getElementById("key-field").value === key, expected, { timeout: 5000 })
      .catch(() => {});
    return page.inputValue("#key-field");
  }

  test("shows an empty masked field at first, and its key on demand", async () => {
    assert.equal(await page.inputValue("#key-field"), "");
    assert.equal(await page.getAttribute("#key-field", "type"), "password");
    await page.click("#key-toggle");
    assert.equal(await page.getAttribute("#key-field", "type"), "text");
    assert.equal(await page.getAttribute("#key-toggle", "aria-pressed"), "true");
    await page.click("#key-toggle");
    assert.equal(await page.getAttribute("#key-field", "type"), "password");
  });

  test("Enter saves the key: the add-on stores it and hides the palette", async () => {
    await open();
    await page.fill("#key-field", "  first-key  ");
    await page.press("#key-field", "Enter");
    const call = await session.called(KEY_GUID, "SaveApiKey");
    assert.equal(call.arg, "  first-key  ");
    assert.equal(call.value, true);
    assert.equal(await session.visible(KEY_GUID), false);
    assert.equal(await page.textContent("#key-error"), "");
  });

  test("what the user types while the stored key is still on its way stays as typed", async () => {
    const release = session.link.hold(KEY_GUID, "GetApiKey");
    await open();
    assert.equal(await page.getAttribute("#key-form", "aria-busy"), "true");
    await page.fill("#key-field", "typed-meanwhile");
    release();
    await page.waitForSelector("#key-form:not([aria-busy])");
    assert.equal(await page.inputValue("#key-field"), "typed-meanwhile");
  });

  test("each opening reloads the stored key, as the add-on trimmed it", async () => {
    await open();
    assert.equal(await shownKey("first-key"), "first-key");
    assert.equal(await page.getAttribute("#key-field", "type"), "password");
  });

  // Runs `save` with a folder in place of the key file, which the store cannot write, and answers the failed
  // save's call once the page has said why.
  async function failedSave(save) {
    const keyFile = path.join(session.keyFolder, "apikey.txt");
    const stored = fs.readFileSync(keyFile);
    fs.rmSync(keyFile);
    fs.mkdirSync(keyFile);
    try {
      const saves = session.calls(KEY_GUID, "SaveApiKey").length;
      await save();
      const call = await session.called(KEY_GUID, "SaveApiKey", saves + 1);
      await page.waitForFunction(() => document.getElementById("key-error").textContent !== "");
      return call;
    } finally {
      fs.rmdirSync(keyFile);
      fs.writeFileSync(keyFile, stored);
    }
  }

  test("a save that fails says so and the palette stays", async () => {
    await open();
    await page.fill("#key-field", "second-key");
    const call = await failedSave(() => page.click("#key-save"));
    assert.equal(call.value, false);
    assert.match(await page.textContent("#key-error"), /could not be saved/);
    assert.equal(await session.visible(KEY_GUID), true);
  });

  test("Cancel and Escape each hide the palette and keep the key", async () => {
    for (const cancel of [() => page.click("#key-cancel"), () => page.press("#key-field", "Escape")]) {
      await open();
      await page.fill("#key-field", "not saved");
      const cancels = session.calls(KEY_GUID, "Cancel").length;
      await cancel();
      await session.called(KEY_GUID, "Cancel", cancels + 1);
      assert.equal(await session.visible(KEY_GUID), false);
    }
    await open();
    assert.equal(await shownKey("first-key"), "first-key");
  });

  test("a key with an apostrophe, a backslash and </script> is shown as typed and never run", async () => {
    await open();
    await page.fill("#key-field", HOSTILE_KEY);
    const saves = session.calls(KEY_GUID, "SaveApiKey").length;
    await page.press("#key-field", "Enter");
    assert.equal((await session.called(KEY_GUID, "SaveApiKey", saves + 1)).value, true);
    await open();
    assert.equal(await shownKey(HOSTILE_KEY), HOSTILE_KEY);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.equal(await page.locator("img").count(), 0);
  });

  test("passes the accessibility check and works from the keyboard alone", async () => {
    await open();
    await expectNoViolations(page, "the key page");
    assert.deepEqual(await tabRound(page), ["key-field", "key-toggle", "key-cancel", "key-save"]);
    await page.focus("#key-field");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");  // Show
    assert.equal(await page.getAttribute("#key-field", "type"), "text");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Control+A");
    await page.keyboard.type("typed-key");
    const saves = session.calls(KEY_GUID, "SaveApiKey").length;
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.id), "key-save");
    await page.keyboard.press("Space");
    assert.equal((await session.called(KEY_GUID, "SaveApiKey", saves + 1)).arg, "typed-key");
    await page.screenshot({ path: path.join(OUTPUT, "key-page.png") });
  });

  test("down to 320 × 180 Save and Cancel stay in sight, and the rest is brought into sight by mouse and keyboard", async () => {
    const inSight = async (selector) => (await page.$eval(selector, sightOf)).why;
    try {
      for (const [width, height] of [[520, 270], [400, 200], [320, 180]]) {
        const what = `the key page at ${width} × ${height}`;
        await page.setViewportSize({ width, height });
        await open();
        assert.equal(await shownKey("typed-key"), "typed-key");
        assert.equal(await inSight("#key-cancel"), "", what);
        assert.equal(await inSight("#key-save"), "", what);
        await expectNoViolations(page, what);
        await page.screenshot({ path: path.join(OUTPUT, `key-page-${width}x${height}.png`) });
        assert.deepEqual(await tabRound(page), ["key-field", "key-toggle", "key-cancel", "key-save"], what);
        // The mouse: the title scrolled back into sight, Show, a save that fails and says why in sight, Cancel.
        await wheelIntoSight(page, "h1");
        await clickInSight(page, "#key-toggle");
        assert.equal(await page.getAttribute("#key-field", "type"), "text");
        await clickInSight(page, "#key-field");
        await page.keyboard.press("End");
        await page.keyboard.type("-2");
        assert.equal((await failedSave(() => clickInSight(page, "#key-save"))).arg, "typed-key-2");
        assert.equal(await inSight("#key-error"), "", `the reason of a failed save in ${what}`);
        assert.equal(await inSight("#key-cancel"), "", what);
        assert.equal(await inSight("#key-save"), "", what);
        const cancels = session.calls(KEY_GUID, "Cancel").length;
        await clickInSight(page, "#key-cancel");
        await session.called(KEY_GUID, "Cancel", cancels + 1);
        assert.equal(await session.visible(KEY_GUID), false);
        // Save, with the stored key as the palette shows it.
        await open();
        assert.equal(await shownKey("typed-key"), "typed-key");
        const saves = session.calls(KEY_GUID, "SaveApiKey").length;
        await clickInSight(page, "#key-save");
        const call = await session.called(KEY_GUID, "SaveApiKey", saves + 1);
        assert.equal(call.arg, "typed-key");
        assert.equal(call.value, true);
        assert.equal(await session.visible(KEY_GUID), false);
      }
    } finally {
      await page.setViewportSize({ width: 520, height: 270 });
    }
  });

  test("a key saved here reaches the render page as typed, which then asks for the view it lacks", async () => {
    // The render page's first capture fails: it has no view when the key arrives.
    await session.sim.command("window", { type: 1, result: 5 });
    await session.menu(RENDER_MENU);
    const render = await session.link.loaded(RENDER_GUID);
    await render.waitForFunction(() => document.getElementById("view-code").textContent === "GET_CURRENT_WINDOW_FAILED_CODE_5");
    await session.sim.command("window", { type: 1, result: 0 });
    await open();
    await page.fill("#key-field", HOSTILE_KEY);
    await page.press("#key-field", "Enter");
    await session.called(RENDER_GUID, "RefreshView");
    await render.waitForSelector("#view-image:not([hidden])");
    assert.equal(await render.textContent("#key-state"), "API key stored");
    const reads = session.calls(RENDER_GUID, "GetApiKey");
    assert.equal(reads[reads.length - 1].value, HOSTILE_KEY);
    assert.equal(await render.evaluate(() => window.__ran), undefined);
    assert.equal(await render.locator("img[src=x]").count(), 0);
  });
});

describe("the key page with a host that answers directly", () => {
  test("saves, reports a failed save and cancels with plain values instead of promises", async () => {
    const context = await browser.newContext({ viewport: { width: 520, height: 270 } });
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.bridgeLog = [];
      window.saveAnswer = true;
      window.QuorRenderKeyBridge = {
        GetApiKey: () => { window.bridgeLog.push("GetApiKey"); return "direct-key"; },
        SaveApiKey: (key) => { window.bridgeLog.push("SaveApiKey " + key); return window.saveAnswer; },
        Cancel: () => { window.bridgeLog.push("Cancel"); return true; },
      };
    });
    await page.goto("file://" + path.join(ROOT, "html", "key.html"));
    await page.waitForFunction(() => document.getElementById("key-field").value === "direct-key");
    await page.press("#key-field", "Enter");
    await page.evaluate(() => { window.saveAnswer = false; });
    await page.press("#key-field", "Enter");
    await page.waitForFunction(() => document.getElementById("key-error").textContent !== "");
    await page.press("#key-field", "Escape");
    await page.evaluate(() => window.quorKeyOpened());
    await page.waitForFunction(() => window.bridgeLog.length === 5);
    assert.deepEqual(await page.evaluate(() => window.bridgeLog),
                     ["GetApiKey", "SaveApiKey direct-key", "SaveApiKey direct-key", "Cancel", "GetApiKey"]);
    assert.equal(await page.textContent("#key-error"), "");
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

  async function refreshAndWait() {
    const images = session.calls(RENDER_GUID, "RefreshView").length;
    await page.click("#refresh");
    await session.called(RENDER_GUID, "RefreshView", images + 1);
    await page.waitForFunction(() => document.getElementById("stage").getAttribute("aria-busy") === "false" &&
                                     document.getElementById("refresh").disabled === false);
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

  test("cancel ends the progress at once and still collects every relay answer", async () => {
    await page.click("#render-start");
    await session.called(RENDER_GUID, "HttpStart", session.calls(RENDER_GUID, "HttpStart").length + 1);
    await page.waitForFunction(() => /Rendering|Waiting/.test(document.getElementById("progress-text").textContent));
    const renders = await page.locator("#history li").count();
    await page.click("#render-cancel");
    assert.equal(await page.isVisible("#progress-box"), false);
    assert.equal(await page.textContent("#render-message"), "Render cancelled.");
    await page.waitForFunction(() => localStorage.getItem("quorRender.inFlight") === "[]", null, { timeout: 20000 });
    await sleep(1500);
    assert.equal(await page.locator("#history li").count(), renders, "the late result is dropped");
    assert.equal(await page.textContent("#render-message"), "Render cancelled.");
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
    await page.click("#elsewhere");
    await sleep(200);
    assert.equal(page.url(), before);
    await page.evaluate(() => document.getElementById("elsewhere").remove());
  });

  test("passes the accessibility check and works from the keyboard alone", async () => {
    await expectNoViolations(page, "the render page");
    assert.deepEqual(await tabRound(page), ["key-open", "refresh", "prompt", "style", "render-start", "SUMMARY"]);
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
    // A render from the keyboard: prompt, style, Render, then the slider and the list of renders.
    await tabTo(page, "prompt");
    await page.keyboard.type("Keyboard only");
    await page.keyboard.press("Tab");
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.inputValue("#style"), "watercolour");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => /^Rendered in/.test(document.getElementById("render-message").textContent), null, { timeout: 30000 });
    await tabTo(page, "compare-slider");
    await page.keyboard.press("Home");
    assert.equal(await page.inputValue("#compare-slider"), "0");
    await tabTo(page, "download");
    await page.keyboard.press("Tab");
    assert.match(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), /^Show render 1: Watercolour — Keyboard only$/);
    await page.keyboard.press("Enter");
    assert.equal(await page.getAttribute("#history button", "aria-current"), "true");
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

// The box of the pictures keeps the view's aspect and is as large as its frame allows; with a result over the view
// the divider spans that box, as far across it as the slider leaves of the view.
async function expectPictureBox(page, what) {
  const seen = await page.evaluate(() => {
    const rect = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
    const view = document.getElementById("view-image");
    return {
      frame: rect("frame"), box: rect("compare"), aspect: view.naturalWidth / view.naturalHeight,
      divider: document.getElementById("divider").hidden ? null : rect("divider"),
      shown: Number(document.getElementById("compare-slider").value),
      clip: document.getElementById("result-image").style.clipPath,
    };
  });
  const { frame, box, divider } = seen;
  assert.ok(Math.abs(box.width - box.height * seen.aspect) <= 1, `the view keeps its aspect in ${what}: ${JSON.stringify(box)}`);
  assert.ok(box.left >= frame.left && box.right <= frame.right && box.top >= frame.top && box.bottom <= frame.bottom,
            `the view lies in its frame in ${what}`);
  // Its 8-pixel margin and the frame's border on the side where it touches.
  assert.ok(Math.min(frame.width - box.width, frame.height - box.height) <= 18.5, `the view fills its frame in ${what}`);
  if (divider === null) return;
  assert.ok(Math.abs(divider.top - box.top) <= 0.5 && Math.abs(divider.bottom - box.bottom) <= 0.5,
            `the divider spans the picture in ${what}: ${JSON.stringify(divider)}`);
  const across = box.left + box.width * (100 - seen.shown) / 100;
  assert.ok(Math.abs((divider.left + divider.right) / 2 - across) <= 1, `the divider is where the result begins in ${what}`);
  assert.equal(seen.clip, `inset(0px 0px 0px ${100 - seen.shown}%)`);
}

describe("the render page in a palette of any size", () => {
  const KEY = "palette-key-" + Date.now();
  // Width, height, and where the side panel goes.
  const SIZES = [[320, 480, "under"], [480, 640, "under"], [1280, 400, "beside"], [900, 600, "beside"], [1920, 1080, "beside"]];
  const EVERY_SIZE = [[320, 400, "under"], ...SIZES, [3840, 2160, "beside"]];
  let session;
  let service;
  let page;

  before(async () => {
    [session, service] = await Promise.all([Session.open(browser), startService(KEY, { jobSeconds: 0.2 })]);
    await session.menu(RENDER_MENU);
    page = await session.link.loaded(RENDER_GUID);
    await page.waitForSelector("#key-dialog[open]");
    await page.fill("#key-dialog-field", KEY);
    await page.press("#key-dialog-field", "Enter");
    await page.waitForSelector("#view-image:not([hidden])");
    await useService(page, service.url);
    await page.evaluate(() => { document.getElementById("settings").open = false; });
  });
  after(async () => {
    const faults = session.faults();
    await session.close();
    await service.stop();
    assert.deepEqual(faults, []);
  });

  // Resolves once the add-on's next picture of the view has loaded in the page.
  async function nextView(press) {
    await page.evaluate(() => {
      window.quorViewLoaded = new Promise((resolve) => {
        document.getElementById("view-image").addEventListener("load", resolve, { once: true });
      });
    });
    await press();
    await page.evaluate(() => window.quorViewLoaded);
  }

  const messageOf = () => page.textContent("#render-message");
  const rendered = () => page.waitForFunction(() => /^Rendered in/.test(document.getElementById("render-message").textContent),
                                              null, { timeout: 30000 });

  async function expectLaidOut(side, what) {
    const layout = await page.evaluate(() => {
      const rect = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
      const root = document.documentElement;
      return { stage: rect("stage"), side: rect("side"), wide: root.scrollWidth - root.clientWidth,
               tall: root.scrollHeight - root.clientHeight };
    });
    assert.ok(layout.wide <= 0, `nothing lies past the right edge of ${what}`);
    if (side === "beside") {
      assert.ok(layout.side.left >= layout.stage.right - 0.5, `the side panel beside the view in ${what}`);
      assert.ok(layout.tall <= 0, `${what} fits: the side panel scrolls on its own`);
    } else {
      assert.ok(layout.side.top >= layout.stage.bottom - 0.5, `the side panel under the view in ${what}`);
    }
    await expectPictureBox(page, what);
  }

  for (const [width, height, side] of SIZES) {
    const what = `the render page at ${width} × ${height}`;

    test(`at ${width} × ${height} the side panel goes ${side} the view; every control is brought into sight and used with the mouse`, async () => {
      await page.setViewportSize({ width, height });
      await expectLaidOut(side, what);
      // The settings: opened, the address set back to the default, then to the test service's, closed.
      await clickInSight(page, "#settings > summary");
      await clickInSight(page, "#settings-reset");
      assert.equal(await page.inputValue("#service-url"), "http://127.0.0.1:8765");
      await clickInSight(page, "#service-url");
      await page.keyboard.press("Control+A");
      await page.keyboard.type(service.url);
      await clickInSight(page, "#settings-save");
      assert.equal(await page.textContent("#settings-message"), "Address saved.");
      await clickInSight(page, "#settings > summary");
      assert.equal(await page.isVisible("#service-url"), false);
      // The key dialog, opened and cancelled.
      await clickInSight(page, "#key-open");
      await page.waitForSelector("#key-dialog[open]");
      await clickInSight(page, "#key-dialog-cancel");
      assert.equal(await page.isVisible("#key-dialog"), false);
      await nextView(() => clickInSight(page, "#refresh"));
      // A render cancelled at once, then one to its end, with a prompt and a style.
      await clickInSight(page, "#prompt");
      await page.keyboard.press("Control+A");
      await page.keyboard.type(`Mouse at ${width} × ${height}`);
      await clickInSight(page, "#style");
      assert.equal(await page.evaluate(() => document.activeElement.id), "style");
      await page.selectOption("#style", "clay");  // what a pick from the list that the click opened does
      const renders = await page.locator("#history li").count();
      await clickInSight(page, "#render-start");
      await clickInSight(page, "#render-cancel");
      assert.equal(await messageOf(), "Render cancelled.");
      await clickInSight(page, "#render-start");
      await rendered();
      assert.equal(await page.locator("#history li").count(), renders + 1);
      assert.match(await page.textContent("#history li"), new RegExp(`Clay model — Mouse at ${width} × ${height}`));
      // The slider's thumb taken from the middle of its track to a quarter of it: the divider follows on the picture.
      const { x, y, box } = await wheelIntoSight(page, "#compare-slider");
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(box.left + (box.right - box.left) / 4, y, { steps: 4 });
      await page.mouse.up();
      const shown = Number(await page.inputValue("#compare-slider"));
      assert.ok(shown > 10 && shown < 40, `the slider at ${shown} after the drag`);
      await expectPictureBox(page, what);
      const [download] = await Promise.all([page.waitForEvent("download"), clickInSight(page, "#download")]);
      assert.equal(download.suggestedFilename(), `quor-render-${await page.getAttribute("#history [aria-current=true]", "data-render")}.png`);
      // The first render of the session shown again from the list.
      await clickInSight(page, "#history li:last-child button");
      assert.equal(await page.getAttribute("#history li:last-child button", "aria-current"), "true");
      assert.equal(await page.getAttribute("#result-image", "src"), await page.getAttribute("#history li:last-child img", "src"));
      await page.evaluate(() => { window.scrollTo(0, 0); document.getElementById("side").scrollTop = 0; });
      await page.screenshot({ path: path.join(OUTPUT, `render-page-${width}x${height}.png`) });
    });

    test(`at ${width} × ${height} every control takes the focus in sight and is used with the keyboard alone; axe-core finds nothing`, async () => {
      await page.setViewportSize({ width, height });
      assert.deepEqual(await tabRound(page), await usableControls(page));
      await focusBeforeAll(page);
      // The key dialog, opened and closed again.
      await tabTo(page, "key-open");
      await page.keyboard.press("Enter");
      await page.waitForSelector("#key-dialog[open]");
      assert.equal(await page.evaluate(() => document.activeElement.id), "key-dialog-field");
      await page.keyboard.press("Escape");
      assert.equal(await page.isVisible("#key-dialog"), false);
      // The settings: opened, the address set back to the default, then to the test service's.
      await tabTo(page, "SUMMARY");
      await page.keyboard.press("Enter");
      await tabTo(page, "settings-reset");
      await page.keyboard.press("Enter");
      assert.equal(await page.inputValue("#service-url"), "http://127.0.0.1:8765");
      await tabTo(page, "service-url");
      await page.keyboard.press("Control+A");
      await page.keyboard.type(service.url);
      await page.keyboard.press("Enter");
      assert.equal(await page.textContent("#settings-message"), "Address saved.");
      // The result of the mouse: the slider, its download, the first render from the list.
      await tabTo(page, "compare-slider");
      await page.keyboard.press("End");
      for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowLeft");
      assert.equal(await page.inputValue("#compare-slider"), "95");
      await expectPictureBox(page, what);
      await tabTo(page, "download");
      const [download] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("Enter")]);
      assert.equal(download.suggestedFilename(), `quor-render-${await page.getAttribute("#history [aria-current=true]", "data-render")}.png`);
      const first = await page.getAttribute("#history li:last-child button", "aria-label");
      await tabTo(page, first);
      await page.keyboard.press("Enter");
      assert.equal(await page.getAttribute("#history li:last-child button", "aria-current"), "true");
      await expectNoViolations(page, what);
      await tabTo(page, "SUMMARY");
      await page.keyboard.press("Enter");
      assert.equal(await page.isVisible("#service-url"), false);
      // A fresh view, then a render started and cancelled.
      await tabTo(page, "refresh");
      await nextView(() => page.keyboard.press("Enter"));
      await tabTo(page, "prompt");
      await page.keyboard.press("Control+A");
      await page.keyboard.type(`Keyboard at ${width} × ${height}`);
      assert.equal(await page.inputValue("#prompt"), `Keyboard at ${width} × ${height}`);
      await tabTo(page, "style");
      await page.keyboard.press("Home");
      await page.keyboard.press("ArrowDown");
      assert.equal(await page.inputValue("#style"), "watercolour");
      await tabTo(page, "render-start");
      await page.keyboard.press("Enter");
      assert.equal(await page.isVisible("#progress-box"), true);
      await tabTo(page, "render-cancel");
      await page.keyboard.press("Enter");
      assert.equal(await messageOf(), "Render cancelled.");
      assert.equal(await page.evaluate(() => document.activeElement.id), "render-start");
    });
  }

  test("a resize from 320 × 400 to 3840 × 2160 while a render runs or a result is shown keeps the progress, the result and the slider", async () => {
    const progress = () => page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      return { shown: !$("progress-box").hidden, text: $("progress-text").textContent, value: $("progress").getAttribute("value"),
               cancel: !$("render-cancel").hidden, start: $("render-start").disabled, prompt: $("prompt").disabled,
               elapsed: parseFloat($("elapsed").textContent) };
    });
    const result = () => page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      return { result: $("result-image").src, slider: $("compare-slider").value, clip: $("result-image").style.clipPath,
               current: $("history").querySelector("[aria-current=true]").dataset.render, download: $("download").href,
               message: $("render-message").textContent };
    });
    await page.setViewportSize({ width: 1280, height: 800 });
    // The relay's answers held back, as by a slow host: the render stays at its first request while the resizes go on.
    const renders = await page.locator("#history li").count();
    const starts = session.calls(RENDER_GUID, "HttpStart").length;
    const release = session.link.hold(RENDER_GUID, "HttpPoll");
    try {
      await page.click("#render-start");
      await session.called(RENDER_GUID, "HttpStart", starts + 1);
      const running = await progress();
      assert.deepEqual({ ...running, elapsed: 0 },
                       { shown: true, text: "Sending the view to the service…", value: null, cancel: true, start: true, prompt: true, elapsed: 0 });
      for (const [width, height] of EVERY_SIZE) {
        await page.setViewportSize({ width, height });
        const now = await progress();
        assert.deepEqual({ ...now, elapsed: 0 }, { ...running, elapsed: 0 }, `the progress at ${width} × ${height}`);
        assert.ok(now.elapsed >= running.elapsed);
      }
    } finally {
      release();
    }
    await rendered();
    assert.equal(await page.locator("#history li").count(), renders + 1);
    await page.fill("#compare-slider", "30");
    const shown = await result();
    assert.equal(shown.slider, "30");
    for (const [width, height, side] of [...EVERY_SIZE].reverse()) {
      await page.setViewportSize({ width, height });
      assert.deepEqual(await result(), shown, `the result at ${width} × ${height}`);
      await expectLaidOut(side, `the render page at ${width} × ${height}`);
    }
  });
});
