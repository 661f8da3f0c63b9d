// Shared state of the page. Every value is reactive: a screen that reads it while
// drawing is drawn again when it changes.
import { signal } from "@preact/signals";
import { instance as instanceClient, type Instance } from "./client";
import { sentence } from "./shell";

// The installation's name and id; null until read, which differs from an empty name.
export const instance = signal<Instance | null>(null);
// The last error sentence, shown unchanged.
export const failure = signal<string | null>(null);

export async function loadInstance(): Promise<void> {
  try {
    instance.value = await instanceClient.read();
  } catch (e) {
    failure.value = sentence(e);
  }
}

export async function nameInstance(name: string): Promise<void> {
  try {
    instance.value = await instanceClient.name(name);
    failure.value = null;
  } catch (e) {
    failure.value = sentence(e);
  }
}
