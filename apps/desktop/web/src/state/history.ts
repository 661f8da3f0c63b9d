// What Undo and Redo would do now, read in the order it was asked.
import { signal } from "@preact/signals";
import { api } from "../client";
import { decision } from "../decision";
import type { HistoryState } from "../types";

export const history = signal<HistoryState>({ undo: null, redo: null });

const historyOrder = { asked: 0, applied: 0 };

// Reads what Undo and Redo would do; an answer older than one already shown is dropped.
// Fails with the core's error so the caller decides where it shows.
export async function readHistory(forDecision: string = decision.value): Promise<void> {
  const number = ++historyOrder.asked;
  const answer = await api.historyState();
  if (forDecision !== decision.value || number < historyOrder.applied) return;
  historyOrder.applied = number;
  history.value = answer;
}

