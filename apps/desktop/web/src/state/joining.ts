// The judge's end of a comparison hosted elsewhere, kept for the whole run so that a visit
// to another tab comes back to the same connection and pair (the core holds the real
// connection and lease). Every ask and answer notes `session`, or holds a token, and its
// outcome is dropped once the connection it belonged to was let go or replaced.
import { signal } from "@preact/signals";
import { api } from "../client";
import { sentence } from "../shell";
import type { Joined, Next, Verdict } from "../types";
import { gone, said } from "../views/connect/sentences";

export const connected = signal<Joined | null>(null);
export const current = signal<Next | null>(null);
export const trouble = signal<string | null>(null);
export const receipt = signal<string | null>(null);
export const refused = signal<string | null>(null);
export const answering = signal<{ lease: string } | null>(null);
export const askingFor = signal<object | null>(null);
export const session = signal(0);

export const CROSSCHECKED =
  "The host had already worked that pair out, so your answer tested it rather than adding a new fact.";

function clearPair(): void {
  current.value = null;
  trouble.value = null;
  receipt.value = null;
  refused.value = null;
  answering.value = null;
  askingFor.value = null;
}

// The host let this judge in.
export function admitted(joined: Joined): void {
  session.value++;
  connected.value = joined;
  clearPair();
}

// One ask for a pair at a time; only the latest ask's outcome is used.
export async function askForPair(): Promise<void> {
  if (askingFor.value !== null) return;
  const token = {};
  askingFor.value = token;
  try {
    const next = await api.joining.nextComparison();
    if (askingFor.value !== token) return;
    current.value = next;
    trouble.value = null;
  } catch (e) {
    if (askingFor.value === token) trouble.value = said(sentence(e));
  } finally {
    if (askingFor.value === token) askingFor.value = null;
  }
}

const onScreen = (lease: string, at: number) => {
  const c = current.value;
  return session.value === at && c?.state === "comparison" && c.lease === lease;
};

// The pair is let go only once the host has the answer: asking for the next pair hands
// back the pair still in hand.
export async function answer(verdict: Verdict, note: string): Promise<void> {
  const c = current.value;
  if (answering.value !== null || c?.state !== "comparison") return;
  const mine = { lease: c.lease };
  answering.value = mine;
  receipt.value = null;
  refused.value = null;
  const at = session.value;
  const because = note.trim() === "" ? null : note.trim();
  try {
    const recorded = await api.joining.submitJudgement({ lease: c.lease, verdict, because });
    if (onScreen(mine.lease, at)) {
      receipt.value = recorded.crosscheck ? CROSSCHECKED : null;
      trouble.value = null;
      current.value = null;
    }
  } catch (e) {
    if (onScreen(mine.lease, at)) {
      const text = said(sentence(e));
      if (gone(sentence(e))) {
        refused.value = text;
        current.value = null;
      } else {
        trouble.value = text;
      }
    }
  } finally {
    if (answering.value === mine) answering.value = null;
  }
}

// Lets the connection go here: whatever is still out belongs to nobody when it lands.
export function letGo(): void {
  session.value++;
  connected.value = null;
  clearPair();
}

export function leave(): void {
  void api.joining.leave().catch(() => {});
  letGo();
}
