// The render page's parts (html/*.js) without the add-on, for their own tests: in Node, or in a Chromium page of
// their own.
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { webcrypto } = require("node:crypto");
const { after, before } = require("node:test");

const HTML = path.join(__dirname, "..", "..", "..", "html");
const partFile = (name) => path.join(HTML, `${name}.js`);

// Runs the named parts in order, as index.html loads them: classic scripts in one global scope, here Node's own
// (as `window`), so that what they answer compares as Node's values do. Answers window.QuorRender.
function loadParts(...names) {
  globalThis.window = globalThis;
  if (globalThis.crypto === undefined) globalThis.crypto = webcrypto;  // Node 18 has it as a module only
  for (const name of names) vm.runInThisContext(fs.readFileSync(partFile(name), "utf8"), { filename: partFile(name) });
  return globalThis.QuorRender;
}

// For the tests of a `describe`: a Chromium page of its own with `body` and the named parts loaded in order, made
// before the first test (`part.page` then) and closed after the last, which also finds no error in it. The page is
// about:blank, whose origin the browser gives no storage, unless `url` names where it is served (from here).
function partPage(body, names, { url } = {}) {
  const part = { page: null };
  const faults = [];
  let browser;
  before(async () => {
    // Here, so that the parts tested in Node need no browser library.
    browser = await require("./session").launchBrowser();
    part.page = await browser.newPage({ locale: "en-US" });
    part.page.on("pageerror", (error) => faults.push(error.message));
    const html = `<!doctype html><html lang="en"><body>${body}</body></html>`;
    if (url === undefined) {
      await part.page.setContent(html);
    } else {
      await part.page.route(url, (route) => route.fulfill({ contentType: "text/html", body: html }));
      await part.page.goto(url);
    }
    for (const name of names) await part.page.addScriptTag({ path: partFile(name) });
  });
  after(async () => {
    await browser.close();
    assert.deepEqual(faults, []);
  });
  return part;
}

// In place of local storage: kept in a map, and full (every write refused) when asked to be.
function memoryStorage(items = {}) {
  const kept = new Map(Object.entries(items));
  return {
    full: false,
    getItem: (key) => (kept.has(key) ? kept.get(key) : null),
    setItem(key, value) {
      if (this.full) throw new Error("QuotaExceededError");
      kept.set(key, String(value));
    },
  };
}

module.exports = { loadParts, partPage, memoryStorage };
