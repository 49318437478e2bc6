// The whole session, headless: the add-on in the host simulator with its page link, both pages in headless
// Chromium, the reference rendering service on 127.0.0.1. The user opens Render, saves a key through the key
// palette, sees the captured view, asks for four variations of it and sees them side by side, one over the view; the
// palette's page reloaded, the renders are there again. Screenshots of each step go to DEMO_OUTPUT.
"use strict";
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const lib = path.join(__dirname, "..", "tests", "pages", "lib");
const { Session, launchBrowser, RENDER_GUID, KEY_GUID, RENDER_MENU, KEY_MENU } = require(path.join(lib, "session"));
const { startService } = require(path.join(lib, "service"));

const OUTPUT = process.env.DEMO_OUTPUT;

function say(text) { console.log(text); }

async function main() {
  fs.rmSync(OUTPUT, { recursive: true, force: true });
  fs.mkdirSync(OUTPUT, { recursive: true });
  const key = "demo-" + crypto.randomBytes(12).toString("hex");
  const [browser, service] = await Promise.all([launchBrowser(), startService(key, { jobSeconds: 5 })]);
  say(`reference rendering service: ${service.url} (accepts one key, made for this run)`);
  const session = await Session.open(browser);
  const shots = [];
  const shoot = async (page, name, what) => {
    const file = path.join(OUTPUT, name);
    await page.screenshot({ path: file });
    shots.push(file);
    say(`   screenshot: ${file} (${what})`);
  };
  try {
    say("== the user picks Render");
    await session.menu(RENDER_MENU);
    const { reply } = await session.sim.command("state");
    const palette = reply.palettes.find((known) => known.guid === RENDER_GUID);
    say(`   the render palette: ${palette.rect[2]} x ${palette.rect[3]} at ${palette.rect[0]}, ${palette.rect[1]} ` +
        `of the work area ${reply.work_area.slice(2).join(" x ")}; its page: ${palette.url}`);
    const render = await session.link.loaded(RENDER_GUID);
    await render.setViewportSize({ width: palette.browser[0], height: palette.browser[1] });
    await session.called(RENDER_GUID, "NotifyReady");
    await render.waitForSelector("#key-dialog[open]");
    say("   no key is stored yet: the page asks for one");
    await shoot(render, "1-render-asks-for-a-key.png", "the render page asks for a key");
    await render.click("#key-dialog-cancel");

    say("== the user picks API Key and saves the service's key");
    await session.menu(KEY_MENU);
    const keyPage = await session.link.loaded(KEY_GUID);
    await session.called(KEY_GUID, "GetApiKey");
    await keyPage.fill("#key-field", key);
    await keyPage.click("#key-toggle");
    await shoot(keyPage, "2-key-palette.png", "the key palette with the key typed and shown");
    await keyPage.click("#key-save");
    const saved = await session.called(KEY_GUID, "SaveApiKey");
    say(`   SaveApiKey answered ${saved.value}; the key palette is ${(await session.visible(KEY_GUID)) ? "shown" : "hidden"}`);

    say("== the render page learns of the key and asks for the current view");
    await session.called(RENDER_GUID, "RefreshView");
    await render.waitForSelector("#view-image:not([hidden])", { timeout: 30000 });
    say("   " + (await render.textContent("#view-message")));
    await shoot(render, "3-current-view.png", "the captured view");

    say("== the user sets the service's address and asks for four variations of the view");
    await render.click("#settings summary");
    await render.fill("#service-url", service.url);
    await render.click("#settings-save");
    await render.click("#settings summary");
    await render.fill("#prompt", "Morning light, oak floors, plaster walls");
    await render.fill("#negative-prompt", "People, cars");
    await render.selectOption("#style", "photoreal");
    await render.selectOption("#variations", "4");
    await render.fill("#strength", "0.8");
    await render.fill("#seed", "2026");
    await render.click("#render-start");
    await render.waitForFunction(() => [...document.querySelectorAll("#runs .run-text")].some((line) => /Rendering/.test(line.textContent)));
    await shoot(render, "4-rendering.png", "four variations in progress, each with its own progress");
    await render.waitForFunction(() => document.getElementById("render-start").disabled === false, null, { timeout: 60000 });
    const outcome = await render.textContent("#render-message");
    say("   " + outcome);
    if (!/^4 variations rendered/.test(outcome)) throw new Error("the render failed: " + outcome);
    for (const line of await render.$$eval("#runs .run-text", (lines) => lines.map((shown) => shown.textContent))) say("   " + line);
    await render.click("#runs li:nth-child(3) .run-open");
    await render.fill("#compare-slider", "50");
    await shoot(render, "5-result.png", "the third variation over the view, half and half, the four side by side");
    const relayed = session.calls(RENDER_GUID, "HttpStart").length;
    say(`   requests relayed through the add-on: ${relayed}; polls: ${session.calls(RENDER_GUID, "HttpPoll").length}`);

    say("== the user closes the render palette and opens it again: the renders are kept");
    await session.sim.command("event", { code: 0x40 });
    await session.menu(RENDER_MENU);
    const reloaded = await session.link.loaded(RENDER_GUID, 2);
    await reloaded.setViewportSize({ width: palette.browser[0], height: palette.browser[1] });
    await reloaded.waitForSelector("#history li");
    say("   " + (await reloaded.textContent("#history-usage")));
    await reloaded.click("#history li:nth-child(2) .open");
    await reloaded.waitForSelector("#history li:nth-child(2) .open[aria-current=true]");
    await reloaded.evaluate(() => document.getElementById("history-box").scrollIntoView());
    await shoot(reloaded, "6-kept-after-reload.png", "the kept renders after the page's reload, one of them over its view");

    say("== FreeData and unload");
    await session.sim.command("free");
    await session.sim.command("unload");
    const faults = session.faults();
    if (faults.length > 0) throw new Error("faults: " + faults.join("; "));
  } catch (failure) {
    // What the simulator and the pages saw go wrong says more than the step that waited in vain.
    for (const fault of session.faults()) console.error("fault: " + fault);
    throw failure;
  } finally {
    await session.close();
    await service.stop();
    await browser.close();
  }
  say(`screenshots in ${OUTPUT}:`);
  for (const file of shots) say("   " + path.basename(file));
}

main().catch((failure) => {
  console.error(failure);
  process.exit(1);
});
