// A small page of the program's own: it shows the window's label and the
// events it hears, and offers the window buttons. "?manual" leaves the
// subscriptions to whoever drives the page.
const bridge = window.__velistra;
window.pageEvents = [];
window.moduleRan = true;

const label = document.getElementById("label");
label.textContent = bridge ? "window: " + bridge.label : "no bridge";

function op(name) {
  return () => bridge.op(name).catch((e) => console.error(name, e));
}
document.getElementById("minimize").addEventListener("click", op("window:minimize"));
document.getElementById("maximize").addEventListener("click", op("window:toggle-maximize"));
document.getElementById("close").addEventListener("click", op("window:close"));
window.clicks = [];
for (const id of ["tab", "link"]) {
  document.getElementById(id).addEventListener("click", (e) => {
    e.preventDefault();
    window.clicks.push(id);
  });
}
document.getElementById("mini").addEventListener("click", () =>
  bridge.invoke("open_mini_player").catch((e) => console.error(e)));

const shown = document.getElementById("events");
function show(e) {
  window.pageEvents.push(e);
  const item = document.createElement("li");
  item.textContent = e.event + " " + JSON.stringify(e.payload);
  shown.prepend(item);
  while (shown.children.length > 50) shown.lastChild.remove();
}

const events = [
  "playback_progress", "playback_stopped", "pause_toggle_requested", "recording_paused_changed",
  "recording_cancelled", "recording_toggle_requested", "playback_toggle_requested", "script_progress",
  "script_print", "script_stopped", "mcp_port_error", "schedule_triggered", "window://resized",
];
if (bridge && !location.search.includes("manual")) {
  (async () => {
    for (const name of events) await bridge.listen(name, show);
    bridge.ready();
  })();
}
