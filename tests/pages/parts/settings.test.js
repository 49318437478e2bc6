// The render page's service settings (html/settings.js) alone, in a Chromium page of its own.
"use strict";
const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { partPage } = require("../lib/parts");

const DEFAULT = "http://127.0.0.1:8765";
const REFUSED = "Enter an http or https address, for example http://127.0.0.1:8765.";
const FORM = `<form id="settings-form"><input id="service-url" aria-label="address"><p id="settings-message"></p>
  <button id="settings-reset" type="button">Default</button><button id="settings-save" type="submit">Save</button></form>`;

describe("the service settings", () => {
  const part = partPage("", ["texts", "settings"]);

  // The settings attached anew to a fresh form, with storage that holds `stored` (null: nothing; "throws": storage
  // that refuses every use).
  async function attach(stored) {
    await part.page.evaluate(([form, stored]) => {
      document.body.innerHTML = form;
      const kept = new Map(stored === null ? [] : [["quorRender.serviceUrl", stored]]);
      const refuse = () => { throw new Error("SecurityError"); };
      window.storage = stored === "throws" ? { getItem: refuse, setItem: refuse }
        : { kept, getItem: (key) => (kept.has(key) ? kept.get(key) : null), setItem: (key, value) => kept.set(key, value) };
      window.settings = window.QuorRender.settings.attach(document, { storage: window.storage });
    }, [FORM, stored]);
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
});
