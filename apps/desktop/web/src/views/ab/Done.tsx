// The end screen: what the comparisons have reached for the goal, once nothing is left
// to ask. It holds no key handler, so no key here can answer a pair that has gone.
import { api } from "../../client";
import { apply, tab } from "../../state";
import type { DecisionView } from "../../types";
import { doneText } from "./done";

export function Done({ view }: { view: DecisionView }) {
  const text = doneText(view.ranking.goal, view.ranking.rows);
  return (
    <section class="ab-done">
      <h2>{text.lead}</h2>
      <p>{text.line}</p>
      <button type="button" class="primary" onClick={() => (tab.value = "rank")}>
        {text.button}
      </button>
      {text.offer !== null && (
        <p class="muted">
          {text.offer}{" "}
          <button type="button" class="link" onClick={() => void apply(() => api.setGoal({ goal: { goal: "rank_all" } }))}>
            Rank everything
          </button>
          .
        </p>
      )}
    </section>
  );
}

// Fewer than two candidates in play: nothing to compare yet.
export function NothingToCompare() {
  return (
    <section class="ab-done">
      <h2>Nothing to compare yet.</h2>
      <p>
        Add at least two candidates in{" "}
        <button type="button" class="link" onClick={() => (tab.value = "cards")}>
          Cards
        </button>{" "}
        to start comparing.
      </p>
    </section>
  );
}
