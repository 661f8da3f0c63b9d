// Which decision this window works on. Kept apart from the state module because the
// command client reads it at every call and the state module uses the client.
// It is a fact about the window, remembered in local storage and never in the workspace.
import { signal } from "@preact/signals";

// The id to which workspaces made before decisions could be listed key their candidates.
export const FIRST_RUN = "dec-dining-chairs";
const KEY = "parimonde.decision";

export const decision = signal<string>(FIRST_RUN);

export function rememberDecision(id: string): void {
  decision.value = id;
  try {
    localStorage.setItem(KEY, id);
  } catch {
    // a window without storage still works; it only forgets across restarts
  }
}

export function restoreDecision(): void {
  try {
    const kept = localStorage.getItem(KEY);
    if (kept) decision.value = kept;
  } catch {
    // as above
  }
}
