// The goal selector in the frame's bottom bar: what the decision's ranking is for. It
// keeps no state of its own and draws nothing until a decision view is loaded.
import "../views/screens.css";
import { useRef, useState } from "preact/hooks";
import { api } from "../client";
import { apply, view } from "../state";
import type { RankingGoal } from "../types";
import { goalFor, goalOptions, shortlistSize, typedSize, type GoalName } from "../views/goal/goal";
import { Help } from "./Help";

const send = (goal: RankingGoal) => void apply(() => api.setGoal({ goal }));

export function GoalControl() {
  // Arrow keys on the list walk through its choices; the one it rests on is sent once, when
  // the list is left or Enter is pressed, so one choice is one step of the history.
  const [pending, setPending] = useState<GoalName | null>(null);
  const keyed = useRef(false);
  const v = view.value;
  if (!v) return null;
  const n = v.candidates.length;
  const goal = v.ranking.goal;
  const k = shortlistSize(goal, n);
  const commit = (name: GoalName) => {
    setPending(null);
    if (name !== goal.goal) send(goalFor(name, goal, n));
  };
  return (
    <div class="goal-control">
      <span class="muted">Aiming to</span>
      <select
        aria-label="Goal"
        value={pending ?? goal.goal}
        onKeyDown={(e) => {
          if (e.key === "Enter" && pending !== null) commit(pending);
          else if (e.key === "Escape") setPending(null);
          else keyed.current = e.key !== "Tab";
        }}
        onChange={(e) => {
          const name = (e.currentTarget as HTMLSelectElement).value as GoalName;
          if (!keyed.current) return commit(name);
          keyed.current = false;
          setPending(name);
        }}
        onBlur={() => {
          keyed.current = false;
          if (pending !== null) commit(pending);
        }}
      >
        {goalOptions(n).map(([name, label]) => (
          <option key={name} value={name}>
            {label}
          </option>
        ))}
      </select>
      {goal.goal === "shortlist" && (
        <>
          <input
            type="number"
            aria-label="Shortlist size"
            min={1}
            max={Math.max(1, n)}
            value={k}
            onChange={(e) => {
              const size = typedSize((e.currentTarget as HTMLInputElement).value, n);
              if (size !== null) send({ goal: "shortlist", k: size });
            }}
          />
          <span class="muted">of {n}</span>
        </>
      )}
      <Help label="What each goal does">
        <p>
          <strong>What should Parimonde optimise for?</strong>
        </p>
        <p>Changing this keeps all previous comparisons. It only changes what Parimonde asks next.</p>
        <dl>
          <dt>Pick one</dt>
          <dd>Find the single strongest candidate, then stop.</dd>
          <dt>Shortlist</dt>
          <dd>Find who belongs above the cut. Leave the rest unordered.</dd>
          <dt>Rank everything</dt>
          <dd>Ask only what is needed to produce a full order.</dd>
          <dt>Explore</dt>
          <dd>No fixed target. Ask about the candidates you have seen least, until you decide what you want.</dd>
        </dl>
      </Help>
    </div>
  );
}
