// The page's shared state and the one place where an answer that changes a decision is
// put on screen. Every value is reactive: a screen that reads it while drawing is drawn
// again when it changes. The page runs on one thread, so order between overlapping
// requests comes from counters (view tickets, history reads), never from locks.
import { computed, effect, signal } from "@preact/signals";
import { api, on } from "./client";
import { decision, rememberDecision } from "./decision";
import { listen, sentence, windowing } from "./shell";
import type {
  AudioAnalysis,
  Candidate,
  DecisionRow,
  DecisionView,
  FolderPreview,
  HistoryState,
  ImportAs,
  IngestReport,
  Instance,
  MediaItem,
  Unread,
  Update,
} from "./types";
import { viewOrder, type ViewTicket } from "./viewOrder";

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

export interface Reading {
  done: number;
  total: number;
  titles: string[];
}

const BLIND_DEFAULT_KEY = "parimonde.blind-by-default";

function storedBlindDefault(): boolean {
  try {
    return localStorage.getItem(BLIND_DEFAULT_KEY) === "on";
  } catch {
    return false;
  }
}

export const view = signal<DecisionView | null>(null);
export const tab = signal<TabName>("cards");
export const selected = signal<ReadonlySet<string>>(new Set());
export const editing = signal<string | null>(null);
export const focused = signal<string | null>(null);
export const blind = signal(false);
export const blindByDefault = signal(storedBlindDefault());
export const sourceFocus = signal<SourceFocus | null>(null);
export const asideOpen = signal(false);
export const asideTab = signal<"document" | "corpus">("document");
export const historyRevision = signal(0);
export const notice = signal<string | null>(null);
export const failure = signal<string | null>(null);
export const filters = signal<Filters>({ ...NO_FILTERS });
export const history = signal<HistoryState>({ undo: null, redo: null });
export const decisions = signal<DecisionRow[]>([]);
export const workspaceReady = signal(false);
export const instance = signal<Instance | null>(null);
export const importQuestion = signal<{ path: string; preview: FolderPreview } | null>(null);
export const reading = signal<Reading | null>(null);
export const unread = signal<Unread[]>([]);
export const update = signal<Update | null>(null);
export const analyses = signal<ReadonlyMap<string, AudioAnalysis | null>>(new Map());

export const candidates = computed<Candidate[]>(() => view.value?.candidates ?? []);
export const standings = computed(() => view.value?.standings ?? []);

export interface Position {
  label: string;
  settled: boolean;
}

// Where each candidate stands, from the ranking rows: a bare number when its row is one
// place, else the band "[from-to]".
export const positions = computed<ReadonlyMap<string, Position>>(() => {
  const out = new Map<string, Position>();
  for (const row of view.value?.ranking.rows ?? []) {
    const one = row.from === row.to;
    const entry = {
      label: one ? String(row.from) : `[${row.from}-${row.to}]`,
      settled: one && row.kind !== "CONFLICTED",
    };
    for (const id of row.members) out.set(id, entry);
  }
  return out;
});

// ---------------------------------------------------------------- small operations

export function toggleSelected(id: string): void {
  const next = new Set(selected.value);
  if (!next.delete(id)) next.add(id);
  selected.value = next;
}

export function candidateById(id: string): Candidate | undefined {
  return candidates.value.find((c) => c.id === id);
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

// ---------------------------------------------------------------- views in order

export function viewTicket(forDecision: string = decision.value): ViewTicket {
  viewOrder.requested++;
  return { seq: viewOrder.requested, decision: forDecision };
}

// The one place a view from the core is put on screen; answers whether it was.
export function landView(ticket: ViewTicket, next: DecisionView): boolean {
  if (ticket.decision !== decision.value) return false;
  if (ticket.seq < viewOrder.landed) {
    void reread();
    return false;
  }
  viewOrder.landed = ticket.seq;
  view.value = next;
  return true;
}

// A dropped view may have held newer state than the one on screen (request order is not
// state order), so it is followed by one fresh read; reads asked for meanwhile fold into
// one more.
function reread(): Promise<boolean> {
  if (viewOrder.rereading) {
    viewOrder.again = true;
    return viewOrder.rereading;
  }
  const run = (async () => {
    let answer = false;
    do {
      viewOrder.again = false;
      answer = await settle(viewTicket(), api.decisionView(), false);
    } while (viewOrder.again);
    return answer;
  })();
  viewOrder.rereading = run;
  void run.finally(() => {
    if (viewOrder.rereading === run) viewOrder.rereading = null;
  });
  return run;
}

async function settle(
  ticket: ViewTicket,
  work: Promise<DecisionView>,
  waitForReread: boolean,
): Promise<boolean> {
  const before = view.value ? view.value.candidates.length : null;
  let next: DecisionView;
  try {
    next = await work;
  } catch (e) {
    if (ticket.decision === decision.value) failure.value = sentence(e);
    return false;
  }
  if (!landView(ticket, next)) {
    if (waitForReread && ticket.decision === decision.value && viewOrder.rereading) {
      return viewOrder.rereading;
    }
    return true;
  }
  failure.value = null;
  try {
    await readHistory(ticket.decision);
  } catch (e) {
    if (ticket.decision === decision.value) failure.value = sentence(e);
  }
  if (next.candidates.length !== before) void loadDecisions();
  return true;
}

// Settles a decision-changing request: answers whether the command succeeded. `work`
// is called after the ticket is taken, so the ticket's place is when it was asked.
export function apply(work: () => Promise<DecisionView>): Promise<boolean> {
  const ticket = viewTicket();
  return settle(ticket, work(), true);
}

const historyOrder = { asked: 0, applied: 0 };

// Reads what Undo and Redo would do; an answer older than one already shown is dropped.
// Fails with the core's error so the caller decides where it shows.
export async function readHistory(forDecision: string = decision.value): Promise<void> {
  const number = ++historyOrder.asked;
  const answer = await api.historyState();
  if (forDecision !== decision.value || number < historyOrder.applied) return;
  historyOrder.applied = number;
  history.value = answer;
}

// ---------------------------------------------------------------- notices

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

// ---------------------------------------------------------------- the installation

export async function loadInstance(): Promise<void> {
  try {
    instance.value = await api.thisInstance();
  } catch (e) {
    failure.value = sentence(e);
  }
}

export async function nameInstance(name: string): Promise<void> {
  try {
    instance.value = await api.nameThisInstance({ name });
    failure.value = null;
  } catch (e) {
    failure.value = sentence(e);
  }
}

// ---------------------------------------------------------------- decisions

export async function loadDecisions(): Promise<void> {
  try {
    decisions.value = await api.listDecisions();
  } catch (e) {
    failure.value = sentence(e);
  }
}

// The first row that is not archived, else the first row.
function firstOpenable(rows: DecisionRow[], except?: string): DecisionRow | undefined {
  return rows.find((r) => !r.archived && r.id !== except) ?? (except ? undefined : rows[0]);
}

export async function load(): Promise<void> {
  await loadInstance();
  await loadDecisions();
  const rows = decisions.value;
  if (rows.length === 0) {
    view.value = null;
    workspaceReady.value = true;
    return;
  }
  if (!rows.some((r) => r.id === decision.value)) rememberDecision(firstOpenable(rows)!.id);
  const opened = decision.value;
  await apply(() => api.decisionView());
  workspaceReady.value = true;
  void derivePreviews(opened);
}

export async function openDecision(id: string): Promise<void> {
  if (id === decision.value) return;
  rememberDecision(id);
  selected.value = new Set();
  filters.value = { ...NO_FILTERS };
  editing.value = null;
  analyses.value = new Map();
  unread.value = [];
  await load();
}

export async function renameDecision(id: string, name: string): Promise<void> {
  const ticket = viewTicket(id);
  try {
    landView(ticket, await api.renameDecision({ decision: id, name }));
  } catch (e) {
    failure.value = sentence(e);
  }
  await loadDecisions();
  await rereadHistoryOf(id);
}

// A rename or an archive is a step of that decision's history: Undo must offer it.
async function rereadHistoryOf(id: string): Promise<void> {
  if (id !== decision.value) return;
  try {
    await readHistory(id);
  } catch {
    // the buttons keep what they said; the next change reads them again
  }
}

export async function archiveDecision(id: string, archived: boolean): Promise<void> {
  try {
    await api.archiveDecision({ decision: id, archived });
  } catch (e) {
    failure.value = sentence(e);
    return;
  }
  await loadDecisions();
  if (archived && id === decision.value) {
    const next = firstOpenable(decisions.value, id);
    if (next) return openDecision(next.id);
  }
  await rereadHistoryOf(id);
}

export async function deleteArchivedDecision(id: string): Promise<void> {
  const wasOpen = id === decision.value;
  try {
    await api.deleteArchivedDecision({ decision: id });
  } catch (e) {
    failure.value = sentence(e);
    return;
  }
  if (wasOpen) await load();
  else await loadDecisions();
  failure.value = null;
}

export async function newDecision(name: string): Promise<void> {
  let row: DecisionRow;
  try {
    row = await api.createDecision({ name });
  } catch (e) {
    failure.value = sentence(e);
    return;
  }
  blind.value = blindByDefault.value;
  if (tab.value === "preferences" || tab.value === "help") tab.value = "cards";
  await openDecision(row.id);
  await loadDecisions();
}

export const undoLast = () => apply(() => api.undoLast());
export const redoLast = () => apply(() => api.redoLast());

// ---------------------------------------------------------------- files and media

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

// "9 added · 1 unreadable", or the sentence for nothing at all.
export function importNotice(report: IngestReport): string {
  const parts: string[] = [];
  if (report.created) parts.push(`${report.created} added`);
  if (report.updated) parts.push(`${report.updated} updated`);
  if (report.unchanged) parts.push(`${report.unchanged} unchanged`);
  const waiting = report.needs_interpretation;
  if (waiting) {
    parts.push(`${waiting} ${waiting === 1 ? "document" : "documents"} noted, not yet interpreted`);
  }
  if (report.unreadable.length) parts.push(`${report.unreadable.length} unreadable`);
  return parts.length ? parts.join(" · ") : "Nothing to import from that folder";
}

export async function runImport(path: string, plan: ImportAs, ocrImages = false): Promise<void> {
  importQuestion.value = null;
  unread.value = [];
  const into = decision.value;
  const ticket = viewTicket(into);
  try {
    const outcome = await api.ingestFolder({ decision: into, path, plan, ocrImages });
    // The import is one step of the history: Undo offers it as soon as the view lands.
    if (landView(ticket, outcome.view)) void readHistory(into).catch(() => {});
    void loadDecisions();
    void derivePreviews(into);
    if (decision.value !== into) return;
    failure.value = null;
    notice.value = importNotice(outcome.report);
    tab.value = "cards";
  } catch (e) {
    if (decision.value === into) failure.value = sentence(e);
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

// ---------------------------------------------------------------- reactions and events

// The panel names documents, so blind closes what it points at.
effect(() => {
  if (blind.value) sourceFocus.value = null;
});

// The window's title carries the decision's name; a null view leaves it as it was.
effect(() => {
  const v = view.value;
  if (!v) return;
  try {
    void windowing.setTitle(`${v.name} · Parimonde`).catch(() => {});
  } catch {
    // a page without the window (a test) has no title to set
  }
});

interface Interpret {
  done: number;
  total: number;
  title: string | null;
}

// The events the state listens to from the start of the page; a page without the
// window's bridge (a test that installs it later) listens when `listenToCore` is called.
let listening = false;
export function listenToCore(): void {
  if (listening || !window.__PARIMONDE__) return;
  listening = true;
  listen<Interpret>("interpret", (p) => {
    const titles = reading.value?.titles ?? [];
    reading.value = {
      done: p.done,
      total: p.total,
      titles: p.title !== null && p.title !== undefined ? [...titles, p.title] : titles,
    };
  });
  on("update", (u) => {
    update.value = u;
  });
}
listenToCore();
