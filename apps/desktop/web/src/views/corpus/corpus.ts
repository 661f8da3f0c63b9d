// What the corpus tab writes out of a corpus view and the open decision's files: lists of
// names, counts, file names, how many computers hold a content, and the tree of this
// machine's files starting where their paths part.
import type { BlobRow, Candidate, CorpusView, Instance, MediaItem } from "../../types";

const THOUSANDS = new Intl.NumberFormat("en-GB", { maximumFractionDigits: 0 });

// 1234 reads "1,234".
export const thousands = (n: number) => THOUSANDS.format(n);

// "Studio, Laptop and Archive"; one name alone; none gives empty text.
export function nameList(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? "";
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

// The last part of a path split at "/" or "\"; a path ending in a separator is shown whole.
export function fileName(path: string): string {
  if (/[/\\]$/.test(path)) return path;
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1];
}

// How many machines of `among` carry each name.
export function nameCounts(among: readonly Instance[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const m of among) counts.set(m.name, (counts.get(m.name) ?? 0) + 1);
  return counts;
}

// "on 1 computer, 2 copies": computers told apart by installation id, never by name.
export function whereFound(blob: BlobRow): string {
  const computers = new Set(blob.seen.map((s) => s.machine.id)).size;
  return `on ${computers} ${computers === 1 ? "computer" : "computers"}, ${blob.seen.length} copies`;
}

// The awaited machines by id, for telling one list from the next.
export const awaitedIds = (view: CorpusView | null) => (view ? view.awaiting.map((m) => m.id).join("\n") : "");

export interface Leaf {
  path: string;
  name: string;
  document: boolean;
  media: { candidate: string; item: MediaItem } | null;
}

export interface Folder {
  name: string;
  folders: Folder[];
  files: Leaf[];
}

const partsOf = (path: string) => path.split(/[/\\]+/).filter((p) => p !== "");

// The candidates with at least one file.
export const withMedia = (candidates: readonly Candidate[]) => candidates.filter((c) => c.media.length > 0);

// Every path the open decision uses here, documents and media, each once.
export function leaves(documents: readonly string[], candidates: readonly Candidate[]): Leaf[] {
  const byPath = new Map<string, Leaf>();
  const leaf = (path: string) => {
    let l = byPath.get(path);
    if (!l) byPath.set(path, (l = { path, name: fileName(path), document: false, media: null }));
    return l;
  };
  for (const d of documents) leaf(d).document = true;
  for (const c of withMedia(candidates))
    for (const item of c.media) {
      const l = leaf(item.path);
      if (!l.media) l.media = { candidate: c.id, item };
    }
  return [...byPath.values()];
}

// The files as folders, the folder parts every path shares dropped.
export function localTree(files: readonly Leaf[]): Folder {
  const parents = files.map((f) => partsOf(f.path).slice(0, -1));
  let shared = parents.length === 0 ? 0 : Math.min(...parents.map((p) => p.length));
  for (let i = 0; i < shared; i++) {
    if (parents.some((p) => p[i] !== parents[0][i])) {
      shared = i;
      break;
    }
  }
  const root: Folder = { name: "", folders: [], files: [] };
  files.forEach((f, n) => {
    let at = root;
    for (const part of parents[n].slice(shared)) {
      let next = at.folders.find((d) => d.name === part);
      if (!next) at.folders.push((next = { name: part, folders: [], files: [] }));
      at = next;
    }
    at.files.push(f);
  });
  const order = (folder: Folder) => {
    folder.folders.sort((a, b) => a.name.localeCompare(b.name));
    folder.files.sort((a, b) => a.path.localeCompare(b.path));
    folder.folders.forEach(order);
  };
  order(root);
  return root;
}
