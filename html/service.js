// The rendering service's client (docs/render-service.md), the one place that speaks to the service: its
// requests through the relay, and its answers read into results or into errors as the page shows them. A busy
// service (429, 503) is asked again after the time it names, or after a back-off; a connection lost while a job is
// asked about is tried again a few times.
"use strict";
(function (quor) {
  const STATUS_EVERY_MS = 500;  // the job's state, asked for at most this often
  const BUSY = [429, 503];
  const MOST_BUSY_RETRIES = 8;  // a request refused more often in a row fails with the service's answer
  const MOST_RECONNECTS = 3;    // a question about a job lost more often in a row fails with the relay's reason
  const LONGEST_RETRY_AFTER_MS = 60000;
  // Doubled at each try up to the longest, of which a random half is waited, so that variations refused together
  // do not come back together.
  const FIRST_BACK_OFF_MS = 1000;
  const LONGEST_BACK_OFF_MS = 30000;
  const LARGEST_SEED = 4294967295;
  const NETWORK_FAILURE = /^network \d+$/;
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

  const seedOf = ({ seed }) => (Number.isInteger(seed) && seed >= 0 && seed <= LARGEST_SEED ? seed : null);

  // The wait that a busy service names in its answer's retry_after, as seconds or as an HTTP date, capped; null
  // where it names none that the page can read.
  function retryAfterMs(value, now) {
    let ms = NaN;
    if (typeof value === "number" && value >= 0) ms = value * 1000;
    else if (typeof value === "string" && /^\s*\d+\s*$/.test(value)) ms = Number(value) * 1000;
    else if (typeof value === "string" && /[A-Za-z]/.test(value)) ms = Date.parse(value) - now;
    return Number.isNaN(ms) ? null : Math.min(Math.max(ms, 0), LONGEST_RETRY_AFTER_MS);
  }

  function readJson(bytes) {
    try {
      return bytes === null ? null : JSON.parse(new TextDecoder().decode(bytes));
    } catch (notJson) {
      return null;
    }
  }

  // relay: the relay client (QuorRender.relay.connect); apiKey(): the key as it is stored now, which every
  // request carries in its body; wait(ms): what keeps the pace between questions about a job and makes the waits
  // for a busy service; random() and now(): the back-off's chance and the clock that an HTTP date is read against.
  function connect(relay, { apiKey, wait = sleep, random = Math.random, now = Date.now }) {
    const backOffMs = (tries) => {
      const longest = Math.min(FIRST_BACK_OFF_MS * 2 ** tries, LONGEST_BACK_OFF_MS);
      return longest / 2 + random() * (longest / 2);
    };

    // A job at the service at `base`, created for `request` or, with `jobId`, one that a page before this one
    // created. Answers { done, cancel }: done resolves with { bytes } (the result's PNG) and { seed } (the job's,
    // null where the service says none), or null once cancelled, and rejects with a ServiceError, or with the
    // bridge's own error when the add-on cannot be reached. progress(step, detail) hears of each step: "sending"
    // or "resumed" first, "queued" or "running" (detail: the fraction done) as the service reports the job,
    // "fetching", and between them "busy" ({ status, seconds }) or "reconnecting" ({ seconds }) while a request
    // waits to be tried again. created(id) hears of the new job's id before anything more is asked about it.
    function follow(base, { request, jobId }, { progress, created = () => {} }) {
      let cancelled = false;
      let woken = () => {};
      let jobPath = "";
      let step = [jobId ? "resumed" : "sending", null];
      const say = (...shown) => {
        step = shown;
        progress(...shown);
      };
      const pathOf = (id) => `/v1/renders/${encodeURIComponent(id)}`;

      // Waits `ms`, or less once the job is cancelled: answers whether it was not.
      const pause = (ms) => new Promise((resolve) => {
        woken = () => resolve(false);
        wait(ms).then(() => resolve(!cancelled));
      });

      async function waitToRetry(ms, shown, detail) {
        if (cancelled) throw new Error("cancelled");
        progress(shown, { ...detail, seconds: Math.max(1, Math.ceil(ms / 1000)) });
        if (!(await pause(ms))) throw new Error("cancelled");
        progress(...step);
      }

      // One JSON request: its parsed answer for a 2xx status; a ServiceError otherwise. reconnect: a lost
      // connection is tried again, for questions that change nothing at the service.
      async function ask(path, body, reconnect) {
        for (let refused = 0, lost = 0; ;) {
          let reply;
          try {
            reply = await relay.send("POST", base.replace(/\/+$/, "") + path, JSON.stringify(body));
          } catch (failure) {
            if (!(failure instanceof quor.relay.RelayError)) throw failure;
            if (reconnect && NETWORK_FAILURE.test(failure.reason) && lost < MOST_RECONNECTS) {
              await waitToRetry(backOffMs(lost++), "reconnecting", {});
              continue;
            }
            throw new ServiceError(texts.relayError(failure.reason), "ERR " + failure.reason);
          }
          const { status } = reply;
          const answer = readJson(reply.body);
          const error = answer && answer.error && typeof answer.error === "object" ? answer.error : {};
          if (BUSY.includes(status) && refused < MOST_BUSY_RETRIES) {
            const named = retryAfterMs(error.retry_after, now());
            await waitToRetry(named === null ? backOffMs(refused) : named, "busy", { status });
            refused += 1;
            continue;
          }
          if (status < 200 || status > 299) {
            const code = stringOr(error.code, "");
            throw new ServiceError(texts.serviceAnswered(status, stringOr(error.message, "")),
                                   `HTTP ${status}${code ? " " + code : ""}`);
          }
          if (answer === null || typeof answer !== "object") throw new ServiceError(texts.badAnswer, `HTTP ${status}`);
          return answer;
        }
      }

      const askCancel = () => ask(jobPath + "/cancel", { api_key: apiKey() }, false).catch(() => {});

      async function run() {
        progress(...step);
        let state;
        if (jobId) {
          jobPath = pathOf(jobId);
          state = await ask(jobPath + "/status", { api_key: apiKey() }, true);
        } else {
          const { view, prompt, negativePrompt, style, strength, seed } = request;
          state = await ask("/v1/renders", { api_key: apiKey(), image: view, prompt, style, negative_prompt: negativePrompt,
                                             strength, ...(seed === null ? {} : { seed }) }, false);
          if (typeof state.id !== "string" || state.id === "") throw new ServiceError(texts.badAnswer, "no id");
          jobPath = pathOf(state.id);
          // A job created while the user cancelled is cancelled at once.
          if (cancelled) askCancel();
          else await created(state.id);
        }
        while (!cancelled && state.state !== "succeeded") {
          if (state.state === "failed" || state.state === "cancelled") {
            const error = state.error || {};
            throw new ServiceError(texts.renderFailed(stringOr(error.message, "")), stringOr(error.code, state.state));
          }
          const fraction = typeof state.progress === "number" ? Math.min(Math.max(state.progress, 0), 1) : 0;
          say(state.state === "running" ? "running" : "queued", fraction);
          if (!(await pause(STATUS_EVERY_MS))) break;
          state = await ask(jobPath + "/status", { api_key: apiKey() }, true);
        }
        if (cancelled) return null;
        say("fetching", 1);
        const result = await ask(jobPath + "/result", { api_key: apiKey() }, true);
        if (cancelled) return null;
        const picture = stringOr(result.image, "");
        const bytes = base64.isBase64(picture) ? base64.decode(picture) : new Uint8Array(0);
        if (!isPng(bytes)) throw new ServiceError(texts.badResult, "not a PNG");
        const seed = seedOf(result) ?? seedOf(state) ?? (request ? request.seed : null);
        return { bytes, seed };
      }
      const done = run().catch((failure) => {
        if (cancelled) return null;
        throw failure;
      });
      // Requests already sent still run to their end (the relay delivers each); a wait ends at once; the service
      // is asked to stop the job once it has one.
      function cancel() {
        if (cancelled) return;
        cancelled = true;
        woken();
        if (jobPath) askCancel();
      }
      return { done, cancel };
    }

    return {
      // request: { view (a PNG as Base64), prompt, negativePrompt, style, strength (0 to 1), seed (null: the
      // service picks one) }.
      render: (base, request, handlers) => follow(base, { request }, handlers),
      resume: (base, jobId, handlers) => follow(base, { jobId }, handlers),
    };
  }

  quor.service = { connect, ServiceError, LARGEST_SEED };
})(window.QuorRender = window.QuorRender || {});
