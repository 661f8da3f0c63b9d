// What the page asks of the core about media: camera-RAW previews and waveforms.
import { signal } from "@preact/signals";
import { api } from "../client";
import { decision } from "../decision";
import type { AudioAnalysis, MediaItem } from "../types";
import { landView, viewTicket } from "./decisionView";

export const analyses = signal<ReadonlyMap<string, AudioAnalysis | null>>(new Map());

// Camera-RAW previews; a missing preview is already drawn as a file card, so any
// failure here is ignored.
export async function derivePreviews(forDecision: string = decision.value): Promise<void> {
  try {
    const written = await api.derivePreviews({ decision: forDecision });
    if (written === 0) return;
    const ticket = viewTicket();
    landView(ticket, await api.decisionView());
  } catch {
    // as above
  }
}

const analysing = new Set<string>();

// One waveform request per item while a decision stays open; an answer of null counts
// as answered.
export async function requestAnalysis(media: MediaItem): Promise<void> {
  if (analysing.has(media.id) || analyses.value.has(media.id)) return;
  analysing.add(media.id);
  let got: AudioAnalysis | null = null;
  try {
    got = await api.mediaAnalysis({ media: media.id });
  } catch {
    got = null;
  }
  const next = new Map(analyses.value);
  next.set(media.id, got);
  analyses.value = next;
  analysing.delete(media.id);
}
