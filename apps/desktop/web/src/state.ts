// The page's shared state, as small models by concern (state/), each standing only on
// those before it: what the window shows (screen), what Undo and Redo would do (history),
// the decision list (list), the open decision's view (decisionView), media, importing,
// the workspace as the page opens it (workspace) and the evidence layers lens (layers);
// the connect screens add theirs beside them. Every value is reactive: a screen that reads it while drawing is drawn
// again when it changes. The page runs on one thread, so order between overlapping
// requests comes from counters (view tickets, history reads), never from locks. Here:
// the reactions across models and the events the page listens to.
import { effect, signal } from "@preact/signals";
import { on } from "./client";
import { windowing } from "./shell";
import type { Update } from "./types";
import { view } from "./state/decisionView";
import { reading } from "./state/importing";
import { blind, sourceFocus } from "./state/screen";

export * from "./state/decisionView";
export * from "./state/workspace";
export * from "./state/history";
export * from "./state/importing";
export * from "./state/list";
export * from "./state/media";
export * from "./state/layers";
export * from "./state/screen";
export * from "./state/connect";
export * as joining from "./state/joining";

export const update = signal<Update | null>(null);

// The panel names documents, so blind closes what it points at.
effect(() => {
  if (blind.value) sourceFocus.value = null;
});

// The window's title carries the decision's name; a null view leaves it as it was.
effect(() => {
  const v = view.value;
  if (!v) return;
  try {
    void windowing.setTitle(`${v.name} · Parimonde`).catch(() => {});
  } catch {
    // a page without the window (a test) has no title to set
  }
});

// The events the state listens to from the start of the page; a page without the
// window's bridge (a test that installs it later) listens when `listenToCore` is called.
let listening = false;
export function listenToCore(): void {
  if (listening || !window.__PARIMONDE__) return;
  listening = true;
  on("interpret", (p) => {
    const titles = reading.value?.titles ?? [];
    reading.value = {
      done: p.done,
      total: p.total,
      titles: p.title !== null ? [...titles, p.title] : titles,
    };
  });
  on("update", (u) => {
    update.value = u;
  });
}
listenToCore();
