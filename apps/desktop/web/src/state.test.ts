import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { decision } from "./decision";
import {
  analyses,
  apply,
  archiveDecision,
  blind,
  blindByDefault,
  failure,
  history,
  importNotice,
  load,
  newDecision,
  notice,
  openDecision,
  positions,
  readHistory,
  requestAnalysis,
  tab,
  view,
  workspaceReady,
} from "./state";
import { api } from "./client";
import { candidate, decisionView, fakeBridge, flush, later, resetState } from "./testing/bridge";
import { viewOrder } from "./viewOrder";

beforeEach(() => resetState());
afterEach(() => {
  vi.useRealTimers();
  delete window.__PARIMONDE__;
});

describe("views in order", () => {
  it("of two answers in reverse order, the later lands, the earlier is dropped and one re-read follows", async () => {
    decision.value = "dec-a";
    const first = later();
    const second = later();
    const reads: string[] = [];
    const bridge = fakeBridge({
      undo_last: () => first.promise,
      redo_last: () => second.promise,
      decision_view: () => {
        reads.push("read");
        return decisionView("fresh");
      },
      history_state: () => ({ undo: "Undo line", redo: null }),
      list_decisions: () => [],
    });
    const one = apply(() => api.undoLast());
    const two = apply(() => api.redoLast());
    second.resolve(decisionView("second"));
    expect(await two).toBe(true);
    expect(view.value?.name).toBe("second");

    first.resolve(decisionView("first"));
    expect(await one).toBe(true);
    expect(view.value?.name).toBe("fresh");
    expect(bridge.calls("decision_view")).toHaveLength(1);
    expect(viewOrder.landed).toBe(3);
    expect(history.value.undo).toBe("Undo line");
  });

  it("three stale views while one re-read is out cause one further read", async () => {
    decision.value = "dec-a";
    const answers = [later(), later(), later(), later()];
    let n = 0;
    const reads = [later(), later(), later()];
    let r = 0;
    const bridge = fakeBridge({
      undo_last: () => answers[n++].promise,
      decision_view: () => reads[r++].promise,
      history_state: () => ({ undo: null, redo: null }),
      list_decisions: () => [],
    });
    const asked = [0, 1, 2, 3].map(() => apply(() => api.undoLast()));
    answers[3].resolve(decisionView("newest"));
    await asked[3];
    answers[0].resolve(decisionView("old"));
    await flush();
    expect(bridge.calls("decision_view")).toHaveLength(1);
    answers[1].resolve(decisionView("old"));
    answers[2].resolve(decisionView("old"));
    await flush();
    expect(bridge.calls("decision_view")).toHaveLength(1);
    reads[0].resolve(decisionView("read 1"));
    await flush(30);
    expect(bridge.calls("decision_view")).toHaveLength(2);
    reads[1].resolve(decisionView("read 2"));
    expect(await asked[0]).toBe(true);
    await flush(30);
    expect(bridge.calls("decision_view")).toHaveLength(2);
    expect(view.value?.name).toBe("read 2");
  });

  it("an answer for decision A after opening B changes nothing and shows no failure", async () => {
    decision.value = "dec-a";
    const slow = later();
    const failing = later();
    fakeBridge({
      undo_last: () => slow.promise,
      redo_last: () => failing.promise,
      list_decisions: () => [
        { id: "dec-a", name: "A", candidates: 0, archived: false },
        { id: "dec-b", name: "B", candidates: 0, archived: false },
      ],
      this_instance: () => ({ name: "Ada", id: "x" }),
      decision_view: (args) => decisionView(args.decision === "dec-b" ? "B" : "A"),
      history_state: () => ({ undo: null, redo: null }),
      derive_previews: () => 0,
    });
    const undone = apply(() => api.undoLast());
    const redone = apply(() => api.redoLast());
    await openDecision("dec-b");
    expect(view.value?.name).toBe("B");
    slow.resolve(decisionView("A after undo"));
    failing.reject("decision dec-a not found");
    expect(await undone).toBe(true);
    expect(await redone).toBe(false);
    expect(view.value?.name).toBe("B");
    expect(failure.value).toBeNull();
  });

  it("a failure of the open decision shows, and the next view that lands clears it", async () => {
    decision.value = "dec-a";
    let fail = true;
    fakeBridge({
      undo_last: () => (fail ? Promise.reject("nothing to undo") : decisionView("A")),
      history_state: () => ({ undo: null, redo: null }),
      list_decisions: () => [],
    });
    expect(await apply(() => api.undoLast())).toBe(false);
    expect(failure.value).toBe("nothing to undo");
    fail = false;
    expect(await apply(() => api.undoLast())).toBe(true);
    expect(failure.value).toBeNull();
  });

  it("of two history reads, the one asked later wins when it answers first", async () => {
    decision.value = "dec-a";
    const early = later();
    const late = later();
    const answers = [early, late];
    let i = 0;
    fakeBridge({ history_state: () => answers[i++].promise });
    const a = readHistory();
    const b = readHistory();
    late.resolve({ undo: "later", redo: null });
    await b;
    early.resolve({ undo: "earlier", redo: null });
    await a;
    expect(history.value.undo).toBe("later");
  });
});

describe("the notice line", () => {
  it("the same text does not restart its six seconds; a different text does", () => {
    vi.useFakeTimers();
    notice.value = "Saved";
    vi.advanceTimersByTime(4000);
    notice.value = "Saved";
    vi.advanceTimersByTime(2000);
    expect(notice.value).toBeNull();

    notice.value = "First";
    vi.advanceTimersByTime(4000);
    notice.value = "Second";
    vi.advanceTimersByTime(4000);
    expect(notice.value).toBe("Second");
    vi.advanceTimersByTime(2000);
    expect(notice.value).toBeNull();
  });

  it("an import's report joins what it counted, or says there was nothing", () => {
    const none = { created: 0, updated: 0, unchanged: 0, needs_interpretation: 0, skipped_hidden: 3, unreadable: [] };
    expect(importNotice(none)).toBe("Nothing to import from that folder");
    expect(importNotice({ ...none, created: 9, unreadable: ["x.bin"] })).toBe("9 added · 1 unreadable");
    expect(importNotice({ ...none, updated: 2, unchanged: 4, needs_interpretation: 1 })).toBe(
      "2 updated · 4 unchanged · 1 document noted, not yet interpreted",
    );
  });
});

describe("positions", () => {
  it("labels a band and marks a conflicted single place unsettled", () => {
    // Rows name members by their places in the candidates, archived ones among them.
    const listed = ["a", "b", "old", "c", "d"].map((id) => candidate(id, { archived: id === "old" }));
    view.value = decisionView("x", listed, {
      ranking: {
        ...decisionView("x").ranking,
        rows: [
          { from: 1, to: 1, kind: "RESOLVED", members: [0] },
          { from: 2, to: 2, kind: "CONFLICTED", members: [1] },
          { from: 3, to: 6, kind: "UNRESOLVED", members: [3, 4] },
        ],
      },
    });
    expect(positions.value.get("a")).toEqual({ label: "1", settled: true });
    expect(positions.value.get("b")).toEqual({ label: "2", settled: false });
    expect(positions.value.get("c")).toEqual({ label: "[3-6]", settled: false });
    expect(positions.value.get("d")).toEqual({ label: "[3-6]", settled: false });
    expect(positions.value.has("old")).toBe(false);
  });
});

describe("the decision list", () => {
  const rows = [
    { id: "dec-a", name: "A", candidates: 0, archived: false },
    { id: "dec-b", name: "B", candidates: 0, archived: false },
  ];
  function workspace(list: typeof rows) {
    let now = list;
    const b = fakeBridge({
      this_instance: () => ({ name: "Ada", id: "x" }),
      list_decisions: () => now,
      decision_view: (a) => decisionView(String(a.decision)),
      history_state: () => ({ undo: null, redo: null }),
      derive_previews: () => 0,
      archive_decision: (a) => {
        now = now.map((r) => (r.id === a.decision ? { ...r, archived: Boolean(a.archived) } : r));
        return null;
      },
      create_decision: (a) => {
        const row = { id: "dec-new", name: String(a.name), candidates: 0, archived: false };
        now = [row, ...now];
        return row;
      },
      media_analysis: () => Promise.reject("could not decode"),
    });
    return b;
  }

  it("an empty workspace is ready with no view", async () => {
    workspace([]);
    await load();
    expect(workspaceReady.value).toBe(true);
    expect(view.value).toBeNull();
  });

  it("archiving the open decision opens the next unarchived one, or keeps the only one", async () => {
    workspace(rows);
    decision.value = "dec-a";
    await load();
    await archiveDecision("dec-a", true);
    expect(decision.value).toBe("dec-b");
    expect(view.value?.name).toBe("dec-b");
    await archiveDecision("dec-b", true);
    expect(decision.value).toBe("dec-b");
    expect(view.value?.name).toBe("dec-b");
  });

  it("a new decision starts blind only by choice, and opens on its cards", async () => {
    workspace(rows);
    decision.value = "dec-a";
    await load();
    blindByDefault.value = true;
    tab.value = "preferences";
    await newDecision("Sofas");
    expect([decision.value, tab.value, blind.value]).toEqual(["dec-new", "cards", true]);
    blindByDefault.value = false;
  });

  it("asks for a waveform that cannot be decoded once per opening of a decision", async () => {
    const b = workspace(rows);
    decision.value = "dec-a";
    await load();
    const item = { id: "m1", path: "/a.wav", kind: "AUDIO" as const };
    await Promise.all([requestAnalysis(item), requestAnalysis(item)]);
    await requestAnalysis(item);
    expect(analyses.value.get("m1")).toBeNull();
    expect(b.calls("media_analysis")).toHaveLength(1);
    await openDecision("dec-b");
    await requestAnalysis(item);
    expect(b.calls("media_analysis")).toHaveLength(2);
  });
});
