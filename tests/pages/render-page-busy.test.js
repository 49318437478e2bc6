// The render page against a service that is busy (429, 503) or a network that drops connections: it waits as the
// service says or backs off, says so in the progress line, tries again, and can be cancelled while it waits. The
// page's clock is Playwright's, moved on by the test where the page waits.
"use strict";
const assert = require("node:assert/strict");
const { after, before, describe, test } = require("node:test");
const { Session, launchBrowser, RENDER_GUID, RENDER_MENU } = require("./lib/session");
const { startService, startFlakyNetwork } = require("./lib/service");
const { useService, giveKey } = require("./lib/checks");
const { loadParts } = require("./lib/parts");

const { texts } = loadParts("texts");

describe("the render page with a busy or flaky service", () => {
  const KEY = "busy-key-" + Date.now();
  let browser;
  let session;
  let page;
  let limited;      // refuses the first request of each kind with 429 and Retry-After: 30
  let unavailable;  // refuses the first request of each kind with 503 and no Retry-After
  let plain;
  let network;      // before `plain`: drops the connections of as many status requests as `drops` says
  let drops = 0;

  before(async () => {
    browser = await launchBrowser();
    [session, limited, unavailable, plain] = await Promise.all([
      Session.open(browser), startService(KEY, { jobSeconds: 0.2, busy: ["429:1:30"] }),
      startService(KEY, { jobSeconds: 0.2, busy: ["503:1:none"] }), startService(KEY, { jobSeconds: 0.2 })]);
    network = await startFlakyNetwork(plain.url, (path) => path.endsWith("/status") && drops > 0 && drops-- > 0);
    // Time flows as it does, but the test may move it on; each back-off waits three quarters of its longest.
    await session.context.clock.install();
    await session.context.addInitScript(() => { Math.random = () => 0.5; });
    await session.menu(RENDER_MENU);
    page = await session.link.loaded(RENDER_GUID);
    await giveKey(page, KEY);
  });
  after(async () => {
    const faults = session.faults();
    await session.close();
    await Promise.all([limited, unavailable, plain, network].map((server) => server.stop()));
    await browser.close();
    assert.deepEqual(faults, []);
  });

  const runText = () => page.textContent("#runs .run-text");
  const runTextOnce = (text) => page.waitForFunction((wanted) => document.querySelector("#runs .run-text").textContent === wanted, text,
                                                     { timeout: 30000 });
  const done = () => page.waitForFunction(() => document.getElementById("render-start").disabled === false, null, { timeout: 30000 });
  const renderMessage = async () => [await page.textContent("#render-message"),
                                     (await page.isVisible("#render-code")) ? await page.textContent("#render-code") : null];

  // What the page has asked of the service from request `from` on, by kind, each with the number of times in a row.
  function askedSince(base, from) {
    const runs = [];
    for (const { url } of session.requests(RENDER_GUID).slice(from)) {
      const kind = url.slice(base.length).replace(/^\/v1\/renders(\/[^/]+\/)?/, "") || "create";
      if (runs.length > 0 && runs.at(-1)[0] === kind) runs.at(-1)[1] += 1;
      else runs.push([kind, 1]);
    }
    return runs;
  }

  // Resolves once the relay has delivered `count` answers of `status` to the page so far, and the page has said so.
  async function refused(status, count, line) {
    const refusal = (call) => call.value.startsWith(`${status}\n`);
    await session.callWhere(RENDER_GUID, "HttpPoll", (call, at, all) => refusal(call) && all.slice(0, at + 1).filter(refusal).length === count,
                            `the ${count}th ${status} delivered`);
    await runTextOnce(line);
  }

  // A round trip through the add-on: what the page started before it has reached the simulator.
  const roundTrip = () => page.evaluate(() => window.QuorRenderBridge.GetApiKey());

  test("on 429 waits the seconds of Retry-After, saying so, and no less, then asks again: for the creation, the state and the result", async () => {
    await useService(page, limited.url);
    const from = session.requests(RENDER_GUID).length;
    await page.click("#render-start");
    const line = "The rendering service is busy (429): trying again in 30 s…";
    await refused(429, 1, line);
    await page.clock.fastForward(29000);
    await roundTrip();
    assert.deepEqual([askedSince(limited.url, from), await runText()], [[["create", 1]], line]);
    await page.clock.fastForward(1000);
    await refused(429, 2, line);
    await page.clock.fastForward(30000);
    await refused(429, 3, line);
    await page.clock.fastForward(30000);
    await done();
    assert.match((await renderMessage())[0], /^Rendered in \d+\.\d s\.$/);
    const asked = askedSince(limited.url, from);
    assert.deepEqual([asked.length, asked[0], asked[1][0], asked[2]], [3, ["create", 2], "status", ["result", 2]]);
    assert.ok(asked[1][1] >= 2);
  });

  test("on 503 without Retry-After backs off, saying so; Cancel ends the wait at once and nothing more is asked", async () => {
    await useService(page, unavailable.url);
    const from = session.requests(RENDER_GUID).length;
    await page.click("#render-start");
    const line = "The rendering service is busy (503): trying again in 1 s…";
    await refused(503, 1, line);
    await page.click("#render-cancel");
    assert.deepEqual([await renderMessage(), await runText()], [["Render cancelled.", null], "Cancelled."]);
    await page.clock.fastForward(60000);
    await roundTrip();
    assert.deepEqual(askedSince(unavailable.url, from), [["create", 1]]);
    // Asked again: created at once; the first question about its state and the first fetch are refused, then answered.
    await page.click("#render-start");
    await refused(503, 2, line);
    await page.clock.fastForward(1000);
    await refused(503, 3, line);
    await page.clock.fastForward(1000);
    await done();
    assert.match((await renderMessage())[0], /^Rendered in \d+\.\d s\.$/);
    const asked = askedSince(unavailable.url, from + 1);
    assert.deepEqual([asked.length, asked[0], asked[1][0], asked[2]], [3, ["create", 1], "status", ["result", 2]]);
  });

  // Dropped connections while the page asks about the job: tried again after a back-off that grows, up to three times.
  for (const [dropped, outcome] of [[2, "rendered"], [4, "failed"]]) {
    test(`a connection dropped ${dropped} times in a row while asking about the job: ${outcome}`, async () => {
      await useService(page, network.url);
      drops = dropped;
      const from = session.requests(RENDER_GUID).length;
      await page.click("#render-start");
      for (const [attempt, seconds] of [[1, 1], [2, 2], [3, 3]].slice(0, Math.min(dropped, 3))) {
        await runTextOnce(`The connection to the rendering service was lost: trying again in ${seconds} s…`);
        assert.equal(askedSince(network.url, from).find(([kind]) => kind === "status")[1], attempt);
        await page.clock.fastForward(seconds * 1000);
      }
      await done();
      const [message, code] = await renderMessage();
      if (outcome === "rendered") {
        assert.match(message, /^Rendered in \d+\.\d s\.$/);
      } else {
        assert.match(code, /^ERR network \d+$/);
        assert.equal(message, texts.relayError(code.slice("ERR ".length)));
        assert.equal(askedSince(network.url, from).find(([kind]) => kind === "status")[1], 4);
      }
      assert.equal(drops, 0);
    });
  }
});
