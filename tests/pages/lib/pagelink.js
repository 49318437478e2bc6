// The browser side of the simulator's page link: one browser page per palette, showing the page that the add-on
// loaded, with the palette's bridge objects defined as proxies of the add-on's registered functions, and every
// script that the add-on runs in that palette's page evaluated there, in order.
//
// Playwright's exposeBinding and evaluate reach a page under its Content-Security-Policy; a shim built on eval or
// fetch would be refused by the pages' policy.
"use strict";
const http = require("node:http");

// QR_PAGE_LINK_TRACE=1: every operation carried out and every call of a page, with its answer, on standard error.
const trace = process.env.QR_PAGE_LINK_TRACE ? (text) => console.error(`page link ${Date.now()} ${text}`) : () => {};

function request(port, method, path, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : Buffer.from(JSON.stringify(body), "utf8");
    const outgoing = http.request({ host: "127.0.0.1", port, method, path, agent: false,
                                    headers: data ? { "Content-Type": "application/json", "Content-Length": data.length } : {} },
                                  (response) => {
      const chunks = [];
      response.on("data", (chunk) => chunks.push(chunk));
      response.on("end", () => {
        const text = Buffer.concat(chunks).toString("utf8");
        try { resolve({ status: response.statusCode, json: JSON.parse(text) }); } catch (notJson) {
          resolve({ status: response.statusCode, text });
        }
      });
    });
    outgoing.on("error", reject);
    if (data) outgoing.write(data);
    outgoing.end();
  });
}

// Runs in the page before its own scripts: the bridge objects of the palette, each function a proxy that
// answers with a promise, as the host's browser does.
function bridgeShim(bridges) {
  for (const [object, functions] of Object.entries(bridges)) {
    const proxy = {};
    for (const fn of functions) {
      proxy[fn] = (...args) => window.__quorPageLinkCall(object, fn, args.length > 0, args.length > 0 ? args[0] : null);
    }
    Object.defineProperty(window, object, { value: Object.freeze(proxy), configurable: false });
  }
}

// A page argument as the page link's call takes it (the simulator's `call` command's "arg").
function argumentOf(value) {
  if (typeof value === "string" || typeof value === "boolean" || value === null) return value;
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  return {};
}

class PageLink {
  // sim: a started HostSim; context: a Playwright browser context; viewports: palette GUID → {width, height}.
  constructor(sim, context, { viewports = {} } = {}) {
    this.sim = sim;
    this.context = context;
    this.viewports = viewports;
    this.pages = new Map();     // GUID → { page, bridges, loads, scripts }
    this.errors = [];           // what went wrong in a page: script errors, refused policies, failed evaluations
    this.stopped = false;
    this.changed = [];
    this.holds = new Map();     // "GUID fn" → a promise that the page's answers from fn wait for
  }

  async start() {
    const link = await this.sim.waitFor("page_link");
    this.port = link.port;
    this.token = link.token;
    this.base = `http://127.0.0.1:${this.port}/${this.token}/`;
    this.following = this.follow();
    return this;
  }

  // The follower ends with the simulator (its waiting request fails then).
  stop() { this.stopped = true; }

  palette(guid) {
    if (!this.pages.has(guid)) this.pages.set(guid, { page: null, bridges: {}, shimmed: false, loads: 0, scripts: 0 });
    return this.pages.get(guid);
  }

  async pageOf(guid) {
    const palette = this.palette(guid);
    if (palette.page === null) {
      const page = await this.context.newPage();
      await page.setViewportSize(this.viewports[guid] || { width: 1280, height: 800 });
      page.on("pageerror", (error) => this.errors.push(`${guid}: ${error.message}`));
      page.on("response", (response) => {
        if (response.status() >= 400) this.errors.push(`${guid}: ${response.status()} for ${response.url()}`);
      });
      page.on("console", (message) => {
        if (message.type() === "error") this.errors.push(`${guid}: console: ${message.text()}`);
      });
      await page.exposeBinding("__quorPageLinkCall", async (source, object, fn, hasArgument, argument) => {
        const held = this.holds.get(`${guid} ${fn}`);
        const call = { guid, object, fn };
        if (hasArgument) call.arg = argumentOf(argument);
        trace(`call ${guid} ${object}.${fn}(${hasArgument ? JSON.stringify(call.arg) : ""})`);
        const answer = await request(this.port, "POST", `/${this.token}/call`, call);
        trace(`answer ${guid} ${object}.${fn}: ${JSON.stringify(answer.json || answer.text).slice(0, 200)}`);
        if (!answer.json || answer.json.error !== undefined) {
          throw new Error(`${object}.${fn}: ${answer.json ? answer.json.error : answer.text}`);
        }
        await held;
        return answer.json.value;
      });
      palette.page = page;
    }
    return palette.page;
  }

  // The calls of a palette's function `fn` that the page makes from now on get their answers (which the add-on
  // gives at once) only when the returned function is called, as from a slow host. A call belongs to the hold in
  // place when the page makes it, so that a hold set right after a release holds only the calls after it.
  hold(guid, fn) {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    this.holds.set(`${guid} ${fn}`, held);
    return () => {
      if (this.holds.get(`${guid} ${fn}`) === held) this.holds.delete(`${guid} ${fn}`);
      release();
    };
  }

  // Resolves once `condition(palette)` holds for the palette (after the operations so far were carried out).
  async until(guid, condition, what, timeoutMs = 30000) {
    const deadline = Date.now() + timeoutMs;
    while (!condition(this.palette(guid))) {
      if (Date.now() > deadline) throw new Error(`page link: ${what} did not happen in time`);
      await new Promise((resolve) => { this.changed.push(resolve); setTimeout(resolve, 50); });
    }
    return this.palette(guid);
  }

  // The page of a palette once it has loaded `count` times.
  async loaded(guid, count = 1) {
    return (await this.until(guid, (palette) => palette.loads >= count, `load ${count} of ${guid}`)).page;
  }

  async carryOut(op) {
    const palette = this.palette(op.guid);
    if (op.op === "bridge") {
      palette.bridges[op.object] = op.functions;
    } else if (op.op === "load") {
      const page = await this.pageOf(op.guid);
      if (!palette.shimmed) {
        // The palette's objects are registered before its first load; a later palette registers the same.
        await page.addInitScript(bridgeShim, palette.bridges);
        palette.shimmed = true;
      }
      await page.goto(this.base + op.href.split("/").map(encodeURIComponent).join("/"));
      palette.loads += 1;
    } else if (op.op === "script") {
      const page = await this.pageOf(op.guid);
      try {
        // The add-on's own text, as its host's browser runs it; its value is not waited for.
        await page.evaluate(`${op.text}\n;undefined`);
      } catch (failure) {
        this.errors.push(`${op.guid}: script failed: ${failure.message.split("\n")[0]}`);
      }
      palette.scripts += 1;
    } else if (op.op === "destroyed" && palette.page !== null) {
      await palette.page.goto("about:blank");
    }
  }

  async follow() {
    let after = 0;
    while (!this.stopped && !this.sim.ended) {
      let answer;
      try {
        answer = await request(this.port, "GET", `/${this.token}/ops?after=${after}`);
      } catch (gone) {
        return;
      }
      if (answer.json.missed) this.errors.push(`page link: ${answer.json.missed} operations were forgotten unread`);
      for (const op of answer.json.ops) {
        after = op.seq;
        trace(`op ${op.seq} ${op.op} ${op.guid}${op.op === "script" ? " " + op.text.slice(0, 120) : ""}`);
        try {
          await this.carryOut(op);
        } catch (failure) {
          this.errors.push(`${op.guid}: ${op.op} failed: ${failure.message.split("\n")[0]}`);
        }
        const waiting = this.changed;
        this.changed = [];
        for (const resolve of waiting) resolve();
      }
    }
  }
}

module.exports = { PageLink, request };
