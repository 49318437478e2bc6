// The page's one way to the add-on: the script object that the host registers in this page's browser.
"use strict";
window.QuorBridge = (() => {
  const LOOK_EVERY_MS = 50;
  const WAIT_MS = 5000;

  // The host may register its object only after the page's scripts have started.
  function waitFor(name) {
    return new Promise((resolve, reject) => {
      const deadline = Date.now() + WAIT_MS;
      (function look() {
        if (window[name]) resolve(window[name]);
        else if (Date.now() >= deadline) reject(new Error(name + " did not appear"));
        else setTimeout(look, LOOK_EVERY_MS);
      })();
    });
  }

  // Functions take one argument or none and answer a value, or a promise of one: the host decides which.
  function connect(name) {
    const object = waitFor(name);
    return {
      ready: object,
      call(fn, argument) {
        return object.then((bridge) => (argument === undefined ? bridge[fn]() : bridge[fn](argument)));
      },
    };
  }

  // The palette shows our own page only: a link elsewhere is not followed inside it.
  document.addEventListener("click", (event) => {
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (link === null || link.hasAttribute("download")) return;
    const target = new URL(link.href, location.href);
    if (target.origin !== location.origin || target.pathname !== location.pathname) event.preventDefault();
  });

  return { connect };
})();
