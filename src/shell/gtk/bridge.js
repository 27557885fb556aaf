// The page side of the bridge, run at document start in every frame of the
// program's own pages. The shell calls this function with the shared surface
// (surface_core.js) and the window's label.
(function (surfaceCore, label, trace, devOrigin) {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__velistra")) return;
  if (location.protocol !== "velistra:" && (devOrigin === null || location.origin !== devOrigin)) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.velistra;
  if (!channel) return;
  // Taken now, before any page script can replace them.
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const define = Object.defineProperty;
  const isTop = window === window.top;

  const surface = surfaceCore(function (message) {
    return post(stringify(message)).then(parse);
  }, { label: label, top: isTop });
  const bridge = surface.bridge;

  // Each child frame's own script hands the batch to its page too.
  function deliver(batch) {
    surface.deliver(batch);
    for (let i = 0; i < window.frames.length; i++) {
      try {
        const child = window.frames[i].__velistraDeliver;
        if (typeof child === "function") child(batch);
      } catch (e) {
        // A frame of another origin has no bridge.
      }
    }
  }
  define(window, "__velistraDeliver", { value: deliver, enumerable: false, configurable: false, writable: false });

  // Drag regions: a primary press moves the window, a double press toggles
  // maximised. Listening on the window lets a descendant stop it. A press
  // anywhere inside a control stays the control's, even where the control
  // itself holds a drag region (an icon in a title bar button).
  const noDrag = "button, input, select, textarea, a, [data-no-drag]";
  function inDragRegion(target) {
    const el = target && target.nodeType === 1 ? target : target && target.parentElement;
    if (!el || typeof el.closest !== "function") return false;
    return el.closest(noDrag) === null && el.closest("[data-drag-region]") !== null;
  }
  window.addEventListener("mousedown", function (e) {
    if (e.button !== 0 || !inDragRegion(e.target)) return;
    if (e.detail === 2) {
      bridge.op("window:internal-toggle-maximize").catch(function () {});
    } else if (e.detail === 1) {
      e.preventDefault();
      bridge.op("window:start-dragging").catch(function () {});
    }
  });

  // The menus the shell draws for the page (a select's list) follow the
  // colour scheme the main page gives its root element.
  if (isTop && label === "main") {
    let told = "";
    const tellScheme = function () {
      const root = document.documentElement;
      if (!root) return;
      const words = String(getComputedStyle(root).colorScheme || "").split(/\s+/);
      const scheme = words.indexOf("dark") >= 0 && words.indexOf("light") < 0 ? "dark" : "light";
      // The page's ground, which the view shows before the page draws.
      const background = document.body ? String(getComputedStyle(document.body).backgroundColor || "") : "";
      if (scheme + background === told) return;
      told = scheme + background;
      post(stringify({ kind: "scheme", scheme: scheme, background: background })).catch(function () {});
    };
    document.addEventListener("DOMContentLoaded", function () {
      tellScheme();
      new MutationObserver(tellScheme).observe(document.documentElement,
                                               { attributes: true, attributeFilter: ["style", "class"] });
    });
    window.addEventListener("load", tellScheme);
  }

  if (trace && isTop) post(stringify({ kind: "trace", what: "document-start" })).catch(function () {});
})
