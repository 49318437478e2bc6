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
const result = (image) => json(200, { id: "job #1", width: 1, height: 1, type: "image/png", image });

// A client whose relay answers each request with the next of `answers`: { status, body }, an Error to fail with,
// or a function of the client's render that answers one of those. Every request is kept as [url, body] and the
// pace between questions about a job as the waits asked for; `onWait(render)` runs at each.
function scripted(answers, { keys = ["the key"], onWait = () => {} } = {}) {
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
    wait: async (ms) => { waits.push(ms); onWait(job); },
  });
  const progress = [];
  return {
    sent, waits, progress,
    render(base = BASE, request = { view: "VIEW", prompt: "a prompt", style: "sketch" }) {
      job = client.render(base, request, (step, fraction) => progress.push([step, fraction]));
      return job;
    },
  };
}

describe("the rendering service's client", () => {
  test("creates the job, asks for its state every 500 ms with the key as stored then, and answers the result's PNG", async () => {
    const run = scripted([created, state("running", { progress: 0.4 }), state("running", { progress: 1.7 }), state("succeeded"),
                          result(PNG.toString("base64"))], { keys: ["key 1", "key 2"] });
    const done = await run.render(BASE + "//", { view: "VIEW", prompt: "é — ✓", style: "clay" }).done;
    assert.deepEqual(done, new Uint8Array(PNG));
    assert.deepEqual(run.sent, [
      [BASE + "/v1/renders", { api_key: "key 1", image: "VIEW", prompt: "é — ✓", style: "clay" }],
      [BASE + JOB + "/status", { api_key: "key 2" }],
      [BASE + JOB + "/status", { api_key: "key 2" }],
      [BASE + JOB + "/status", { api_key: "key 2" }],
      [BASE + JOB + "/result", { api_key: "key 2" }],
    ]);
    assert.deepEqual(run.waits, [500, 500, 500]);
    assert.deepEqual(run.progress, [["queued", 0], ["running", 0.4], ["running", 1], ["fetching", 1]]);
  });

  test("fetches at once a result that the job's creation already reports", async () => {
    const run = scripted([json(201, { id: "job #1", state: "succeeded" }), result(PNG.toString("base64"))]);
    assert.deepEqual(await run.render().done, new Uint8Array(PNG));
    assert.deepEqual(run.sent.map(([url]) => url), [BASE + "/v1/renders", BASE + JOB + "/result"]);
    assert.deepEqual([run.waits, run.progress], [[], [["fetching", 1]]]);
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
});
