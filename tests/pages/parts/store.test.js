// The render page's store of kept renders (html/store.js) alone, in a Chromium page of its own: with the browser's
// IndexedDB where the page's origin has storage, and without where it has none.
"use strict";
const assert = require("node:assert/strict");
const { beforeEach, describe, test } = require("node:test");
const { partPage } = require("../lib/parts");

// Runs in the page before each test: helpers that make records of the store with pictures of given sizes, and an
// empty database.
async function prepare(page) {
  await page.evaluate(async () => {
    const bytes = (count, fill) => new Blob([new Uint8Array(count).fill(fill)], { type: "image/png" });
    window.view = (key, size) => ({ key, picture: bytes(size - 100, 1), thumbnail: bytes(100, 2), width: 8, height: 5,
                                    captured: 1700000000000 });
    window.render = (view, size, prompt = "") => ({ created: 1700000001000, took: 1234, prompt, negativePrompt: "no cars",
                                                    style: "clay", styleName: "Clay model", strength: 0.5, seed: 7, view,
                                                    picture: bytes(size - 100, 3), thumbnail: bytes(100, 4) });
    // What a store holds, as plain values: its renders newest first, its views and jobs, its usage.
    window.held = async (store, views) => ({
      persistent: store.persistent,
      renders: await Promise.all(store.renders().map(async ({ picture, thumbnail, ...rest }) => ({
        ...rest, picture: [picture.size, (await picture.arrayBuffer()).byteLength, new Uint8Array(await picture.arrayBuffer())[0]],
        thumbnail: thumbnail.size,
      }))),
      views: views.filter((key) => store.view(key) !== undefined),
      jobs: store.jobs().map((job) => job.key),
      usage: store.usage(),
    });
    await new Promise((resolve, reject) => {
      const deletion = indexedDB.deleteDatabase("quor-render");
      deletion.onsuccess = resolve;
      deletion.onerror = () => reject(deletion.error);
    });
  });
}

const RENDER = { created: 1700000001000, took: 1234, prompt: "", negativePrompt: "no cars", style: "clay", styleName: "Clay model",
                 strength: 0.5, seed: 7, thumbnail: 100 };

describe("the store of kept renders in IndexedDB", () => {
  const part = partPage("", ["store"], { url: "http://127.0.0.1/parts.html" });
  beforeEach(() => prepare(part.page));

  test("keeps renders with their settings and pictures, their views and the jobs running: opened again, it finds them all and numbers on", async () => {
    const [before, after] = await part.page.evaluate(async () => {
      const store = await window.QuorRender.store.open({ limit: 1e9 });
      await store.keepView(window.view("v1", 1000));
      await store.keepView(window.view("v2", 2000));
      await store.keepView(window.view("v1", 5000));  // kept already: stays as it was
      const added = [await store.add(window.render("v1", 3000, "first")), await store.add(window.render("v1", 4000, "second"))];
      await store.keepJob({ key: "http://svc job-9", base: "http://svc", id: "job-9", view: "v2", started: 1700000000500 });
      const reopened = await window.QuorRender.store.open({ limit: 1e9 });
      const third = await reopened.add(window.render("v2", 1000));
      return [{ added: added.map(({ render, kept, dropped }) => [render.id, kept, dropped]), ...await window.held(store, ["v1", "v2"]) },
              { third: [third.render.id, third.kept], job: reopened.jobs()[0], ...await window.held(reopened, ["v1", "v2"]) }];
    });
    const renders = [{ ...RENDER, id: 2, view: "v1", prompt: "second", picture: [3900, 3900, 3] },
                     { ...RENDER, id: 1, view: "v1", prompt: "first", picture: [2900, 2900, 3] }];
    assert.deepEqual(before, { added: [[1, true, []], [2, true, []]], persistent: true, renders, views: ["v1", "v2"],
                               jobs: ["http://svc job-9"], usage: 10000 });
    assert.deepEqual(after, { third: [3, true], job: { key: "http://svc job-9", base: "http://svc", id: "job-9", view: "v2", started: 1700000000500 },
                              persistent: true, renders: [{ ...RENDER, id: 3, view: "v2", picture: [900, 900, 3] }, ...renders],
                              views: ["v1", "v2"], jobs: ["http://svc job-9"], usage: 11000 });
  });

  test("never gives the number of a deleted render again, also once opened again", async () => {
    const numbers = await part.page.evaluate(async () => {
      const store = await window.QuorRender.store.open({ limit: 1e9 });
      await store.keepView(window.view("v1", 1000));
      const given = [];
      for (let i = 0; i < 2; i++) given.push((await store.add(window.render("v1", 1000))).render.id);
      await store.removeRender(2);
      given.push((await store.add(window.render("v1", 1000))).render.id);
      await store.removeRender(3);
      const reopened = await window.QuorRender.store.open({ limit: 1e9 });
      given.push((await reopened.add(window.render("v1", 1000))).render.id);
      return [given, reopened.renders().map((render) => render.id)];
    });
    assert.deepEqual(numbers, [[1, 2, 3, 4], [4, 1]]);
  });

  test("past its size drops the oldest renders first, never the newest, and a view with the last render or job that came from it", async () => {
    const steps = await part.page.evaluate(async () => {
      const store = await window.QuorRender.store.open({ limit: 4500 });
      const seen = [];
      const step = async (what, dropped) => seen.push({ what, dropped: dropped.map((render) => render.id),
                                                        ...await window.held(store, ["v1", "v2", "v3"]) });
      await store.keepView(window.view("v1", 1000));
      await step("r1", (await store.add(window.render("v1", 1000))).dropped);
      await step("r2", (await store.add(window.render("v1", 1000))).dropped);
      await store.keepView(window.view("v2", 1000));
      await step("r3 from another view", (await store.add(window.render("v2", 1000))).dropped);
      await step("r4", (await store.add(window.render("v2", 1000))).dropped);
      await step("a smaller bound", await store.setLimit(1000));
      await store.keepView(window.view("v3", 1000));
      await store.keepJob({ key: "job", view: "v3" });
      await step("a render larger than the bound", (await store.add(window.render("v3", 3000))).dropped);
      await step("its render deleted while a job from its view runs", [await store.removeRender(5)]);
      await store.dropJob("job");
      await step("the job gone", []);
      await step("one not there deleted", [await store.removeRender(4)].filter(Boolean));
      const reopened = await window.QuorRender.store.open({ limit: 1000 });
      seen.push({ what: "opened again", ...await window.held(reopened, ["v1", "v2", "v3"]) });
      return seen.map(({ renders, ...rest }) => ({ ...rest, renders: renders.map((render) => render.id) }));
    });
    const at = (what, dropped, renders, views, usage, jobs = []) => ({ what, dropped, persistent: true, renders, views, jobs, usage });
    assert.deepEqual(steps, [
      at("r1", [], [1], ["v1"], 2000),
      at("r2", [], [2, 1], ["v1"], 3000),
      at("r3 from another view", [1], [3, 2], ["v1", "v2"], 4000),
      at("r4", [2], [4, 3], ["v2"], 3000),
      at("a smaller bound", [3], [4], ["v2"], 2000),
      at("a render larger than the bound", [4], [5], ["v3"], 4000, ["job"]),
      at("its render deleted while a job from its view runs", [5], [], ["v3"], 1000, ["job"]),
      at("the job gone", [], [], [], 0),
      at("one not there deleted", [], [], [], 0),
      { what: "opened again", persistent: true, renders: [], views: [], jobs: [], usage: 0 },
    ]);
  });
});

// An origin of its own, whose storage no test before has used: the browser's quota counts from nothing there.
describe("the store of kept renders in IndexedDB at the browser's quota", () => {
  const part = partPage("", ["store"], { url: "http://127.0.0.2/parts.html" });
  beforeEach(() => prepare(part.page));

  test("keeps in the page, and says so, a render that the browser's quota refuses", async () => {
    const cdp = await part.page.context().newCDPSession(part.page);
    // Room for a small render and its view, not for a large one.
    await cdp.send("Storage.overrideQuotaForOrigin", { origin: "http://127.0.0.2", quotaSize: 200000 });
    try {
      const seen = await part.page.evaluate(async () => {
        const store = await window.QuorRender.store.open({ limit: 1e9 });
        await store.keepView(window.view("v1", 1000));
        const small = await store.add(window.render("v1", 1000));
        const large = await store.add(window.render("v1", 1000000));
        const reopened = await window.QuorRender.store.open({ limit: 1e9 });
        return [small.kept, large.render.id, large.kept, store.renders().map((render) => render.id),
                reopened.renders().map((render) => render.id)];
      });
      assert.deepEqual(seen, [true, 2, false, [2, 1], [1]]);
    } finally {
      await cdp.send("Storage.overrideQuotaForOrigin", { origin: "http://127.0.0.2" });
    }
  });
});

describe("the store of kept renders where the browser refuses the page its storage", () => {
  // about:blank: the browser throws a SecurityError at IndexedDB's open.
  const part = partPage("", ["store"]);

  test("keeps everything in memory for as long as the page lives, bounded all the same", async () => {
    const seen = await part.page.evaluate(async () => {
      const bytes = (count) => new Blob([new Uint8Array(count)]);
      const render = (view) => ({ view, picture: bytes(900), thumbnail: bytes(100) });
      const view = (key) => ({ key, picture: bytes(900), thumbnail: bytes(100) });
      // Also a browser whose open answers with an error rather than throwing, and one where even the look at
      // window.indexedDB throws (the last case: the page keeps that).
      const failing = { open: () => {
        const request = { error: new DOMException("The user denied permission to access the database.", "UnknownError") };
        setTimeout(() => request.onerror());
        return request;
      } };
      const answers = [];
      const refusing = () => {
        Object.defineProperty(window, "indexedDB", { get: () => { throw new DOMException("Access is denied.", "SecurityError"); } });
        return undefined;
      };
      for (const factoryOf of [() => window.indexedDB, () => failing, refusing]) {
        const factory = factoryOf();
        const store = await window.QuorRender.store.open({ limit: 3000, factory });
        await store.keepView(view("v1"));
        const added = [];
        for (let i = 0; i < 3; i++) added.push(await store.add(render("v1")));
        answers.push({
          persistent: store.persistent, added: added.map(({ render: { id }, kept, dropped }) => [id, kept, dropped.map((gone) => gone.id)]),
          renders: store.renders().map(({ id }) => id), usage: store.usage(),
          reopened: (await window.QuorRender.store.open({ limit: 3000 })).renders().length,
        });
      }
      return answers;
    });
    const inMemory = { persistent: false, added: [[1, false, []], [2, false, []], [3, false, [1]]], renders: [3, 2], usage: 3000, reopened: 0 };
    assert.deepEqual(seen, [inMemory, inMemory, inMemory]);
  });
});
