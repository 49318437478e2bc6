// The render workspace: the current view from the add-on, renders through the add-on's HTTP relay to the
// rendering service (docs/render-service.md), the results beside the view.
"use strict";
(() => {
  const DEFAULT_SERVICE = "http://127.0.0.1:8765";
  const POLL_MS = 250;             // every HttpPoll, at a steady pace
  const STATUS_EVERY_MS = 500;     // the service's job state, asked for at most this often
  const CAPTURE_TIMEOUT_MS = 30000; // a capture whose picture or error has not come by then is given up
  const STORE_SERVICE = "quorRender.serviceUrl";
  const STORE_IN_FLIGHT = "quorRender.inFlight";

  const TEXT = {
    keyStored: "API key stored",
    noKey: "No API key stored",
    capturing: "Capturing the current view…",
    captureTimedOut: "The current view did not arrive. Press Refresh view to try again.",
    captured: (w, h, bytes) => `Current view, ${w} × ${h} pixels (${formatBytes(bytes)}).`,
    badPicture: "The picture of the current view could not be shown.",
    noBridge: "The add-on is not connected to this page.",
    saveKeyFailed: "The key could not be saved. Check that your user folder can be written to, then try again.",
    needView: "Capture a view first: press Refresh view.",
    needKey: "Enter the API key of the rendering service first.",
    sending: "Sending the view to the service…",
    queued: "Waiting for the service to start…",
    running: (p) => `Rendering… ${Math.round(p * 100)} %`,
    fetching: "Fetching the result…",
    done: (s) => `Rendered in ${s}.`,
    cancelled: "Render cancelled.",
    badAddress: "Enter an http or https address, for example " + DEFAULT_SERVICE + ".",
    addressSaved: "Address saved.",
    badAnswer: "The service sent an answer this page cannot read.",
    badResult: "The service sent a result that is not a PNG picture.",
  };

  // One plain sentence for every export error code of the add-on; the code itself is shown beneath it.
  const EXPORT_ERRORS = [
    [/^GET_CURRENT_WINDOW_FAILED_CODE_-?\d+$/, "Archicad could not tell which window is current."],
    [/^TEMP_DIRECTORY_FAILED$/, "The temporary folder for the picture could not be found."],
    [/^EXPORT_FAILED_CODE_-?\d+_WINDOW_TYPE_-?\d+$/, "Archicad could not save the current window as a picture."],
    [/^EXPORT_RETURNED_SUCCESS_BUT_PNG_FILE_NOT_FOUND$/, "Archicad reported the picture as saved, but no file was written."],
    [/^PNG_FILE_OPEN_FAILED$/, "The saved picture could not be opened."],
    [/^PNG_FILE_IS_EMPTY$/, "The saved picture is empty."],
    [/^HOST_ERROR$/, "Archicad ran into an error while capturing the current view."],
  ];
  const EXPORT_ERROR_UNKNOWN = "The current view could not be captured.";

  // The relay's own failures ("ERR" and a reason): what they mean to the user.
  const RELAY_ERRORS = [
    [/^network 12029$/, "The rendering service refused the connection: check its address and that it is running."],
    [/^network (12002|10060)$/, "The rendering service did not answer in time."],
    [/^network 12007$/, "The rendering service's host name could not be found."],
    [/^network \d+$/, "The rendering service could not be reached."],
    [/^(bad url|empty url|bad request)$/, "The rendering service address is not a valid http or https URL."],
    [/^winhttp open failed$/, "Windows could not start its HTTP client."],
    [/^(connect failed|request failed)$/, "A connection to the rendering service could not be opened."],
    [/^task not found$/, "The add-on no longer knows this request."],
    [/^(bad start|empty id)$/, "The add-on refused the request."],
  ];

  const bridge = window.QuorBridge.connect("QuorRenderBridge");
  const $ = (id) => document.getElementById(id);
  const ui = {
    keyState: $("key-state"), keyOpen: $("key-open"), refresh: $("refresh"),
    stage: $("stage"), viewImage: $("view-image"), resultImage: $("result-image"), divider: $("divider"),
    placeholder: $("placeholder"), busy: $("busy"), viewMessage: $("view-message"), viewCode: $("view-code"),
    compareControl: $("compare-control"), slider: $("compare-slider"),
    renderForm: $("render-form"), prompt: $("prompt"), style: $("style"),
    renderStart: $("render-start"), renderCancel: $("render-cancel"),
    progressBox: $("progress-box"), progress: $("progress"), progressText: $("progress-text"), elapsed: $("elapsed"),
    renderMessage: $("render-message"), renderCode: $("render-code"), download: $("download"),
    history: $("history"), historyEmpty: $("history-empty"),
    settingsForm: $("settings-form"), serviceUrl: $("service-url"), settingsMessage: $("settings-message"),
    settingsReset: $("settings-reset"),
    keyDialog: $("key-dialog"), keyDialogForm: $("key-dialog-form"), keyDialogField: $("key-dialog-field"),
    keyDialogError: $("key-dialog-error"), keyDialogCancel: $("key-dialog-cancel"), keyDialogSave: $("key-dialog-save"),
  };

  const asText = (value) => (typeof value === "string" ? value : "");
  const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const isBase64 = (text) => text.length % 4 === 0 && /^[A-Za-z0-9+/]*={0,2}$/.test(text);
  const base64Bytes = (text) => (text.length / 4) * 3 - (text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0);

  function formatBytes(count) {
    if (count >= 1048576) return (count / 1048576).toFixed(1) + " MB";
    return Math.max(1, Math.round(count / 1024)) + " KB";
  }

  function formatSeconds(ms) { return (ms / 1000).toFixed(1) + " s"; }

  function showMessage(line, codeLine, message, code, isError) {
    line.textContent = message;
    line.className = isError ? "error" : "muted";
    codeLine.textContent = code || "";
    codeLine.hidden = !code;
  }

  // ---- The key ----------------------------------------------------------------------------------------------

  // The page shows whether a key is stored; the key itself goes only into the service's request bodies.
  let apiKey = "";
  let viewShown = false;
  let savingFromDialog = false;
  // The add-on answers NotifyReady with a key script and captures by itself if it owes a capture; so does its
  // SaveApiKey for our own dialog. A key saved in the key palette captures nothing: the page asks then.
  let readyKeyScriptSeen = false;

  function setApiKey(key) {
    apiKey = asText(key);
    const stored = apiKey.length > 0;
    ui.keyState.textContent = stored ? TEXT.keyStored : TEXT.noKey;
    ui.keyState.dataset.stored = String(stored);
  }

  // Called once at the end of every key script.
  function reloadApiKey() {
    const fromKeyPalette = readyKeyScriptSeen && !savingFromDialog;
    readyKeyScriptSeen = true;
    bridge.call("GetApiKey").then((key) => {
      setApiKey(key);
      if (fromKeyPalette && apiKey && !viewShown && !captureBusy) return bridge.call("RefreshView");
      return undefined;
    }).catch(() => {});
  }

  function openKeyDialog() {
    ui.keyDialogError.textContent = "";
    ui.keyDialogField.value = "";
    if (!ui.keyDialog.open) ui.keyDialog.showModal();
    ui.keyDialogField.focus();
  }

  async function saveTypedKey() {
    ui.keyDialogError.textContent = "";
    ui.keyDialogSave.disabled = true;
    let saved = false;
    savingFromDialog = true;
    try {
      saved = (await bridge.call("SaveApiKey", ui.keyDialogField.value)) === true;
    } catch (failure) {
      saved = false;
    }
    savingFromDialog = false;
    ui.keyDialogSave.disabled = false;
    // On success the add-on sends the stored key back (setApiKey) and runs a capture it owes.
    if (saved) {
      ui.keyDialog.close();
    } else {
      ui.keyDialogError.textContent = TEXT.saveKeyFailed;
      ui.keyDialogField.focus();
    }
  }

  ui.keyDialogForm.addEventListener("submit", (event) => {
    event.preventDefault();
    if (!ui.keyDialogSave.disabled) saveTypedKey();
  });
  ui.keyDialogCancel.addEventListener("click", () => ui.keyDialog.close());
  // The typed key never stays in the page once the dialog is gone.
  ui.keyDialog.addEventListener("close", () => { ui.keyDialogField.value = ""; });
  ui.keyOpen.addEventListener("click", openKeyDialog);

  // ---- The current view -------------------------------------------------------------------------------------

  let captureBusy = false;
  let viewBase64 = "";
  let viewBytes = 0;
  let pendingPicture = "";
  let captureTimer = 0;

  function setCaptureBusy(busy) {
    clearTimeout(captureTimer);
    if (busy) captureTimer = setTimeout(captureTimedOut, CAPTURE_TIMEOUT_MS);
    captureBusy = busy;
    ui.stage.setAttribute("aria-busy", String(busy));
    ui.busy.hidden = !busy;
    ui.refresh.disabled = busy;
  }

  function exportStarted() {
    setCaptureBusy(true);
    showMessage(ui.viewMessage, ui.viewCode, TEXT.capturing);
  }

  // The user gets Refresh back; a picture or error that still comes later is shown as usual.
  function captureTimedOut() {
    setCaptureBusy(false);
    showMessage(ui.viewMessage, ui.viewCode, TEXT.captureTimedOut, "", true);
  }

  function receiveImage(picture) {
    setCaptureBusy(false);
    const text = asText(picture);
    if (text === "" || !isBase64(text)) {
      showMessage(ui.viewMessage, ui.viewCode, TEXT.badPicture, "", true);
      return;
    }
    pendingPicture = text;
    ui.viewImage.src = "data:image/png;base64," + text;
  }

  function exportError(code) {
    setCaptureBusy(false);
    const text = asText(code);
    const known = EXPORT_ERRORS.find(([pattern]) => pattern.test(text));
    showMessage(ui.viewMessage, ui.viewCode, known ? known[1] : EXPORT_ERROR_UNKNOWN, text, true);
  }

  ui.viewImage.addEventListener("load", () => {
    if (!pendingPicture) return;
    viewBase64 = pendingPicture;
    viewBytes = base64Bytes(pendingPicture);
    pendingPicture = "";
    if (!viewShown) performance.mark("quor-first-picture");
    viewShown = true;
    // The stage lays the picture's box out at this aspect (index.css).
    ui.stage.style.setProperty("--view-aspect", String(ui.viewImage.naturalWidth / ui.viewImage.naturalHeight));
    ui.viewImage.hidden = false;
    ui.placeholder.hidden = true;
    showResultOver(null);
    showMessage(ui.viewMessage, ui.viewCode,
                TEXT.captured(ui.viewImage.naturalWidth, ui.viewImage.naturalHeight, viewBytes));
  });
  ui.viewImage.addEventListener("error", () => {
    pendingPicture = "";
    showMessage(ui.viewMessage, ui.viewCode, TEXT.badPicture, "", true);
  });
  ui.refresh.addEventListener("click", () => {
    bridge.call("RefreshView").catch(() => showMessage(ui.viewMessage, ui.viewCode, TEXT.noBridge, "", true));
  });

  // ---- Before and after -------------------------------------------------------------------------------------

  function applySlider() {
    const shown = Number(ui.slider.value);
    ui.resultImage.style.clipPath = `inset(0 0 0 ${100 - shown}%)`;
    ui.divider.style.left = `calc(${100 - shown}% - 1px)`;
  }

  // A result over the view, or none (a new view replaces it).
  function showResultOver(render) {
    for (const item of ui.history.querySelectorAll("button")) {
      item.setAttribute("aria-current", String(render !== null && item.dataset.render === String(render.number)));
    }
    if (render === null) {
      ui.resultImage.hidden = true;
      ui.divider.hidden = true;
      ui.compareControl.hidden = true;
      ui.download.hidden = true;
      ui.resultImage.removeAttribute("src");
      return;
    }
    ui.resultImage.src = render.url;
    ui.resultImage.hidden = false;
    ui.divider.hidden = false;
    ui.compareControl.hidden = false;
    ui.download.href = render.url;
    ui.download.download = `quor-render-${render.number}.png`;
    ui.download.hidden = false;
    applySlider();
  }

  ui.slider.addEventListener("input", applySlider);

  // ---- The relay --------------------------------------------------------------------------------------------

  // Ids in flight live in local storage too: after a reload the page polls them until the relay delivers them,
  // so that nothing stays behind in the relay's table.
  function inFlightIds() {
    try {
      const ids = JSON.parse(localStorage.getItem(STORE_IN_FLIGHT) || "[]");
      return Array.isArray(ids) ? ids.filter((id) => typeof id === "string" && id !== "") : [];
    } catch (unreadable) {
      return [];
    }
  }

  function keepInFlight(id, keep) {
    const ids = inFlightIds().filter((known) => known !== id);
    if (keep) ids.push(id);
    try { localStorage.setItem(STORE_IN_FLIGHT, JSON.stringify(ids)); } catch (full) { /* kept in memory only */ }
  }

  let requestCount = 0;
  function newRequestId() {
    const random = crypto.getRandomValues(new Uint32Array(2));
    requestCount += 1;
    return `quor-${requestCount}-${random[0].toString(16)}${random[1].toString(16)}`;
  }

  function splitReply(reply) {
    const lineEnd = reply.indexOf("\n");
    return lineEnd < 0 ? [reply, ""] : [reply.slice(0, lineEnd), reply.slice(lineEnd + 1)];
  }

  // Polls an id until the relay delivers it: the reply text, or "ERR\n..." when it is unknown.
  async function pollUntilDelivered(id) {
    for (;;) {
      await delay(POLL_MS);
      const reply = asText(await bridge.call("HttpPoll", id));
      if (reply !== "PENDING") {
        keepInFlight(id, false);
        return reply;
      }
    }
  }

  function utf8ToBase64(text) {
    const bytes = new TextEncoder().encode(text);
    let binary = "";
    for (let at = 0; at < bytes.length; at += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    }
    return btoa(binary);
  }

  function base64ToBytes(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let at = 0; at < binary.length; at++) bytes[at] = binary.charCodeAt(at);
    return bytes;
  }

  class ServiceError extends Error {
    constructor(message, code) {
      super(message);
      this.code = code;
    }
  }

  // One JSON request to the service through the relay: its parsed answer for a 2xx status; a ServiceError
  // with a message for the user otherwise.
  async function serviceRequest(base, path, body) {
    const id = newRequestId();
    const startText = [id, "POST", base.replace(/\/+$/, "") + path, utf8ToBase64(JSON.stringify(body))].join("\n");
    const started = asText(await bridge.call("HttpStart", startText));
    let reply = started;
    if (started === "STARTED") {
      keepInFlight(id, true);
      reply = await pollUntilDelivered(id);
    }
    const [head, rest] = splitReply(reply);
    if (head === "ERR" || !/^\d+$/.test(head)) {
      const reason = head === "ERR" ? rest : reply;
      const known = RELAY_ERRORS.find(([pattern]) => pattern.test(reason));
      throw new ServiceError(known ? known[1] : "The request failed.", "ERR " + reason);
    }
    const status = Number(head);
    let answer = null;
    try {
      answer = JSON.parse(new TextDecoder().decode(base64ToBytes(rest)));
    } catch (notJson) {
      answer = null;
    }
    if (status < 200 || status > 299) {
      const said = answer && answer.error && typeof answer.error.message === "string" ? answer.error.message : "";
      const code = answer && answer.error && typeof answer.error.code === "string" ? answer.error.code : "";
      throw new ServiceError(`The rendering service answered ${status}${said ? ": " + said : "."}`,
                             `HTTP ${status}${code ? " " + code : ""}`);
    }
    if (answer === null || typeof answer !== "object") throw new ServiceError(TEXT.badAnswer, `HTTP ${status}`);
    return answer;
  }

  // After a reload: the ids that the earlier page left in flight.
  function drainAbandoned() {
    for (const id of inFlightIds()) pollUntilDelivered(id).catch(() => {});
  }

  // ---- Renders ----------------------------------------------------------------------------------------------

  let job = null;  // the render in progress: { cancelled, serviceId, base }
  let renderNumber = 0;
  let ticker = 0;

  function setRendering(rendering) {
    ui.renderStart.disabled = rendering;
    ui.renderCancel.hidden = !rendering;
    ui.progressBox.hidden = !rendering;
    ui.prompt.disabled = rendering;
    ui.style.disabled = rendering;
  }

  function showProgress(text, fraction) {
    ui.progressText.textContent = text;
    if (fraction === null) ui.progress.removeAttribute("value");
    else ui.progress.value = Math.round(fraction * 100);
  }

  function renderMessage(message, code, isError) { showMessage(ui.renderMessage, ui.renderCode, message, code, isError); }

  function serviceBase() { return ui.serviceUrl.dataset.saved || DEFAULT_SERVICE; }

  async function renderView() {
    if (job !== null) return;
    if (!viewBase64) { renderMessage(TEXT.needView, "", true); return; }
    if (!apiKey) { renderMessage(TEXT.needKey, "", true); openKeyDialog(); return; }
    const current = { cancelled: false, serviceId: "", base: serviceBase(), started: performance.now() };
    job = current;
    const request = { prompt: ui.prompt.value.trim(), style: ui.style.value, view: viewBase64 };
    performance.mark("quor-render-start");
    setRendering(true);
    renderMessage("");
    showProgress(TEXT.sending, null);
    ui.elapsed.textContent = formatSeconds(0);
    ticker = setInterval(() => { ui.elapsed.textContent = formatSeconds(performance.now() - current.started); }, 100);
    try {
      const created = await serviceRequest(current.base, "/v1/renders",
                                           { api_key: apiKey, image: request.view, prompt: request.prompt, style: request.style });
      if (typeof created.id !== "string" || created.id === "") throw new ServiceError(TEXT.badAnswer, "no id");
      current.serviceId = created.id;
      let state = created;
      while (!current.cancelled && state.state !== "succeeded") {
        if (state.state === "failed" || state.state === "cancelled") {
          const said = state.error && typeof state.error.message === "string" ? state.error.message : "";
          throw new ServiceError("The rendering service could not render this view" + (said ? ": " + said : "."),
                                 state.error && typeof state.error.code === "string" ? state.error.code : state.state);
        }
        const progress = typeof state.progress === "number" ? Math.min(Math.max(state.progress, 0), 1) : 0;
        showProgress(state.state === "running" ? TEXT.running(progress) : TEXT.queued, progress);
        await delay(STATUS_EVERY_MS);
        if (current.cancelled) break;
        state = await serviceRequest(current.base, `/v1/renders/${encodeURIComponent(current.serviceId)}/status`,
                                     { api_key: apiKey });
      }
      if (current.cancelled) return;
      showProgress(TEXT.fetching, 1);
      const result = await serviceRequest(current.base, `/v1/renders/${encodeURIComponent(current.serviceId)}/result`,
                                          { api_key: apiKey });
      if (current.cancelled) return;
      const picture = asText(result.image);
      const bytes = isBase64(picture) ? base64ToBytes(picture) : new Uint8Array(0);
      if (bytes.length < 8 || bytes[0] !== 0x89 || bytes[1] !== 0x50 || bytes[2] !== 0x4e || bytes[3] !== 0x47) {
        throw new ServiceError(TEXT.badResult, "not a PNG");
      }
      performance.mark("quor-render-done");
      const took = formatSeconds(performance.now() - current.started);
      addRender({ url: URL.createObjectURL(new Blob([bytes], { type: "image/png" })), prompt: request.prompt,
                  style: ui.style.options[ui.style.selectedIndex].text, took, size: bytes.length });
      renderMessage(TEXT.done(took));
    } catch (failure) {
      if (current.cancelled) return;
      if (failure instanceof ServiceError) renderMessage(failure.message, failure.code, true);
      else renderMessage(TEXT.noBridge, String(failure && failure.message ? failure.message : failure), true);
    } finally {
      if (job === current) finishJob();
    }
  }

  function finishJob() {
    clearInterval(ticker);
    job = null;
    setRendering(false);
  }

  // Ends the progress at once. Requests already sent still run to their end; the page collects and drops
  // their answers, and asks the service to stop the job.
  function cancelRender() {
    if (job === null) return;
    const cancelled = job;
    cancelled.cancelled = true;
    finishJob();
    renderMessage(TEXT.cancelled);
    ui.renderStart.focus();
    if (cancelled.serviceId) {
      serviceRequest(cancelled.base, `/v1/renders/${encodeURIComponent(cancelled.serviceId)}/cancel`,
                     { api_key: apiKey }).catch(() => {});
    }
  }

  function addRender(render) {
    renderNumber += 1;
    render.number = renderNumber;
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.dataset.render = String(render.number);
    const thumbnail = document.createElement("img");
    thumbnail.src = render.url;
    thumbnail.alt = "";
    const words = document.createElement("span");
    const what = document.createElement("span");
    what.className = "what";
    what.textContent = `${render.number}. ${render.style}${render.prompt ? " — " + render.prompt : ""}`;
    const when = document.createElement("span");
    when.className = "when";
    when.textContent = `${new Date().toLocaleTimeString()} · ${render.took} · ${formatBytes(render.size)}`;
    words.append(what, when);
    button.append(thumbnail, words);
    button.setAttribute("aria-label", `Show render ${render.number}: ${render.style}${render.prompt ? " — " + render.prompt : ""}`);
    button.addEventListener("click", () => showResultOver(render));
    item.append(button);
    ui.history.prepend(item);
    ui.historyEmpty.hidden = true;
    showResultOver(render);
  }

  ui.renderForm.addEventListener("submit", (event) => {
    event.preventDefault();
    renderView();
  });
  ui.renderCancel.addEventListener("click", cancelRender);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && job !== null && !ui.keyDialog.open) cancelRender();
  });

  // ---- Settings ---------------------------------------------------------------------------------------------

  function validServiceUrl(text) {
    try {
      const url = new URL(text);
      return (url.protocol === "http:" || url.protocol === "https:") && url.hostname !== "" ? url.href.replace(/\/+$/, "") : "";
    } catch (notUrl) {
      return "";
    }
  }

  function loadSettings() {
    let stored = "";
    try { stored = localStorage.getItem(STORE_SERVICE) || ""; } catch (unavailable) { stored = ""; }
    const url = validServiceUrl(stored) || DEFAULT_SERVICE;
    ui.serviceUrl.value = url;
    ui.serviceUrl.dataset.saved = url;
  }

  function saveSettings(text) {
    const url = validServiceUrl(text.trim());
    if (!url) {
      ui.settingsMessage.textContent = TEXT.badAddress;
      ui.settingsMessage.className = "error";
      return;
    }
    try { localStorage.setItem(STORE_SERVICE, url); } catch (unavailable) { /* kept for this page only */ }
    ui.serviceUrl.value = url;
    ui.serviceUrl.dataset.saved = url;
    ui.settingsMessage.textContent = TEXT.addressSaved;
    ui.settingsMessage.className = "muted";
  }

  ui.settingsForm.addEventListener("submit", (event) => {
    event.preventDefault();
    saveSettings(ui.serviceUrl.value);
  });
  ui.settingsReset.addEventListener("click", () => saveSettings(DEFAULT_SERVICE));

  // ---- Start ------------------------------------------------------------------------------------------------

  // The browser leaves a control that takes the focus partly out of sight, which in a small palette is often:
  // the whole of it is brought into sight.
  document.addEventListener("focusin", (event) => {
    if (event.target instanceof Element) event.target.scrollIntoView({ block: "nearest", inline: "nearest" });
  });

  loadSettings();
  applySlider();
  drainAbandoned();

  window.setApiKey = setApiKey;
  window.onArchicadApiKey = setApiKey;
  window.reloadArchicadApiKey = reloadApiKey;
  window.showArchicadKeyDialog = () => { openKeyDialog(); };
  window.onArchicadExportStarted = exportStarted;
  window.receiveArchicadImage = receiveImage;
  window.onArchicadExportError = exportError;

  // Every callback is defined: from here on the add-on may call them.
  performance.mark("quor-ready");
  bridge.call("NotifyReady").catch(() => showMessage(ui.viewMessage, ui.viewCode, TEXT.noBridge, "", true));
})();
