// The render workspace: the current view from the add-on, renders through the add-on's HTTP relay to the
// rendering service, the results over the view and kept in the page's storage. This script joins the page's parts
// (loaded before it) and answers the add-on's callbacks; it holds the key's state, the render form and the
// request in hand.
"use strict";
(() => {
  const quor = window.QuorRender;
  const { texts, pictures } = quor;
  const bridge = window.QuorBridge.connect("QuorRenderBridge");
  const $ = (id) => document.getElementById(id);
  const ui = {
    keyState: $("key-state"),
    renderForm: $("render-form"), prompt: $("prompt"), negativePrompt: $("negative-prompt"), style: $("style"),
    variations: $("variations"), strength: $("strength"), strengthValue: $("strength-value"), seed: $("seed"),
    renderStart: $("render-start"), renderCancel: $("render-cancel"), elapsed: $("elapsed"),
    renderMessage: $("render-message"), renderCode: $("render-code"), download: $("download"),
  };

  const settings = quor.settings.attach(document, { onLimit: applyLimit });
  const view = quor.view.attach(document, bridge, { onNewView: dropResult });
  const keptList = quor.keptList.attach(document, { onOpen: showRender, onDelete: deleteRender });
  const runs = quor.runs.attach(document, { onOpen: showRender });
  const keyDialog = quor.keyDialog.attach(document, bridge);
  const relay = quor.relay.connect(bridge);

  // ---- The key ----------------------------------------------------------------------------------------------

  // The page shows whether a key is stored; the key itself goes only into the service's request bodies.
  let apiKey = "";
  let keyArrived;
  const keyKnown = new Promise((resolve) => { keyArrived = resolve; });
  // The add-on answers NotifyReady with a key script and captures by itself if it owes a capture; so does its
  // SaveApiKey for our own dialog. A key saved in the key palette captures nothing: the page asks then.
  let readyKeyScriptSeen = false;

  function setApiKey(key) {
    apiKey = typeof key === "string" ? key : "";
    const stored = apiKey.length > 0;
    ui.keyState.textContent = stored ? texts.keyStored : texts.noKey;
    ui.keyState.dataset.stored = String(stored);
    keyArrived();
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

  // ---- Kept renders -----------------------------------------------------------------------------------------

  let store = null;  // once opened
  let shownRender = null;  // the render over the view

  function showUsage() {
    keptList.showUsage(store.renders().length, store.usage(), store.limit);
  }

  // A render over the view it came from: that view comes back from the store where another one is shown.
  async function showRender(render) {
    const from = store.view(render.view);
    if (from !== undefined && (view.current === null || view.current.key !== from.key) && await view.showKept(from)) {
      view.say(texts.keptView(render, from));
    }
    shownRender = render;
    const url = keptList.pictureUrl(render.id);
    view.showResult(url);
    keptList.markCurrent(render.id);
    runs.markCurrent(render.id);
    ui.download.href = url;
    ui.download.download = `quor-render-${render.id}.png`;
    ui.download.hidden = false;
  }

  // A new view has taken the place of the result over it.
  function dropResult() {
    shownRender = null;
    keptList.markCurrent(null);
    runs.markCurrent(null);
    ui.download.hidden = true;
  }

  // A render gone from the store: from the list, from its variation's cell and from over the view.
  function forget(render) {
    if (shownRender !== null && shownRender.id === render.id) {
      view.hideResult();
      dropResult();
    }
    keptList.remove(render.id);
    runs.forget(render.id);
  }

  function forgetDropped(dropped) {
    for (const render of dropped) forget(render);
    if (dropped.length > 0) keptList.note(texts.dropped(dropped.length, store.limit));
  }

  async function deleteRender(render) {
    await store.removeRender(render.id);
    forget(render);
    keptList.note(texts.deleted(render));
    showUsage();
  }

  async function applyLimit(bytes) {
    if (store === null) return;
    forgetDropped(await store.setLimit(bytes));
    showUsage();
  }

  // The view shown, in the store (once) for the renders that come from it: answers its key.
  async function keepShownView() {
    const shown = view.current;
    if (store.view(shown.key) === undefined) {
      const picture = shown.picture || pictures.pngBlob(quor.base64.decode(shown.base64));
      await store.keepView({ key: shown.key, picture, thumbnail: await pictures.thumbnail(picture), width: shown.width,
                             height: shown.height, captured: shown.captured });
    }
    return shown.key;
  }

  // A job's result into the store and the list.
  async function keep(job, { bytes, seed }) {
    const picture = pictures.pngBlob(bytes);
    let thumbnail;
    try {
      thumbnail = await pictures.thumbnail(picture);
    } catch (undecodable) {
      throw new quor.service.ServiceError(texts.badResult, "not a PNG");
    }
    const { render, kept, dropped } = await store.add({ created: Date.now(), took: Date.now() - job.started, ...job.settings,
                                                         seed, view: job.view, picture, thumbnail });
    keptList.add(render, store.view(render.view));
    forgetDropped(dropped);
    if (!kept && store.persistent) keptList.note(texts.keepFailed, true);
    showUsage();
    return render;
  }

  // ---- Renders ----------------------------------------------------------------------------------------------

  const service = quor.service.connect(relay, { apiKey: () => apiKey });
  // The request in hand: { cancels (one for each job), cancelled, opened (one of its renders was shown) }.
  let batch = null;
  let ticker = 0;

  function setRendering(rendering) {
    ui.renderStart.disabled = rendering;
    ui.renderCancel.hidden = !rendering;
    ui.elapsed.hidden = !rendering;
    for (const control of [ui.prompt, ui.negativePrompt, ui.style, ui.variations, ui.strength, ui.seed]) {
      control.disabled = rendering;
    }
  }

  const STEP_TEXTS = {
    sending: () => texts.sending,
    resumed: () => texts.resumed,
    queued: () => texts.queued,
    running: (fraction) => texts.running(fraction),
    fetching: () => texts.fetching,
    busy: ({ status, seconds }) => texts.busy(status, seconds),
    reconnecting: ({ seconds }) => texts.reconnecting(seconds),
  };

  function renderMessage(message, code, isError) {
    texts.showMessage(ui.renderMessage, ui.renderCode, message, code, isError);
  }

  // What the form asks for; null where its seed is not one.
  function readForm() {
    const seedText = ui.seed.value.trim();
    const seed = seedText === "" ? null : Number(seedText);
    if (seed !== null && !(/^\d+$/.test(seedText) && seed <= quor.service.LARGEST_SEED)) return null;
    return {
      settings: {
        prompt: ui.prompt.value.trim(), negativePrompt: ui.negativePrompt.value.trim(), style: ui.style.value,
        styleName: ui.style.options[ui.style.selectedIndex].text, strength: Number(ui.strength.value),
      },
      seed,
      variations: Number(ui.variations.value),
    };
  }

  // One job of the request in hand, new or picked up again: { render }, { failure: [message, code] } or
  // { cancelled: true }. The job is in the store from its creation at the service to its end.
  async function runJob(current, job, cell, viewBase64) {
    let key = job.id ? job.key : "";
    let settled = false;
    const handlers = {
      progress: (step, detail) => cell.progress(STEP_TEXTS[step](detail), typeof detail === "number" ? detail : null),
      created: (id) => {
        key = `${job.base} ${id}`;
        return store.keepJob({ ...job, key, id });
      },
    };
    // A job picked up again asks with the key, which the add-on sends once the page is ready.
    if (job.id) await keyKnown;
    const work = job.id ? service.resume(job.base, job.id, handlers)
                        : service.render(job.base, { view: viewBase64, ...job.settings, seed: job.seed }, handlers);
    // The job leaves the store at once: a reload before its last request comes back does not pick it up again.
    const cancel = () => {
      work.cancel();
      if (key) store.dropJob(key);
      if (!settled) cell.cancelled();
    };
    if (current.cancelled) cancel();
    else current.cancels.push(cancel);
    try {
      const outcome = await work.done;
      if (outcome === null) return { cancelled: true };
      const render = await keep(job, outcome);
      cell.done(render);
      if (!current.opened) {
        current.opened = true;
        await showRender(render);
      }
      return { render };
    } catch (failure) {
      const isServiceError = failure instanceof quor.service.ServiceError;
      const said = isServiceError ? [failure.message, failure.code]
        : [texts.noBridge, String(failure && failure.message ? failure.message : failure)];
      if (!current.cancelled) cell.failed(...said);
      return { failure: said };
    } finally {
      settled = true;
      if (key) await store.dropJob(key);
    }
  }

  // The jobs of one request side by side, each in its cell; the request's outcome in the render message.
  async function runBatch(current, jobs, viewBase64) {
    const started = Math.min(...jobs.map((job) => job.started));
    const cells = runs.begin(jobs);
    renderMessage("");
    ui.elapsed.textContent = texts.formatSeconds(Date.now() - started);
    ticker = setInterval(() => { ui.elapsed.textContent = texts.formatSeconds(Date.now() - started); }, 100);
    const outcomes = await Promise.all(jobs.map((job, at) => runJob(current, job, cells[at], viewBase64)));
    if (current.cancelled) return;
    finishBatch();
    performance.mark("quor-render-done");
    const took = texts.formatSeconds(Date.now() - started);
    const rendered = outcomes.filter((outcome) => outcome.render).length;
    const failure = outcomes.find((outcome) => outcome.failure);
    if (rendered === 0) renderMessage(failure.failure[0], failure.failure[1], true);
    else if (jobs.length === 1) renderMessage(texts.done(took));
    else if (rendered === jobs.length) renderMessage(texts.doneAll(rendered, took));
    else renderMessage(texts.doneSome(rendered, jobs.length, took));
  }

  function beginBatch() {
    batch = { cancels: [], cancelled: false, opened: false };
    setRendering(true);
    return batch;
  }

  async function renderView() {
    if (batch !== null || store === null) return;
    if (view.current === null) { renderMessage(texts.needView, "", true); return; }
    if (!apiKey) { renderMessage(texts.needKey, "", true); keyDialog.open(); return; }
    const request = readForm();
    if (request === null) {
      renderMessage(texts.badSeed, "", true);
      ui.seed.focus();
      return;
    }
    const current = beginBatch();
    performance.mark("quor-render-start");
    renderMessage("");
    let viewKey;
    let viewBase64;
    try {
      [viewKey, viewBase64] = await Promise.all([keepShownView(), view.base64()]);
    } catch (unreadable) {
      if (!current.cancelled) finishBatch();
      renderMessage(texts.badPicture, "", true);
      return;
    }
    if (current.cancelled) return;
    const base = settings.serviceBase();
    const started = Date.now();
    const { variations } = request;
    // Each variation a seed of its own: the one asked for, then those after it.
    const jobs = Array.from({ length: variations }, (unused, at) => ({
      base, view: viewKey, started, variation: at + 1, variations, settings: request.settings,
      seed: request.seed === null ? null : (request.seed + at) % (quor.service.LARGEST_SEED + 1),
    }));
    await runBatch(current, jobs, viewBase64);
  }

  function finishBatch() {
    clearInterval(ticker);
    batch = null;
    setRendering(false);
  }

  // Ends the progress at once; the service client collects and drops what the jobs' requests still answer.
  function cancelRender() {
    if (batch === null) return;
    batch.cancelled = true;
    for (const cancel of batch.cancels) cancel();
    finishBatch();
    renderMessage(texts.cancelled);
    ui.renderStart.focus();
  }

  ui.renderForm.addEventListener("submit", (event) => {
    event.preventDefault();
    renderView();
  });
  ui.renderCancel.addEventListener("click", cancelRender);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && batch !== null && !keyDialog.isOpen) cancelRender();
  });
  ui.strength.addEventListener("input", () => { ui.strengthValue.textContent = Number(ui.strength.value).toFixed(2); });

  // ---- Start ------------------------------------------------------------------------------------------------

  // The browser leaves a control that takes the focus partly out of sight, which in a small palette is often:
  // the whole of it is brought into sight.
  document.addEventListener("focusin", (event) => {
    if (event.target instanceof Element) event.target.scrollIntoView({ block: "nearest", inline: "nearest" });
  });

  relay.drainAbandoned();

  // Renders wait for the store; the jobs that a page before this one left running are picked up again.
  ui.renderStart.disabled = true;
  quor.store.open({ limit: settings.keptLimit() }).then((opened) => {
    store = opened;
    for (const render of store.renders()) keptList.add(render, store.view(render.view));
    showUsage();
    if (!store.persistent) keptList.note(texts.notKept, true);
    const left = store.jobs().sort((a, b) => a.started - b.started || a.variation - b.variation);
    if (left.length > 0) runBatch(beginBatch(), left, null);
    else ui.renderStart.disabled = false;
  });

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
