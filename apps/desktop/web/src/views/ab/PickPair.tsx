// The secondary panel: pick any two candidates, read how they stand, and judge them
// directly. Judging a pair whose order is only inferred tests that inference.
import { useEffect, useRef, useState } from "preact/hooks";
import { blindNames, displaySubtitle, shownContent } from "../../blind";
import { api } from "../../client";
import { MediaFrame } from "../../components/Media";
import { heldActivation } from "../../keys";
import { face } from "../../media";
import { sentence } from "../../shell";
import { apply, blind, candidateById, candidates, failure, view } from "../../state";
import type { Candidate } from "../../types";
import type { PairStanding } from "../../types";
import { standingWords } from "./standing";

const names = new Intl.Collator(undefined, { numeric: true });

// Under the blind switch the picker speaks in letters, whether or not a file was opened.
// The letters are worked out only when a label is asked for.
function useLabel(): (id: string) => string {
  const on = blind.value;
  return (id) => {
    const c = candidateById(id);
    if (!c) return "?";
    return on ? `Candidate ${blindNames.value.get(id) ?? "?"}` : c.title;
  };
}

export function StandingReport({
  standing,
  a,
  b,
  label,
}: {
  standing: PairStanding;
  a: string;
  b: string;
  label: (id: string) => string;
}) {
  const w = standingWords(standing, label(a), label(b), label);
  return (
    <div class="standing-report">
      <p>
        <strong>{w.claim}</strong>
        {w.rest}
      </p>
      {w.steps.length > 0 && (
        <ol>
          {w.steps.map((s, i) => (
            <li key={i}>{s}</li>
          ))}
        </ol>
      )}
      {w.closing && <p class="muted">{w.closing}</p>}
    </div>
  );
}

function PickPreview({ candidate, label }: { candidate: Candidate; label: string }) {
  const sub = displaySubtitle(candidate, blind.value);
  const text = shownContent(candidate, blind.value, label);
  return (
    <div class="pick-preview">
      <h4>{label}</h4>
      {sub && <p class="subtitle">{sub}</p>}
      <MediaFrame media={face(candidate)} title={label} />
      {text && <p class="content">{text}</p>}
    </div>
  );
}

// Its lists hold every candidate, so while the panel is closed (`shown` false) nothing is
// drawn: what was chosen in it stays for when it opens again.
export function PickPair({ shown = true }: { shown?: boolean }) {
  const label = useLabel();
  const pool = candidates.value.filter((c) => !c.archived);
  const [first, setFirst] = useState("");
  const [second, setSecond] = useState("");
  const [submitted, setSubmitted] = useState<{ a: string; b: string } | null>(null);
  const [standing, setStanding] = useState<PairStanding | null>(null);
  const [sending, setSending] = useState(false);
  const asked = useRef(0);
  const guard = useRef(false);
  const current = useRef(submitted);
  current.current = submitted;

  const ask = async (pair: { a: string; b: string }) => {
    const n = ++asked.current;
    try {
      const answer = await api.pairStanding({ a: pair.a, b: pair.b });
      if (n === asked.current) setStanding(answer);
    } catch (e) {
      if (n !== asked.current) return;
      setStanding(null);
      failure.value = sentence(e);
    }
  };

  // A judgement made anywhere shows at once: every new view asks again.
  const v = view.value;
  useEffect(() => {
    if (current.current) void ask(current.current);
  }, [v]);

  if (!shown || pool.length < 2) return null;
  const sorted = [...pool].sort((x, y) => names.compare(label(x.id), label(y.id)));
  const change = (set: (id: string) => void) => (e: Event) => {
    set((e.currentTarget as HTMLSelectElement).value);
    asked.current++;
    setSubmitted(null);
    setStanding(null);
  };
  const compare = () => {
    const pair = { a: first, b: second };
    setSubmitted(pair);
    setStanding(null);
    void ask(pair);
  };
  const judge = async (winner: string | null) => {
    if (guard.current || !submitted) return;
    guard.current = true;
    setSending(true);
    try {
      await apply(() => api.recordChoice({
            left: submitted.a,
            right: submitted.b,
            winner,
            blind: blind.value,
            inPlace: false,
            positionA: null,
            sides: [],
          }));
    } finally {
      guard.current = false;
      setSending(false);
    }
  };
  const list = (value: string, other: string, name: string, set: (id: string) => void) => (
    <select aria-label={name} value={value} onChange={change(set)}>
      <option value="">Choose one…</option>
      {sorted.map((c) => (
        <option key={c.id} value={c.id} disabled={c.id === other}>
          {label(c.id)}
        </option>
      ))}
    </select>
  );
  const byId = (id: string) => pool.find((c) => c.id === id) ?? candidates.value.find((c) => c.id === id);
  const a = submitted && byId(submitted.a);
  const b = submitted && byId(submitted.b);

  return (
    <div class="pick-pair">
      <p>Choose two candidates to see how they stand or judge them directly.</p>
      <div class="pick-lists">
        {list(first, second, "First candidate", setFirst)}
        <span>vs</span>
        {list(second, first, "Second candidate", setSecond)}
        <button type="button" disabled={first === "" || second === "" || first === second} onClick={compare}>
          Compare
        </button>
      </div>
      {submitted && standing && a && b && (
        <>
          <div class="pick-previews">
            <PickPreview candidate={a} label={label(a.id)} />
            <PickPreview candidate={b} label={label(b.id)} />
          </div>
          <StandingReport standing={standing} a={a.id} b={b.id} label={label} />
          <div class="pick-answers">
            <button type="button" disabled={sending} onKeyDown={heldActivation} onClick={() => void judge(a.id)}>
              Choose {label(a.id)}
            </button>
            <button type="button" disabled={sending} onKeyDown={heldActivation} onClick={() => void judge(null)}>
              Equal
            </button>
            <button type="button" disabled={sending} onKeyDown={heldActivation} onClick={() => void judge(b.id)}>
              Choose {label(b.id)}
            </button>
          </div>
        </>
      )}
    </div>
  );
}
