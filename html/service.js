// The rendering service's client (docs/render-service.md), the one place that speaks to the service: its
// requests through the relay, and its answers read into results or into errors as the page shows them.
"use strict";
(function (quor) {
  const STATUS_EVERY_MS = 500;  // the job's state, asked for at most this often
  const { texts, base64 } = quor;

  // A failure as the user is told of it: a sentence, and the code shown beneath it.
  class ServiceError extends Error {
    constructor(message, code) {
      super(message);
      this.code = code;
    }
  }

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const stringOr = (value, otherwise) => (typeof value === "string" ? value : otherwise);
  const isPng = (bytes) => bytes.length >= 8 && bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e &&
                           bytes[3] === 0x47;

  function readJson(bytes) {
    try {
      return bytes === null ? null : JSON.parse(new TextDecoder().decode(bytes));
    } catch (notJson) {
      return null;
    }
  }

  // relay: the relay client (QuorRender.relay.connect); apiKey(): the key as it is stored now, which every
  // request carries in its body; wait(ms): what keeps the pace between questions about a job.
  function connect(relay, { apiKey, wait = sleep }) {
    // One JSON request: its parsed answer for a 2xx status; a ServiceError otherwise.
    async function request(base, path, body) {
      let reply;
      try {
        reply = await relay.send("POST", base.replace(/\/+$/, "") + path, JSON.stringify(body));
      } catch (failure) {
        if (!(failure instanceof quor.relay.RelayError)) throw failure;
        throw new ServiceError(texts.relayError(failure.reason), "ERR " + failure.reason);
      }
      const { status } = reply;
      const answer = readJson(reply.body);
      if (status < 200 || status > 299) {
        const error = answer && answer.error ? answer.error : {};
        const code = stringOr(error.code, "");
        throw new ServiceError(texts.serviceAnswered(status, stringOr(error.message, "")),
                               `HTTP ${status}${code ? " " + code : ""}`);
      }
      if (answer === null || typeof answer !== "object") throw new ServiceError(texts.badAnswer, `HTTP ${status}`);
      return answer;
    }

    // Renders `view` (a PNG as Base64) at the service at `base`. Answers { done, cancel }: done resolves with the
    // result's PNG bytes, or null once cancelled, and rejects with a ServiceError, or with the bridge's own error
    // when the add-on cannot be reached. progress(state, fraction) hears of each step: "queued" or "running" as
    // the service reports the job, then "fetching".
    function render(base, { view, prompt, style }, progress) {
      let cancelled = false;
      let jobPath = "";
      async function run() {
        const created = await request(base, "/v1/renders", { api_key: apiKey(), image: view, prompt, style });
        if (typeof created.id !== "string" || created.id === "") throw new ServiceError(texts.badAnswer, "no id");
        jobPath = `/v1/renders/${encodeURIComponent(created.id)}`;
        let state = created;
        while (!cancelled && state.state !== "succeeded") {
          if (state.state === "failed" || state.state === "cancelled") {
            const error = state.error || {};
            throw new ServiceError(texts.renderFailed(stringOr(error.message, "")), stringOr(error.code, state.state));
          }
          const fraction = typeof state.progress === "number" ? Math.min(Math.max(state.progress, 0), 1) : 0;
          progress(state.state === "running" ? "running" : "queued", fraction);
          await wait(STATUS_EVERY_MS);
          if (cancelled) break;
          state = await request(base, jobPath + "/status", { api_key: apiKey() });
        }
        if (cancelled) return null;
        progress("fetching", 1);
        const result = await request(base, jobPath + "/result", { api_key: apiKey() });
        if (cancelled) return null;
        const picture = stringOr(result.image, "");
        const bytes = base64.isBase64(picture) ? base64.decode(picture) : new Uint8Array(0);
        if (!isPng(bytes)) throw new ServiceError(texts.badResult, "not a PNG");
        return bytes;
      }
      const done = run().catch((failure) => {
        if (cancelled) return null;
        throw failure;
      });
      // Requests already sent still run to their end (the relay delivers each); the service is asked to stop
      // the job once it has one.
      function cancel() {
        if (cancelled) return;
        cancelled = true;
        if (jobPath) request(base, jobPath + "/cancel", { api_key: apiKey() }).catch(() => {});
      }
      return { done, cancel };
    }

    return { render };
  }

  quor.service = { connect, ServiceError };
})(window.QuorRender = window.QuorRender || {});
