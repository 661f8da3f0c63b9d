// The names in the candidate-list box: one a line, from the first tab-separated column,
// split at commas outside double quotes, less a leading list marker, each kept once
// whatever its case.

// A dash, star, bullet or en dash, or digits with "." or ")", then white space: "3M" stays.
export const MARKER = /^\s*(?:[-*•–]|\d+[.)])\s+/u;

export function cells(line: string): string[] {
  const out: string[] = [];
  let quoted = false;
  let cell = "";
  for (const ch of line) {
    if (ch === '"') quoted = !quoted;
    else if (ch === "," && !quoted) {
      out.push(cell);
      cell = "";
    } else cell += ch;
  }
  out.push(cell);
  return out;
}

export function namesIn(text: string): string[] {
  const seen = new Set<string>();
  const names: string[] = [];
  for (const raw of text.split("\n")) {
    const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    const tab = line.indexOf("\t");
    for (const cell of cells(tab < 0 ? line : line.slice(0, tab))) {
      const name = cell.replace(MARKER, "").trim();
      const key = name.toLowerCase();
      if (name === "" || seen.has(key)) continue;
      seen.add(key);
      names.push(name);
    }
  }
  return names;
}

// At most eight names spelled out; "No names yet" for none.
export const SHOWN = 8;

export function namesSummary(names: readonly string[]): string {
  if (names.length === 0) return "No names yet";
  const head = `${names.length} ${names.length === 1 ? "name" : "names"}: `;
  const more = names.length > SHOWN ? `, and ${names.length - SHOWN} more` : "";
  return head + names.slice(0, SHOWN).join(", ") + more;
}
