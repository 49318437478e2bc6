// The stage: the current view as the add-on captures it, and a result over it with a before/after slider.
"use strict";
(function (quor) {
  const CAPTURE_TIMEOUT_MS = 30000;  // a capture whose picture or error has not come by then is given up
  const { texts, base64 } = quor;

  const asText = (value) => (typeof value === "string" ? value : "");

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
    let viewBase64 = "";
    let viewShown = false;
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
      pendingPicture = text;
      ui.viewImage.src = "data:image/png;base64," + text;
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
      if (!pendingPicture) return;
      viewBase64 = pendingPicture;
      pendingPicture = "";
      if (!viewShown) performance.mark("quor-first-picture");
      viewShown = true;
      // The stage lays the picture's box out at this aspect (index.css).
      ui.stage.style.setProperty("--view-aspect", String(ui.viewImage.naturalWidth / ui.viewImage.naturalHeight));
      ui.viewImage.hidden = false;
      ui.placeholder.hidden = true;
      hideResult();
      onNewView();
      say(texts.captured(ui.viewImage.naturalWidth, ui.viewImage.naturalHeight, base64.byteLength(viewBase64)));
    });
    ui.viewImage.addEventListener("error", () => {
      pendingPicture = "";
      say(texts.badPicture, "", true);
    });
    ui.refresh.addEventListener("click", () => {
      bridge.call("RefreshView").catch(() => say(texts.noBridge, "", true));
    });
    ui.slider.addEventListener("input", applySlider);
    applySlider();

    return {
      exportStarted, receiveImage, exportError, showResult,
      // Which view a render starts from: the picture as Base64 ("" before the first).
      get picture() { return viewBase64; },
      get shown() { return viewShown; },
      get busy() { return captureBusy; },
      // For messages about the view that come from elsewhere (the add-on not reached).
      say,
    };
  }

  quor.view = { attach };
})(window.QuorRender = window.QuorRender || {});
