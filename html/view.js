// The stage: the view that renders start from, as the add-on captures it or as a kept render's view comes back
// from the store, and a result over it with a before/after slider.
"use strict";
(function (quor) {
  const CAPTURE_TIMEOUT_MS = 30000;  // a capture whose picture or error has not come by then is given up
  const { texts, base64, pictures } = quor;

  const asText = (value) => (typeof value === "string" ? value : "");

  // A name for a captured view, under which the store keeps it.
  function newViewKey() {
    const random = crypto.getRandomValues(new Uint32Array(2));
    return `view-${Date.now().toString(36)}-${random[0].toString(16)}${random[1].toString(16)}`;
  }

  // bridge: the render bridge; onNewView(): a new picture of the view has taken the place of the one before,
  // and of any result over it.
  function attach(document, bridge, { onNewView }) {
    const $ = (id) => document.getElementById(id);
    const ui = {
      stage: $("stage"), viewImage: $("view-image"), resultImage: $("result-image"), divider: $("divider"),
      placeholder: $("placeholder"), busy: $("busy"), viewMessage: $("view-message"), viewCode: $("view-code"),
      compareControl: $("compare-control"), slider: $("compare-slider"), refresh: $("refresh"),
    };
    const say = (message, code, isError) => texts.showMessage(ui.viewMessage, ui.viewCode, message, code, isError);

    let captureBusy = false;
    // The view shown: { key, width, height, captured (ms since the epoch), base64 (its PNG as Base64, or null
    // until asked for), picture (its PNG Blob, for a kept view) }; null before the first.
    let current = null;
    // What the view's picture is loading: { base64 } of a capture, or a kept view's record and its URL.
    let pending = null;
    let keptUrl = "";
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
      say(texts.capturing);
    }

    // The user gets Refresh back; a picture or error that still comes later is shown as usual.
    function captureTimedOut() {
      setCaptureBusy(false);
      say(texts.captureTimedOut, "", true);
    }

    function receiveImage(picture) {
      setCaptureBusy(false);
      const text = asText(picture);
      if (text === "" || !base64.isBase64(text)) {
        say(texts.badPicture, "", true);
        return;
      }
      pending = { base64: text };
      ui.viewImage.src = "data:image/png;base64," + text;
    }

    // A kept view in place of the one shown: resolves once its picture is shown (true) or could not be (false).
    function showKept(view) {
      const url = URL.createObjectURL(view.picture);
      return new Promise((resolve) => {
        pending = { kept: view, url, settled: resolve };
        ui.viewImage.src = url;
      });
    }

    function exportError(code) {
      setCaptureBusy(false);
      const text = asText(code);
      say(texts.exportError(text), text, true);
    }

    function applySlider() {
      const shown = Number(ui.slider.value);
      ui.resultImage.style.clipPath = `inset(0 0 0 ${100 - shown}%)`;
      ui.divider.style.left = `calc(${100 - shown}% - 1px)`;
    }

    // A result's picture (its URL) over the view.
    function showResult(url) {
      ui.resultImage.src = url;
      ui.resultImage.hidden = false;
      ui.divider.hidden = false;
      ui.compareControl.hidden = false;
      applySlider();
    }

    function hideResult() {
      ui.resultImage.hidden = true;
      ui.divider.hidden = true;
      ui.compareControl.hidden = true;
      ui.resultImage.removeAttribute("src");
    }

    ui.viewImage.addEventListener("load", () => {
      if (pending === null) return;
      const loaded = pending;
      pending = null;
      if (current === null) performance.mark("quor-first-picture");
      const width = ui.viewImage.naturalWidth;
      const height = ui.viewImage.naturalHeight;
      if (keptUrl) URL.revokeObjectURL(keptUrl);
      keptUrl = loaded.kept ? loaded.url : "";
      current = loaded.kept ? { ...loaded.kept, base64: null }
                            : { key: newViewKey(), width, height, captured: Date.now(), base64: loaded.base64, picture: null };
      // The stage lays the picture's box out at this aspect (index.css).
      ui.stage.style.setProperty("--view-aspect", String(width / height));
      ui.viewImage.hidden = false;
      ui.placeholder.hidden = true;
      hideResult();
      if (loaded.kept) {
        loaded.settled(true);
      } else {
        onNewView();
        say(texts.captured(width, height, base64.byteLength(loaded.base64)));
      }
    });
    ui.viewImage.addEventListener("error", () => {
      if (pending !== null && pending.kept) {
        URL.revokeObjectURL(pending.url);
        pending.settled(false);
      }
      pending = null;
      say(texts.badPicture, "", true);
    });
    ui.refresh.addEventListener("click", () => {
      bridge.call("RefreshView").catch(() => say(texts.noBridge, "", true));
    });
    ui.slider.addEventListener("input", applySlider);
    applySlider();

    return {
      exportStarted, receiveImage, exportError, showResult, hideResult, showKept,
      // The view that a render starts from (as above), or null before the first.
      get current() { return current; },
      // Its picture as Base64.
      async base64() {
        const shown = current;
        if (shown.base64 === null) shown.base64 = await pictures.base64Of(shown.picture);
        return shown.base64;
      },
      get shown() { return current !== null; },
      get busy() { return captureBusy; },
      // For messages about the view that come from elsewhere (the add-on not reached).
      say,
    };
  }

  quor.view = { attach };
})(window.QuorRender = window.QuorRender || {});
