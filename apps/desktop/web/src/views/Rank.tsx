// The ranking screen (tab "rank"): the ranking the answers imply, with a plain statement of
// how complete it is. Positions are derived, never entered: nothing here moves a candidate.
import "./screens.css";
import { useState } from "preact/hooks";
import { blindNames, displayTitle, shownContent } from "../blind";
import { Help } from "../components/Help";
import { Layers, useNamed } from "../components/Layers";
import { Thumb } from "../components/Media";
import { statusLabel } from "../labels";
import { face } from "../media";
import { blind, reveal, view } from "../state";
import type { DecisionView, RankRow } from "../types";
import { progressWords, runExport, type ExportKind, type ExportProgress } from "./rank/exporting";
import { unsettledWords } from "./rank/unsettled";

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export const rowLabel = (row: RankRow) => (row.from === row.to ? String(row.from) : `[${row.from}-${row.to}]`);

const NOTE: Record<RankRow["kind"], string | null> = {
  RESOLVED: null,
  UNRESOLVED: "unresolved",
  TIED: "equal",
  CONFLICTED: "contradictory",
};

function Row({ row, v }: { row: RankRow; v: DecisionView }) {
  const note = NOTE[row.kind];
  const on = blind.value;
  const names = blindNames.value;
  return (
    <li class={`rank-row ${row.kind.toLowerCase()}`}>
      <span class="rank-label">{rowLabel(row)}</span>
      <span class="rank-members">
        {row.members.map((at) => {
          // The row names its members by their places in the view's candidates.
          const c = v.candidates[at];
          if (!c) return null;
          const title = displayTitle(c, on, names);
          const preview = (shownContent(c, on, title) ?? "").slice(0, 120);
          return (
            <button type="button" key={c.id} class="rank-member" title="Open in Cards" onClick={() => reveal(c.id)}>
              <Thumb media={face(c)} preview={preview} />
              <span class="member-name">{title}</span>
            </button>
          );
        })}
      </span>
      {note && <span class="rank-note">{note}</span>}
    </li>
  );
}

function CrossChecks({ v, name }: { v: DecisionView; name: (id: string) => string }) {
  const c = v.crosschecks;
  return (
    <section class="crosschecks">
      <p>
        Parimonde asked <strong>{c.asked}</strong> {c.asked === 1 ? "comparison" : "comparisons"} it could already
        infer, because answering differently would have changed the result.
      </p>
      <ul class="tally">
        <li>{c.matched} matched</li>
        <li>{c.reversed} reversed</li>
        <li>{c.equal} called equal</li>
        <li>{c.skipped} skipped</li>
      </ul>
      {c.disagreements.map((d, i) => (
        <p key={i}>
          {name(d.left)} and {name(d.right)}:{" "}
          {d.reversed ? "answered the opposite way to what the chain implied" : "called equal where an order was implied"}
        </p>
      ))}
      <p class="muted">
        These were targeted checks, not a representative sample. A disagreement usually means different criteria
        mattered in different comparisons.
      </p>
    </section>
  );
}

function ExportBar({ placed }: { placed: number }) {
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<ExportProgress | null>(null);
  const run = async (kind: ExportKind) => {
    setBusy(true);
    try {
      await runExport(kind, setProgress);
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };
  return (
    <div class="export-bar">
      {progress && (
        <span class="export-progress">
          <span class="muted">{progressWords(progress)}</span>
          {progress.total > 0 ? <progress max={progress.total} value={progress.done} /> : <progress />}
        </span>
      )}
      <button type="button" class="link" disabled={busy} onClick={() => void run("markdown")}>
        Export report
      </button>
      <button type="button" class="link" disabled={busy} onClick={() => void run("csv")}>
        CSV
      </button>
      <button type="button" class="link" disabled={busy} onClick={() => void run("pdf")}>
        PDF
      </button>
      <button type="button" class="link" disabled={busy || placed === 0} onClick={() => void run("originals")}>
        Available originals
      </button>
      <Help label="What each export writes">
        <dl>
          <dt>Export report</dt>
          <dd>A Markdown report with the ranking, its completeness, and any contradictions.</dd>
          <dt>CSV</dt>
          <dd>One row per candidate with its ranked position, ready for a spreadsheet.</dd>
          <dt>PDF</dt>
          <dd>A print-ready version of the report, including images.</dd>
          <dt>Available originals</dt>
          <dd>
            Pack original files available on this computer into a ZIP, numbered so their ranked order is preserved.
            Unavailable files, including files held only by connected participants, are reported and omitted.
          </dd>
        </dl>
      </Help>
    </div>
  );
}

function Unsettled({ v, name }: { v: DecisionView; name: (id: string) => string }) {
  const words = unsettledWords(v.ranking, v.candidates, name);
  if (words.length === 0) return null;
  return (
    <section class="rank-unsettled" aria-label="Why the order is missing">
      {words.map((w, i) => (
        <p key={i}>
          {w.why} <strong>{w.settle}</strong>
        </p>
      ))}
    </section>
  );
}

function OrderLens({ v }: { v: DecisionView }) {
  const name = useNamed();
  const s = v.ranking.stats;
  const counts: [string, number][] = [
    ["Direct decisions", s.direct_relations],
    ["Inferred, never asked", s.inferred_relations],
    ["Unresolved pairs", s.unresolved_pairs],
    ["Skipped", s.skipped_pairs],
    ["Superseded", s.superseded_events],
    ["Contradictions", s.conflicts],
  ];
  return (
    <>
      <div class="rank-toolbar">
        <span>{plural(s.candidates, "candidate", "candidates")} ·</span> <span>{statusLabel(v.ranking.status)}</span>
        <Help label="How to read this ranking">
          <p>
            <strong>Position is derived, never entered.</strong> Your ranking comes from the comparisons you made, so
            positions cannot be dragged into a different order.
          </p>
          <dl>
            <dt>x</dt>
            <dd>A settled position. Everything above this candidate beat it, and it beat everything below.</dd>
            <dt>unresolved</dt>
            <dd>
              Shown as a range like [x-y]. These candidates belong somewhere within it, but have not been compared
              enough to earn an order among themselves.
            </dd>
            <dt>equal</dt>
            <dd>You judged these candidates equal, so they share a position.</dd>
            <dt>contradictory</dt>
            <dd>
              Your comparisons conflict. Parimonde keeps the contradiction visible instead of silently choosing which
              answer to ignore.
            </dd>
          </dl>
          <p>Side placement is randomised across comparisons to reduce positional bias.</p>
        </Help>
      </div>
      {s.conflicts > 0 && (
        <p class="warning">
          {plural(s.conflicts, "contradiction", "contradictions")} in your choices. These are kept, not corrected. They
          usually mean the criteria shifted between comparisons.
        </p>
      )}
      <Unsettled v={v} name={name} />
      {v.crosschecks.asked > 0 && <CrossChecks v={v} name={name} />}
      <ol class="rank-rows">
        {v.ranking.rows.map((row, i) => (
          <Row key={i} row={row} v={v} />
        ))}
      </ol>
      {s.retired_relations > 0 && (
        <p class="muted">{s.retired_relations} withdrawn as stale, so this ranking is narrower than the full history.</p>
      )}
      <dl class="rank-counts">
        {counts.map(([label, n]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{n}</dd>
          </div>
        ))}
      </dl>
    </>
  );
}

export function Rank() {
  const [lens, setLens] = useState<"order" | "layers">("order");
  const v = view.value;
  if (!v) return null;
  const placed = v.ranking.rows.reduce((n, r) => n + r.members.length, 0);
  return (
    <section class="rank">
      <div class="lens-bar">
        <div class="segmented" role="group" aria-label="Lens">
          <button type="button" aria-pressed={lens === "order"} onClick={() => setLens("order")}>
            Order
          </button>
          <button type="button" aria-pressed={lens === "layers"} onClick={() => setLens("layers")}>
            Evidence layers
          </button>
        </div>
        {lens === "order" && <ExportBar placed={placed} />}
      </div>
      {lens === "layers" ? <Layers /> : <OrderLens v={v} />}
    </section>
  );
}
