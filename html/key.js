// The key palette's page: shows the stored key, saves or cancels through "QuorRenderKeyBridge".
"use strict";
(() => {
  const SAVE_FAILED = "The key could not be saved. Check that your user folder can be written to, then try again.";
  const NO_BRIDGE = "The add-on is not connected to this page.";

  const bridge = window.QuorBridge.connect("QuorRenderKeyBridge");
  const $ = (id) => document.getElementById(id);
  const form = $("key-form");
  const field = $("key-field");
  const toggle = $("key-toggle");
  const error = $("key-error");
  const cancel = $("key-cancel");
  const save = $("key-save");

  // In a short palette the line may lie below what the form shows.
  function showError(text) {
    error.textContent = text;
    if (text) error.scrollIntoView({ block: "nearest" });
  }

  function setKeyVisible(visible) {
    field.type = visible ? "text" : "password";
    toggle.textContent = visible ? "Hide" : "Show";
    toggle.setAttribute("aria-pressed", String(visible));
  }

  function setBusy(busy) {
    save.disabled = busy;
    cancel.disabled = busy;
  }

  // Bumped by every edit of the field, so that an answer that comes late never replaces what the user typed.
  let edits = 0;
  field.addEventListener("input", () => { edits += 1; });

  // Each opening shows the key as stored now: it may have changed since, from the render page. The form is busy
  // until the answer is in.
  async function loadKey() {
    showError("");
    setKeyVisible(false);
    setBusy(false);
    form.setAttribute("aria-busy", "true");
    const editsBefore = edits;
    let key = "";
    let reached = true;
    try {
      key = await bridge.call("GetApiKey");
    } catch (failure) {
      reached = false;
    }
    form.removeAttribute("aria-busy");
    if (!reached) showError(NO_BRIDGE);
    if (edits !== editsBefore) return;
    field.value = typeof key === "string" ? key : "";
    field.focus();
    field.select();
  }

  async function saveKey() {
    showError("");
    setBusy(true);
    let saved = false;
    try {
      saved = (await bridge.call("SaveApiKey", field.value)) === true;
    } catch (failure) {
      saved = false;
    }
    setBusy(false);
    // On success the add-on hides the palette; on failure it stays, and says why here.
    if (!saved) {
      field.focus();
      showError(SAVE_FAILED);
    }
  }

  function cancelKey() {
    showError("");
    bridge.call("Cancel").catch(() => showError(NO_BRIDGE));
  }

  form.addEventListener("submit", (event) => {
    event.preventDefault();
    if (!save.disabled) saveKey();
  });
  cancel.addEventListener("click", cancelKey);
  toggle.addEventListener("click", () => setKeyVisible(field.type === "password"));
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && !event.defaultPrevented) {
      event.preventDefault();
      cancelKey();
    }
  });

  window.quorKeyOpened = () => { loadKey(); };
  loadKey();
})();
