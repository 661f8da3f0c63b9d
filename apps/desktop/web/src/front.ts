// What stands in front of the screen, in one list that every window-level key handler
// consults (the undo keys, the A/B keys, the judging keys) rather than its own copy.
// A help explanation pinned open is not in front of anything: it has `pinnedHelp`.
import { signal } from "@preact/signals";
import type { MediaItem, Proposal } from "./types";
import { editing, importQuestion } from "./state";

// The media inspector's subject.
export const inspecting = signal<{ media: MediaItem; title: string } | null>(null);

// Opens the inspector only on a picture or a video whose file is present.
export function openInspector(media: MediaItem, title: string): void {
  if (media.missing || (media.kind !== "IMAGE" && media.kind !== "VIDEO")) return;
  inspecting.value = { media, title };
}

// The import dialog: what was dropped or chosen, and how it was first classified.
export interface ImportFlow {
  path?: string;
  source?: "folder" | "structured" | "document";
  intent?: "document" | "candidates";
}
export const importFlow = signal<ImportFlow | null>(null);

// A proposal of candidates waiting for its prune.
export const proposal = signal<Proposal | null>(null);

// How many help explanations are pinned open now. While above 0, Escape belongs to them.
export const pinnedHelp = signal(0);

export function somethingIsInFront(): boolean {
  return (
    inspecting.value !== null ||
    editing.value !== null ||
    importFlow.value !== null ||
    importQuestion.value !== null ||
    proposal.value !== null
  );
}
