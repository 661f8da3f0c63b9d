// The requirements dialog, drawn by the frame over any screen while `requirementsOpen`
// holds: what every candidate must satisfy, where each one stands, and the adder. Its
// state (chosen tab, adder fields, the rows to check) lives only while it is open.
import "../views/screens.css";
import { signal } from "@preact/signals";
import { useRef, useState } from "preact/hooks";
import { blindNames, displayTitle } from "../blind";
import { api } from "../client";
import { useDialog } from "../dialog";
import { humanKey, wordsOf } from "../format";
import { attributeKeys } from "../media";
import { apply, blind, view } from "../state";
import type { Candidate } from "../types";
import {
  canAdd,
  guessUnit,
  requirementFrom,
  UNIT_OPTIONS,
  type AdderOp,
  type AdderUnit,
} from "../views/requirements/adder";
import {
  acceptingSuggestions,
  assess,
  failing,
  marked,
  markOf,
  wordsFor,
  type Assessment,
  type Requirement,
  type Verdict,
} from "../views/requirements/requirements";
import { Help } from "./Help";
import { Value } from "./Value";

export const requirementsOpen = signal(false);
export const openRequirements = () => (requirementsOpen.value = true);

const setRequirements = (list: Requirement[]) => void apply(() => api.setRequirements({ requirements: list }));

function tally(parts: [number, string][]): string {
  return parts
    .filter(([n]) => n > 0)
    .map(([n, label]) => `${n} ${label}`)
    .join(" · ");
}

function Row({ candidate: c, requirement: r, all }: { candidate: Candidate; requirement: Requirement; all: Requirement[] }) {
  const a = assess(c, r);
  const words = wordsFor(c, r.key);
  const mine = markOf(r, c.id);
  const settled = a.standing === "PASSES" || a.standing === "FAILS" ? a.standing : null;
  const press = (verdict: Verdict) =>
    setRequirements(marked(all, r.id, c.id, mine === verdict && a.by === "you" ? null : verdict));
  return (
    <li class="requirement-row">
      <h4>{displayTitle(c, blind.value, blindNames.value)}</h4>
      {words.length === 0 ? (
        <p class="muted">
          {a.standing === "SILENT" ? "The documents say nothing about this." : "Nothing recorded about this."}
        </p>
      ) : (
        words.map(([key, attr]) => {
          if (a.suggestion && a.suggestion.key === key) {
            const text = wordsOf(attr).text;
            const { start, end } = a.suggestion.figure;
            return (
              <p key={key} class="requirement-words">
                “{text.slice(0, start)}
                <mark>{text.slice(start, end)}</mark>
                {text.slice(end)}”
              </p>
            );
          }
          return (
            <p key={key} class="requirement-words">
              <Value attribute={attr} />
            </p>
          );
        })
      )}
      <Note a={a} />
      <div class="verdict-buttons">
        {(["PASSES", "FAILS"] as Verdict[]).map((v) => (
          <button
            type="button"
            key={v}
            aria-pressed={settled === v}
            class={a.suggestion?.verdict === v ? "suggested" : undefined}
            onClick={() => press(v)}
          >
            {v === "PASSES" ? "Passes" : "Fails"}
          </button>
        ))}
      </div>
    </li>
  );
}

function Note({ a }: { a: Assessment }) {
  if (a.suggestion) return <p class="muted">Suggested: {a.suggestion.verdict === "PASSES" ? "passes" : "fails"}</p>;
  if (a.by === "value") return <p class="muted">Checked against the value you {a.basis}</p>;
  if (a.unsure) return <p class="muted">To check: {a.unsure}</p>;
  return null;
}

function Checking({ requirement: r, all, candidates }: { requirement: Requirement; all: Requirement[]; candidates: Candidate[] }) {
  const [snapshot, setSnapshot] = useState<{ requirement: string; ids: Set<string> } | null>(null);
  const inPlay = candidates.filter((c) => !c.archived);
  const assessed = inPlay.map((c) => ({ c, a: assess(c, r) }));
  const suggestions = assessed.filter(({ a }) => a.suggestion !== null).length;
  const count = (f: (a: Assessment) => boolean) => assessed.filter(({ a }) => f(a)).length;
  const byHand = (a: Assessment) => a.standing === "TO_CHECK" && a.suggestion === null;
  const toCheck = count(byHand);
  const filter = snapshot && snapshot.requirement === r.id ? snapshot : null;
  const decided = tally([
    [count((a) => a.standing === "FAILS"), "failing"],
    [count((a) => a.standing === "PASSES"), "passing"],
  ]);
  const open = tally([
    [suggestions, "suggested"],
    [toCheck, "to check"],
    [count((a) => a.standing === "SILENT" || a.standing === "UNRECORDED"), "no value, staying in"],
  ]);
  const rows = assessed.filter(({ c }) => filter === null || filter.ids.has(c.id));
  // A row never moves between the groups once drawn, so a quick second press cannot
  // land on another candidate: the groups are by words under the key, not by standing.
  const withValue = rows.filter(({ c }) => wordsFor(c, r.key).length > 0);
  const without = rows.filter(({ c }) => wordsFor(c, r.key).length === 0);
  const group = (name: string, list: typeof rows) =>
    list.length > 0 && (
      <section class="requirement-group">
        <h4>
          {name} ({list.length})
        </h4>
        <ul>
          {list.map(({ c }) => (
            <Row key={c.id} candidate={c} requirement={r} all={all} />
          ))}
        </ul>
      </section>
    );
  return (
    <div class="requirement-panel">
      <div class="requirement-head">
        <p>
          <strong>{humanKey(r.key)}</strong> must be {r.rule}
        </p>
        {suggestions > 0 && (
          <button type="button" onClick={() => setRequirements(acceptingSuggestions(all, r.id, candidates))}>
            Accept {suggestions} {suggestions === 1 ? "suggestion" : "suggestions"}
          </button>
        )}
        <button type="button" class="link" onClick={() => setRequirements(all.filter((x) => x.id !== r.id))}>
          Remove
        </button>
      </div>
      <p class="muted">
        Decided {decided === "" ? "none yet" : decided}
        {open !== "" && <> · Open {open}</>}
      </p>
      {(toCheck > 0 || filter !== null) && (
        <label>
          <input
            type="checkbox"
            checked={filter !== null}
            onChange={(e) =>
              setSnapshot(
                (e.currentTarget as HTMLInputElement).checked
                  ? { requirement: r.id, ids: new Set(assessed.filter(({ a }) => byHand(a)).map(({ c }) => c.id)) }
                  : null,
              )
            }
          />{" "}
          Show only to check ({toCheck})
        </label>
      )}
      {group("Has a value", withValue)}
      {group("No value", without)}
    </div>
  );
}

function Adder({ list, candidates, onAdded }: { list: Requirement[]; candidates: Candidate[]; onAdded: (id: string) => void }) {
  const [picked, setPicked] = useState("");
  const [op, setOp] = useState<AdderOp>("UNDER");
  const [amount, setAmount] = useState("");
  const [unit, setUnit] = useState<AdderUnit | null>(null);
  const [words, setWords] = useState("");
  const keys = attributeKeys(candidates);
  if (keys.length === 0)
    return (
      <p class="muted">
        Nothing has been recorded about these candidates yet, so there is nothing to check a requirement against.
      </p>
    );
  const key = keys.includes(picked) ? picked : keys[0];
  const shownUnit = unit ?? guessUnit(candidates, key);
  const fields = { key, op, amount, unit: shownUnit, words };
  // A guessed currency outside the menu is offered as itself, so what is sent is what is shown.
  const units = UNIT_OPTIONS.some(([u]) => u === shownUnit) ? UNIT_OPTIONS : [...UNIT_OPTIONS, [shownUnit, shownUnit] as [string, string]];
  const add = () => {
    const made = requirementFrom(fields, crypto.randomUUID());
    if (!made) return;
    setRequirements([...list, made]);
    onAdded(made.id);
    setAmount("");
    setWords("");
  };
  const enter = (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      add();
    }
  };
  const value = (e: Event) => (e.currentTarget as HTMLInputElement | HTMLSelectElement).value;
  return (
    <div class="requirement-adder">
      <select
        aria-label="Fact to check"
        value={key}
        onChange={(e) => {
          setPicked(value(e));
          setUnit(null);
        }}
      >
        {keys.map((k) => (
          <option key={k} value={k}>
            {humanKey(k)}
          </option>
        ))}
      </select>
      <span>must be</span>
      <select aria-label="Comparison" value={op} onChange={(e) => setOp(value(e) as AdderOp)}>
        <option value="UNDER">under</option>
        <option value="AT_MOST">at most</option>
        <option value="AT_LEAST">at least</option>
        <option value="OVER">over</option>
        <option value="WORDS">described as</option>
      </select>
      {op === "WORDS" ? (
        <input
          aria-label="What it must be"
          placeholder="e.g. ISO 27001 certified"
          value={words}
          onInput={(e) => setWords(value(e))}
          onKeyDown={enter}
        />
      ) : (
        <>
          <input
            aria-label="Amount"
            inputMode="decimal"
            placeholder="750,000"
            value={amount}
            onInput={(e) => setAmount(value(e))}
            onKeyDown={enter}
          />
          <select aria-label="Unit" value={shownUnit} onChange={(e) => setUnit(value(e))}>
            {units.map(([u, label]) => (
              <option key={u} value={u}>
                {label}
              </option>
            ))}
          </select>
        </>
      )}
      <button type="button" disabled={!canAdd(fields)} onClick={add}>
        Add
      </button>
    </div>
  );
}

export function RequirementsDialog() {
  const frame = useRef<HTMLDivElement>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const v = view.value;
  const isOpen = requirementsOpen.value && v !== null;
  const close = () => (requirementsOpen.value = false);
  useDialog(frame, isOpen ? "requirements" : null, close);
  if (!isOpen || !v) return null;
  const list = v.requirements;
  const candidates = v.candidates;
  const active = list.find((r) => r.id === chosen) ?? list[0] ?? null;
  const fails = failing(candidates, list);
  return (
    <div class="dialog-frame" ref={frame}>
      <div class="dialog requirements" role="dialog" aria-modal="true" aria-labelledby="requirements-heading">
        <h2 id="requirements-heading">Requirements</h2>
        <p class="lead">
          Rule out what cannot work before comparing what can.{" "}
          <Help label="How requirements are checked">
            <p>
              <strong>Nothing is set aside on a guess.</strong>
            </p>
            <p>
              A value you typed or confirmed is checked against the rule. A figure read from a document is highlighted
              and suggested, and counts only once you accept it. Where a sentence is unclear, such as a range or a
              price excluding VAT, it says why and waits for you. A candidate whose documents say nothing stays in.
            </p>
          </Help>
        </p>
        {list.length > 1 && (
          <div role="tablist" aria-label="Requirements" class="requirement-tabs">
            {list.map((r) => (
              <button
                type="button"
                role="tab"
                key={r.id}
                aria-selected={active?.id === r.id}
                onClick={() => setChosen(r.id)}
              >
                {humanKey(r.key)}: {r.rule}
              </button>
            ))}
          </div>
        )}
        {active ? (
          <Checking key={active.id} requirement={active} all={list} candidates={candidates} />
        ) : (
          <p class="muted">
            No requirements yet. A requirement is something every candidate must satisfy, like a budget or a delivery
            date.
          </p>
        )}
        <h3>Add a requirement</h3>
        <Adder list={list} candidates={candidates} onAdded={setChosen} />
        <div class="dialog-foot">
          <span>
            {fails.length === 0
              ? "Nothing fails yet."
              : `${fails.length} ${fails.length === 1 ? "candidate fails" : "candidates fail"} a requirement.`}
          </span>
          {fails.length > 0 && (
            <button
              type="button"
              onClick={() => void apply(() => api.setCandidatesArchived({ candidates: fails.map((c) => c.id), archived: true }))}
            >
              Set aside {fails.length}
            </button>
          )}
          <button type="button" class="link" onClick={close}>
            Done
          </button>
        </div>
      </div>
    </div>
  );
}
