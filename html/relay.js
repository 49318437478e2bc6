// The add-on's HTTP relay as its bridge offers it: HttpStart with a request, then HttpPoll at a steady pace until
// the relay delivers the answer.
"use strict";
(function (quor) {
  const POLL_MS = 250;
  const STORE_IN_FLIGHT = "quorRender.inFlight";
  const { base64 } = quor;

  // What the relay answered instead of an HTTP status: the reason after "ERR", or the whole reply.
  class RelayError extends Error {
    constructor(reason) {
      super(reason);
      this.reason = reason;
    }
  }

  const asText = (value) => (typeof value === "string" ? value : "");
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  function splitReply(reply) {
    const lineEnd = reply.indexOf("\n");
    return lineEnd < 0 ? [reply, ""] : [reply.slice(0, lineEnd), reply.slice(lineEnd + 1)];
  }

  // bridge: the render bridge (QuorBridge.connect); storage: where the ids in flight are kept (the page's local
  // storage unless given); wait(ms): what keeps the pace between polls.
  function connect(bridge, { storage, wait = sleep } = {}) {
    const store = () => storage || window.localStorage;

    // Ids in flight live in storage too: after a reload the page polls them until the relay delivers them, so
    // that nothing stays behind in the relay's table.
    function inFlightIds() {
      try {
        const ids = JSON.parse(store().getItem(STORE_IN_FLIGHT) || "[]");
        return Array.isArray(ids) ? ids.filter((id) => typeof id === "string" && id !== "") : [];
      } catch (unreadable) {
        return [];
      }
    }

    function keepInFlight(id, keep) {
      const ids = inFlightIds().filter((known) => known !== id);
      if (keep) ids.push(id);
      try { store().setItem(STORE_IN_FLIGHT, JSON.stringify(ids)); } catch (full) { /* not kept across a reload */ }
    }

    let requestCount = 0;
    function newRequestId() {
      const random = crypto.getRandomValues(new Uint32Array(2));
      requestCount += 1;
      return `quor-${requestCount}-${random[0].toString(16)}${random[1].toString(16)}`;
    }

    // Polls an id until the relay delivers it: the reply text, or "ERR\n..." when it is unknown.
    async function pollUntilDelivered(id) {
      for (;;) {
        await wait(POLL_MS);
        const reply = asText(await bridge.call("HttpPoll", id));
        if (reply !== "PENDING") {
          keepInFlight(id, false);
          return reply;
        }
      }
    }

    // One request with a text body (sent as UTF-8): resolves with its status and body bytes (null for a body
    // that is not Base64), or rejects with a RelayError when the relay answers no status.
    async function send(method, url, body) {
      const id = newRequestId();
      const started = asText(await bridge.call("HttpStart", [id, method, url, base64.encodeUtf8(body)].join("\n")));
      let reply = started;
      if (started === "STARTED") {
        keepInFlight(id, true);
        reply = await pollUntilDelivered(id);
      }
      const [head, rest] = splitReply(reply);
      if (head === "ERR" || !/^\d+$/.test(head)) throw new RelayError(head === "ERR" ? rest : reply);
      let bytes = null;
      try { bytes = base64.decode(rest); } catch (notBase64) { bytes = null; }
      return { status: Number(head), body: bytes };
    }

    // After a reload: the ids that the earlier page left in flight, polled until delivered and dropped.
    function drainAbandoned() {
      for (const id of inFlightIds()) pollUntilDelivered(id).catch(() => {});
    }

    return { send, drainAbandoned };
  }

  quor.relay = { connect, RelayError };
})(window.QuorRender = window.QuorRender || {});
