// The part of window.__velistra that every window shell's page script shares:
// the envelope, the listeners and the batches, and the frozen surface itself.
// A shell's script calls this function with `exchange(message)`, which sends
// one message and gives a promise of the parsed envelope, and `own`: the
// window's `label`, the `shell` and `updates` fields when it has them,
// and `top`, whether this frame is the one that may send `ready`. It defines
// window.__velistra and gives { bridge, deliver }.
(function (exchange, own) {
  "use strict";
  // Taken now, before any page script can replace them.
  const parse = JSON.parse;
  const freeze = Object.freeze;
  const define = Object.defineProperty;

  function bare(e) {
    return typeof e === "string" ? e : String(e && e.message !== undefined ? e.message : e);
  }

  // Every call answers a JSON envelope; a failure rejects with its bare text.
  function send(message) {
    let sent;
    try {
      sent = exchange(message);
    } catch (e) {
      return Promise.reject(bare(e));
    }
    return sent.then(
      function (reply) {
        if (reply.ok) return reply.value;
        throw reply.error;
      },
      function (e) {
        throw bare(e);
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

  // The shell hands over events in batches: [[event, payload], ...]. A handler
  // that throws does not stop the others.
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

  let readySent = false;
  const surface = { label: own.label };
  if (own.shell !== undefined) surface.shell = own.shell;
  if (own.updates !== undefined) surface.updates = own.updates;
  surface.invoke = function (cmd, args) {
    return send({ kind: "invoke", cmd: String(cmd), args: argsObject(args) });
  };
  surface.listen = listen;
  surface.ready = function () {
    // Only the top frame's page decides when its window may hear events.
    if (readySent || !own.top) return;
    readySent = true;
    send({ kind: "ready" }).catch(function () {});
  };
  surface.op = function (name, args) {
    return send({ kind: "op", name: String(name), args: argsObject(args) });
  };
  const bridge = freeze(surface);
  define(window, "__velistra", { value: bridge, enumerable: false, configurable: false, writable: false });
  return { bridge: bridge, deliver: deliver };
})
