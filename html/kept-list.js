// The kept renders, newest first: each beside the view it came from, shown over that view from its button,
// downloaded or deleted; beneath the list's title, how much of the store they take and what became of those that
// had to go.
"use strict";
(function (quor) {
  const { texts } = quor;

  // onOpen(render): the user asks for a render over its view; onDelete(render): the user deletes it.
  function attach(document, { onOpen, onDelete }) {
    const $ = (id) => document.getElementById(id);
    const list = $("history");
    const empty = $("history-empty");
    const title = $("history-title");
    const usage = $("history-usage");
    const note = $("history-note");
    const shown = new Map();  // id → { item, urls }

    function image(url, className) {
      const picture = document.createElement("img");
      picture.src = url;
      picture.alt = "";
      picture.className = className;
      return picture;
    }

    function line(className, text) {
      const span = document.createElement("span");
      span.className = className;
      span.textContent = text;
      return span;
    }

    // render: as the store keeps it; view: the store's record of its view, where there is one.
    function add(render, view) {
      const urls = [URL.createObjectURL(render.picture), URL.createObjectURL(render.thumbnail)];
      if (view) urls.push(URL.createObjectURL(view.thumbnail));
      const item = document.createElement("li");
      item.dataset.render = String(render.id);
      const open = document.createElement("button");
      open.type = "button";
      open.className = "open";
      open.dataset.render = String(render.id);
      open.setAttribute("aria-label", texts.showRender(render));
      const pictures = document.createElement("span");
      pictures.className = "pictures";
      if (view) pictures.append(image(urls[2], "from"));
      pictures.append(image(urls[1], "result"));
      const words = document.createElement("span");
      words.append(line("what", texts.renderTitle(render)), line("when", texts.renderFacts(render)),
                   line("how", texts.renderSettings(render)));
      open.append(pictures, words);
      open.addEventListener("click", () => onOpen(render));
      const download = document.createElement("a");
      download.className = "button";
      download.href = urls[0];
      download.download = `quor-render-${render.id}.png`;
      download.textContent = "Download";
      download.setAttribute("aria-label", texts.downloadRender(render));
      const remove = document.createElement("button");
      remove.type = "button";
      remove.textContent = "Delete";
      remove.setAttribute("aria-label", texts.deleteRender(render));
      remove.addEventListener("click", () => onDelete(render));
      const actions = document.createElement("span");
      actions.className = "item-actions";
      actions.append(download, remove);
      item.append(open, actions);
      // Newest first, also for a render that finishes after a newer one was added.
      const later = [...list.children].find((known) => Number(known.dataset.render) < render.id);
      list.insertBefore(item, later || null);
      shown.set(render.id, { item, urls });
      empty.hidden = true;
    }

    // A render gone from the store; the focus, if it was in its item, goes to the next render, else to the list.
    function remove(id) {
      const known = shown.get(id);
      if (known === undefined) return;
      const focused = known.item.contains(document.activeElement);
      const neighbour = known.item.nextElementSibling || known.item.previousElementSibling;
      known.item.remove();
      for (const url of known.urls) URL.revokeObjectURL(url);
      shown.delete(id);
      empty.hidden = shown.size > 0;
      if (focused) (neighbour ? neighbour.querySelector("button") : title).focus();
    }

    return {
      add,
      remove,
      // The URL of a render's picture, while the list shows it.
      pictureUrl: (id) => (shown.has(id) ? shown.get(id).urls[0] : ""),
      // The render shown over the view, or none (null).
      markCurrent(id) {
        for (const [known, { item }] of shown) item.querySelector(".open").setAttribute("aria-current", String(known === id));
      },
      showUsage(count, bytes, limit) { usage.textContent = texts.usage(count, bytes, limit); },
      // What became of renders that had to go, or could not be kept.
      note(text, isError = false) {
        note.textContent = text;
        note.className = isError ? "error" : "muted";
      },
    };
  }

  quor.keptList = { attach };
})(window.QuorRender = window.QuorRender || {});
