// The variations of the request in hand, side by side: each with its own progress, then its result, which its
// button shows over the view. They stay until the next request.
"use strict";
(function (quor) {
  const { texts } = quor;

  // onOpen(render): the user asks for a variation's render over its view.
  function attach(document, { onOpen }) {
    const list = document.getElementById("runs");
    let urls = [];

    function element(tag, className) {
      const made = document.createElement(tag);
      made.className = className;
      return made;
    }

    // One variation's cell: its progress, its outcome.
    function cell(variation, variations) {
      const item = element("li", "run");
      const open = element("button", "run-open");
      open.type = "button";
      open.hidden = true;
      open.setAttribute("aria-label", texts.showRun(variation, variations));
      const progress = element("progress", "run-progress");
      progress.max = 100;
      progress.setAttribute("aria-label", texts.runProgress(variation, variations));
      const words = element("p", "run-text");
      const code = element("code", "run-code");
      code.hidden = true;
      item.append(open, progress, words, code);
      list.append(item);

      function say(text, failureCode = "", isError = false) {
        words.textContent = text;
        words.className = isError ? "run-text error" : "run-text";
        code.textContent = failureCode;
        code.hidden = !failureCode;
      }
      const settle = () => { progress.hidden = true; };
      return {
        progress(text, fraction) {
          say(text);
          if (fraction === null) progress.removeAttribute("value");
          else progress.value = Math.round(fraction * 100);
        },
        done(render) {
          settle();
          const url = URL.createObjectURL(render.thumbnail);
          urls.push(url);
          const thumbnail = document.createElement("img");
          thumbnail.src = url;
          thumbnail.alt = "";
          open.replaceChildren(thumbnail);
          open.dataset.render = String(render.id);
          open.addEventListener("click", () => onOpen(render));
          open.hidden = false;
          say(texts.runDone(render.took, render.seed));
        },
        failed(message, failureCode) {
          settle();
          say(message, failureCode, true);
        },
        cancelled() {
          settle();
          say(texts.runCancelled);
        },
      };
    }

    return {
      // Cells for the variations given ({ variation, variations }, numbered from 1) in place of those of the
      // request before; answers one for each.
      begin(runs) {
        list.replaceChildren();
        for (const url of urls) URL.revokeObjectURL(url);
        urls = [];
        list.dataset.count = String(runs.length);
        list.hidden = false;
        return runs.map(({ variation, variations }) => cell(variation, variations));
      },
      markCurrent(id) {
        for (const open of list.querySelectorAll(".run-open")) {
          open.setAttribute("aria-current", String(open.dataset.render === String(id)));
        }
      },
      // A render gone from the store can no longer be shown from its cell.
      forget(id) {
        for (const open of list.querySelectorAll(`.run-open[data-render="${id}"]`)) open.hidden = true;
      },
    };
  }

  quor.runs = { attach };
})(window.QuorRender = window.QuorRender || {});
