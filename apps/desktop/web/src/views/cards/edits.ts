// What the candidate editor writes. Only changed fields are written: a written value
// becomes the person's own, so rewriting an untouched field would turn an extracted value
// into a typed one and lose where it was read. A value read from the file itself is
// never written back.
import { effective, formatValue } from "../../format";
import type { Candidate } from "../../types";

export interface EditorFields {
  title: string;
  subtitle: string;
  notes: string;
  attributes: Record<string, string>; // by key, the text in its field
  removed: string[]; // keys whose field was removed
  newKey: string;
  newValue: string;
}

export function openingFields(c: Candidate): EditorFields {
  const attributes: Record<string, string> = {};
  for (const [key, a] of c.attributes) attributes[key] = formatValue(effective(a));
  return { title: c.title, subtitle: c.subtitle ?? "", notes: c.notes, attributes, removed: [], newKey: "", newValue: "" };
}

export interface Edits {
  candidate: { title: string; subtitle: string | null; notes: string; content: string | null };
  set: [string, string][]; // key and trimmed text, for fields whose text is not empty
  remove: string[];
}

// Worked out afresh against the opening values at every save, so a save that stopped
// halfway writes the rest and changes nothing already written.
export function editsOf(c: Candidate, opening: EditorFields, now: EditorFields): Edits {
  const imported = new Set(c.attributes.filter(([, a]) => a.source === "IMPORTED").map(([k]) => k));
  const changed: [string, string][] = [];
  for (const [key, text] of Object.entries(now.attributes)) {
    if (imported.has(key) || now.removed.includes(key)) continue;
    if (text !== (opening.attributes[key] ?? "")) changed.push([key, text]);
  }
  const key = now.newKey.trim().replace(/\s+/g, "_");
  const value = now.newValue.trim();
  if (key !== "" && value !== "") changed.push([key, value]);
  const subtitle = now.subtitle.trim();
  return {
    candidate: { title: now.title.trim(), subtitle: subtitle === "" ? null : subtitle, notes: now.notes, content: c.content },
    // An emptied field is left as it was, not removed.
    set: changed.filter(([, text]) => text.trim() !== "").map(([k, text]) => [k, text.trim()]),
    remove: now.removed,
  };
}
