// The A/B screen (tab "ab"): the decision's next question as side A and side B, answered
// by button or key, one answer at a time. It always reads the unfiltered view.
import "./screens.css";
import { useEffect, useRef, useState } from "preact/hooks";
import { swapSides } from "../blind";
import { api } from "../client";
import { MediaStrip } from "../components/Media";
import { PairStage, stageKind, type TimeRangeMark } from "../components/PairStage";
import { noteCoverage, noteSeen, resetCoverage, sideViewing } from "../coverage";
import { pinnedHelp, somethingIsInFront } from "../front";
import { heldActivation } from "../keys";
import { reasonLabel, reasonWarns, statusLabel } from "../labels";
import { attributeKeys, faceIndex } from "../media";
import { corresponds } from "../pairing";
import { sentence } from "../shell";
import { apply, blind, editing, failure, view } from "../state";
import type { Annotation, Candidate, Comparison, DecisionView, MediaItem } from "../types";
import { ComparisonNote } from "./ab/ComparisonNote";
import { Done, NothingToCompare } from "./ab/Done";
import { InPlaceNotice } from "./ab/InPlaceNotice";
import { keyAction, scrollFor } from "./ab/keys";
import { PickPair } from "./ab/PickPair";
import { PairSession } from "./ab/session";
import { Side } from "./ab/Side";
import { EditCard } from "./cards/EditCard";

export function AB() {
  const v = view.value;
  const q = v?.next_question ?? null;
  const left = q ? v!.candidates.find((c) => c.id === q.left) : undefined;
  const right = q ? v!.candidates.find((c) => c.id === q.right) : undefined;
  if (!v || !q || !left || !right) {
    const active = (v?.candidates ?? []).filter((c) => !c.archived).length;
    return active < 2 || !v ? <NothingToCompare /> : <Done view={v} />;
  }
  return <PairView view={v} question={q} left={left} right={right} />;
}

// The item on the stage for a candidate: its chosen one, else its first, else none.
function shownItem(c: Candidate, at: number | undefined): MediaItem | null {
  return (at !== undefined ? c.media[at] : undefined) ?? c.media[0] ?? null;
}

const FULLY_VIEWED = new Set(["IMAGE", "TEXT", "DOCUMENT"]);

function noteViewing(c: Candidate, item: MediaItem | null) {
  if (item && !item.missing) {
    if (FULLY_VIEWED.has(item.kind)) noteCoverage(item.id, 1);
    else noteSeen(item.id);
  } else if ((c.content ?? "").trim() !== "") {
    noteCoverage(c.id, 1);
  }
}

function marksFor(item: MediaItem | null, annotations: Annotation[]): TimeRangeMark[] {
  if (!item) return [];
  const out: TimeRangeMark[] = [];
  for (const a of annotations) {
    if (a.subject.kind !== "media" || a.subject.media !== item.id) continue;
    if (a.locus.kind !== "time_range") continue;
    out.push({ start: a.locus.start, end: a.locus.end, note: a.note });
  }
  return out;
}

// The nearest ancestor that scrolls, or the page itself.
function scroller(from: Element | null): Element | Window {
  for (let el = from?.parentElement ?? null; el; el = el.parentElement) {
    const overflow = getComputedStyle(el).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && el.scrollHeight > el.clientHeight) return el;
  }
  return window;
}

interface Props {
  view: DecisionView;
  question: Comparison;
  left: Candidate;
  right: Candidate;
}

function PairView({ view: v, question: q, left, right }: Props) {
  const session = useRef<PairSession>(null as unknown as PairSession);
  if (!session.current) session.current = new PairSession();
  const s = session.current;
  const pair = { left: q.left, right: q.right };
  s.observe(v, pair);
  void s.tick.value; // drawn again when the session's marks change
  const pairKey = `${q.left}\u0000${q.right}`;
  const root = useRef<HTMLElement>(null);

  // Chosen items and loaded annotations belong to their pair: under a new pair they read
  // fresh on the very first drawing.
  const [chosen, setChosen] = useState<{ pair: string; at: Record<string, number> }>({ pair: "", at: {} });
  const [notes, setNotes] = useState<{ pair: string; list: Annotation[] }>({ pair: "", list: [] });
  const [picking, setPicking] = useState(false);
  const at = chosen.pair === pairKey ? chosen.at : { [left.id]: faceIndex(left), [right.id]: faceIndex(right) };
  const annotations = notes.pair === pairKey ? notes.list : [];

  const swapped = swapSides(q.left, q.right);
  const [a, b] = swapped ? [right, left] : [left, right];
  const opened = s.openedNow();
  const revealed = opened.size > 0;
  const blindOn = blind.value;
  const hidden = blindOn && !revealed;
  const shownA = shownItem(a, at[a.id]);
  const shownB = shownItem(b, at[b.id]);
  const stage = stageKind(shownA, shownB);

  // Viewing: cleared when the pair changes, then each shown item marked.
  const lastPair = useRef("");
  useEffect(() => {
    if (lastPair.current !== pairKey) {
      lastPair.current = pairKey;
      resetCoverage();
      if (editing.value !== null && editing.value !== q.left && editing.value !== q.right) editing.value = null;
    }
    noteViewing(a, shownA);
    noteViewing(b, shownB);
  }, [pairKey, shownA?.id, shownB?.id]);

  // Timeline marks: fetched for the pair on screen, never while hidden.
  const current = useRef(pairKey);
  current.current = pairKey;
  useEffect(() => {
    if (hidden) return;
    const forPair = pairKey;
    const read = (id: string) => api.candidateAnnotations({ candidate: id }).catch(() => [] as Annotation[]);
    void Promise.all([read(q.left), read(q.right)]).then(([l, r]) => {
      if (current.current === forPair) setNotes({ pair: forPair, list: [...l, ...r] });
    });
  }, [pairKey, hidden]);

  const pick = (c: Candidate, other: Candidate, n: number) => {
    const next = { ...at, [c.id]: n };
    const there = corresponds(v.pairing, c.media, other.media, n);
    if (there !== null) next[other.id] = there;
    setChosen({ pair: pairKey, at: next });
  };

  // Every argument of an answer is fixed here, at the press.
  const answer = (winner: Candidate | null) =>
    void s.record(v, () =>
      apply(() =>
        api.recordChoice({
          left: q.left,
          right: q.right,
          winner: winner ? winner.id : null,
          blind: hidden,
          inPlace: revealed,
          positionA: a.id,
          sides: [sideViewing("A", a), sideViewing("B", b)],
        }),
      ),
    );
  const skip = () => void s.record(v, () => apply(() => api.skipComparison({ left: q.left, right: q.right })));

  const open = async (c: Candidate, item: MediaItem) => {
    const question = s.question();
    try {
      await api.openExternally({ candidate: c.id, media: item.id });
      if (s.markOpened(question, c.id)) failure.value = null;
    } catch (e) {
      if (question === s.question()) failure.value = sentence(e);
    }
  };

  // One window-level key handler for as long as the pair view exists; it acts on the
  // latest drawing, and the session's guard stops a second answer.
  const actions = useRef({ answer, skip, a, b });
  actions.current = { answer, skip, a, b };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = keyAction(e, { inFront: somethingIsInFront(), pinnedHelp: pinnedHelp.value });
      if (action === null) return;
      e.preventDefault();
      const now = actions.current;
      if (action === "A") now.answer(now.a);
      else if (action === "B") now.answer(now.b);
      else if (action === "equal") now.answer(null);
      else if (action === "skip") now.skip();
      else scroller(root.current).scrollBy(scrollFor(e, action));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const sending = s.sending.value;
  const reason = reasonLabel(q.reason);
  const keys = attributeKeys([left, right]);
  const stats = v.ranking.stats;
  const sideOf = (letter: "A" | "B", c: Candidate, shown: MediaItem | null) =>
    editing.value === c.id && !hidden ? (
      <EditCard key={c.id} candidate={c} />
    ) : (
      <Side
        letter={letter}
        candidate={c}
        shown={shown}
        hidden={hidden}
        stageShowing={stage !== null}
        keys={keys}
        opened={opened.has(c.id)}
        onOpen={() => shown && void open(c, shown)}
        onEdit={() => (editing.value = c.id)}
        onArchive={() => void apply(() => api.setCandidateArchived({ candidate: c.id, archived: true }))}
      />
    );
  const button = (label: string, mark: string, style: string, onPress: () => void) => (
    <button type="button" class={style} disabled={sending} onKeyDown={heldActivation} onClick={onPress}>
      {label} <kbd>{mark}</kbd>
    </button>
  );

  return (
    <section class="ab" ref={root}>
      <div class="prompt-bar">
        <h2>Which would you choose?</h2>
        {reason && <span class={reasonWarns(q.reason) ? "reason warn" : "reason"}>{reason}</span>}
        <div class="answers">
          {button("Choose A", "←", "primary", () => answer(a))}
          {button("Equal", "=", "quiet", () => answer(null))}
          {button("Skip", "esc", "quiet", skip)}
          {button("Choose B", "→", "primary", () => answer(b))}
        </div>
      </div>
      {(revealed || (blindOn && (shownA !== null || shownB !== null))) && (
        <InPlaceNotice revealed={revealed} blindOn={blindOn} />
      )}
      <PairStage
        left={shownA}
        right={shownB}
        leftLabel="A"
        rightLabel="B"
        leftMarks={hidden ? [] : marksFor(shownA, annotations)}
        rightMarks={hidden ? [] : marksFor(shownB, annotations)}
      />
      {(a.media.length > 1 || b.media.length > 1) && (
        <div class="strips">
          <MediaStrip media={a.media} at={a.media.indexOf(shownA!)} onPick={(n: number) => pick(a, b, n)} />
          <MediaStrip media={b.media} at={b.media.indexOf(shownB!)} onPick={(n: number) => pick(b, a, n)} />
        </div>
      )}
      <div class="sides">
        {sideOf("A", a, shownA)}
        {sideOf("B", b, shownB)}
      </div>
      <p class="status-line muted">
        {statusLabel(v.ranking.status)} · {stats.direct_relations}{" "}
        {stats.direct_relations === 1 ? "decision" : "decisions"} · {stats.inferred_relations} inferred ·{" "}
        {stats.unresolved_pairs} unresolved
      </p>
      <div class="secondary">
        {!hidden && <ComparisonNote key={pairKey} left={q.left} right={q.right} />}
        <details
          class="pick-disclosure"
          onToggle={(e) => setPicking((e.currentTarget as HTMLDetailsElement).open)}
        >
          <summary>Compare a different pair</summary>
          <PickPair shown={picking} />
        </details>
      </div>
    </section>
  );
}
