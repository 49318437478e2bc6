// The render page's list of kept renders (html/kept-list.js) alone, in a Chromium page of its own.
"use strict";
const assert = require("node:assert/strict");
const { before, describe, test } = require("node:test");
const { partPage } = require("../lib/parts");

// A PNG of one pixel.
const PIXEL = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
const BOX = `<h2 id="history-title" tabindex="-1">Kept renders</h2><p id="history-usage"></p><p id="history-note"></p>
  <p id="history-empty">No renders yet.</p><ol id="history"></ol><button id="elsewhere">elsewhere</button>`;

describe("the list of kept renders", () => {
  const part = partPage(BOX, ["texts", "kept-list"]);
  before(async () => {
    await part.page.evaluate((pixel) => {
      const picture = (bytes) => new Blob([Uint8Array.from(atob(pixel), (c) => c.charCodeAt(0)), new Uint8Array(bytes)],
                                          { type: "image/png" });
      window.events = [];
      window.list = window.QuorRender.keptList.attach(document, {
        onOpen: (render) => window.events.push(["open", render.id]),
        onDelete: (render) => window.events.push(["delete", render.id]),
      });
      // As the store keeps them: each with its pictures and the view it came from.
      const view = { key: "view-1", thumbnail: picture(0) };
      const today = Date.now();
      window.renders = [
        { id: 1, created: today, took: 2000, prompt: "Evening light <b>bold</b>", negativePrompt: "cars", styleName: "Pencil sketch",
          strength: 0.75, seed: 42, view: "view-1", picture: picture(2048 - 70), thumbnail: picture(0) },
        { id: 2, created: today, took: 12345, prompt: "", negativePrompt: "", styleName: "Clay model", strength: 0, seed: null,
          view: "view-1", picture: picture(300), thumbnail: picture(0) },
        { id: 3, created: Date.parse("2024-02-03T04:05:06"), took: 500, prompt: "Dawn", negativePrompt: "", styleName: "Photoreal",
          strength: 1, seed: 0, view: "gone", picture: picture(3 * 1048576 - 70), thumbnail: picture(0) },
      ];
      // The second comes after the third, as a render that finishes after a newer one.
      window.list.add(window.renders[0], view);
      window.list.add(window.renders[2], undefined);
      window.list.add(window.renders[1], view);
    }, PIXEL);
  });

  // Each render of the list as it shows it, newest first.
  const shown = () => part.page.evaluate(() => [...document.querySelectorAll("#history > li")].map((item) => {
    const open = item.querySelector(".open");
    const download = item.querySelector("a");
    return {
      render: item.dataset.render, label: open.getAttribute("aria-label"), current: open.getAttribute("aria-current"),
      pictures: [...open.querySelectorAll("img")].map((image) => [image.className, image.src.slice(0, 5), image.alt]),
      what: open.querySelector(".what").textContent, when: open.querySelector(".when").textContent,
      how: open.querySelector(".how").textContent, markup: item.querySelectorAll("b").length,
      download: [download.textContent, download.getAttribute("aria-label"), download.download, download.href.slice(0, 5)],
      remove: [item.querySelector(".item-actions button").textContent, item.querySelector(".item-actions button").getAttribute("aria-label")],
    };
  }));

  test("shows the renders newest first, each beside its view, with its style, prompt, time, duration, size and settings", async () => {
    const items = await shown();
    const today = /^\d{1,2}:\d{2}:\d{2} [AP]M · /;
    assert.match(items[1].when, today);
    assert.match(items[2].when, today);
    assert.match(items[0].when, /^2\/3\/2024, 4:05:06 AM · /);
    const withoutTime = items.map((item) => ({ ...item, when: item.when.replace(/^.* [AP]M · /, "") }));
    assert.deepEqual(withoutTime, [
      { render: "3", label: "Show render 3: Photoreal — Dawn", current: null, pictures: [["result", "blob:", ""]],
        what: "3. Photoreal — Dawn", when: "0.5 s · 3.0 MB", how: "Seed 0 · strength 1", markup: 0,
        download: ["Download", "Download render 3", "quor-render-3.png", "blob:"], remove: ["Delete", "Delete render 3"] },
      { render: "2", label: "Show render 2: Clay model", current: null, pictures: [["from", "blob:", ""], ["result", "blob:", ""]],
        what: "2. Clay model", when: "12.3 s · 1 KB", how: "No seed · strength 0", markup: 0,
        download: ["Download", "Download render 2", "quor-render-2.png", "blob:"], remove: ["Delete", "Delete render 2"] },
      { render: "1", label: "Show render 1: Pencil sketch — Evening light <b>bold</b>", current: null,
        pictures: [["from", "blob:", ""], ["result", "blob:", ""]], what: "1. Pencil sketch — Evening light <b>bold</b>",
        when: "2.0 s · 2 KB", how: "Seed 42 · strength 0.75 · negative: cars", markup: 0,
        download: ["Download", "Download render 1", "quor-render-1.png", "blob:"], remove: ["Delete", "Delete render 1"] },
    ]);
    assert.equal(await part.page.isVisible("#history-empty"), false);
    // The picture is offered as it is kept.
    assert.deepEqual(await part.page.evaluate(async () => {
      const fetched = await (await fetch(document.querySelector('#history li[data-render="1"] a').href)).blob();
      return [fetched.size, fetched.type, document.querySelector('#history li[data-render="1"] a').href === window.list.pictureUrl(1)];
    }), [2048, "image/png", true]);
  });

  test("hands a render that the user opens or deletes to its owner, and marks the one shown, or none", async () => {
    const { page } = part;
    await page.click('#history li[data-render="2"] .open');
    await page.click('#history li[data-render="3"] .item-actions button');
    await page.click('#history li[data-render="1"] .open');
    assert.deepEqual(await page.evaluate(() => window.events), [["open", 2], ["delete", 3], ["open", 1]]);
    const current = async () => (await shown()).map((item) => item.current);
    await page.evaluate(() => window.list.markCurrent(2));
    assert.deepEqual(await current(), ["false", "true", "false"]);
    await page.evaluate(() => window.list.markCurrent(null));
    assert.deepEqual(await current(), ["false", "false", "false"]);
  });

  test("takes a render out, its pictures' URLs with it, and gives the focus that was in its item to the next one, else to the list", async () => {
    const { page } = part;
    const removed = async (id, focusFrom) => {
      await page.focus(focusFrom);
      const url = await page.evaluate((known) => window.list.pictureUrl(known), id);
      await page.evaluate((known) => window.list.remove(known), id);
      const focused = await page.evaluate(() => document.activeElement.getAttribute("aria-label") || document.activeElement.id);
      const gone = await page.evaluate((address) => fetch(address).then(() => false, () => true), url);
      return [(await shown()).map((item) => item.render), focused, gone, await page.evaluate((known) => window.list.pictureUrl(known), id)];
    };
    assert.deepEqual(await removed(2, '#history li[data-render="2"] .item-actions button'), [["3", "1"], "Show render 1: Pencil sketch — Evening light <b>bold</b>", true, ""]);
    assert.deepEqual(await removed(1, '#history li[data-render="1"] a'), [["3"], "Show render 3: Photoreal — Dawn", true, ""]);
    assert.deepEqual(await removed(3, "#elsewhere"), [[], "elsewhere", true, ""]);
    assert.equal(await page.isVisible("#history-empty"), true);
    await page.evaluate(() => window.list.add(window.renders[0], undefined));
    assert.deepEqual(await removed(1, '#history li[data-render="1"] .open'), [[], "history-title", true, ""]);
  });

  test("says how much the kept renders take of their space, and what became of those that had to go", async () => {
    const { page } = part;
    const said = () => page.evaluate(() => [document.getElementById("history-usage").textContent,
                                            document.getElementById("history-note").textContent,
                                            document.getElementById("history-note").className]);
    await page.evaluate(() => {
      window.list.showUsage(0, 0, 256 * 1048576);
      window.list.note("The oldest render was dropped to keep within 1 MB.");
    });
    assert.deepEqual(await said(), ["0 renders kept · 0 KB of 256 MB", "The oldest render was dropped to keep within 1 MB.", "muted"]);
    await page.evaluate(() => {
      window.list.showUsage(1, 1536, 1048576);
      window.list.note("Refused.", true);
    });
    assert.deepEqual(await said(), ["1 render kept · 2 KB of 1 MB", "Refused.", "error"]);
    await page.evaluate(() => window.list.showUsage(12, 5 * 1048576 + 200000, 100000 * 1048576));
    assert.equal((await said())[0], "12 renders kept · 5.2 MB of 100000 MB");
  });
});
