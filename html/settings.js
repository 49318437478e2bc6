// The service settings: the rendering service's address, kept in the page's local storage.
"use strict";
(function (quor) {
  const DEFAULT_SERVICE = "http://127.0.0.1:8765";
  const STORE_SERVICE = "quorRender.serviceUrl";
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

  // storage: where the address is kept (the page's local storage unless given).
  function attach(document, { storage } = {}) {
    const store = () => storage || window.localStorage;
    const $ = (id) => document.getElementById(id);
    const form = $("settings-form");
    const field = $("service-url");
    const message = $("settings-message");

    function load() {
      let stored = "";
      try { stored = store().getItem(STORE_SERVICE) || ""; } catch (unavailable) { stored = ""; }
      const url = validServiceUrl(stored) || DEFAULT_SERVICE;
      field.value = url;
      field.dataset.saved = url;
    }

    function save(text) {
      const url = validServiceUrl(text.trim());
      if (!url) {
        message.textContent = texts.badAddress(DEFAULT_SERVICE);
        message.className = "error";
        return;
      }
      try { store().setItem(STORE_SERVICE, url); } catch (unavailable) { /* kept for this page only */ }
      field.value = url;
      field.dataset.saved = url;
      message.textContent = texts.addressSaved;
      message.className = "muted";
    }

    form.addEventListener("submit", (event) => {
      event.preventDefault();
      save(field.value);
    });
    $("settings-reset").addEventListener("click", () => save(DEFAULT_SERVICE));
    load();

    // The address that renders go to: the one saved last.
    return { serviceBase: () => field.dataset.saved || DEFAULT_SERVICE };
  }

  quor.settings = { attach };
})(window.QuorRender = window.QuorRender || {});
