// What the tests of the update notice and the Update check section share: two standings,
// and a fresh state before every test with the test bridge taken away after it.
import { cleanup } from "@testing-library/preact";
import { afterEach, beforeEach } from "vitest";
import { update } from "../state";
import { resetState } from "../testing/bridge";
import type { Update } from "../types";

export const base: Update = {
  checking: true,
  running: "1.0.3",
  available: null,
  notes: null,
  can_open: false,
  trouble: null,
};

export const newer: Update = { ...base, available: "1.0.4", notes: "Faster imports", can_open: true };

export function freshUpdateState() {
  beforeEach(() => {
    resetState();
    update.value = null;
  });
  afterEach(() => {
    cleanup();
    delete window.__PARIMONDE__;
  });
}
