// The render page in palettes from 320 × 400 to 3840 × 2160, against the real add-on under Wine through the
// simulator's page link, with the reference rendering service: laid out, reached and used by mouse and keyboard.
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { after, before, describe, test } = require("node:test");
const { Session, launchBrowser, RENDER_GUID, RENDER_MENU } = require("./lib/session");
const { startService } = require("./lib/service");
const { wheelIntoSight, clickInSight, tabTo, tabRound, focusBeforeAll, usableControls } = require("./lib/reach");
const { OUTPUT, expectNoViolations, useService, giveKey } = require("./lib/checks");

let browser;
before(async () => {
  fs.mkdirSync(OUTPUT, { recursive: true });
  browser = await launchBrowser();
});
after(async () => { await browser.close(); });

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
    await giveKey(page, KEY);
    await useService(page, service.url);
    await page.evaluate(() => { document.getElementById("settings").open = false; });
    // One render kept before the sizes: each size's mouse keeps one more and its keyboard deletes one, the one
    // shown over the view never among them.
    await page.click("#render-start");
    await rendered();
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
      // The space for kept renders, saved as it was.
      await clickInSight(page, "#store-limit");
      await page.keyboard.press("Control+A");
      await page.keyboard.type("256");
      await clickInSight(page, "#store-save");
      assert.equal(await page.textContent("#store-message"), "Renders are kept up to 256 MB.");
      await clickInSight(page, "#settings > summary");
      assert.equal(await page.isVisible("#service-url"), false);
      // The key dialog, opened and cancelled.
      await clickInSight(page, "#key-open");
      await page.waitForSelector("#key-dialog[open]");
      await clickInSight(page, "#key-dialog-cancel");
      assert.equal(await page.isVisible("#key-dialog"), false);
      await nextView(() => clickInSight(page, "#refresh"));
      // A render cancelled at once, then one of two variations to its end, with a prompt, a negative prompt, a style, a
      // strength and a seed.
      await clickInSight(page, "#prompt");
      await page.keyboard.press("Control+A");
      await page.keyboard.type(`Mouse at ${width} × ${height}`);
      await clickInSight(page, "#negative-prompt");
      await page.keyboard.press("Control+A");
      await page.keyboard.type("Mouse negative");
      // What a pick from the list that the click opened does.
      for (const [select, value] of [["#style", "clay"], ["#variations", "2"]]) {
        await clickInSight(page, select);
        assert.equal(await page.evaluate(() => document.activeElement.id), select.slice(1));
        await page.selectOption(select, value);
      }
      // The strength's track clicked at its middle.
      await clickInSight(page, "#strength");
      assert.equal(await page.textContent("#strength-value"), "0.50");
      await clickInSight(page, "#seed");
      await page.keyboard.press("Control+A");
      await page.keyboard.type(String(width));
      const renders = await page.locator("#history li").count();
      await clickInSight(page, "#render-start");
      await clickInSight(page, "#render-cancel");
      assert.equal(await messageOf(), "Render cancelled.");
      const requests = session.requests(RENDER_GUID).length;
      await clickInSight(page, "#render-start");
      await page.waitForFunction(() => /^2 variations rendered in/.test(document.getElementById("render-message").textContent),
                                 null, { timeout: 30000 });
      assert.equal(await page.locator("#history li").count(), renders + 2);
      assert.match(await page.textContent("#history li"), new RegExp(`Clay model — Mouse at ${width} × ${height}`));
      // The last two: those of the request cancelled may reach the simulator after it was counted.
      const creates = session.requests(RENDER_GUID).slice(requests).filter((request) => request.url.endsWith("/v1/renders")).slice(-2);
      assert.deepEqual(creates.map(({ body }) => [body.negative_prompt, body.strength, body.seed]).sort((a, b) => a[2] - b[2]),
                       [0, 1].map((after) => ["Mouse negative", 0.5, width + after]));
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
      // The oldest render kept shown again from the list and downloaded from it; the newest downloaded and deleted.
      await clickInSight(page, "#history li:last-child .open");
      await page.waitForSelector("#history li:last-child .open[aria-current=true]");
      assert.equal(await page.getAttribute("#result-image", "src"), await page.getAttribute("#history li:last-child a", "href"));
      const oldest = await page.getAttribute("#history li:last-child", "data-render");
      const [kept] = await Promise.all([page.waitForEvent("download"), clickInSight(page, "#history li:last-child a")]);
      assert.equal(kept.suggestedFilename(), `quor-render-${oldest}.png`);
      const newest = await page.getAttribute("#history li:first-child", "data-render");
      await clickInSight(page, "#history li:first-child .item-actions button");
      await page.waitForSelector(`#history li[data-render="${newest}"]`, { state: "detached" });
      assert.equal(await page.textContent("#history-note"), `Render ${newest} deleted.`);
      assert.equal(await page.locator("#history li").count(), renders + 1);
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
      await tabTo(page, "store-limit");
      await page.keyboard.press("Control+A");
      await page.keyboard.type("256");
      await page.keyboard.press("Enter");
      assert.equal(await page.textContent("#store-message"), "Renders are kept up to 256 MB.");
      // The result of the mouse: the slider, its download, the first render from the list.
      await tabTo(page, "compare-slider");
      await page.keyboard.press("End");
      for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowLeft");
      assert.equal(await page.inputValue("#compare-slider"), "95");
      await expectPictureBox(page, what);
      await tabTo(page, "download");
      const [download] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("Enter")]);
      assert.equal(download.suggestedFilename(), `quor-render-${await page.getAttribute("#history [aria-current=true]", "data-render")}.png`);
      const first = await page.getAttribute("#history li:last-child .open", "aria-label");
      await tabTo(page, first);
      await page.keyboard.press("Enter");
      await page.waitForSelector("#history li:last-child .open[aria-current=true]");
      // The oldest render kept downloaded from the list.
      const oldest = await page.getAttribute("#history li:last-child", "data-render");
      await tabTo(page, `Download render ${oldest}`);
      const [kept] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("Enter")]);
      assert.equal(kept.suggestedFilename(), `quor-render-${oldest}.png`);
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
      await tabTo(page, "negative-prompt");
      await page.keyboard.press("Control+A");
      await page.keyboard.type("Keyboard negative");
      await tabTo(page, "style");
      await page.keyboard.press("Home");
      await page.keyboard.press("ArrowDown");
      await tabTo(page, "variations");
      await page.keyboard.press("End");
      await tabTo(page, "strength");
      await page.keyboard.press("End");
      await page.keyboard.press("ArrowLeft");
      await tabTo(page, "seed");
      await page.keyboard.press("Control+A");
      await page.keyboard.type(String(height));
      assert.deepEqual([await page.inputValue("#negative-prompt"), await page.inputValue("#style"), await page.inputValue("#variations"),
                        await page.textContent("#strength-value"), await page.inputValue("#seed")],
                       ["Keyboard negative", "watercolour", "4", "0.95", String(height)]);
      await tabTo(page, "render-start");
      await page.keyboard.press("Enter");
      await page.waitForSelector("#runs[data-count='4']");
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll("#runs .run-progress")].map((bar) => bar.checkVisibility())),
                       [true, true, true, true]);
      await tabTo(page, "render-cancel");
      await page.keyboard.press("Enter");
      assert.equal(await messageOf(), "Render cancelled.");
      assert.equal(await page.evaluate(() => document.activeElement.id), "render-start");
      // The variations back to one, for the tests after this one.
      await tabTo(page, "variations");
      await page.keyboard.press("Home");
      // A kept render deleted: the focus goes to the next.
      const newest = await page.getAttribute("#history li:first-child", "data-render");
      const next = await page.getAttribute("#history li:nth-child(2) .open", "aria-label");
      await tabTo(page, `Delete render ${newest}`);
      await page.keyboard.press("Enter");
      await page.waitForSelector(`#history li[data-render="${newest}"]`, { state: "detached" });
      assert.equal(await page.textContent("#history-note"), `Render ${newest} deleted.`);
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), next);
    });
  }

  test("a resize from 320 × 400 to 3840 × 2160 while a render runs or a result is shown keeps the progress, the result and the slider", async () => {
    const progress = () => page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      const bar = document.querySelector("#runs .run-progress");
      return { shown: bar.checkVisibility(), text: document.querySelector("#runs .run-text").textContent,
               value: bar.getAttribute("value"), cancel: !$("render-cancel").hidden, start: $("render-start").disabled,
               prompt: $("prompt").disabled, elapsed: parseFloat($("elapsed").textContent) };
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
