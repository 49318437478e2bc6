// What a user can reach in a page: a control wholly in sight and on top at its corners and its middle, brought
// there as a user brings it: with the mouse wheel over the part of the page where it lies, or by the focus.
"use strict";
const assert = require("node:assert/strict");

const WHEEL_STEP = 100;
const MOST_TURNS = 60;

// Runs in the page. The element's box, the part of the viewport that its clipping ancestors leave it, and why it is
// not wholly in sight there and on top ("" when it is).
function sightOf(element) {
  const box = element.getBoundingClientRect();
  const root = document.documentElement;
  const shown = { left: 0, top: 0, right: root.clientWidth, bottom: root.clientHeight };
  for (let at = element.parentElement; at !== null && at !== root && at !== document.body; at = at.parentElement) {
    const style = getComputedStyle(at);
    if (style.overflowX === "visible" && style.overflowY === "visible") continue;
    const outer = at.getBoundingClientRect();
    const left = outer.left + at.clientLeft;
    const top = outer.top + at.clientTop;
    shown.left = Math.max(shown.left, left);
    shown.top = Math.max(shown.top, top);
    shown.right = Math.min(shown.right, left + at.clientWidth);
    shown.bottom = Math.min(shown.bottom, top + at.clientHeight);
  }
  const answer = (why) => ({
    why,
    box: { left: box.left, top: box.top, right: box.right, bottom: box.bottom },
    shown,
  });
  if (box.width < 1 || box.height < 1) return answer("it has no size");
  if (box.left < shown.left - 0.5 || box.top < shown.top - 0.5 || box.right > shown.right + 0.5 ||
      box.bottom > shown.bottom + 0.5) {
    return answer(`it lies at ${JSON.stringify(answer("").box)}, outside the ${JSON.stringify(shown)} shown`);
  }
  // A few pixels in from each corner, clear of rounded borders.
  const inset = Math.min(3, box.width / 4, box.height / 4);
  const points = [[box.left + inset, box.top + inset], [box.right - inset, box.top + inset],
                  [box.left + inset, box.bottom - inset], [box.right - inset, box.bottom - inset],
                  [(box.left + box.right) / 2, (box.top + box.bottom) / 2]];
  for (const [x, y] of points) {
    const hit = document.elementFromPoint(x, y);
    if (hit === null || (hit !== element && !element.contains(hit))) {
      return answer(`at ${Math.round(x)}, ${Math.round(y)} it lies under ${hit === null ? "nothing" : hit.outerHTML.slice(0, 80)}`);
    }
  }
  return answer("");
}

// An element's name in a list of controls: its id, its label, or its tag.
function nameOf(element) {
  return element.id || element.getAttribute("aria-label") || element.tagName;
}

const middle = (box) => ({ x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2 });
const clamp = (value, low, high) => Math.min(Math.max(value, low), high);

// Turns the mouse wheel over the point of what the page shows nearest to the element until the element is wholly
// in sight; answers its box and its middle. Every turn waits until the element has moved.
async function wheelIntoSight(page, selector) {
  let last = null;
  for (let turn = 0; ; turn++) {
    const sight = await page.$eval(selector, sightOf);
    if (sight.why === "") return { ...middle(sight.box), box: sight.box };
    const { box, shown } = sight;
    const dx = box.left < shown.left ? -WHEEL_STEP : box.right > shown.right ? WHEEL_STEP : 0;
    const dy = box.top < shown.top ? -WHEEL_STEP : box.bottom > shown.bottom ? WHEEL_STEP : 0;
    const moved = last === null || JSON.stringify(box) !== JSON.stringify(last);
    if ((dx === 0 && dy === 0) || !moved || turn === MOST_TURNS) {
      assert.fail(`${selector} cannot be brought into sight with the mouse wheel: ${sight.why}`);
    }
    last = box;
    const at = middle(box);
    await page.mouse.move(clamp(at.x, shown.left + 2, shown.right - 2), clamp(at.y, shown.top + 2, shown.bottom - 2));
    await page.mouse.wheel(dx, dy);
    // A wheel that can scroll nothing more moves nothing: the next turn then finds the element where it was.
    await page.waitForFunction(([wanted, before]) => {
      const { left, top, right, bottom } = document.querySelector(wanted).getBoundingClientRect();
      return left !== before.left || top !== before.top || right !== before.right || bottom !== before.bottom;
    }, [selector, box], { timeout: 2000 }).catch(() => {});
  }
}

// Brings the element into sight with the wheel and clicks its middle.
async function clickInSight(page, selector) {
  const { x, y } = await wheelIntoSight(page, selector);
  await page.mouse.click(x, y);
}

// The name of the control that has the focus, and why it is not in sight ("" when it is).
async function focusedSight(page) {
  return page.evaluate(`(() => {
    const element = document.activeElement;
    return { name: (${nameOf})(element), why: (${sightOf})(element).why };
  })()`);
}

// Tabs until the control named `name` (nameOf) has the focus; every control that takes it on the way must be in sight.
async function tabTo(page, name, most = 40) {
  for (let i = 0; i < most; i++) {
    await page.keyboard.press("Tab");
    const focused = await focusedSight(page);
    if (focused.name === "BODY") continue;
    assert.equal(focused.why, "", `${focused.name} has the focus but is not in sight`);
    if (focused.name === name) return;
  }
  assert.fail(`${name} cannot be reached with Tab`);
}

// Puts the focus before everything in the page: the next Tab goes to its first control.
async function focusBeforeAll(page) {
  await page.evaluate(() => {
    const mark = document.createElement("span");
    mark.tabIndex = -1;
    document.body.prepend(mark);
    mark.focus();
    mark.remove();
  });
}

// Tabs once through the page from its start: the names of the controls that take the focus, each in sight then.
async function tabRound(page, most = 60) {
  await focusBeforeAll(page);
  const names = [];
  for (let i = 0; i < most; i++) {
    await page.keyboard.press("Tab");
    const focused = await focusedSight(page);
    if (focused.name === "BODY" || focused.name === names[0]) return names;
    assert.equal(focused.why, "", `${focused.name} has the focus but is not in sight`);
    names.push(focused.name);
  }
  assert.fail(`Tab goes on past ${most} controls`);
}

// The names of the controls that a user can use: shown, enabled, in the order of the page.
function usableControls(page) {
  return page.evaluate(`[...document.querySelectorAll("button, input, select, textarea, summary, a[href]")]
    .filter((element) => !element.disabled && element.checkVisibility())
    .map(${nameOf})`);
}

module.exports = { sightOf, nameOf, wheelIntoSight, clickInSight, tabTo, tabRound, focusBeforeAll, usableControls };
