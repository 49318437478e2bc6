// The render page's relay client (html/relay.js) in Node, against a bridge that answers from a script.
"use strict";
const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { loadParts, memoryStorage } = require("../lib/parts");

const { relay } = loadParts("base64", "relay");
const IN_FLIGHT = "quorRender.inFlight";
const b64 = (text) => Buffer.from(text, "utf8").toString("base64");
const bytes = (text) => new Uint8Array(Buffer.from(text, "utf8"));

// A render bridge whose every call is kept, with the ids in flight as stored at that moment, and answered by
// `answer(fn, argument)`: a value, or an Error to fail with.
function scriptedBridge(storage, answer) {
  const calls = [];
  return {
    calls,
    call: async (fn, argument) => {
      calls.push({ fn, argument, inFlight: storage.getItem(IN_FLIGHT) });
      const value = answer(fn, argument);
      if (value instanceof Error) throw value;
      return value;
    },
  };
}

// Answers in the order given, whatever is called.
const inTurn = (...answers) => () => answers.shift();

// A relay client with that bridge, memory in place of local storage and a pace kept without waiting.
function connected(answer, stored) {
  const storage = memoryStorage(stored === undefined ? {} : { [IN_FLIGHT]: stored });
  const bridge = scriptedBridge(storage, answer);
  const waits = [];
  const client = relay.connect(bridge, { storage, wait: async (ms) => { waits.push(ms); } });
  return { client, bridge, storage, waits };
}

// Resolves once everything under way has run: the bridge and the pace here answer at once, so a drain of the ids
// in flight ends before the next turn of Node's event loop.
const settled = () => new Promise((resolve) => setImmediate(resolve));

describe("the relay client", () => {
  test("starts a request as one text, polls it every 250 ms until delivered, and keeps its id in flight until then", async () => {
    const body = JSON.stringify({ prompt: "é — ✓ 😀" });
    const { client, bridge, storage, waits } = connected(inTurn("STARTED", "PENDING", "PENDING", "201\n" + b64('{"id":"j"}')));
    const reply = await client.send("POST", "http://127.0.0.1:9/v1/renders", body);
    assert.deepEqual(reply, { status: 201, body: bytes('{"id":"j"}') });
    const [start, ...polls] = bridge.calls;
    const id = start.argument.split("\n")[0];
    assert.match(id, /^quor-1-[0-9a-f]+$/);
    assert.deepEqual(start, { fn: "HttpStart", argument: `${id}\nPOST\nhttp://127.0.0.1:9/v1/renders\n${b64(body)}`, inFlight: null });
    assert.deepEqual(polls, Array(3).fill({ fn: "HttpPoll", argument: id, inFlight: JSON.stringify([id]) }));
    assert.deepEqual(waits, [250, 250, 250]);
    assert.equal(storage.getItem(IN_FLIGHT), "[]");
  });

  test("gives each request an id of its own, also beside the ids of a page before it", async () => {
    const idsOf = async (count) => {
      const { client, bridge } = connected((fn) => (fn === "HttpStart" ? "STARTED" : "200\n"));
      for (let i = 0; i < count; i++) await client.send("POST", "http://127.0.0.1:9/", "");
      return bridge.calls.filter((call) => call.fn === "HttpStart").map((call) => call.argument.split("\n")[0]);
    };
    const [earlier, later] = [await idsOf(1), await idsOf(2)];
    assert.match(earlier[0], /^quor-1-[0-9a-f]+$/);
    assert.match(later[0], /^quor-1-[0-9a-f]+$/);
    assert.match(later[1], /^quor-2-[0-9a-f]+$/);
    assert.equal(new Set([...earlier, ...later]).size, 3);
  });

  test("answers each status with its body's bytes: none, empty, or null where the body is not Base64", async () => {
    const cases = [["200\n", { status: 200, body: new Uint8Array(0) }], ["204", { status: 204, body: new Uint8Array(0) }],
                   ["500\n" + b64("{}"), { status: 500, body: bytes("{}") }], ["200\n%%%", { status: 200, body: null }]];
    for (const [delivered, expected] of cases) {
      const { client } = connected(inTurn("STARTED", delivered));
      assert.deepEqual(await client.send("POST", "http://127.0.0.1:9/", ""), expected, JSON.stringify(delivered));
    }
  });

  test("fails with the relay's reason where it answers no status, from the start or from a poll", async () => {
    const cases = [
      [["ERR\nbad url"], "bad url"], [["ERR\nbad start"], "bad start"], [["ERR"], ""], [["refused"], "refused"],
      [[null], ""], [["STARTED", "PENDING", "ERR\nnetwork 12029"], "network 12029"],
      [["STARTED", "ERR\ntask not found"], "task not found"], [["STARTED", "2x0\n"], "2x0\n"], [["STARTED", true], ""],
    ];
    for (const [answers, reason] of cases) {
      const { client, storage } = connected(inTurn(...answers));
      await assert.rejects(client.send("POST", "http://127.0.0.1:9/", "{}"),
                           (failure) => failure instanceof relay.RelayError && failure.reason === reason,
                           JSON.stringify(answers));
      // A request that the relay never took was never in flight; one that it delivered is no longer.
      assert.equal(storage.getItem(IN_FLIGHT), answers[0] === "STARTED" ? "[]" : null, JSON.stringify(answers));
    }
  });

  test("passes a failure of the bridge itself on as it is", async () => {
    const gone = new Error("QuorRenderBridge did not appear");
    const { client } = connected(inTurn(gone));
    await assert.rejects(client.send("POST", "http://127.0.0.1:9/", ""), (failure) => failure === gone);
  });

  test("still delivers where the ids in flight cannot be stored", async () => {
    const { client, storage, bridge } = connected(inTurn("STARTED", "200\n"));
    storage.full = true;
    assert.deepEqual(await client.send("POST", "http://127.0.0.1:9/", ""), { status: 200, body: new Uint8Array(0) });
    assert.equal(bridge.calls.length, 2);
    assert.equal(storage.getItem(IN_FLIGHT), null);
  });

  test("after a reload, polls the ids that the page before left in flight until delivered, and forgets them", async () => {
    const polled = [];
    const { client, storage } = connected((fn, id) => {
      polled.push(id);
      return id === "left-1" && polled.filter((known) => known === id).length < 3 ? "PENDING" : "ERR\ntask not found";
    }, JSON.stringify(["left-1", "", 7, "left-2"]));
    client.drainAbandoned();
    await settled();
    assert.deepEqual(polled.sort(), ["left-1", "left-1", "left-1", "left-2"]);
    assert.equal(storage.getItem(IN_FLIGHT), "[]");
  });

  test("after a reload, polls nothing where what is stored is not a list of ids", async () => {
    for (const stored of ["not json", '{"0":"id"}', '"id"', "null"]) {
      const { client, bridge, waits } = connected(inTurn(), stored);
      client.drainAbandoned();
      await settled();
      assert.deepEqual([bridge.calls, waits], [[], []], stored);
    }
  });
});
