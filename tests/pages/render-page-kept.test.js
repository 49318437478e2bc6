// The render page's kept renders in a browser profile of the test's own, as the host's browser keeps its profile:
// variations side by side, every render kept across a reload of the page and a restart of Archicad and its
// browser, a job running at a reload picked up again, and the store's bound.
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { after, before, describe, test } = require("node:test");
const { Session, launchProfile, RENDER_GUID, RENDER_MENU } = require("./lib/session");
const { startService } = require("./lib/service");
const { useService, giveKey, keptInBrowser, keptOnce } = require("./lib/checks");
const { loadParts } = require("./lib/parts");

const { texts } = loadParts("texts");
const numbers = (ids) => [...ids].sort((a, b) => a - b);

describe("the render page's kept renders", () => {
  const KEY = "kept-key-" + Date.now();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "quor-profile-"));
  const product = fs.mkdtempSync(path.join(os.tmpdir(), "quor-product-"));
  let session;
  let service;
  let page;
  let loads = 0;

  // Archicad and its browser started on the profile and the product folder (the stored key among it), the render
  // palette opened; the page link serves on `port` where given, so that the pages' origin is the one before.
  async function start(port) {
    session = await Session.open(null, { context: await launchProfile(profile), folder: product, pageLinkPort: port });
    await session.menu(RENDER_MENU);
    loads = 1;
    page = await session.link.loaded(RENDER_GUID);
  }

  async function stop() {
    const faults = session.faults();
    await session.close();
    assert.deepEqual(faults, []);
  }

  // The palette closed and opened again: its page loads anew.
  async function reload() {
    await session.sim.command("event", { code: 0x40 });
    await session.menu(RENDER_MENU);
    page = await session.link.loaded(RENDER_GUID, ++loads);
  }

  before(async () => {
    service = await startService(KEY, { jobSeconds: 0.5 });
    await start();
    await giveKey(page, KEY);
    await useService(page, service.url);
  });
  after(async () => {
    try {
      await stop();
    } finally {
      await service.stop();
      for (const folder of [profile, product]) fs.rmSync(folder, { recursive: true, force: true });
    }
  });

  const list = () => page.$$eval("#history li", (items) => items.map((item) => [item.dataset.render,
                                                                                 item.querySelector(".open").getAttribute("aria-label")]));
  const messageOnce = (pattern) => page.waitForFunction((source) => new RegExp(source).test(document.getElementById("render-message").textContent),
                                                        pattern.source, { timeout: 30000 });
  // The bytes of a kept render's picture, as a hex text, read from the page's storage.
  const pictureOf = (id) => page.evaluate((wanted) => new Promise((resolve, reject) => {
    const request = indexedDB.open("quor-render");
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      const read = db.transaction("renders").objectStore("renders").get(wanted);
      read.onsuccess = async () => {
        db.close();
        const bytes = new Uint8Array(await read.result.picture.arrayBuffer());
        resolve(Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join(""));
      };
    };
  }), id);

  // A round trip through the add-on: what the page started before it has reached the simulator.
  const roundTrip = () => page.evaluate(() => window.QuorRenderBridge.GetApiKey());

  async function ask({ prompt, variations, seed }) {
    await page.fill("#prompt", prompt);
    await page.selectOption("#variations", String(variations));
    await page.fill("#seed", seed);
    await page.click("#render-start");
  }

  test("refuses a seed that is not a whole number from 0 to 4294967295, and asks nothing of the service", async () => {
    const requests = session.requests(RENDER_GUID).length;
    for (const seed of ["-1", "4294967296", "1.5", "1e3", "seven"]) {
      await ask({ prompt: "A bad seed", variations: 2, seed });
      assert.deepEqual([await page.textContent("#render-message"), await page.getAttribute("#render-message", "class"),
                        await page.evaluate(() => document.activeElement.id), await page.isDisabled("#render-start")],
                       ["The seed must be a whole number from 0 to 4294967295.", "error", "seed", false], seed);
    }
    await roundTrip();
    assert.equal(session.requests(RENDER_GUID).length, requests);
  });

  test("asks for four variations at once, each a job of its own with its own progress, side by side; any one opens over the view", async () => {
    const requests = session.requests(RENDER_GUID).length;
    // The relay's answers held: every create has started before any of them is answered.
    const release = session.link.hold(RENDER_GUID, "HttpPoll");
    try {
      await ask({ prompt: "Four at once", variations: 4, seed: "4294967294" });
      await session.called(RENDER_GUID, "HttpStart", requests + 4);
      const cells = await page.$$eval("#runs .run", (runs) => runs.map((run) => [run.querySelector("progress").getAttribute("aria-label"),
                                                                                run.querySelector("progress").checkVisibility(),
                                                                                run.querySelector(".run-text").textContent]));
      assert.deepEqual(cells, [1, 2, 3, 4].map((variation) => [`Variation ${variation} of 4: progress`, true, "Sending the view to the service…"]));
    } finally {
      release();
    }
    await messageOnce(/^4 variations rendered in \d+\.\d s\.$/);
    const creates = session.requests(RENDER_GUID).slice(requests).filter((request) => request.url.endsWith("/v1/renders"));
    // The seeds after the last one start again from 0.
    assert.deepEqual(creates.map(({ body }) => [body.prompt, body.seed]).sort((a, b) => a[1] - b[1]),
                     [["Four at once", 0], ["Four at once", 1], ["Four at once", 4294967294], ["Four at once", 4294967295]]);
    // Side by side: two to a row.
    const boxes = await page.$$eval("#runs .run", (runs) => runs.map((run) => run.getBoundingClientRect().toJSON()));
    assert.deepEqual([boxes[0].top === boxes[1].top, boxes[1].left > boxes[0].right, boxes[2].top >= boxes[0].bottom], [true, true, true]);
    const seeds = await page.$$eval("#runs .run-text", (lines) => lines.map((line) => line.textContent.replace(/in \d+\.\d s/, "in …")));
    assert.deepEqual(seeds, ["4294967294", "4294967295", "0", "1"].map((seed) => `Rendered in …, seed ${seed}.`));
    // The first to finish is shown; the third is opened over the view from its cell.
    await page.click("#runs li:nth-child(3) .run-open");
    assert.equal(await page.getAttribute("#runs li:nth-child(3) .run-open", "aria-current"), "true");
    const third = await page.getAttribute("#runs li:nth-child(3) .run-open", "data-render");
    assert.equal(await page.getAttribute("#history [aria-current=true]", "data-render"), third);
    assert.equal(await page.getAttribute("#result-image", "src"), await page.getAttribute(`#history li[data-render="${third}"] a`, "href"));
    assert.deepEqual((await list()).map(([, label]) => label), [4, 3, 2, 1].map((id) => `Show render ${id}: Photoreal — Four at once`));
    const kept = await keptInBrowser(page);
    assert.deepEqual([numbers(kept.renders), kept.views.length, kept.jobs], [[1, 2, 3, 4], 1, []]);
  });

  test("the same seed and settings give the same picture from the reference service", async () => {
    const third = Number(await page.getAttribute("#runs li:nth-child(3) .run-open", "data-render"));
    const before = await pictureOf(third);
    await ask({ prompt: "Four at once", variations: 1, seed: "0" });
    await messageOnce(/^Rendered in \d+\.\d s\.$/);
    assert.equal(await page.getAttribute("#history li:first-child", "data-render"), "5");
    assert.equal(await pictureOf(5), before);
    assert.notEqual(await pictureOf(third === 1 ? 2 : 1), before, "another seed gives another picture");
  });

  test("a job running at a reload is picked up again from its stored id and finishes", async () => {
    const kept = await list();
    await ask({ prompt: "Across a reload", variations: 1, seed: "" });
    const { jobs: [job] } = await keptOnce(page, ({ jobs }) => jobs.length === 1, "the new job");
    await reload();
    const requests = session.requests(RENDER_GUID).length;
    await messageOnce(/^Rendered in \d+\.\d s\.$/);
    // Asked about and fetched from its id, not created again.
    const asked = session.requests(RENDER_GUID).slice(requests).map(({ url }) => url.slice(service.url.length));
    assert.deepEqual([...new Set(asked)], [`/v1/renders/${job}/status`, `/v1/renders/${job}/result`]);
    assert.deepEqual(await list(), [["6", "Show render 6: Photoreal — Across a reload"], ...kept]);
    assert.deepEqual((await keptInBrowser(page)).jobs, []);
  });

  test("every render is there again after a reload and after a restart of Archicad and its browser, opens over its own view, and is deleted", async () => {
    const kept = await list();
    assert.equal(kept.length, 6);
    await reload();
    await page.waitForSelector("#history li");
    assert.deepEqual(await list(), kept);
    const port = session.link.port;
    await stop();
    await start(port);
    await page.waitForSelector("#history li");
    assert.deepEqual(await list(), kept);
    assert.equal(await page.textContent("#history-note"), "");
    // The oldest opened: over the view it came from, which comes back from the store in place of the one captured.
    await page.waitForSelector("#view-image:not([hidden])");
    await page.click("#history li:last-child .open");
    await page.waitForFunction(() => /^The view of render 1, captured /.test(document.getElementById("view-message").textContent));
    assert.match(await page.textContent("#view-message"), /^The view of render 1, captured .+\. Press Refresh view for the current one\.$/);
    assert.equal(await page.getAttribute("#history li:last-child .open", "aria-current"), "true");
    // Deleted: gone from the list and from the store, and from over the view.
    await page.click("#history li:last-child .item-actions button");
    await page.waitForSelector('#history li[data-render="1"]', { state: "detached" });
    assert.equal(await page.textContent("#history-note"), "Render 1 deleted.");
    assert.equal(await page.isVisible("#result-image"), false);
    assert.deepEqual(numbers((await keptInBrowser(page)).renders), [2, 3, 4, 5, 6]);
  });

  test("keeps no more than the space the user gives: the oldest renders go first, with a note, and the usage is shown", async () => {
    const before = await keptInBrowser(page);
    const usage = (sizes) => sizes.renders.reduce((sum, { bytes }) => sum + bytes, 0) + sizes.views.reduce((sum, { bytes }) => sum + bytes, 0);
    assert.equal(await page.textContent("#history-usage"), texts.usage(5, usage(before.sizes), 256 * 1048576));
    assert.ok(usage(before.sizes) > 1048576, "the renders take more than the space given below");
    await page.evaluate(() => { document.getElementById("settings").open = true; });
    await page.fill("#store-limit", "1");
    await page.click("#store-save");
    assert.equal(await page.textContent("#store-message"), "Renders are kept up to 1 MB.");
    await page.waitForFunction(() => /dropped/.test(document.getElementById("history-note").textContent));
    const after = await keptInBrowser(page);
    const dropped = before.renders.length - after.renders.length;
    assert.ok(dropped >= 1 && after.renders.length >= 1);
    // The newest stay; without the newest of those dropped they fit, with it they would not.
    assert.deepEqual(numbers(after.renders), [2, 3, 4, 5, 6].slice(dropped));
    assert.ok(usage(after.sizes) <= 1048576 || after.renders.length === 1);
    assert.equal(await page.textContent("#history-note"), texts.dropped(dropped, 1048576));
    assert.equal(await page.textContent("#history-usage"), texts.usage(after.renders.length, usage(after.sizes), 1048576));
    assert.deepEqual((await list()).map(([id]) => Number(id)), numbers(after.renders).reverse());
  });
});
