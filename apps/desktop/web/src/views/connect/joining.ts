// What the join screen makes of what the core and the host send: sentences as shown,
// refusals that mean the pair is gone, typed addresses, the senses a judge picks, a side's
// body as rows, its figures, and the pair the shared stage draws. Everything here is
// another machine's data: it is only ever read as text.
import { stageKind } from "../../components/PairStage";
import { formatBytes, humanKey, wordsOf } from "../../format";
import type { AttributeValue, Material, MediaItem, Next, Sense, Sided, Where } from "../../types";

export { gone, said } from "./sentences";

// "host:port", exactly one colon, a port from 1 to 65535; no port is assumed.
export function addressOf(typed: string): Where | null {
  const parts = typed.trim().split(":");
  if (parts.length !== 2) return null;
  const [host, port] = parts;
  if (host === "" || !/^\d+$/.test(port)) return null;
  const n = Number(port);
  return n >= 1 && n <= 65535 ? { host, port: n } : null;
}

export const where = (at: Where) => `${at.host}:${at.port}`;

export const SENSES: { sense: Sense; label: string; hint?: string }[] = [
  { sense: "TEXT", label: "Text" },
  { sense: "IMAGE", label: "Pictures" },
  { sense: "AUDIO", label: "Audio" },
  { sense: "VIDEO", label: "Video" },
  { sense: "FIGURES", label: "Numbers and figures" },
  { sense: "FILES", label: "Other files", hint: "open in your own apps" },
];

export const DRAWN: readonly Sense[] = ["TEXT", "IMAGE", "AUDIO", "VIDEO", "FIGURES"];

export function senseLabel(sense: Sense): string {
  return SENSES.find((s) => s.sense === sense)?.label ?? sense;
}

// The chosen set with `sense` ticked or unticked, always in the order of SENSES.
export function toggled(chosen: readonly Sense[], sense: Sense, on: boolean): Sense[] {
  return SENSES.map((s) => s.sense).filter((s) => (s === sense ? on : chosen.includes(s)));
}

export const candidatesWord = (n: number) => (n === 1 ? "1 candidate" : `${n} candidates`);

export interface Row {
  name: string;
  text: string | null; // null: not recorded
}

function textOf(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

// A side's body as rows, in the order the host sent them, its figures apart.
export function readable(body: unknown): Row[] {
  if (body === null || body === undefined) return [];
  if (typeof body !== "object" || Array.isArray(body)) return [{ name: "Value", text: textOf(body) }];
  return Object.entries(body as Record<string, unknown>)
    .filter(([key]) => key !== "attributes")
    .map(([key, value]) => ({ name: humanKey(key), text: textOf(value) }));
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

// A value the shared value display can draw without failing.
function drawable(value: unknown): value is AttributeValue {
  if (!isObject(value)) return false;
  const p = value.provenance;
  if (p !== undefined && p !== null && !(isObject(p) && typeof p.document === "string")) return false;
  const ref = value.source_ref;
  if (ref !== undefined && ref !== null && typeof ref !== "string") return false;
  try {
    const words = wordsOf(value as unknown as AttributeValue);
    return typeof words.text === "string";
  } catch {
    return false;
  }
}

// The figures of a body, [key, value] in the order sent; a malformed one is dropped alone.
export function figuresOf(body: unknown): [string, AttributeValue][] {
  if (!isObject(body) || !Array.isArray(body.attributes)) return [];
  const out: [string, AttributeValue][] = [];
  for (const entry of body.attributes as unknown[]) {
    if (!Array.isArray(entry) || entry.length !== 2) continue;
    const [key, value] = entry;
    if (typeof key === "string" && drawable(value)) out.push([key, value]);
  }
  return out;
}

// Both sides' figure keys, first side first, each once, so both cards show the same rows.
export function figureKeys(a: [string, AttributeValue][], b: [string, AttributeValue][]): string[] {
  return [...new Set([...a, ...b].map(([key]) => key))];
}

// A received piece as an item the shared stage and the players take.
export function itemOf(m: Material): MediaItem {
  return {
    id: m.key,
    checksum: m.key,
    path: m.called,
    kind: m.sense as MediaItem["kind"],
    role: "PRIMARY",
    src: m.source ?? undefined,
    focal_region: null,
    missing: false,
    size_bytes: m.size,
  };
}

const STAGED = new Set<Sense>(["IMAGE", "AUDIO", "VIDEO"]);

// The first piece of A and of B that the stage would draw together, or none.
export function stagePair(left: Sided, right: Sided): [Material, Material] | null {
  const staged = (s: Sided) => s.material.filter((m) => m.source != null && STAGED.has(m.sense));
  const bs = staged(right);
  for (const a of staged(left))
    for (const b of bs) if (stageKind(itemOf(a), itemOf(b)) !== null) return [a, b];
  return null;
}

// The text of a text data address: what follows its first comma, read as Base64 UTF-8.
export function decodedText(source: string): string {
  const comma = source.indexOf(",");
  if (comma < 0) return "";
  try {
    const binary = atob(source.slice(comma + 1));
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return "";
  }
}

type Comparison = Extract<Next, { state: "comparison" }>;

// "Judging on text, pictures · 1.2 MB transferred".
export function statusLine(c: Comparison): string {
  const on = c.slice.length === 0 ? "nothing" : c.slice.map((s) => senseLabel(s).toLowerCase()).join(", ");
  let moved: string;
  if (c.fetched === 0) moved = "nothing transferred, it was all already here";
  else if (c.from_peers > 0)
    moved = `${formatBytes(c.fetched)} transferred, ${formatBytes(c.from_peers)} of it from a colleague rather than the host`;
  else moved = `${formatBytes(c.fetched)} transferred`;
  return `Judging on ${on} · ${moved}`;
}
