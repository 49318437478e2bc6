// The render page's client of the rendering service (html/service.js) in Node, against a relay that answers from
// a script.
"use strict";
const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { loadParts } = require("../lib/parts");

const { service, relay } = loadParts("base64", "texts", "relay", "service");
const BASE = "http://127.0.0.1:9";
const JOB = "/v1/renders/job%20%231";
// The first bytes of a PNG, and more.
const PNG = Buffer.from("89504e470d0a1a0a0000000d49484452", "hex");
const json = (status, answer) => ({ status, body: new Uint8Array(Buffer.from(JSON.stringify(answer), "utf8")) });
const state = (name, more = {}) => json(200, { id: "job #1", state: name, progress: 0, ...more });
const created = json(201, { id: "job #1", state: "queued", progress: 0 });
const result = (image, seed) => json(200, { id: "job #1", width: 1, height: 1, type: "image/png", seed, image });

const REQUEST = { view: "VIEW", prompt: "a prompt", negativePrompt: "", style: "sketch", strength: 0.75, seed: null };
const BODY = { image: "VIEW", prompt: "a prompt", style: "sketch", negative_prompt: "", strength: 0.75 };
const busy = (status, retryAfter) => json(status, { error: { code: status === 429 ? "rate_limited" : "unavailable",
                                                              message: "Try again later.", retry_after: retryAfter } });
const lost = () => new relay.RelayError("network 12030");

// A client whose relay answers each request with the next of `answers`: { status, body }, an Error to fail with,
// or a function of the client's render that answers one of those. Every request is kept as [url, body] and the
// waits asked for (the pace between questions about a job, and the waits to try again); `onWait(render)` runs at
// each, and `wait(ms)` makes it (at once unless given). The back-off's chance is always a half, the clock `now`.
function scripted(answers, { keys = ["the key"], onWait = () => {}, wait = async () => {}, now = 0 } = {}) {
  const sent = [];
  const waits = [];
  let key = 0;
  let job = null;
  const client = service.connect({
    send: async (method, url, body) => {
      assert.equal(method, "POST");
      sent.push([url, JSON.parse(body)]);
      await null;  // as from the add-on: the answer comes after the render has been handed out
      const next = answers.shift();
      const answer = typeof next === "function" ? next(job) : next;
      if (answer instanceof Error) throw answer;
      return answer;
    },
  }, {
    apiKey: () => keys[Math.min(key++, keys.length - 1)],
    wait: (ms) => {
      waits.push(ms);
      onWait(job);
      return wait(ms);
    },
    random: () => 0.5,
    now: () => now,
  });
  const progress = [];
  const ids = [];
  const handlers = { progress: (step, detail) => progress.push([step, detail]), created: (id) => { ids.push(id); } };
  return {
    sent, waits, progress, ids,
    urls: () => sent.map(([url]) => url),
    render(base = BASE, request = REQUEST) {
      job = client.render(base, request, handlers);
      return job;
    },
    resume(id = "job #1") {
      job = client.resume(BASE, id, handlers);
      return job;
    },
  };
}

describe("the rendering service's client", () => {
  test("creates the job, asks for its state every 500 ms with the key as stored then, and answers the result's PNG and seed", async () => {
    const run = scripted([created, state("running", { progress: 0.4 }), state("running", { progress: 1.7 }), state("succeeded"),
                          result(PNG.toString("base64"), 77)], { keys: ["key 1", "key 2"] });
    const request = { view: "VIEW", prompt: "é — ✓", negativePrompt: "no cars", style: "clay", strength: 0.3, seed: null };
    const done = await run.render(BASE + "//", request).done;
    assert.deepEqual(done, { bytes: new Uint8Array(PNG), seed: 77 });
    assert.deepEqual(run.sent, [
      [BASE + "/v1/renders", { api_key: "key 1", image: "VIEW", prompt: "é — ✓", style: "clay", negative_prompt: "no cars", strength: 0.3 }],
      [BASE + JOB + "/status", { api_key: "key 2" }],
      [BASE + JOB + "/status", { api_key: "key 2" }],
      [BASE + JOB + "/status", { api_key: "key 2" }],
      [BASE + JOB + "/result", { api_key: "key 2" }],
    ]);
    assert.deepEqual(run.waits, [500, 500, 500]);
    assert.deepEqual(run.ids, ["job #1"]);
    assert.deepEqual(run.progress, [["sending", null], ["queued", 0], ["running", 0.4], ["running", 1], ["fetching", 1]]);
  });

  test("asks for the seed given; answers the seed of the result, else of the job, else the one asked for, else none", async () => {
    const cases = [
      [{ seed: 42 }, result(PNG.toString("base64"), 42), 42],
      [{ seed: 0 }, result(PNG.toString("base64"), 9), 9],
      [{ seed: null }, result(PNG.toString("base64"), 4294967295), 4294967295],
      [{ seed: null, stateSeed: 5 }, result(PNG.toString("base64")), 5],
      [{ seed: 8 }, result(PNG.toString("base64"), "8"), 8],
      [{ seed: null }, result(PNG.toString("base64"), -1), null],
      [{ seed: null }, result(PNG.toString("base64"), 4294967296), null],
      [{ seed: null }, result(PNG.toString("base64"), 1.5), null],
    ];
    for (const [{ seed, stateSeed }, answer, expected] of cases) {
      const run = scripted([json(201, { id: "job #1", state: "succeeded", seed: stateSeed }), answer]);
      const done = await run.render(BASE, { ...REQUEST, seed }).done;
      assert.equal(done.seed, expected, JSON.stringify([seed, stateSeed]));
      assert.deepEqual(run.sent[0][1], { api_key: "the key", ...BODY, ...(seed === null ? {} : { seed }) });
    }
  });

  test("fetches at once a result that the job's creation already reports", async () => {
    const run = scripted([json(201, { id: "job #1", state: "succeeded" }), result(PNG.toString("base64"))]);
    assert.deepEqual(await run.render().done, { bytes: new Uint8Array(PNG), seed: null });
    assert.deepEqual(run.urls(), [BASE + "/v1/renders", BASE + JOB + "/result"]);
    assert.deepEqual([run.waits, run.progress], [[], [["sending", null], ["fetching", 1]]]);
  });

  test("picks a job up again from its id: asks for its state, follows it to its end and fetches its result", async () => {
    const run = scripted([state("running", { progress: 0.5 }), state("succeeded", { seed: 3 }), result(PNG.toString("base64"))]);
    assert.deepEqual(await run.resume().done, { bytes: new Uint8Array(PNG), seed: 3 });
    assert.deepEqual(run.sent, [[BASE + JOB + "/status", { api_key: "the key" }], [BASE + JOB + "/status", { api_key: "the key" }],
                                [BASE + JOB + "/result", { api_key: "the key" }]]);
    assert.deepEqual([run.ids, run.progress], [[], [["resumed", null], ["running", 0.5], ["fetching", 1]]]);
  });

  test("fails with a sentence for the user and the code beneath it", async () => {
    const notJson = { status: 500, body: new Uint8Array(Buffer.from("<html>", "utf8")) };
    const cases = [
      [[new relay.RelayError("network 12029")],
       "The rendering service refused the connection: check its address and that it is running.", "ERR network 12029"],
      [[new relay.RelayError("network 10060")], "The rendering service did not answer in time.", "ERR network 10060"],
      [[new relay.RelayError("task not found")], "The add-on no longer knows this request.", "ERR task not found"],
      [[new relay.RelayError("2x0\n")], "The request failed.", "ERR 2x0\n"],
      [[json(401, { error: { code: "invalid_key", message: "The API key is not valid for this service." } })],
       "The rendering service answered 401: The API key is not valid for this service.", "HTTP 401 invalid_key"],
      [[json(413, { error: { code: 7, message: ["not text"] } })], "The rendering service answered 413.", "HTTP 413"],
      [[notJson], "The rendering service answered 500.", "HTTP 500"],
      [[{ status: 502, body: null }], "The rendering service answered 502.", "HTTP 502"],
      [[{ status: 201, body: null }], "The service sent an answer this page cannot read.", "HTTP 201"],
      [[json(201, "text")], "The service sent an answer this page cannot read.", "HTTP 201"],
      [[json(201, { state: "queued" })], "The service sent an answer this page cannot read.", "no id"],
      [[json(201, { id: "" })], "The service sent an answer this page cannot read.", "no id"],
      [[created, state("failed", { error: { code: "bad_image", message: "The picture cannot be read." } })],
       "The rendering service could not render this view: The picture cannot be read.", "bad_image"],
      [[created, state("failed", { error: "no object" })], "The rendering service could not render this view.", "failed"],
      [[json(201, { id: "job #1", state: "cancelled" })], "The rendering service could not render this view.", "cancelled"],
      [[created, state("succeeded"), json(409, { error: { code: "not_ready", message: "Not yet." } })],
       "The rendering service answered 409: Not yet.", "HTTP 409 not_ready"],
      [[created, state("succeeded"), result(Buffer.from("GIF89a and more").toString("base64"))],
       "The service sent a result that is not a PNG picture.", "not a PNG"],
      [[created, state("succeeded"), result(PNG.subarray(0, 7).toString("base64"))],
       "The service sent a result that is not a PNG picture.", "not a PNG"],
      [[created, state("succeeded"), result("iVBORw0KGgo")], "The service sent a result that is not a PNG picture.", "not a PNG"],
      [[created, state("succeeded"), result(null)], "The service sent a result that is not a PNG picture.", "not a PNG"],
    ];
    for (const [answers, message, code] of cases) {
      const failure = await scripted(answers).render().done.then(() => null, (caught) => caught);
      assert.ok(failure instanceof service.ServiceError, message);
      assert.deepEqual([failure.message, failure.code], [message, code]);
    }
  });

  test("passes a failure of the bridge itself on as it is", async () => {
    const gone = new Error("QuorRenderBridge did not appear");
    await assert.rejects(scripted([created, gone]).render().done, (failure) => failure === gone);
  });

  test("cancelled, answers no result, reports no failure, asks nothing more but the job's cancel, once", async () => {
    const cancelled = (answer) => (job) => {
      job.cancel();
      job.cancel();
      return answer;
    };
    const cancelOf = [BASE + JOB + "/cancel", { api_key: "the key" }];
    const cases = [
      ["before the job has an id", [cancelled(json(500, {}))], {}, [BASE + "/v1/renders"]],
      ["while the job is created", [cancelled(created)], {}, [BASE + "/v1/renders", cancelOf]],
      ["between questions about the job", [created, state("running")], { onWait: (job) => job.cancel() },
       [BASE + "/v1/renders", cancelOf]],
      ["while its state is asked for", [created, cancelled(state("succeeded"))], {},
       [BASE + "/v1/renders", BASE + JOB + "/status", cancelOf]],
      ["while a failed state comes", [created, cancelled(state("failed"))], {},
       [BASE + "/v1/renders", BASE + JOB + "/status", cancelOf]],
      ["while its result is fetched", [created, state("succeeded"), cancelled(result(PNG.toString("base64")))], {},
       [BASE + "/v1/renders", BASE + JOB + "/status", BASE + JOB + "/result", cancelOf]],
    ];
    for (const [when, answers, options, expected] of cases) {
      // The cancel's own answer, whatever it is, changes nothing.
      const run = scripted([...answers, new relay.RelayError("network 12029")], options);
      assert.equal(await run.render().done, null, when);
      assert.deepEqual(run.sent.map(([url, body]) => (url.endsWith("/cancel") ? [url, body] : url)), expected, when);
    }
  });

  test("asks a busy service again after the time that its answer names, capped at a minute, else after a back-off", async () => {
    const NOW = Date.parse("Wed, 21 Oct 2015 07:28:00 GMT");
    const cases = [
      ["7", 7000], [3, 3000], [" 12 ", 12000], ["0", 0], ["600", 60000], [1e9, 60000],
      ["Wed, 21 Oct 2015 07:28:30 GMT", 30000], ["Wednesday, 21-Oct-15 07:28:05 GMT", 5000], ["Wed Oct 21 07:28:02 2015", 2000],
      ["Wed, 21 Oct 2015 07:27:00 GMT", 0], ["Thu, 22 Oct 2015 07:28:00 GMT", 60000],
      [undefined, 750], [null, 750], ["", 750], ["soon", 750], ["1.5", 750], [-5, 750], [NaN, 750], [{}, 750],
    ];
    for (const [retryAfter, ms] of cases) {
      for (const status of [429, 503]) {
        const run = scripted([busy(status, retryAfter), json(201, { id: "job #1", state: "succeeded" }),
                              result(PNG.toString("base64"))], { now: NOW });
        assert.deepEqual((await run.render().done).bytes, new Uint8Array(PNG));
        const what = `${status} ${JSON.stringify(retryAfter)}`;
        assert.deepEqual(run.waits, [ms], what);
        assert.deepEqual(run.urls(), [BASE + "/v1/renders", BASE + "/v1/renders", BASE + JOB + "/result"], what);
        assert.deepEqual(run.progress, [["sending", null], ["busy", { status, seconds: Math.max(1, Math.ceil(ms / 1000)) }],
                                        ["sending", null], ["fetching", 1]], what);
      }
    }
  });

  test("backs off from a busy service ever longer, up to half a minute, and gives up after eight tries again", async () => {
    const refusals = Array(8).fill(busy(503));
    const run = scripted([...refusals, json(201, { id: "job #1", state: "succeeded" }), result(PNG.toString("base64"))]);
    assert.deepEqual((await run.render().done).bytes, new Uint8Array(PNG));
    assert.deepEqual(run.waits, [750, 1500, 3000, 6000, 12000, 22500, 22500, 22500]);
    const failing = scripted([created, state("succeeded"), ...Array(9).fill(busy(429, "1"))]);
    const failure = await failing.render().done.then(() => null, (caught) => caught);
    assert.deepEqual([failure.message, failure.code], ["The rendering service answered 429: Try again later.", "HTTP 429 rate_limited"]);
    assert.deepEqual(failing.urls(), [BASE + "/v1/renders", BASE + JOB + "/status", ...Array(9).fill(BASE + JOB + "/result")]);
    assert.deepEqual(failing.waits, [500, ...Array(8).fill(1000)]);
  });

  test("asks about a job again a few times after a lost connection, and not for its creation or for another failure", async () => {
    const run = scripted([created, lost(), lost(), state("succeeded"), lost(), result(PNG.toString("base64"))]);
    assert.deepEqual((await run.render().done).bytes, new Uint8Array(PNG));
    assert.deepEqual(run.urls(), [BASE + "/v1/renders", ...Array(3).fill(BASE + JOB + "/status"), ...Array(2).fill(BASE + JOB + "/result")]);
    assert.deepEqual(run.waits, [500, 750, 1500, 750]);
    assert.deepEqual(run.progress, [["sending", null], ["queued", 0], ["reconnecting", { seconds: 1 }], ["queued", 0],
                                    ["reconnecting", { seconds: 2 }], ["queued", 0], ["fetching", 1], ["reconnecting", { seconds: 1 }],
                                    ["fetching", 1]]);
    const cases = [
      ["lost four times", [created, lost(), lost(), lost(), lost()], "The rendering service could not be reached.", "ERR network 12030", 5],
      ["lost at the creation", [lost()], "The rendering service could not be reached.", "ERR network 12030", 1],
      ["forgotten by the relay", [created, new relay.RelayError("task not found")], "The add-on no longer knows this request.",
       "ERR task not found", 2],
    ];
    for (const [what, answers, message, code, requests] of cases) {
      const failing = scripted(answers);
      const failure = await failing.render().done.then(() => null, (caught) => caught);
      assert.deepEqual([failure.message, failure.code, failing.sent.length], [message, code, requests], what);
    }
  });

  test("cancelled while it waits to try again, stops waiting at once and asks nothing more but the job's cancel", async () => {
    // Waits that end only when cancelled.
    const forever = () => new Promise(() => {});
    const cases = [
      ["a busy creation", [busy(429, "30")], [BASE + "/v1/renders"]],
      ["a busy question about the job", [created, busy(503, "30")], [BASE + "/v1/renders", BASE + JOB + "/status", BASE + JOB + "/cancel"]],
      ["a lost connection", [created, lost()], [BASE + "/v1/renders", BASE + JOB + "/status", BASE + JOB + "/cancel"]],
    ];
    for (const [what, answers, urls] of cases) {
      const run = scripted([...answers, busy(429, "30")], { wait: (ms) => (ms === 500 ? Promise.resolve() : forever()) });
      const job = run.render();
      while (!run.progress.some(([step]) => step === "busy" || step === "reconnecting")) await new Promise(setImmediate);
      job.cancel();
      assert.equal(await job.done, null, what);
      assert.deepEqual(run.urls(), urls, what);
    }
  });
});
