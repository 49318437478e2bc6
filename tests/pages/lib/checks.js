// What the page test files share: where their pictures go, the accessibility check, the render page's service.
"use strict";
const assert = require("node:assert/strict");
const path = require("node:path");
const { AxeBuilder } = require("@axe-core/playwright");
const { ROOT } = require("./service");

// Screenshots and measured timings.
const OUTPUT = process.env.QR_PAGES_OUTPUT || path.join(ROOT, "build", "pages");

// Whatever its impact: axe-core finds nothing.
async function expectNoViolations(page, what) {
  const results = await new AxeBuilder({ page }).analyze();
  assert.deepEqual(results.violations.map((violation) => `${violation.id} (${violation.impact}): ${violation.help} (${violation.nodes.length})`),
                   [], `accessibility of ${what}`);
}

// The render page's requests go to `url` from now on.
async function useService(page, url) {
  await page.evaluate(() => { document.getElementById("settings").open = true; });
  await page.fill("#service-url", url);
  await page.click("#settings-save");
  assert.equal(await page.textContent("#settings-message"), "Address saved.");
}

// The key asked for at the render page's start given in its dialog; resolves once the view it then captures is shown.
async function giveKey(page, key) {
  await page.waitForSelector("#key-dialog[open]");
  await page.fill("#key-dialog-field", key);
  await page.press("#key-dialog-field", "Enter");
  await page.waitForSelector("#view-image:not([hidden])");
}

// What the render page keeps in its storage (IndexedDB), read as the page's own origin reads it: the renders'
// numbers, the views' keys and the jobs' ids at the service; in `sizes`, the bytes of each render's and each view's
// pictures ({ id or key, bytes }).
function keptInBrowser(page) {
  return page.evaluate(() => new Promise((resolve, reject) => {
    const request = indexedDB.open("quor-render");
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      const transaction = db.transaction(["renders", "views", "jobs"]);
      const kept = { sizes: {} };
      for (const [table, field] of [["renders", "id"], ["views", "key"], ["jobs", "id"]]) {
        const all = transaction.objectStore(table).getAll();
        all.onsuccess = () => {
          kept[table] = all.result.map((record) => record[field]);
          if (table !== "jobs") {
            kept.sizes[table] = all.result.map((record) => ({ [field]: record[field], bytes: record.picture.size + record.thumbnail.size }));
          }
        };
      }
      transaction.oncomplete = () => {
        db.close();
        resolve(kept);
      };
    };
  }));
}

// Resolves with what the render page keeps once `holds(kept)` is true of it.
async function keptOnce(page, holds, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const kept = await keptInBrowser(page);
    if (holds(kept)) return kept;
    if (Date.now() > deadline) assert.fail(`the render page's storage did not come to hold ${what}: ${JSON.stringify(kept)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

module.exports = { OUTPUT, expectNoViolations, useService, giveKey, keptInBrowser, keptOnce };
