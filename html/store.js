// The renders kept in the page's own storage (IndexedDB), so that a reload of the page or a restart of Archicad
// loses none: each finished render with its settings and pictures, the views that renders came from, and the jobs
// still running at the service. The store is bounded: past its size the oldest renders go first.
"use strict";
(function (quor) {
  const DATABASE = "quor-render";
  const VERSION = 1;

  function openDatabase(factory) {
    return new Promise((resolve, reject) => {
      const request = factory.open(DATABASE, VERSION);
      request.onupgradeneeded = () => {
        const db = request.result;
        db.createObjectStore("renders", { keyPath: "id" });
        db.createObjectStore("views", { keyPath: "key" });
        db.createObjectStore("jobs", { keyPath: "key" });
        // The last number given to a render, so that a number, and the file name it is downloaded under, is
        // never given again after its render was deleted.
        db.createObjectStore("numbers", { keyPath: "name" });
      };
      request.onsuccess = () => {
        // A newer page's upgrade or a deletion waits for every connection to close.
        request.result.onversionchange = () => request.result.close();
        resolve(request.result);
      };
      request.onerror = () => reject(request.error);
    });
  }

  // The database's tables, each operation a transaction of its own.
  function tablesOf(db) {
    const act = (table, mode, what) => new Promise((resolve, reject) => {
      const transaction = db.transaction(table, mode);
      const request = what(transaction.objectStore(table));
      transaction.oncomplete = () => resolve(request.result);
      transaction.onerror = () => reject(transaction.error);
      transaction.onabort = () => reject(transaction.error);
    });
    return {
      all: (table) => act(table, "readonly", (store) => store.getAll()),
      put: (table, record) => act(table, "readwrite", (store) => store.put(record)),
      remove: (table, key) => act(table, "readwrite", (store) => store.delete(key)),
    };
  }

  // The bytes that a record's pictures take.
  const bytesOf = (record) => record.picture.size + record.thumbnail.size;

  // Opens the store, bounded to `limit` bytes. Where the browser refuses the page its storage (a private window,
  // storage blocked), the store keeps everything in memory for as long as the page lives, and `persistent` is false.
  async function open({ limit, factory }) {
    let tables = null;
    let kept = [[], [], [], []];
    try {
      // Where storage is refused, even the look at window.indexedDB may throw.
      const database = tablesOf(await openDatabase(factory || window.indexedDB));
      kept = await Promise.all(["renders", "views", "jobs", "numbers"].map((table) => database.all(table)));
      tables = database;
      // Else the browser may clear the page's storage when its disk runs short.
      if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(() => {});
    } catch (refused) {
      // Kept in memory only.
    }
    // Everything kept is also here, oldest first; the pictures are Blobs, which the browser reads only when used.
    const renders = kept[0].sort((a, b) => a.id - b.id);
    const views = new Map(kept[1].map((view) => [view.key, view]));
    const jobs = new Map(kept[2].map((job) => [job.key, job]));
    let lastNumber = Math.max(0, ...renders.map((render) => render.id), ...kept[3].map((number) => number.last));
    let bound = limit;

    // A write that the browser refuses (its own quota, a database closed under the page) leaves the record here,
    // for this page: answers whether it was kept.
    async function write(table, record) {
      if (!tables) return false;
      try {
        await tables.put(table, record);
        return true;
      } catch (refused) {
        return false;
      }
    }

    async function erase(table, key) {
      if (tables) await tables.remove(table, key).catch(() => {});
    }

    // A view goes with the last render or job that came from it.
    async function release(viewKey) {
      const used = renders.some((render) => render.view === viewKey) ||
                   [...jobs.values()].some((job) => job.view === viewKey);
      if (used || !views.has(viewKey)) return;
      views.delete(viewKey);
      await erase("views", viewKey);
    }

    function usage() {
      let bytes = 0;
      for (const render of renders) bytes += bytesOf(render);
      for (const view of views.values()) bytes += bytesOf(view);
      return bytes;
    }

    async function removeRender(id) {
      const at = renders.findIndex((render) => render.id === id);
      if (at < 0) return null;
      const [removed] = renders.splice(at, 1);
      await erase("renders", id);
      await release(removed.view);
      return removed;
    }

    // The oldest renders dropped until the store fits its bound; the newest always stays. Answers those dropped.
    async function trim() {
      const dropped = [];
      while (renders.length > 1 && usage() > bound) dropped.push(await removeRender(renders[0].id));
      return dropped;
    }

    return {
      persistent: tables !== null,
      get limit() { return bound; },
      usage,
      // Newest first.
      renders: () => [...renders].reverse(),
      view: (key) => views.get(key),
      jobs: () => [...jobs.values()],

      // view: { key, picture (PNG Blob), thumbnail (Blob), width, height, captured (ms since the epoch) }. A view
      // kept already stays as it is.
      async keepView(view) {
        if (views.has(view.key)) return;
        views.set(view.key, view);
        await write("views", view);
      },

      // render: { created, took (ms), prompt, negativePrompt, style, styleName, strength, seed, view (its key),
      // picture (PNG Blob), thumbnail (Blob) }. Answers it with its number (`id`), whether it was written
      // (`kept`), and the renders dropped to make room for it.
      async add(render) {
        lastNumber += 1;
        const added = { ...render, id: lastNumber };
        renders.push(added);
        const kept = await write("renders", added);
        await write("numbers", { name: "render", last: lastNumber });
        return { render: added, kept, dropped: await trim() };
      },

      removeRender,

      // Answers the renders dropped to fit the new bound.
      async setLimit(bytes) {
        bound = bytes;
        return trim();
      },

      // job: { key, base, id (the service's), view, ... }: a job at the service, until it ends.
      async keepJob(job) {
        jobs.set(job.key, job);
        await write("jobs", job);
      },

      async dropJob(key) {
        const job = jobs.get(key);
        if (job === undefined) return;
        jobs.delete(key);
        await erase("jobs", key);
        await release(job.view);
      },
    };
  }

  quor.store = { open };
})(window.QuorRender = window.QuorRender || {});
