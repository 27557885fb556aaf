// The page side of the bridge in a browser's app window: the shared surface
// (surface_core.js, which the shell passes in) carried over HTTP to the
// program on this page's own origin. The shell serves it ahead of the page's
// scripts, and says in `updates` whether the program updates itself there.
(function (surfaceCore, kept, start, sizes, updates) {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__velistra")) return;
  // One page per window speaks for it: the top frame's.
  if (window !== window.top) return;
  const label = new URLSearchParams(location.search).get("window") || "main";
  // Taken now, before any page script can replace them.
  const request = window.fetch.bind(window);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const origin = location.origin;

  // Which copy of the page this is: a reload is a new page to the shell.
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  const page = label + " " + Array.from(bytes, function (b) { return (b < 16 ? "0" : "") + b.toString(16); }).join("");

  function post(path, message, keepalive) {
    return request(path, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Velistra-Page": page },
      body: stringify(message),
      credentials: "same-origin",
      cache: "no-store",
      keepalive: keepalive === true,
    }).then(function (response) {
      if (!response.ok) throw "the bridge refused the call (" + response.status + ")";
      return response.text();
    }).then(parse);
  }

  const surface = surfaceCore(function (message) {
    return post("/__velistra/message", message);
  }, { label: label, shell: "browser", updates: updates === true, top: true });
  const bridge = surface.bridge;

  // The page's questions come before a discard, a delete or a replace, and
  // the browser's own box takes Enter for OK: they go to the program's box,
  // where Cancel is the default. The page waits for the answer, as it does
  // for the browser's box, which asks when the program's cannot.
  const browserConfirm = window.confirm;
  const Exchange = XMLHttpRequest;
  window.confirm = function (message) {
    const text = message === undefined ? "" : String(message);
    try {
      const xhr = new Exchange();
      xhr.open("POST", "/__velistra/message", false);
      xhr.setRequestHeader("Content-Type", "application/json");
      xhr.setRequestHeader("X-Velistra-Page", page);
      xhr.send(stringify({ kind: "confirm", message: text }));
      if (xhr.status === 200) {
        const reply = parse(xhr.responseText);
        if (reply.ok && typeof reply.value === "boolean") return reply.value;
      }
    } catch (e) {}
    return browserConfirm.call(window, text);
  };

  // Events come as the answers of one request at a time: asking again says
  // the last batch has been handed to the handlers.
  let polling = true;
  function poll() {
    if (!polling) return;
    post("/__velistra/events", {}).then(function (reply) {
      const value = reply.ok ? reply.value : null;
      if (value && value.close) {
        polling = false;
        window.close();
        return;
      }
      if (value && value.stale) {
        polling = false;
        return;
      }
      if (value && typeof value.batch === "string") surface.deliver(value.batch);
      poll();
    }, function (e) {
      // Refused: this page no longer speaks for a window. Anything else: try again.
      if (typeof e === "string" && e.indexOf("(403)") >= 0) polling = false;
      if (polling) setTimeout(poll, 1000);
    });
  }

  // Pages that are not the program's own open in the system's browser.
  function foreign(url) {
    try {
      const target = new URL(url, location.href);
      return target.origin !== origin ? target.href : null;
    } catch (e) {
      return null;
    }
  }
  function openOutside(url) {
    bridge.op("shell:open", { url: url }).catch(function () {});
  }
  document.addEventListener("click", function (e) {
    const el = e.target && e.target.closest ? e.target.closest("a[href]") : null;
    if (!el) return;
    const url = foreign(el.href);
    if (url === null) return;
    e.preventDefault();
    openOutside(url);
  }, true);
  const openWindow = window.open;
  window.open = function (url) {
    const outside = url === undefined ? null : foreign(String(url));
    if (outside === null) return openWindow.apply(window, arguments);
    openOutside(outside);
    return null;
  };

  // The page's preferences live in its local storage, which the browser
  // keeps per origin: the program keeps a copy, handed back here before the
  // page's scripts read it, so that a start on another port keeps them. Each
  // start's copy is taken once; the origin's own storage is newer after that.
  const storage = window.localStorage;
  const startKey = "velistra.kept-start";
  const setItem = Storage.prototype.setItem;
  const removeItem = Storage.prototype.removeItem;
  const clearAll = Storage.prototype.clear;
  try {
    if (kept !== null && typeof kept === "object" && storage.getItem(startKey) !== start) {
      clearAll.call(storage);
      Object.keys(kept).forEach(function (key) { setItem.call(storage, key, kept[key]); });
    }
    setItem.call(storage, startKey, start);
  } catch (e) {
    // No storage (a browser that refuses it): the page runs on its defaults.
  }
  function entries() {
    const out = {};
    for (let i = 0; i < storage.length; i += 1) {
      const key = storage.key(i);
      if (key !== null && key !== startKey) out[key] = storage.getItem(key);
    }
    return out;
  }
  let keepTimer = null;
  function keep(now) {
    if (keepTimer !== null) clearTimeout(keepTimer);
    keepTimer = null;
    post("/__velistra/message", { kind: "storage", args: { entries: entries() } }, now).catch(function () {});
  }
  function changed(store) {
    if (store === storage && keepTimer === null) keepTimer = setTimeout(keep, 200);
  }
  Storage.prototype.setItem = function () {
    const out = setItem.apply(this, arguments);
    changed(this);
    return out;
  };
  Storage.prototype.removeItem = function () {
    const out = removeItem.apply(this, arguments);
    changed(this);
    return out;
  };
  Storage.prototype.clear = function () {
    const out = clearAll.apply(this, arguments);
    changed(this);
    return out;
  };

  // The window's size as the program asks for it: the browser keeps an app
  // window's size of its own, and one handed to a browser already running
  // takes none from its command line. A resizable window goes back to at
  // least its minimum (the frame is the browser's). A fixed one is sized by
  // the host, through the window manager or the window's handle: asked from
  // here as well, the two sizes fight while the window shows.
  const size = sizes !== null && typeof sizes === "object" ? sizes[label] : undefined;
  if (size && size.resizable) {
    let waiting = false;
    let last = 0;
    const fit = function () {
      let width = innerWidth;
      let height = innerHeight;
      if (size.min_width && width < size.min_width) width = size.min_width;
      if (size.min_height && height < size.min_height) height = size.min_height;
      if (width === innerWidth && height === innerHeight) return;
      // A browser or window manager that keeps its own size is not asked without end.
      const wait = last + 250 - Date.now();
      if (wait > 0) {
        if (!waiting) {
          waiting = true;
          setTimeout(function () {
            waiting = false;
            fit();
          }, wait);
        }
        return;
      }
      last = Date.now();
      window.resizeTo(width + (outerWidth - innerWidth), height + (outerHeight - innerHeight));
    };
    window.addEventListener("resize", fit);
    window.addEventListener("load", fit);
    fit();
  }

  window.addEventListener("pagehide", function () {
    if (keepTimer !== null) keep(true);
    polling = false;
    post("/__velistra/message", { kind: "closing" }, true).catch(function () {});
  });
  poll();
})
