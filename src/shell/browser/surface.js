// The page side of the bridge in a browser's app window: the surface the
// desktop web view's script gives, carried over HTTP to the program on this
// page's own origin. The shell serves it ahead of the page's scripts.
(function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__velistra")) return;
  // One page per window speaks for it: the top frame's.
  if (window !== window.top) return;
  const label = new URLSearchParams(location.search).get("window") || "main";
  // Taken now, before any page script can replace them.
  const request = window.fetch.bind(window);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const freeze = Object.freeze;
  const define = Object.defineProperty;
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

  // Every call answers a JSON envelope; a failure rejects with its bare text.
  function send(message) {
    let sent;
    try {
      sent = post("/__velistra/message", message);
    } catch (e) {
      return Promise.reject(String(e && e.message !== undefined ? e.message : e));
    }
    return sent.then(
      function (reply) {
        if (reply.ok) return reply.value;
        throw reply.error;
      },
      function (e) {
        throw typeof e === "string" ? e : String(e && e.message !== undefined ? e.message : e);
      });
  }

  function argsObject(args) {
    return args === undefined || args === null ? {} : args;
  }

  const listeners = new Map();  // event name -> Set of { handler }

  function listen(event, handler) {
    event = String(event);
    if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
    return send({ kind: "op", name: "event:listen", args: { event: event } }).then(function () {
      let set = listeners.get(event);
      if (!set) {
        set = new Set();
        listeners.set(event, set);
      }
      const entry = { handler: handler };
      set.add(entry);
      let done = false;
      return function unlisten() {
        if (done) return;
        done = true;
        set.delete(entry);
        send({ kind: "op", name: "event:unlisten", args: { event: event } }).catch(function () {});
      };
    });
  }

  function deliver(batch) {
    const events = parse(batch);
    for (let i = 0; i < events.length; i++) {
      const event = events[i][0];
      const payload = events[i][1];
      const set = listeners.get(event);
      if (!set) continue;
      Array.from(set).forEach(function (entry) {
        if (!set.has(entry)) return;
        try {
          entry.handler({ event: event, payload: payload });
        } catch (e) {
          setTimeout(function () { throw e; });
        }
      });
    }
  }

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
      if (value && typeof value.batch === "string") deliver(value.batch);
      poll();
    }, function (e) {
      // Refused: this page no longer speaks for a window. Anything else: try again.
      if (typeof e === "string" && e.indexOf("(403)") >= 0) polling = false;
      if (polling) setTimeout(poll, 1000);
    });
  }

  let readySent = false;
  const bridge = freeze({
    label: label,
    // The system draws this window's frame; it cannot move, minimise or maximise itself.
    shell: "browser",
    invoke: function (cmd, args) {
      return send({ kind: "invoke", cmd: String(cmd), args: argsObject(args) });
    },
    listen: listen,
    ready: function () {
      if (readySent) return;
      readySent = true;
      send({ kind: "ready" }).catch(function () {});
    },
    op: function (name, args) {
      return send({ kind: "op", name: String(name), args: argsObject(args) });
    },
  });
  define(window, "__velistra", { value: bridge, enumerable: false, configurable: false, writable: false });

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

  window.addEventListener("pagehide", function () {
    polling = false;
    post("/__velistra/message", { kind: "closing" }, true).catch(function () {});
  });
  poll();
})();
