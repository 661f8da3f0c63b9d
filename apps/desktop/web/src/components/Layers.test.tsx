import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { decision } from "../decision";
import { blind, focused, instance, tab, view } from "../state";
import { candidate, decisionView, fakeBridge, flush, later, resetState } from "../testing/bridge";
import type { Composed, Layered, LayerSaid, LayerStanding, Policy, Sense } from "../types";
import { composedLine, draftOf, judgesNamed, Layers, policyOf, sentence, type Draft } from "./Layers";

beforeEach(() => {
  resetState();
  decision.value = "d1";
});
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

const draft = (more: Partial<Draft>): Draft => ({ rule: "unanimous", weights: [], order: [], veto: null, ...more });

describe("the draft of a rule", () => {
  it.each<[string, Policy, Draft]>([
    ["unanimous", { policy: "unanimous" }, draft({})],
    [
      "weights in their stated order",
      { policy: "weighted", weights: [["TEXT", 3], [["IMAGE"], 1]] },
      draft({ rule: "weighted", weights: [["TEXT", 3], ["IMAGE", 1]] }),
    ],
    [
      "nested vetoes keep the outer sense",
      {
        policy: "veto",
        sense: ["AUDIO"],
        then: { policy: "veto", sense: "TEXT", then: { policy: "in_order", order: ["IMAGE", "TEXT"] } },
      },
      draft({ rule: "in_order", order: ["IMAGE", "TEXT"], veto: "AUDIO" }),
    ],
  ])("%s", (_, policy, want) => {
    expect(draftOf(policy)).toEqual(want);
  });

  it.each<[string, Draft, Policy | null]>([
    ["majority", draft({ rule: "majority" }), { policy: "majority" }],
    [
      "zero weights are dropped",
      draft({ rule: "weighted", weights: [["IMAGE", 0], ["TEXT", 2]] }),
      { policy: "weighted", weights: [["TEXT", 2]] },
    ],
    ["only zero weights are incomplete", draft({ rule: "weighted", weights: [["TEXT", 0]] }), null],
    ["an empty order is incomplete", draft({ rule: "in_order", veto: "TEXT" }), null],
    [
      "a veto wraps the rest",
      draft({ rule: "in_order", order: ["AUDIO"], veto: "FILES" }),
      { policy: "veto", sense: "FILES", then: { policy: "in_order", order: ["AUDIO"] } },
    ],
  ])("%s", (_, d, want) => {
    expect(policyOf(d)).toEqual(want);
  });
});

describe("judges and sentences", () => {
  it.each<[string[], string | null, string]>([
    [[], "Lab", "no judges"],
    [["", "Bo"], "Lab", "Lab (this machine), Bo"],
    [[""], "", "You (this machine)"],
    [["", "Bo", "Cy"], null, "You (this machine), Bo, Cy"],
    [["a", "b", "c", "d"], "Lab", "a, b and 2 more"],
  ])("%j with the instance %j", (names, inst, want) => {
    expect(judgesNamed(names, inst)).toBe(want);
  });

  const said = (more: Partial<LayerSaid>): LayerSaid => ({
    layer: "text",
    verdict: "SKIP",
    for_left: 0,
    for_right: 0,
    level: 0,
    declined: 0,
    inferred: false,
    ...more,
  });
  it.each<[Partial<LayerSaid>, string]>([
    [{ for_left: 1, for_right: 1, verdict: "EQUAL" }, "has nothing to say here: 1 judge said Ash and 1 said Oak, which cancels"],
    [{ for_left: 2, for_right: 1, verdict: "LEFT" }, "has nothing to say here: 2 judges said Ash and 1 said Oak, which cancels"],
    [{ verdict: "RIGHT", inferred: true }, "says Oak"],
    [{ verdict: "EQUAL", level: 1 }, "found nothing between them"],
    [{ declined: 1 }, "was asked and declined"],
    [{}, "has nothing to say here"],
  ])("%j", (more, want) => {
    expect(sentence(said(more), "Ash", "Oak")).toBe(want);
  });

  it.each<[Composed, [string, string]]>([
    [{ composed: "settled", verdict: "RIGHT", because: "text says so" }, ["Your rule says Oak", "text says so"]],
    [{ composed: "settled", verdict: "EQUAL", because: "a tie" }, ["Your rule says neither", "a tie"]],
    [{ composed: "disagreed", because: "the layers split", said: [] }, ["No verdict", "the layers split"]],
    [{ composed: "silent" }, ["Nothing to go on", "nobody your rule can hear had an opinion about this pair"]],
  ])("composed %j", (composed, want) => {
    expect(composedLine(composed, "Ash", "Oak")).toEqual(want);
  });
});

// --------------------------------------------------------------- the screen

function layer(name: string, more: Partial<LayerStanding> = {}): LayerStanding {
  const senses = name === "everything" ? [] : (name.split("+").map((w) => w.toUpperCase()) as Sense[]);
  return {
    layer: name,
    senses,
    ranking: {
      goal: { goal: "rank_all" },
      status: { status: "TOTAL_ORDER" },
      rows: [
        { from: 1, to: 1, kind: "RESOLVED", members: [0] },
        { from: 2, to: 2, kind: "RESOLVED", members: [1] },
      ],
      stats: decisionView("x").ranking.stats,
      conflicts: [],
    },
    answers: 1,
    judges: 1,
    judge_names: [""],
    addressable: senses.length === 1,
    ...more,
  };
}

function answer(layers: LayerStanding[], more: Partial<Layered> = {}): Layered {
  return {
    policy: { policy: "unanimous" },
    stated: false,
    candidates: ["a", "b"],
    layers,
    disagreements: [],
    dominated: [],
    compared: 0,
    cancelled: 0,
    unplaceable: 0,
    ...more,
  };
}

const TWO = [layer("image"), layer("text")];

function shown(first: Layered, more: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const bridge = fakeBridge({
    layered_view: () => first,
    set_composition: (args) => answer(TWO, { policy: args.policy as Policy, stated: true }),
    this_instance: () => ({ name: "Lab", id: "i" }),
    list_decisions: () => [{ id: "d1", name: "Trees", archived: false }],
    decision_view: () => view.value,
    history_state: () => ({ undo: null, redo: null }),
    derive_previews: () => 0,
    ...more,
  });
  instance.value = { name: "Lab", id: "i" };
  view.value = decisionView("Trees", [candidate("a", { title: "Ash" }), candidate("b", { title: "Oak" })]);
  render(<Layers />);
  const stated = () => bridge.calls("set_composition").map(([, args]) => (args as { policy: Policy }).policy);
  return { bridge, stated };
}

const radio = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

describe("the layers screen", () => {
  it("one layer shows it alone, with the rule section only once a rule is stated", async () => {
    shown(answer([layer("text")]));
    await screen.findByText("Every answer so far was based on the text, so this is the overall ordering.");
    expect(screen.getByText("One evidence layer")).toBeTruthy();
    expect(screen.getByText(/^1 answer · Lab \(this machine\) · Complete$/)).toBeTruthy();
    expect(screen.queryByText("Your rule")).toBeNull();
    expect(screen.queryByText("Where they disagree")).toBeNull();
    cleanup();
    shown(answer([layer("text")], { stated: true, policy: { policy: "majority" } }));
    await screen.findByText("Recorded as your rule for this comparison. Undo takes it back.");
    expect(radio("More slices one way than the other").checked).toBe(true);
  });

  it("sends a weighted rule only once a weight is typed, and nothing when every weight is 0 again", async () => {
    const { stated } = shown(answer(TWO));
    fireEvent.click(await screen.findByLabelText("By weights I give"));
    expect(screen.getByText(/^Give at least one kind of evidence a weight\./)).toBeTruthy();
    expect(stated()).toEqual([]);
    fireEvent.input(screen.getByLabelText("the text"), { target: { value: "2" } });
    await flush();
    expect(stated()).toEqual([{ policy: "weighted", weights: [["TEXT", 2]] }]);
    fireEvent.input(screen.getByLabelText("the text"), { target: { value: "-3" } });
    await flush();
    expect(stated()).toHaveLength(1);
    expect(screen.getByText(/^Give at least one kind of evidence a weight\./)).toBeTruthy();
  });

  it("a veto wraps unanimous, and none states unanimous alone", async () => {
    const { stated, bridge } = shown(answer(TWO));
    fireEvent.click(await screen.findByText("the images"));
    await flush();
    fireEvent.click(screen.getByText("none"));
    await flush();
    expect(stated()).toEqual([
      { policy: "veto", sense: "IMAGE", then: { policy: "unanimous" } },
      { policy: "unanimous" },
    ]);
    // Each statement reloads the window, which reads the view and then the layers again.
    expect(bridge.calls("decision_view").length).toBeGreaterThan(0);
  });

  it("with no nameable sense the weighted and ordered rules are off and the note says why", async () => {
    shown(answer([layer("everything"), layer("image+text")]));
    await screen.findByText(/^Weights, orders and vetoes name one kind of evidence each/);
    expect(radio("By weights I give").disabled).toBe(true);
    expect(radio("In an order I set").disabled).toBe(true);
    expect(radio("More slices one way than the other").disabled).toBe(false);
    expect(
      screen.getByText(/^No weight, order or veto can name this one\. .*, and this judge saw more than one\.$/),
    ).toBeTruthy();
  });

  it("a stored rule naming a sense no layer has still offers it", async () => {
    const policy: Policy = { policy: "weighted", weights: [["AUDIO", 4]] };
    shown(answer([layer("everything"), layer("image+text")], { policy, stated: true }));
    const field = (await screen.findByLabelText("the audio")) as HTMLInputElement;
    expect(field.value).toBe("4");
    expect(radio("By weights I give").disabled).toBe(false);
  });

  it("a failed statement keeps the draft and the last answer", async () => {
    shown(answer(TWO, { compared: 3 }), {
      set_composition: () => {
        throw { code: "store", sentence: "the workspace is read-only" };
      },
    });
    fireEvent.click(await screen.findByLabelText("More slices one way than the other"));
    await screen.findByText("the workspace is read-only");
    expect(radio("More slices one way than the other").checked).toBe(true);
    expect(screen.getByText("The slices agree wherever more than one of them has spoken, which is 3 pairs.")).toBeTruthy();
  });

  it("drops an answer overtaken by a newer view", async () => {
    const old = later<Layered>();
    const answers = [old.promise, Promise.resolve(answer(TWO))];
    shown(answer([]), { layered_view: () => answers.shift() });
    view.value = { ...view.value! };
    await screen.findByText("2 evidence layers");
    old.resolve(answer([layer("text")]));
    await flush();
    expect(screen.getByText("2 evidence layers")).toBeTruthy();
  });

  it("lists a disagreement with every name a pseudonym under blind", async () => {
    const split = {
      left: "a",
      right: "b",
      dominance: "TRADE_OFF" as const,
      said: [
        { layer: "image", verdict: "RIGHT" as const, for_left: 0, for_right: 0, level: 0, declined: 0, inferred: true },
        { layer: "text", verdict: "LEFT" as const, for_left: 1, for_right: 1, level: 0, declined: 0, inferred: false },
      ],
      composed: { composed: "disagreed" as const, because: "the layers point opposite ways", said: [] },
    };
    blind.value = true;
    shown(answer(TWO, { disagreements: [split], compared: 1, dominated: ["b"], cancelled: 1 }));
    await screen.findByText("No overall ordering is implied. These slices disagree.");
    const body = document.body.textContent ?? "";
    expect(body).not.toMatch(/Ash|Oak/);
    const names = screen.getAllByText(/^Candidate [AB]$/).map((e) => e.textContent);
    expect(new Set(names).size).toBe(2);
    expect(screen.getByText(/^has nothing to say here: 1 judge said Candidate [AB] and 1 said Candidate [AB], which cancels$/)).toBeTruthy();
    expect(screen.getByText("implied by its other answers")).toBeTruthy();
    expect(screen.getByText("No verdict")).toBeTruthy();
    expect(screen.getByText(/^Each candidate below is better than the other on some of the evidence, on 1 of the 1 pair where/)).toBeTruthy();
    expect(screen.getByText(/^On 1 pair, two judges of the same evidence answered opposite ways\./)).toBeTruthy();
    // The dominated candidate's button opens it in the cards screen.
    fireEvent.click(document.querySelector(".layers-dominated button")!);
    expect([tab.value, focused.value]).toEqual(["cards", "b"]);
  });
});
