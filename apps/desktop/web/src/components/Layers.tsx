// The evidence layers lens of the ranking screen: what each body of evidence says on its
// own, the pairs on which they point opposite ways with what the stated rule makes of each,
// and the controls that state the rule. Layers are never averaged into one score.
import "./layers.css";
import { useEffect, useState } from "preact/hooks";
import { blindNames, displayTitle } from "../blind";
import { evidenceLabel, layerTitle, statusLabel } from "../labels";
import {
  blind,
  candidateById,
  closeLayers,
  instance,
  layered,
  layersTrouble,
  readLayers,
  reveal,
  stateRule,
  stating,
  view,
} from "../state";
import type { Composed, Layered, LayerSaid, LayerStanding, Policy, Sense, Slice, Split } from "../types";
import { Help } from "./Help";

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
const word = (s: Sense) => s.toLowerCase();

export type RuleName = "unanimous" | "majority" | "weighted" | "in_order";

export interface Draft {
  rule: RuleName;
  // In the order the senses were first given a value.
  weights: [Sense, number][];
  order: Sense[];
  veto: Sense | null;
}

export const RULES: { rule: RuleName; label: string; note: string }[] = [
  {
    rule: "unanimous",
    label: "Only where they agree",
    note: "Agreement settles it. Where the slices disagree, this screen says so and nothing is decided for you. This is where a comparison starts.",
  },
  {
    rule: "majority",
    label: "More slices one way than the other",
    note: "Cheap and defensible, and wrong whenever the slices are not equally informative. An even split stays a disagreement.",
  },
  {
    rule: "weighted",
    label: "By weights I give",
    note: "A kind of evidence you do not weight counts for nothing, which is a statement about it rather than an omission. A level total is a disagreement, not a tie.",
  },
  {
    rule: "in_order",
    label: "In an order I set",
    note: "The first kind of evidence with an opinion decides, and the next one breaks its ties. What people mean by “price matters more than colour, but colour breaks ties”.",
  },
];

const sensesOf = (slice: Slice): Sense[] => (typeof slice === "string" ? [slice] : slice);

// The one sense a slice names, or null when it names none or several.
function single(slice: Slice): Sense | null {
  const distinct = [...new Set(sensesOf(slice))];
  return distinct.length === 1 ? distinct[0] : null;
}

export function draftOf(policy: Policy): Draft {
  const draft: Draft = { rule: "unanimous", weights: [], order: [], veto: null };
  let p = policy;
  let outer = true;
  while (p.policy === "veto") {
    if (outer) draft.veto = single(p.sense);
    outer = false;
    p = p.then;
  }
  if (p.policy === "majority") draft.rule = "majority";
  else if (p.policy === "weighted") {
    draft.rule = "weighted";
    for (const [slice, weight] of p.weights) {
      const sense = single(slice);
      if (sense && !draft.weights.some(([s]) => s === sense)) draft.weights.push([sense, weight]);
    }
  } else if (p.policy === "in_order") {
    draft.rule = "in_order";
    draft.order = p.order.map(single).filter((s): s is Sense => s !== null);
  }
  return draft;
}

// The rule the draft states, or null while it is incomplete.
export function policyOf(draft: Draft): Policy | null {
  let rule: Policy;
  if (draft.rule === "majority") rule = { policy: "majority" };
  else if (draft.rule === "weighted") {
    const weights = draft.weights.filter(([, w]) => w > 0);
    if (weights.length === 0) return null;
    rule = { policy: "weighted", weights };
  } else if (draft.rule === "in_order") {
    if (draft.order.length === 0) return null;
    rule = { policy: "in_order", order: [...draft.order] };
  } else rule = { policy: "unanimous" };
  return draft.veto ? { policy: "veto", sense: draft.veto, then: rule } : rule;
}

// Every sense a policy names, outer veto first, at any depth.
export function namedBy(policy: Policy): Sense[] {
  switch (policy.policy) {
    case "weighted":
      return policy.weights.flatMap(([slice]) => sensesOf(slice));
    case "in_order":
      return policy.order.flatMap(sensesOf);
    case "veto":
      return [...sensesOf(policy.sense), ...namedBy(policy.then)];
    default:
      return [];
  }
}

// The owner's own answers are under the empty name.
export function judgesNamed(names: string[], instanceName: string | null | undefined): string {
  const shown = names.map((n) => (n === "" ? `${instanceName || "You"} (this machine)` : n));
  if (shown.length === 0) return "no judges";
  if (shown.length <= 3) return shown.join(", ");
  return `${shown.slice(0, 2).join(", ")} and ${shown.length - 2} more`;
}

export function sentence(said: LayerSaid, left: string, right: string): string {
  if (said.for_left > 0 && said.for_right > 0) {
    return `has nothing to say here: ${said.for_left} ${plural(said.for_left, "judge", "judges")} said ${left} and ${said.for_right} said ${right}, which cancels`;
  }
  if (said.verdict === "LEFT") return `says ${left}`;
  if (said.verdict === "RIGHT") return `says ${right}`;
  if (said.verdict === "EQUAL") return "found nothing between them";
  return said.declined > 0 ? "was asked and declined" : "has nothing to say here";
}

// The composed outcome as its verdict and its reason, always shown together.
export function composedLine(composed: Composed, left: string, right: string): [string, string] {
  if (composed.composed === "settled") {
    const who = composed.verdict === "LEFT" ? left : composed.verdict === "RIGHT" ? right : "neither";
    return [`Your rule says ${who}`, composed.because];
  }
  if (composed.composed === "disagreed") return ["No verdict", composed.because];
  return ["Nothing to go on", "nobody your rule can hear had an opinion about this pair"];
}

// A candidate's shown name, or its id when the window does not know it.
export function useNamed(): (id: string) => string {
  const isBlind = blind.value;
  const names = blindNames.value;
  return (id) => {
    const c = candidateById(id);
    return c ? displayTitle(c, isBlind, names) : id;
  };
}

function Member({ id, name }: { id: string; name: (id: string) => string }) {
  return (
    <button type="button" class="rank-member" title="Open in Cards" onClick={() => reveal(id)}>
      <span class="member-name">{name(id)}</span>
    </button>
  );
}

export function Alone({ layers }: { layers: LayerStanding[] }) {
  return (
    <div class="layers-alone">
      <p>
        <strong>
          {layers.length === 1
            ? `Every answer so far was based on ${evidenceLabel(layers[0].layer)}, so this is the overall ordering.`
            : "No evidence layers yet."}
        </strong>
      </p>
      <p>
        When people judge different parts of the material, Parimonde keeps those judgements separate. This lets you
        see when, for example, the images favour one candidate while the text favours another.
      </p>
    </div>
  );
}

// `listed` is the layered view's candidates, which the rows name their members from by place.
export function Ordering({ layer, listed, several }: { layer: LayerStanding; listed: readonly string[]; several: boolean }) {
  const name = useNamed();
  const rows = layer.ranking.rows;
  return (
    <section class="layer-ordering">
      <h3>{layerTitle(layer.layer)}</h3>
      <p class="muted">
        {layer.answers} {plural(layer.answers, "answer", "answers")} · {judgesNamed(layer.judge_names, instance.value?.name)}{" "}
        · {statusLabel(layer.ranking.status)}
      </p>
      {rows.length === 0 ? (
        <p class="muted">Nothing ordered yet.</p>
      ) : (
        <ol class="rank-rows">
          {rows.map((row, i) => (
            <li key={i} class="rank-row">
              <span class="rank-label">{row.from === row.to ? String(row.from) : `[${row.from}-${row.to}]`}</span>
              <span class="rank-members">
                {row.members.map((at) => (
                  <Member key={at} id={listed[at]} name={name} />
                ))}
              </span>
            </li>
          ))}
        </ol>
      )}
      {several && !layer.addressable && (
        <p class="muted">
          {layer.senses.length > 1
            ? "No weight, order or veto can name this one. Those are written in terms of a single kind of evidence, and this judge saw more than one."
            : "No weight, order or veto can name this one. Those are written in terms of a single kind of evidence."}
        </p>
      )}
    </section>
  );
}

export function Row({ split }: { split: Split }) {
  const name = useNamed();
  const left = name(split.left);
  const right = name(split.right);
  const [head, because] = composedLine(split.composed, left, right);
  return (
    <li class="layers-row">
      <div class="layers-pair">
        <Member id={split.left} name={name} /> <span>against</span> <Member id={split.right} name={name} />
      </div>
      <ul class="layers-said">
        {split.said.map((said) => (
          <li key={said.layer}>
            <span class="said-layer">{layerTitle(said.layer)}</span>{" "}
            <span class="said-sentence">{sentence(said, left, right)}</span>
            {said.inferred && said.verdict !== "SKIP" && <span class="said-tag">implied by its other answers</span>}
          </li>
        ))}
      </ul>
      <p class="layers-composed">
        <strong class="composed-head">{head}</strong> <span class="composed-why">{because}</span>
      </p>
    </li>
  );
}

export function Disagreements({ answer }: { answer: Layered }) {
  const name = useNamed();
  const { disagreements, compared, dominated, cancelled } = answer;
  const pairs = (n: number) => plural(n, "pair", "pairs");
  return (
    <section class="layers-disagreements">
      <h2>
        Where they disagree{" "}
        <Help label="About disagreement between evidence layers">
          <p>
            Two slices pointing opposite ways is not a fault in either of them, and it is not noise. It is the evidence
            saying that these candidates are better in different ways, which is precisely the situation where your own
            trade-off is the missing information. No further comparison will supply it.
          </p>
          <dl>
            <dt>What is listed</dt>
            <dd>
              pairs where each candidate wins on some of the evidence. Pairs where one is at least as good everywhere
              are not disagreements and are not here
            </dd>
            <dt>Implied</dt>
            <dd>
              nobody was asked that pair on that evidence, and the verdict is what the layer's other answers imply. Two
              orderings can contradict each other most sharply about a pair neither judge was ever handed
            </dd>
            <dt>Cancelled</dt>
            <dd>
              two judges of the same evidence answered opposite ways, so that slice says nothing here. It is an argument
              inside one evidence layer rather than between two, and it is counted separately below
            </dd>
          </dl>
        </Help>
      </h2>
      {disagreements.length === 0 ? (
        <p>
          {compared === 0
            ? "No pair has been answered on more than one kind of evidence yet, so nothing has been put together."
            : `The slices agree wherever more than one of them has spoken, which is ${compared} ${pairs(compared)}.`}
        </p>
      ) : (
        <>
          <p>
            <strong>No overall ordering is implied. These slices disagree.</strong>
          </p>
          <p>
            Each candidate below is better than the other on some of the evidence, on {disagreements.length} of the{" "}
            {compared} {pairs(compared)} where more than one kind of evidence spoke.
          </p>
          {dominated.length > 0 && (
            <>
              <p>
                {dominated.length === 1
                  ? "One candidate is beaten on every kind of evidence that spoke about it."
                  : `${dominated.length} candidates are beaten on every kind of evidence that spoke about them.`}{" "}
                That holds whatever rule you state, because it is a fact about the answers rather than a way of weighing
                them.
              </p>
              <p class="layers-dominated">
                {dominated.map((id) => (
                  <Member key={id} id={id} name={name} />
                ))}
              </p>
            </>
          )}
          <ol class="layers-rows">
            {disagreements.map((split) => (
              <Row key={`${split.left} ${split.right}`} split={split} />
            ))}
          </ol>
        </>
      )}
      {cancelled > 0 && (
        <p class="muted">
          On {cancelled} {pairs(cancelled)}, two judges of the same evidence answered opposite ways. That cancels inside
          its own layer rather than counting as two votes, so it is not in the list above: a rule for weighing text
          against images was never asked how to settle an argument between two people reading the same text.
        </p>
      )}
    </section>
  );
}

export function Weights({ draft, senses, move }: { draft: Draft; senses: Sense[]; move: (d: Draft) => void }) {
  const working = stating.value;
  const set = (sense: Sense, raw: string) => {
    const n = Math.round(Number(raw));
    const weight = Number.isFinite(n) && raw.trim() !== "" ? Math.max(0, n) : 0;
    const weights = draft.weights.some(([s]) => s === sense)
      ? draft.weights.map(([s, w]): [Sense, number] => [s, s === sense ? weight : w])
      : [...draft.weights, [sense, weight] as [Sense, number]];
    move({ ...draft, weights });
  };
  return (
    <div class="layers-weights">
      {senses.map((sense) => (
        <label key={sense}>
          {evidenceLabel(word(sense))}{" "}
          <input
            type="number"
            min={0}
            step={1}
            disabled={working}
            value={draft.weights.find(([s]) => s === sense)?.[1] ?? 0}
            onInput={(e) => set(sense, e.currentTarget.value)}
          />
        </label>
      ))}
    </div>
  );
}

export function Order({ draft, senses, move }: { draft: Draft; senses: Sense[]; move: (d: Draft) => void }) {
  const working = stating.value;
  return (
    <div class="layers-order">
      {senses.map((sense) => {
        const place = draft.order.indexOf(sense);
        const inOrder = place >= 0;
        return (
          <button
            type="button"
            key={sense}
            disabled={working}
            aria-pressed={inOrder}
            title={inOrder ? "Take it out of the order" : "Ask this one next"}
            onClick={() =>
              move({ ...draft, order: inOrder ? draft.order.filter((s) => s !== sense) : [...draft.order, sense] })
            }
          >
            {inOrder && <span class="order-place">{place + 1}</span>} {evidenceLabel(word(sense))}
          </button>
        );
      })}
    </div>
  );
}

// The senses a rule can name: each addressable layer's, then those of the stated rule.
function nameable(answer: Layered): Sense[] {
  const out: Sense[] = [];
  const add = (s: Sense) => {
    if (!out.includes(s)) out.push(s);
  };
  for (const layer of answer.layers) if (layer.addressable) add(layer.senses[0]);
  namedBy(answer.policy).forEach(add);
  return out;
}

export function Rule({ answer }: { answer: Layered }) {
  const [draft, setDraft] = useState<Draft>(() => draftOf(answer.policy));
  const working = stating.value;
  const senses = nameable(answer);
  const move = (next: Draft) => {
    setDraft(next);
    const policy = policyOf(next);
    if (policy) void stateRule(policy);
  };
  const complete = policyOf(draft) !== null;
  return (
    <section class="layers-rule">
      <h2>
        Your rule{" "}
        <Help label="About stating a rule">
          <p>
            Every rule here except the first says something about how you trade these kinds of evidence off against
            each other, which is a claim about your preferences rather than about the candidates. That is why none of
            them is on by default and why the one you choose is recorded as yours, alongside everything else you have
            said.
          </p>
          <dl>
            <dt>It changes nothing that was recorded</dt>
            <dd>
              the answers, the orderings and the disagreements are the same whatever you state. A rule only decides
              what follows from them
            </dd>
            <dt>It is undoable</dt>
            <dd>stating one is a step like any other and appears in this comparison's history</dd>
            <dt>An even split stays a disagreement</dt>
            <dd>
              under every rule here. Two slices each way is not evidence that the candidates are equally good, it is
              evidence that the question has not been answered
            </dd>
          </dl>
        </Help>
      </h2>
      <div class="layers-rules">
        {RULES.map(({ rule, label, note }) => (
          <div key={rule} class="layers-choice">
            <label>
              <input
                type="radio"
                name="composition"
                value={rule}
                checked={draft.rule === rule}
                disabled={working || ((rule === "weighted" || rule === "in_order") && senses.length === 0)}
                onChange={() => move({ ...draft, rule })}
              />{" "}
              {label}
            </label>
            <p class="muted">{note}</p>
            {draft.rule === rule && rule === "weighted" && <Weights draft={draft} senses={senses} move={move} />}
            {draft.rule === rule && rule === "in_order" && <Order draft={draft} senses={senses} move={move} />}
          </div>
        ))}
      </div>
      <div class="layers-veto">
        <p>And one kind of evidence may rule a candidate out</p>
        <p class="muted">
          A veto can stop a candidate winning and cannot make it win. Compliance, safety and hard limits behave this
          way: failing is disqualifying, and passing earns nothing.
        </p>
        <div class="layers-order">
          <button
            type="button"
            disabled={working}
            aria-pressed={draft.veto === null}
            onClick={() => move({ ...draft, veto: null })}
          >
            none
          </button>
          {senses.map((sense) => (
            <button
              type="button"
              key={sense}
              disabled={working}
              aria-pressed={draft.veto === sense}
              onClick={() => move({ ...draft, veto: draft.veto === sense ? null : sense })}
            >
              {evidenceLabel(word(sense))}
            </button>
          ))}
        </div>
      </div>
      {senses.length === 0 && (
        <p class="muted">
          Weights, orders and vetoes name one kind of evidence each, and none of the judging here was done on a single
          kind. Agreement and majority still apply.
        </p>
      )}
      <p class={complete ? "muted" : "warning"}>
        {!complete && draft.rule === "weighted"
          ? "Give at least one kind of evidence a weight. Nothing is recorded until you do, and a kind you leave unweighted counts for nothing."
          : !complete
            ? "Choose at least one kind of evidence for the order. Nothing is recorded until you do."
            : answer.stated
              ? "Recorded as your rule for this comparison. Undo takes it back."
              : "Nothing has been stated, so agreement settles and disagreement is reported."}
      </p>
    </section>
  );
}

export function Layers() {
  const v = view.value;
  // Shown, and again whenever the decision's view is replaced (undo, redo, an answer).
  useEffect(() => {
    void readLayers();
  }, [v]);
  useEffect(() => closeLayers, []);
  const answer = layered.value;
  const trouble = layersTrouble.value;
  if (!answer) {
    return (
      <section class="layers">
        {trouble ? <p class="failure">{trouble}</p> : <p class="muted">Reading the evidence…</p>}
      </section>
    );
  }
  const count = answer.layers.length;
  const several = count > 1;
  const unplaceable = answer.unplaceable;
  return (
    <section class="layers">
      <div class="rank-toolbar">
        <span>{count === 1 ? "One evidence layer" : `${count} evidence layers`}</span>
        <Help label="How to read this screen">
          <p>
            <strong>Evidence layers stay separate.</strong> A judgement made from one kind of evidence only says which
            candidate was better on that evidence. Someone judging a different kind can reasonably prefer the other
            candidate.
          </p>
          <dl>
            <dt>Disagreement is shown, not averaged away</dt>
            <dd>
              Each evidence layer keeps its own ordering. If they point in different directions, Parimonde shows that
              disagreement instead of inventing one combined score.
            </dd>
            <dt>You choose how to combine them</dt>
            <dd>
              If you want one overall order, you decide the rule: weights, a priority order, or a veto. Parimonde does
              not guess that trade-off for you.
            </dd>
          </dl>
        </Help>
      </div>
      {trouble && <p class="failure">{trouble}</p>}
      {!several && <Alone layers={answer.layers} />}
      {count > 0 && (
        <section class="layers-each">
          <h2>What each says on its own</h2>
          {answer.layers.map((layer) => (
            <Ordering key={layer.layer} layer={layer} listed={answer.candidates} several={several} />
          ))}
          {unplaceable > 0 && (
            <p class="warning">
              {unplaceable === 1
                ? `${unplaceable} answer names evidence this version has no word for, so it is ranked above and composed nowhere.`
                : `${unplaceable} answers name evidence this version has no word for, so they are ranked above and composed nowhere.`}
            </p>
          )}
        </section>
      )}
      {several && <Disagreements answer={answer} />}
      {(several || answer.stated) && <Rule answer={answer} />}
    </section>
  );
}
