// The render page's session list (html/session-list.js) alone, in a Chromium page of its own.
"use strict";
const assert = require("node:assert/strict");
const { before, describe, test } = require("node:test");
const { partPage } = require("../lib/parts");

// A PNG of one pixel.
const PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

describe("the session list", () => {
  const part = partPage('<p id="history-empty">No renders yet.</p><ol id="history"></ol>', ["texts", "session-list"]);
  before(async () => {
    await part.page.evaluate(() => {
      window.picked = [];
      window.list = window.QuorRender.sessionList.attach(document, { onPick: (render) => window.picked.push(render) });
    });
  });

  // Each render of the list as it shows it, newest first.
  const shown = () => part.page.evaluate(() => [...document.querySelectorAll("#history > li > button")].map((button) => ({
    render: button.dataset.render, label: button.getAttribute("aria-label"), current: button.getAttribute("aria-current"),
    thumbnail: [button.querySelector("img").src.slice(0, 22), button.querySelector("img").alt],
    what: button.querySelector(".what").textContent, when: button.querySelector(".when").textContent,
    markup: button.querySelectorAll("b").length,
  })));

  test("numbers the renders from 1 as they come, shows the newest first, with its style, prompt, time, duration and size", async () => {
    const { page } = part;
    assert.equal(await page.isVisible("#history-empty"), true);
    const added = await page.evaluate((url) => [
      window.list.add({ url, prompt: "Evening light <b>bold</b>", style: "Pencil sketch", took: "2.0 s", size: 2048 }),
      window.list.add({ url, prompt: "", style: "Clay model", took: "12.3 s", size: 300 }),
      window.list.add({ url, prompt: "Dawn", style: "Photoreal", took: "0.5 s", size: 3 * 1048576 }),
    ].map(({ number, style }) => [number, style]), PIXEL);
    assert.deepEqual(added, [[1, "Pencil sketch"], [2, "Clay model"], [3, "Photoreal"]]);
    assert.equal(await page.isVisible("#history-empty"), false);
    const items = await shown();
    const time = /^\d{1,2}:\d{2}:\d{2} [AP]M · /;
    for (const item of items) assert.match(item.when, time);
    assert.deepEqual(items.map((item) => ({ ...item, when: item.when.replace(time, "") })), [
      { render: "3", label: "Show render 3: Photoreal — Dawn", current: null, thumbnail: ["data:image/png;base64,", ""],
        what: "3. Photoreal — Dawn", when: "0.5 s · 3.0 MB", markup: 0 },
      { render: "2", label: "Show render 2: Clay model", current: null, thumbnail: ["data:image/png;base64,", ""],
        what: "2. Clay model", when: "12.3 s · 1 KB", markup: 0 },
      { render: "1", label: "Show render 1: Pencil sketch — Evening light <b>bold</b>", current: null,
        thumbnail: ["data:image/png;base64,", ""], what: "1. Pencil sketch — Evening light <b>bold</b>",
        when: "2.0 s · 2 KB", markup: 0 },
    ]);
  });

  test("hands a render that the user picks to its owner, and marks the one shown, or none", async () => {
    const { page } = part;
    await page.click('#history button[data-render="2"]');
    await page.click('#history button[data-render="3"]');
    assert.deepEqual(await page.evaluate(() => window.picked.map(({ number, style, prompt }) => [number, style, prompt])),
                     [[2, "Clay model", ""], [3, "Photoreal", "Dawn"]]);
    const current = async () => (await shown()).map((item) => item.current);
    await page.evaluate(() => window.list.markCurrent(window.picked[0]));
    assert.deepEqual(await current(), ["false", "true", "false"]);
    await page.evaluate(() => window.list.markCurrent(null));
    assert.deepEqual(await current(), ["false", "false", "false"]);
  });
});
