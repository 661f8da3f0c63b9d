// The window's bridge, inserted before the page's own script: named commands to the core,
// services of the window (dialogs, title, dragging), events from the core, and the
// address of a local file. Answers come back through __answer, events through __event.
(() => {
  "use strict";
  if (window.__PARIMONDE__) return;
  const handlers = window.webkit.messageHandlers;
  const pending = new Map();
  const listeners = new Map();
  let next = 1;

  // The arguments travel as their own JSON text beside the id, so that the program can
  // answer a call even when it refuses to read the arguments.
  const call = (channel, name, args) =>
    new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      try {
        handlers[channel].postMessage({ id, name, args: JSON.stringify(args ?? {}) ?? "{}" });
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });

  const bridge = {
    invoke: (command, args) => call("command", String(command), args),
    service: (name, args) => call("shell", String(name), args),
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = { handler };
      set.add(entry);
      return () => set.delete(entry);
    },
    assetUrl: (path) => "asset://localhost/" + encodeURIComponent(path),
    __answer(id, ok, value) {
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (ok) p.resolve(value);
      else p.reject(value);
    },
    __event(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const { handler } of [...set]) {
        try {
          handler(payload);
        } catch (e) {
          setTimeout(() => {
            throw e;
          });
        }
      }
    },
  };
  Object.defineProperty(window, "__PARIMONDE__", { value: Object.freeze(bridge) });
})();
