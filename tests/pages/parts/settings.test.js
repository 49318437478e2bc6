// The render page's service settings (html/settings.js) alone, in a Chromium page of its own.
"use strict";
const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { partPage } = require("../lib/parts");

const DEFAULT = "http://127.0.0.1:8765";
const REFUSED = "Enter an http or https address, for example http://127.0.0.1:8765.";
const FORM = `<form id="settings-form"><input id="service-url" aria-label="address"><p id="settings-message"></p>
  <button id="settings-reset" type="button">Default</button><button id="settings-save" type="submit">Save</button></form>
  <form id="store-form"><input id="store-limit" aria-label="space"><button id="store-save" type="submit">Save</button>
  <p id="store-message"></p></form>`;
const MB = 1048576;

describe("the service settings", () => {
  const part = partPage("", ["texts", "settings"]);

  // The settings attached anew to a fresh form, with storage that holds `stored` as the address and `limit` as the
  // space for kept renders (null: nothing; "throws": storage that refuses every use).
  async function attach(stored, limit = null) {
    await part.page.evaluate(([form, stored, limit]) => {
      document.body.innerHTML = form;
      const kept = new Map([...(stored === null ? [] : [["quorRender.serviceUrl", stored]]),
                            ...(limit === null ? [] : [["quorRender.keptMegabytes", limit]])]);
      const refuse = () => { throw new Error("SecurityError"); };
      window.storage = stored === "throws" ? { getItem: refuse, setItem: refuse }
        : { kept, getItem: (key) => (kept.has(key) ? kept.get(key) : null), setItem: (key, value) => kept.set(key, value) };
      window.limits = [];
      window.settings = window.QuorRender.settings.attach(document, { storage: window.storage,
                                                                      onLimit: (bytes) => window.limits.push(bytes) });
    }, [FORM, stored, limit]);
  }

  // What the form and the settings show, and what storage holds.
  const state = () => part.page.evaluate(() => ({
    field: document.getElementById("service-url").value, base: window.settings.serviceBase(),
    message: [document.getElementById("settings-message").textContent, document.getElementById("settings-message").className],
    stored: window.storage.kept ? window.storage.kept.get("quorRender.serviceUrl") : "none",
  }));

  test("starts from the stored address where it is an http or https address, else from the default", async () => {
    const cases = [[null, DEFAULT], ["https://svc.example/base/", "https://svc.example/base"], ["http://10.0.0.2:81", "http://10.0.0.2:81"],
                   ["ftp://svc.example", DEFAULT], ["file:///C:/x", DEFAULT], ["not an address", DEFAULT], ["", DEFAULT],
                   ["throws", DEFAULT]];
    for (const [stored, address] of cases) {
      await attach(stored);
      const { field, base } = await state();
      assert.deepEqual([field, base], [address, address], String(stored));
    }
  });

  test("saves an address as typed, trimmed and without trailing slashes; refuses anything else and keeps the one before", async () => {
    const saved = "https://svc.example:8443/v2";
    const cases = [
      ["  https://svc.example:8443/v2//  ", { field: saved, base: saved, message: ["Address saved.", "muted"], stored: saved }],
      ["ftp://svc.example", { field: "ftp://svc.example", base: "http://10.0.0.2", message: [REFUSED, "error"], stored: "http://10.0.0.2" }],
      ["http://", { field: "http://", base: "http://10.0.0.2", message: [REFUSED, "error"], stored: "http://10.0.0.2" }],
      ["not an address", { field: "not an address", base: "http://10.0.0.2", message: [REFUSED, "error"], stored: "http://10.0.0.2" }],
    ];
    const { page } = part;
    for (const [typed, expected] of cases) {
      await attach("http://10.0.0.2");
      await page.fill("#service-url", typed);
      await page.press("#service-url", "Enter");
      assert.deepEqual(await state(), expected, typed);
    }
  });

  test("Default saves the default address; storage that refuses keeps a saved address for the page", async () => {
    const { page } = part;
    await attach("http://10.0.0.2");
    await page.click("#settings-reset");
    assert.deepEqual(await state(), { field: DEFAULT, base: DEFAULT, message: ["Address saved.", "muted"], stored: DEFAULT });
    await attach("throws");
    await page.fill("#service-url", "http://svc.example/");
    await page.click("#settings-save");
    assert.deepEqual(await state(), { field: "http://svc.example", base: "http://svc.example", message: ["Address saved.", "muted"],
                                      stored: "none" });
  });

  // The space for kept renders as the form shows it and the settings answer it, what was said, what the owner heard
  // and what storage holds.
  const space = () => part.page.evaluate(() => ({
    field: document.getElementById("store-limit").value, bytes: window.settings.keptLimit(),
    message: [document.getElementById("store-message").textContent, document.getElementById("store-message").className],
    heard: window.limits, stored: window.storage.kept ? window.storage.kept.get("quorRender.keptMegabytes") : "none",
  }));

  test("starts kept renders' space from the stored whole number of megabytes from 1 to 100000, else from 256", async () => {
    const cases = [[null, 256], ["1", 1], ["100000", 100000], ["512", 512], ["0", 256], ["100001", 256], ["1.5", 256], ["-3", 256],
                   ["lots", 256], ["", 256]];
    for (const [stored, megabytes] of cases) {
      await attach(null, stored);
      const { field, bytes, heard } = await space();
      assert.deepEqual([field, bytes, heard], [String(megabytes), megabytes * MB, []], String(stored));
    }
    await attach("throws");
    assert.equal((await space()).bytes, 256 * MB);
  });

  test("saves another space for kept renders and tells its owner; refuses anything else and keeps the one before", async () => {
    const refused = ["Enter a whole number of megabytes from 1 to 100000.", "error"];
    const cases = [
      [" 12 ", { field: "12", bytes: 12 * MB, message: ["Renders are kept up to 12 MB.", "muted"], heard: [12 * MB], stored: "12" }],
      ["0", { field: "0", bytes: 64 * MB, message: refused, heard: [], stored: "64" }],
      ["2.5", { field: "2.5", bytes: 64 * MB, message: refused, heard: [], stored: "64" }],
      ["100001", { field: "100001", bytes: 64 * MB, message: refused, heard: [], stored: "64" }],
      ["", { field: "", bytes: 64 * MB, message: refused, heard: [], stored: "64" }],
    ];
    for (const [typed, expected] of cases) {
      await attach(null, "64");
      await part.page.fill("#store-limit", typed);
      await part.page.press("#store-limit", "Enter");
      assert.deepEqual(await space(), expected, typed);
    }
  });
});
