// The window's bridge, inserted before the page's own script: named commands to the core,
// services of the window (dialogs, title, dragging), events from the core, and the
// addresses of a local file. Answers come back through __answer (a refusal as
// {code, sentence}), events through __event, each as its JSON text.
(() => {
  "use strict";
  if (window.__PARIMONDE__) return;
  const handlers = window.webkit.messageHandlers;
  const pending = new Map();
  const listeners = new Map();
  // Events that came before anyone listened: the page may subscribe after it has loaded,
  // and an event sent at start (an update found) must not be lost in between.
  const held = new Map();
  const kHeldPerEvent = 64;
  let next = 1;
  // Put in by the program as it inserts this script; empty when the players use the scheme.
  const mediaBase = "%MEDIA_BASE%";

  const run = (handler, payload) => {
    try {
      handler(payload);
    } catch (e) {
      setTimeout(() => {
        throw e;
      });
    }
  };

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
      const early = held.get(event);
      if (early) {
        held.delete(event);
        queueMicrotask(() => {
          for (const payload of early) if (set.has(entry)) run(handler, payload);
        });
      }
      return () => set.delete(entry);
    },
    assetUrl: (path) => "asset://localhost/" + encodeURIComponent(path),
    // The web view's players cannot read the file channel's scheme; they load the same
    // file through the channel's loopback address when the program has one.
    mediaUrl: (path) =>
      mediaBase ? mediaBase + encodeURIComponent(path) : "asset://localhost/" + encodeURIComponent(path),
    __answer(id, ok, text) {
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      let value;
      try {
        value = JSON.parse(text);
      } catch (e) {
        p.reject(String(e));
        return;
      }
      if (ok) p.resolve(value);
      else p.reject(value);
    },
    __event(event, text) {
      const payload = JSON.parse(text);
      const set = listeners.get(event);
      if (!set || set.size === 0) {
        let early = held.get(event);
        if (!early) held.set(event, (early = []));
        early.push(payload);
        if (early.length > kHeldPerEvent) early.shift();
        return;
      }
      for (const { handler } of [...set]) run(handler, payload);
    },
  };
  Object.defineProperty(window, "__PARIMONDE__", { value: Object.freeze(bridge) });
})();
