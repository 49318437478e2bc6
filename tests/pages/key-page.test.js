// The key page in headless Chromium against the real add-on under Wine, through the simulator's page link, and
// against a host that answers directly.
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { after, before, describe, test } = require("node:test");
const { Session, launchBrowser, RENDER_GUID, KEY_GUID, RENDER_MENU, KEY_MENU } = require("./lib/session");
const { ROOT } = require("./lib/service");
const { sightOf, wheelIntoSight, clickInSight, tabRound } = require("./lib/reach");
const { OUTPUT, expectNoViolations } = require("./lib/checks");

// A key that would break out of a script literal, or out of HTML, if it were ever put in one unescaped.
const HOSTILE_KEY = "it's a \\ key </script><img src=x onerror=\"window.__ran=1\">'); window.__ran = 2; ('";

let browser;
before(async () => {
  fs.mkdirSync(OUTPUT, { recursive: true });
  browser = await launchBrowser();
});
after(async () => { await browser.close(); });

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
