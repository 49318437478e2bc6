// The render workspace: the current view from the add-on, renders through the add-on's HTTP relay to the
// rendering service, the results beside the view. This script joins the page's parts (loaded before it) and
// answers the add-on's callbacks; it holds the key's state and the render form.
"use strict";
(() => {
  const quor = window.QuorRender;
  const { texts } = quor;
  const bridge = window.QuorBridge.connect("QuorRenderBridge");
  const $ = (id) => document.getElementById(id);
  const ui = {
    keyState: $("key-state"),
    renderForm: $("render-form"), prompt: $("prompt"), style: $("style"),
    renderStart: $("render-start"), renderCancel: $("render-cancel"),
    progressBox: $("progress-box"), progress: $("progress"), progressText: $("progress-text"), elapsed: $("elapsed"),
    renderMessage: $("render-message"), renderCode: $("render-code"), download: $("download"),
  };

  // A result over the view, marked in the list and offered as a download.
  function showResult(render) {
    sessionList.markCurrent(render);
    view.showResult(render.url);
    ui.download.href = render.url;
    ui.download.download = `quor-render-${render.number}.png`;
    ui.download.hidden = false;
  }

  // A new view has taken the place of the result over it.
  function dropResult() {
    sessionList.markCurrent(null);
    ui.download.hidden = true;
  }

  const settings = quor.settings.attach(document);
  const view = quor.view.attach(document, bridge, { onNewView: dropResult });
  const sessionList = quor.sessionList.attach(document, { onPick: showResult });
  const keyDialog = quor.keyDialog.attach(document, bridge);
  const relay = quor.relay.connect(bridge);

  // ---- The key ----------------------------------------------------------------------------------------------

  // The page shows whether a key is stored; the key itself goes only into the service's request bodies.
  let apiKey = "";
  // The add-on answers NotifyReady with a key script and captures by itself if it owes a capture; so does its
  // SaveApiKey for our own dialog. A key saved in the key palette captures nothing: the page asks then.
  let readyKeyScriptSeen = false;

  function setApiKey(key) {
    apiKey = typeof key === "string" ? key : "";
    const stored = apiKey.length > 0;
    ui.keyState.textContent = stored ? texts.keyStored : texts.noKey;
    ui.keyState.dataset.stored = String(stored);
  }

  // Called once at the end of every key script.
  function reloadApiKey() {
    const fromKeyPalette = readyKeyScriptSeen && !keyDialog.saving;
    readyKeyScriptSeen = true;
    bridge.call("GetApiKey").then((key) => {
      setApiKey(key);
      if (fromKeyPalette && apiKey && !view.shown && !view.busy) return bridge.call("RefreshView");
      return undefined;
    }).catch(() => {});
  }

  // ---- Renders ----------------------------------------------------------------------------------------------

  const service = quor.service.connect(relay, { apiKey: () => apiKey });
  let job = null;  // the render in progress: the service's { done, cancel }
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

  const PROGRESS_TEXTS = { queued: () => texts.queued, running: texts.running, fetching: () => texts.fetching };

  function renderMessage(message, code, isError) {
    texts.showMessage(ui.renderMessage, ui.renderCode, message, code, isError);
  }

  async function renderView() {
    if (job !== null) return;
    if (!view.picture) { renderMessage(texts.needView, "", true); return; }
    if (!apiKey) { renderMessage(texts.needKey, "", true); keyDialog.open(); return; }
    const started = performance.now();
    const request = { view: view.picture, prompt: ui.prompt.value.trim(), style: ui.style.value };
    const styleName = ui.style.options[ui.style.selectedIndex].text;
    performance.mark("quor-render-start");
    setRendering(true);
    renderMessage("");
    showProgress(texts.sending, null);
    ui.elapsed.textContent = texts.formatSeconds(0);
    ticker = setInterval(() => { ui.elapsed.textContent = texts.formatSeconds(performance.now() - started); }, 100);
    const current = service.render(settings.serviceBase(), request,
                                   (state, fraction) => showProgress(PROGRESS_TEXTS[state](fraction), fraction));
    job = current;
    try {
      const bytes = await current.done;
      if (bytes === null) return;
      performance.mark("quor-render-done");
      const took = texts.formatSeconds(performance.now() - started);
      const render = sessionList.add({ url: URL.createObjectURL(new Blob([bytes], { type: "image/png" })),
                                       prompt: request.prompt, style: styleName, took, size: bytes.length });
      showResult(render);
      renderMessage(texts.done(took));
    } catch (failure) {
      if (failure instanceof quor.service.ServiceError) renderMessage(failure.message, failure.code, true);
      else renderMessage(texts.noBridge, String(failure && failure.message ? failure.message : failure), true);
    } finally {
      if (job === current) finishJob();
    }
  }

  function finishJob() {
    clearInterval(ticker);
    job = null;
    setRendering(false);
  }

  // Ends the progress at once; the service client collects and drops what the render's requests still answer.
  function cancelRender() {
    if (job === null) return;
    job.cancel();
    finishJob();
    renderMessage(texts.cancelled);
    ui.renderStart.focus();
  }

  ui.renderForm.addEventListener("submit", (event) => {
    event.preventDefault();
    renderView();
  });
  ui.renderCancel.addEventListener("click", cancelRender);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && job !== null && !keyDialog.isOpen) cancelRender();
  });

  // ---- Start ------------------------------------------------------------------------------------------------

  // The browser leaves a control that takes the focus partly out of sight, which in a small palette is often:
  // the whole of it is brought into sight.
  document.addEventListener("focusin", (event) => {
    if (event.target instanceof Element) event.target.scrollIntoView({ block: "nearest", inline: "nearest" });
  });

  relay.drainAbandoned();

  window.setApiKey = setApiKey;
  window.onArchicadApiKey = setApiKey;
  window.reloadArchicadApiKey = reloadApiKey;
  window.showArchicadKeyDialog = () => { keyDialog.open(); };
  window.onArchicadExportStarted = view.exportStarted;
  window.receiveArchicadImage = view.receiveImage;
  window.onArchicadExportError = view.exportError;

  // Every callback is defined: from here on the add-on may call them.
  performance.mark("quor-ready");
  bridge.call("NotifyReady").catch(() => view.say(texts.noBridge, "", true));
})();
