// The evidence layers lens: the last layered view it was answered, the trouble sentence and
// whether a rule is being stated. Only the newest request's answer is put on screen; an
// older one still in flight is dropped when it arrives.
import { signal } from "@preact/signals";
import { api } from "../client";
import { decision } from "../decision";
import { sentence } from "../shell";
import type { Layered, Policy } from "../types";
import { load } from "./workspace";

export const layered = signal<Layered | null>(null);
export const layersTrouble = signal<string | null>(null);
export const stating = signal(false);

let asked = 0;

// Takes the next place in line; the answer lands only while it is still the newest.
// Answers whether the request itself succeeded, landed or not.
function ask<T>(work: () => Promise<T>, land: (answer: T) => void): Promise<boolean> {
  const number = ++asked;
  const into = decision.value;
  const current = () => number === asked && into === decision.value;
  return work().then(
    (answer) => {
      if (current()) land(answer);
      return true;
    },
    (e) => {
      if (current()) layersTrouble.value = sentence(e);
      return false;
    },
  );
}

export function readLayers(): Promise<boolean> {
  return ask(
    () => api.layeredView(),
    (answer) => {
      layered.value = answer;
      layersTrouble.value = null;
    },
  );
}

// One step of the decision's history; the rest of the window reads the decision again
// after it. A failure leaves the last answer as it was.
export async function stateRule(policy: Policy): Promise<void> {
  stating.value = true;
  layersTrouble.value = null;
  const stated = await ask(
    () => api.setComposition({ policy }),
    (answer) => {
      layered.value = answer;
    },
  );
  stating.value = false;
  if (stated) await load();
}

// The lens is closed: whatever is in flight is dropped and the next opening starts afresh.
export function closeLayers(): void {
  asked++;
  layered.value = null;
  layersTrouble.value = null;
  stating.value = false;
}
