// What the update notice and the Update check section share beside the state's `update`:
// reading the standing afresh, and the one version whose notice was dismissed, kept in the
// web view's local storage.
import { api } from "./client";
import { update } from "./state";

export const kDismissedKey = "parimonde.update-dismissed";

// The section reads the standing when it opens; a failure leaves no standing.
export async function refreshUpdate(): Promise<void> {
  try {
    update.value = await api.updateState();
  } catch {
    update.value = null;
  }
}

export function dismissedVersion(): string | null {
  try {
    return window.localStorage.getItem(kDismissedKey);
  } catch {
    return null;
  }
}

export function dismissVersion(version: string): void {
  try {
    window.localStorage.setItem(kDismissedKey, version);
  } catch {
    // Storage refused: the notice is hidden for this page only.
  }
}
