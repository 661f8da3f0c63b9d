// What the window shows: the tab, the selection and focus, the filters, the source
// panel, blind judging, the one notice and one failure line, and the count the history
// screen reads again by.
import { effect, signal } from "@preact/signals";
import { api } from "../client";

const BLIND_DEFAULT_KEY = "parimonde.blind-by-default";

function storedBlindDefault(): boolean {
  try {
    return localStorage.getItem(BLIND_DEFAULT_KEY) === "on";
  } catch {
    return false;
  }
}

export type TabName =
  | "cards"
  | "ab"
  | "rank"
  | "connect"
  | "history"
  | "settings"
  | "preferences"
  | "help";

export interface Filters {
  text: string;
  newOnly: boolean;
}
export const NO_FILTERS: Readonly<Filters> = Object.freeze({ text: "", newOnly: false });

export interface SourceFocus {
  document: string;
  block: string;
  hue: number;
}

export const tab = signal<TabName>("cards");
export const selected = signal<ReadonlySet<string>>(new Set());
export const editing = signal<string | null>(null);
export const focused = signal<string | null>(null);
export const sourceFocus = signal<SourceFocus | null>(null);
export const asideOpen = signal(false);
export const asideTab = signal<"document" | "corpus">("document");
export const notice = signal<string | null>(null);
export const failure = signal<string | null>(null);
export const filters = signal<Filters>({ ...NO_FILTERS });
export const blind = signal(false);
export const blindByDefault = signal(storedBlindDefault());
export const historyRevision = signal(0);

export function toggleSelected(id: string): void {
  const next = new Set(selected.value);
  if (!next.delete(id)) next.add(id);
  selected.value = next;
}

export function reveal(candidate: string): void {
  focused.value = candidate;
  tab.value = "cards";
}

export function revealSource(block: { id: string; document: string }, hue: number): void {
  if (blind.value) return;
  const now = sourceFocus.value;
  if (now && now.document === block.document && now.block === block.id) {
    sourceFocus.value = null;
    return;
  }
  sourceFocus.value = { document: block.document, block: block.id, hue };
  asideTab.value = "document";
  asideOpen.value = true;
}

export function setBlindByDefault(on: boolean): void {
  blindByDefault.value = on;
  try {
    localStorage.setItem(BLIND_DEFAULT_KEY, on ? "on" : "off");
  } catch {
    // the choice holds for this session
  }
}

export async function setBlind(on: boolean): Promise<void> {
  if (blind.value === on) return;
  blind.value = on;
  try {
    await api.noteBlind({ on });
    historyRevision.value++;
  } catch {
    // the note is a courtesy to the history; it never interrupts the person
  }
}

let noticeTimer: ReturnType<typeof setTimeout> | null = null;
let noticeShown: string | null = null;
const NOTICE_MS = 6000;

// The same text set again keeps its timer; a new text starts its own.
effect(() => {
  const text = notice.value;
  if (text === noticeShown) return;
  noticeShown = text;
  if (noticeTimer !== null) clearTimeout(noticeTimer);
  noticeTimer = null;
  if (text) {
    noticeTimer = setTimeout(() => {
      noticeTimer = null;
      if (notice.value === text) notice.value = null;
    }, NOTICE_MS);
  }
});
