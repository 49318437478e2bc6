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

module.exports = { OUTPUT, expectNoViolations, useService };
