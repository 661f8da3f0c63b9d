// Where a candidate's files are loaded from and which of them stands for it. Files are
// referenced where they lie: the web view loads each through the shell's asset address.
import { signal } from "@preact/signals";
import { formatBytes } from "./format";
import { assetUrl as shellAssetUrl, mediaUrl } from "./shell";
import type { AttributeValue, Candidate, MediaItem, MediaKind } from "./types";

export const assetUrl = (path: string) => shellAssetUrl(path);

// Sound and video go to the players by the file channel's loopback address, the rest by
// its scheme.
export function mediaSrc(media: MediaItem): string {
  if (media.src != null) return media.src;
  return media.kind === "AUDIO" || media.kind === "VIDEO" ? mediaUrl(media.path) : assetUrl(media.path);
}

// Only the display goes through a preview; every path shown or stored names the file.
export function imageSrc(media: MediaItem): string {
  return media.src ?? assetUrl(media.preview ?? media.path);
}

// Camera-RAW extensions, which no web view can draw.
const RAW = new Set(
  "nef nrw arw sr2 srf cr2 cr3 crw dng raf orf pef rw2 srw erf mrw 3fr iiq x3f".split(" "),
);

function lastComponent(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] ?? "";
}

export function imageIsDisplayable(media: MediaItem): boolean {
  if (media.kind !== "IMAGE") return false;
  if (media.preview) return true;
  const name = lastComponent(media.path);
  const dot = name.lastIndexOf(".");
  const tail = (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
  return tail === "" || !RAW.has(tail);
}

// The extension worth showing, in capitals: none for a hidden file, a name ending in a
// dot, or a tail that is long or not plain letters and digits.
export function extensionOf(path: string): string | null {
  const name = lastComponent(path);
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return null;
  const tail = name.slice(dot + 1);
  return tail.length <= 10 && /^[A-Za-z0-9]+$/.test(tail) ? tail.toUpperCase() : null;
}

// A readable path relative to the folder all of `paths` share.
export function relativePath(path: string, paths: string[] = [path]): string {
  const split = (p: string) => p.split(/[/\\]+/).filter((s) => s !== "");
  const parents = paths.map((p) => split(p).slice(0, -1));
  const first = parents[0] ?? [];
  let shared = 0;
  while (shared < first.length && parents.every((p) => p.length > shared && p[shared] === first[shared])) {
    shared++;
  }
  const own = split(path);
  const rest = own.slice(shared);
  if (rest.length > 0) return rest.join("/");
  return own[own.length - 1] ?? path;
}

// The item that stands for a candidate in a list: its first picture, else its first
// video, else its first item. Chosen when drawn, never stored.
export function faceIndex(candidate: Candidate): number {
  if (candidate.media.length === 0) return -1;
  const picture = candidate.media.findIndex((m) => m.kind === "IMAGE");
  if (picture >= 0) return picture;
  const video = candidate.media.findIndex((m) => m.kind === "VIDEO");
  return video >= 0 ? video : 0;
}

export function face(candidate: Candidate): MediaItem | null {
  const at = faceIndex(candidate);
  return at < 0 ? null : candidate.media[at];
}

// The kind two items share, which decides the comparator; null when either is absent or
// missing or the kinds differ.
export function sharedKind(a: MediaItem | null | undefined, b: MediaItem | null | undefined): MediaKind | null {
  if (!a || !b || a.missing || b.missing || a.kind !== b.kind) return null;
  return a.kind;
}

// Every attribute key of the candidates, in first-seen order, so rows line up.
export function attributeKeys(list: Candidate[]): string[] {
  const seen = new Set<string>();
  for (const c of list) for (const [key] of c.attributes) seen.add(key);
  return [...seen];
}

// The length the import measured for a recording, in seconds: the "duration" fact of the
// candidate holding it as its only recording; none when unknown. A player's own figure is
// for some containers (Ogg) an estimate until the file has been played through.
export function measuredLength(media: MediaItem, among: readonly Candidate[]): number | null {
  if (media.kind !== "AUDIO") return null;
  const holder = among.find((c) => c.media.some((m) => m.id === media.id));
  if (!holder || holder.media.filter((m) => m.kind === "AUDIO").length !== 1) return null;
  const fact = attributeOf(holder, "duration");
  const v = fact?.user_override ?? fact?.value;
  return v && v.type === "duration" && v.value.seconds > 0 ? v.value.seconds : null;
}

export function attributeOf(candidate: Candidate, key: string): AttributeValue | null {
  return candidate.attributes.find(([k]) => k === key)?.[1] ?? null;
}

// The value for a key given the item on screen: a file's size describes that file, not
// the candidate, so it is made on the spot from the item shown.
export function attributeShown(
  candidate: Candidate,
  key: string,
  shown: MediaItem | null | undefined,
): AttributeValue | null {
  if (key === "file_size" && shown && typeof shown.size_bytes === "number") {
    return {
      value: { type: "text", value: formatBytes(shown.size_bytes) },
      source: "IMPORTED",
      source_ref: null,
      provenance: null,
      confidence: null,
      review_state: "CONFIRMED",
      user_override: null,
    };
  }
  return attributeOf(candidate, key);
}

// The one item playing across every kind; starting one stops the other.
export const playing = signal<string | null>(null);
