// Every sentence that the render page shows, and the status lines that show a sentence with a code beneath it.
"use strict";
(function (quor) {
  function formatBytes(count) {
    if (count >= 1048576) return (count / 1048576).toFixed(1) + " MB";
    return (count === 0 ? 0 : Math.max(1, Math.round(count / 1024))) + " KB";
  }

  function formatSeconds(ms) { return (ms / 1000).toFixed(1) + " s"; }

  const formatMegabytes = (count) => Math.round(count / 1048576) + " MB";

  // The time of day for today, the date as well for any other day.
  function formatMoment(ms) {
    const moment = new Date(ms);
    return moment.toDateString() === new Date().toDateString() ? moment.toLocaleTimeString() : moment.toLocaleString();
  }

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
  const RELAY_ERROR_UNKNOWN = "The request failed.";

  const sentenceFor = (table, unknown) => (code) => {
    const known = table.find(([pattern]) => pattern.test(code));
    return known ? known[1] : unknown;
  };

  // "Photoreal — the prompt", or the style alone for an empty prompt.
  const renderName = (render) => `${render.styleName}${render.prompt ? " — " + render.prompt : ""}`;
  const butSaid = (said) => (said ? ": " + said : ".");
  const plural = (count, one, many) => `${count} ${count === 1 ? one : many}`;
  // "Variation 2 of 4", or "The render" when it is the only one.
  const runName = (variation, variations) => (variations === 1 ? "The render" : `Variation ${variation} of ${variations}`);

  // A line that shows a sentence (an error or not) and, where there is one, the code beneath it.
  function showMessage(line, codeLine, message, code, isError) {
    line.textContent = message;
    line.className = isError ? "error" : "muted";
    codeLine.textContent = code || "";
    codeLine.hidden = !code;
  }

  quor.texts = {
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
    resumed: "Picked up again after a reload: asking the service…",
    busy: (status, seconds) => `The rendering service is busy (${status}): trying again in ${seconds} s…`,
    reconnecting: (seconds) => `The connection to the rendering service was lost: trying again in ${seconds} s…`,
    runDone: (ms, seed) => `Rendered in ${formatSeconds(ms)}${seed === null ? "" : ", seed " + seed}.`,
    runCancelled: "Cancelled.",
    runProgress: (variation, variations) => `${runName(variation, variations)}: progress`,
    showRun: (variation, variations) => `Show ${variations === 1 ? "the render" : runName(variation, variations).toLowerCase()}`,
    done: (s) => `Rendered in ${s}.`,
    doneAll: (count, s) => `${count} variations rendered in ${s}.`,
    doneSome: (ok, count, s) => `${ok} of ${count} variations rendered in ${s}.`,
    cancelled: "Render cancelled.",
    badSeed: "The seed must be a whole number from 0 to 4294967295.",
    badAddress: (example) => `Enter an http or https address, for example ${example}.`,
    addressSaved: "Address saved.",
    badLimit: (most) => `Enter a whole number of megabytes from 1 to ${most}.`,
    limitSaved: (limit) => `Renders are kept up to ${formatMegabytes(limit)}.`,
    badAnswer: "The service sent an answer this page cannot read.",
    badResult: "The service sent a result that is not a PNG picture.",
    serviceAnswered: (status, said) => `The rendering service answered ${status}${butSaid(said)}`,
    renderFailed: (said) => `The rendering service could not render this view${butSaid(said)}`,
    renderTitle: (render) => `${render.id}. ${renderName(render)}`,
    renderFacts: (render) => `${formatMoment(render.created)} · ${formatSeconds(render.took)} · ${formatBytes(render.picture.size)}`,
    renderSettings: (render) => [render.seed === null ? "No seed" : `Seed ${render.seed}`, `strength ${render.strength}`,
                                 ...(render.negativePrompt ? [`negative: ${render.negativePrompt}`] : [])].join(" · "),
    showRender: (render) => `Show render ${render.id}: ${renderName(render)}`,
    downloadRender: (render) => `Download render ${render.id}`,
    deleteRender: (render) => `Delete render ${render.id}`,
    deleted: (render) => `Render ${render.id} deleted.`,
    keptView: (render, view) => `The view of render ${render.id}, captured ${formatMoment(view.captured)}. ` +
                                "Press Refresh view for the current one.",
    usage: (count, bytes, limit) => `${plural(count, "render", "renders")} kept · ${formatBytes(bytes)} of ${formatMegabytes(limit)}`,
    dropped: (count, limit) => `${count === 1 ? "The oldest render was" : `The ${count} oldest renders were`} dropped to ` +
                               `keep within ${formatMegabytes(limit)}.`,
    notKept: "This browser does not let the page keep renders: they stay only until the page is closed.",
    keepFailed: "The browser's storage did not take the last render: it stays only until the page is closed.",
    exportError: sentenceFor(EXPORT_ERRORS, EXPORT_ERROR_UNKNOWN),
    relayError: sentenceFor(RELAY_ERRORS, RELAY_ERROR_UNKNOWN),
    formatSeconds,
    showMessage,
  };
})(window.QuorRender = window.QuorRender || {});
