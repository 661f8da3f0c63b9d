import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { api } from "../client";
import { decision } from "../decision";
import { apply, view, wholeView } from "../state";
import { candidate, decisionView, fakeBridge, later, resetState } from "../testing/bridge";
import type { Candidate, DecisionView, ViewChange } from "../types";
import { viewOrder } from "../viewOrder";

beforeEach(() => resetState());
afterEach(() => {
  delete window.__PARIMONDE__;
});

// A small generator of the same sequence on every run.
function random(seed: number): (n: number) => number {
  let s = seed;
  return (n) => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s % n;
  };
}

const standing = (direct: number, unresolved: number) => ({
  direct_comparisons: direct,
  unresolved,
  in_conflict: false,
});

// The change from `held` to `next` as the core writes it: runs of held places as they
// were, a held candidate whose standing alone moved by place, anything else whole.
function changeOf(held: DecisionView, next: DecisionView): ViewChange {
  const places = new Map(held.candidates.map((c, k) => [c.id, k]));
  const pieces: ViewChange["candidates"] = [];
  for (const c of next.candidates) {
    const at = places.get(c.id);
    const was = at === undefined ? undefined : held.candidates[at];
    const { standing: s, ...rest } = c;
    if (was && at !== undefined && JSON.stringify({ ...was, standing: null }) === JSON.stringify({ ...rest, standing: null })) {
      const last = pieces[pieces.length - 1];
      if (JSON.stringify(was.standing) !== JSON.stringify(s)) pieces.push({ at, standing: s ?? null });
      else if (Array.isArray(last) && last[0] + last[1] === at) last[1] += 1;
      else pieces.push([at, 1]);
    } else {
      pieces.push(c);
    }
  }
  // Keys in the view's order, "since" first.
  const change: Record<string, unknown> = { since: held.revision };
  for (const [key, value] of Object.entries(next)) change[key] = key === "candidates" ? pieces : value;
  return change as unknown as ViewChange;
}

// One random step: titles edited, standings moved, candidates added, archived and gone.
function changed(v: DecisionView, next: (n: number) => number, revision: number): DecisionView {
  const list: Candidate[] = [];
  for (const c of v.candidates) {
    const roll = next(20);
    if (roll === 0) continue;
    if (roll === 1) list.push({ ...c, title: `${c.title}'` });
    else if (roll === 2) list.push({ ...c, archived: !c.archived, standing: c.archived ? standing(0, 1) : null });
    else if (roll < 6) list.push({ ...c, standing: standing(next(5), next(40)) });
    else list.push(c);
  }
  for (let k = next(3); k > 0; k--) list.push(candidate(`c-${revision}-${k}`, { standing: standing(0, list.length) }));
  list.sort((a, b) => (a.id < b.id ? -1 : 1));
  return { ...v, name: `view ${revision}`, candidates: list, revision };
}

describe("the change since a view held", () => {
  it("put together over that view is the whole view after random changes, key for key", () => {
    const next = random(45);
    const first = Array.from({ length: 60 }, (_, k) =>
      candidate(`c-${String(k).padStart(3, "0")}`, { standing: standing(0, 59) }),
    );
    const views = [decisionView("view 1", first, { revision: 1 })];
    for (let revision = 2; revision < 80; revision++) {
      const whole = changed(views[views.length - 1], next, revision);
      // Mostly over the newest view held; now and then over one a little older.
      const base = views[Math.max(0, views.length - 1 - (revision % 5 === 0 ? 2 : 0))];
      const change = changeOf(base, whole);
      const together = wholeView(change, views.slice(-4));
      expect(JSON.stringify(together)).toBe(JSON.stringify(whole));
      views.push(together!);
    }
  });

  it("over a view not held is nothing, and a whole view is itself", () => {
    const v = decisionView("d", [candidate("c-a")], { revision: 3 });
    const change = changeOf(v, { ...v, revision: 4 });
    expect(wholeView(change, [])).toBeNull();
    expect(wholeView(change, [{ ...v, revision: 2 }])).toBeNull();
    expect(wholeView(v, [])).toBe(v);
  });
});

describe("views answered with their revision", () => {
  it("sends the revision on screen, lands the change put together, and reads whole after a change over a view no longer held", async () => {
    decision.value = "dec-a";
    const a = candidate("c-a", { standing: standing(0, 1) });
    const b = candidate("c-b", { standing: standing(0, 1) });
    const first = decisionView("first", [a, b], { revision: 7 });
    const answered = { ...first, revision: 8, candidates: [{ ...a, standing: standing(1, 0) }, b] };
    const stale = later();
    const reread = decisionView("read again", [a], { revision: 10 });
    const bridge = fakeBridge({
      decision_view: (args) => (args.held === 0 ? first : reread),
      record_choice: () => changeOf(first, answered),
      skip_comparison: () => stale.promise,
      decision_history: () => [],
      history_state: () => ({ undo: null, redo: null }),
      list_decisions: () => [],
    });
    expect(await apply(() => api.decisionView())).toBe(true);
    expect(viewOrder.revision).toBe(7);

    expect(await apply(() => api.recordChoice({ left: "c-a", right: "c-b", winner: "c-a", blind: false, inPlace: false }))).toBe(true);
    expect(bridge.calls("record_choice")[0][1]).toMatchObject({ held: 7 });
    expect(view.value).toEqual(answered);
    // The unchanged candidate is the object already on screen.
    expect(view.value?.candidates[1]).toBe(first.candidates[1]);
    expect(viewOrder.revision).toBe(8);

    const skipped = apply(() => api.skipComparison({ left: "c-a", right: "c-b" }));
    stale.resolve(changeOf({ ...answered, revision: 5 }, { ...answered, revision: 9 }));
    expect(await skipped).toBe(true);
    expect(bridge.calls("decision_view").map(([, args]) => args?.held)).toEqual([0, 8]);
    expect(view.value).toEqual(reread);
  });
});
