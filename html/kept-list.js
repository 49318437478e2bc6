// The renders of this session: numbered from 1 as they come, the newest first, each a button that shows it again.
"use strict";
(function (quor) {
  const { texts } = quor;

  // onPick(render): the user asks for a render of the list.
  function attach(document, { onPick }) {
    const list = document.getElementById("history");
    const empty = document.getElementById("history-empty");
    let count = 0;

    // render: { url, prompt, style (as the user picked it), took, size (bytes) }. Answers it with its number.
    function add(render) {
      count += 1;
      const added = { ...render, number: count };
      const item = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.dataset.render = String(added.number);
      const thumbnail = document.createElement("img");
      thumbnail.src = added.url;
      thumbnail.alt = "";
      const words = document.createElement("span");
      const what = document.createElement("span");
      what.className = "what";
      what.textContent = texts.renderTitle(added);
      const when = document.createElement("span");
      when.className = "when";
      when.textContent = texts.renderFacts(added, new Date().toLocaleTimeString());
      words.append(what, when);
      button.append(thumbnail, words);
      button.setAttribute("aria-label", texts.showRender(added));
      button.addEventListener("click", () => onPick(added));
      item.append(button);
      list.prepend(item);
      empty.hidden = true;
      return added;
    }

    // The render shown over the view, or none.
    function markCurrent(render) {
      for (const button of list.querySelectorAll("button")) {
        button.setAttribute("aria-current", String(render !== null && button.dataset.render === String(render.number)));
      }
    }

    return { add, markCurrent };
  }

  quor.sessionList = { attach };
})(window.QuorRender = window.QuorRender || {});
