// The list of decisions, read afresh whenever a decision is added, renamed or archived.
import { signal } from "@preact/signals";
import { api } from "../client";
import { sentence } from "../shell";
import type { DecisionRow } from "../types";
import { failure } from "./screen";

export const decisions = signal<DecisionRow[]>([]);

export async function loadDecisions(): Promise<void> {
  try {
    decisions.value = await api.listDecisions();
  } catch (e) {
    failure.value = sentence(e);
  }
}
