// The words shared by every screen for a question's reason and a ranking's status.
import type { RankingStatus, Reason } from "./types";

// Only these reasons are worth a label beside the question.
const REASONS: Partial<Record<Reason, string>> = {
  RESOLVE_CONFLICT: "Resolving a contradiction",
  NARROW_TOP: "Narrowing the winner",
  SHORTLIST_BOUNDARY: "Deciding the shortlist cut",
  CROSS_CHECK: "Checking something already inferred",
};

export function reasonLabel(reason: Reason): string | null {
  return REASONS[reason] ?? null;
}

// The contradiction label is drawn in the warning colour.
export const reasonWarns = (reason: Reason) => reason === "RESOLVE_CONFLICT";

export function statusLabel(status: RankingStatus): string {
  switch (status.status) {
    case "TOTAL_ORDER":
      return "Complete";
    case "PARTIAL_ORDER":
      return "Partial";
    case "TOP_K_RESOLVED":
      return `Top ${status.k} resolved`;
    case "BEST_ONLY_RESOLVED":
      return "Winner resolved";
    case "CYCLIC":
      return "Contradictory";
    default:
      return "Not enough information";
  }
}

// The words of a layer name's senses, as a title and as a phrase inside a sentence.
const LAYER_WORDS: Record<string, [title: string, label: string]> = {
  text: ["text", "the text"],
  image: ["images", "the images"],
  audio: ["audio", "the audio"],
  video: ["video", "the video"],
  figures: ["figures", "the figures"],
  files: ["other files", "the other files"],
};

// "a", "a and b", "a, b and c".
function listed(words: string[]): string {
  if (words.length < 2) return words.join("");
  return `${words.slice(0, -1).join(", ")} and ${words[words.length - 1]}`;
}

// A word this version has no entry for is kept as it came.
const layerWords = (layer: string, which: 0 | 1) =>
  listed(layer.split("+").map((w) => LAYER_WORDS[w]?.[which] ?? w));

export function layerTitle(layer: string): string {
  if (layer === "everything") return "All evidence";
  const title = layerWords(layer, 0);
  return title.charAt(0).toUpperCase() + title.slice(1);
}

// A sense is passed as its lower-case name.
export function evidenceLabel(layer: string): string {
  return layer === "everything" ? "all the evidence" : layerWords(layer, 1);
}
