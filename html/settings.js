// The service settings, kept in the page's local storage: the rendering service's address, and the space that kept
// renders may take.
"use strict";
(function (quor) {
  const DEFAULT_SERVICE = "http://127.0.0.1:8765";
  const STORE_SERVICE = "quorRender.serviceUrl";
  const DEFAULT_LIMIT_MB = 256;
  const LARGEST_LIMIT_MB = 100000;
  const STORE_LIMIT = "quorRender.keptMegabytes";
  const MEGABYTE = 1048576;
  const { texts } = quor;

  // An http or https address with a host, without a trailing slash; "" for anything else.
  function validServiceUrl(text) {
    try {
      const url = new URL(text);
      return (url.protocol === "http:" || url.protocol === "https:") && url.hostname !== "" ? url.href.replace(/\/+$/, "") : "";
    } catch (notUrl) {
      return "";
    }
  }

  // A whole number of megabytes that kept renders may take, from 1 up; null for anything else.
  function validLimit(text) {
    const megabytes = /^\s*\d+\s*$/.test(text) ? Number(text) : 0;
    return megabytes >= 1 && megabytes <= LARGEST_LIMIT_MB ? megabytes : null;
  }

  // storage: where the settings are kept (the page's local storage unless given); onLimit(bytes): the user has
  // saved another space for kept renders.
  function attach(document, { storage, onLimit = () => {} } = {}) {
    const store = () => storage || window.localStorage;
    const $ = (id) => document.getElementById(id);
    const form = $("settings-form");
    const field = $("service-url");
    const message = $("settings-message");
    const limitField = $("store-limit");
    const limitMessage = $("store-message");

    function tell(line, text, isError) {
      line.textContent = text;
      line.className = isError ? "error" : "muted";
    }

    function read(key) {
      try { return store().getItem(key) || ""; } catch (unavailable) { return ""; }
    }

    function keep(key, value) {
      try { store().setItem(key, value); } catch (unavailable) { /* kept for this page only */ }
    }

    function load() {
      const url = validServiceUrl(read(STORE_SERVICE)) || DEFAULT_SERVICE;
      field.value = url;
      field.dataset.saved = url;
      const megabytes = validLimit(read(STORE_LIMIT)) || DEFAULT_LIMIT_MB;
      limitField.value = String(megabytes);
      limitField.dataset.saved = String(megabytes);
    }

    function save(text) {
      const url = validServiceUrl(text.trim());
      if (!url) {
        tell(message, texts.badAddress(DEFAULT_SERVICE), true);
        return;
      }
      keep(STORE_SERVICE, url);
      field.value = url;
      field.dataset.saved = url;
      tell(message, texts.addressSaved, false);
    }

    form.addEventListener("submit", (event) => {
      event.preventDefault();
      save(field.value);
    });
    $("settings-reset").addEventListener("click", () => save(DEFAULT_SERVICE));

    $("store-form").addEventListener("submit", (event) => {
      event.preventDefault();
      const megabytes = validLimit(limitField.value);
      if (megabytes === null) {
        tell(limitMessage, texts.badLimit(LARGEST_LIMIT_MB), true);
        return;
      }
      keep(STORE_LIMIT, String(megabytes));
      limitField.value = String(megabytes);
      limitField.dataset.saved = String(megabytes);
      tell(limitMessage, texts.limitSaved(megabytes * MEGABYTE), false);
      onLimit(megabytes * MEGABYTE);
    });
    load();

    return {
      // The address that renders go to: the one saved last.
      serviceBase: () => field.dataset.saved || DEFAULT_SERVICE,
      // The bytes that kept renders may take.
      keptLimit: () => Number(limitField.dataset.saved) * MEGABYTE,
    };
  }

  quor.settings = { attach };
})(window.QuorRender = window.QuorRender || {});
