import { describe, expect, it } from "vitest";
import { candidate } from "../../testing/bridge";
import type { AttributeValue, Candidate, RankRow } from "../../types";
import { sortCards } from "./cardSort";
import { activeFilters, applyFilters } from "./filter";

const card = (id: string, title: string, more: Partial<Candidate> = {}) => candidate(id, { title, ...more });
const ids = (cs: Candidate[]) => cs.map((c) => c.id);

describe("sortCards", () => {
  const cards = [card("x", "Item 10"), card("y", "item 2"), card("z", "Éclair"), card("w", "apple"), card("v", "Apple")];
  // The rows name members by their places in the view's candidates, which come by id.
  const listed = [...cards].sort((a, b) => (a.id < b.id ? -1 : 1));
  const at = (id: string) => listed.findIndex((c) => c.id === id);
  const rows: Pick<RankRow, "members">[] = [{ members: [at("z")] }, { members: [at("x"), at("y")] }, { members: [at("w")] }];

  it("by name orders digits by value and ignores case and accents, stably", () => {
    expect(ids(sortCards(cards, rows, listed, "name", false))).toEqual(["w", "v", "z", "y", "x"]);
    expect(ids(sortCards(cards, rows, listed, "name", true))).toEqual(["x", "y", "z", "w", "v"]);
  });

  it("by rank keeps unranked cards last, also reversed, and never orders a band", () => {
    expect(ids(sortCards(cards, rows, listed, "rank", false))).toEqual(["z", "x", "y", "w", "v"]);
    expect(ids(sortCards(cards, rows, listed, "rank", true))).toEqual(["w", "x", "y", "z", "v"]);
  });
});

describe("applyFilters", () => {
  const price: AttributeValue = {
    value: { type: "currency", value: { minor_units: 74000, code: "GBP" } },
    source: "EXTRACTED", source_ref: null, provenance: null, confidence: null, review_state: "UNREVIEWED", user_override: null,
  };
  const cards = [
    card("a", "Oak", {
      attributes: [["price", price]],
      standing: { direct_comparisons: 2, unresolved: 0, in_conflict: false },
    }),
    card("b", "Pine", {
      tags: ["Garden"],
      notes: "too soft",
      standing: { direct_comparisons: 0, unresolved: 1, in_conflict: false },
    }),
    card("c", "Ash"),
  ];

  it.each<[string, boolean, string[]]>([
    ["£740", false, ["a"]],
    ["  GARDEN ", false, ["b"]],
    ["soft", false, ["b"]],
    ["", true, ["b", "c"]],
    ["o", true, ["b"]],
  ])("text %j, new only %s", (text, newOnly, want) => {
    expect(ids(applyFilters(cards, { text, newOnly }))).toEqual(want);
  });

  it("counts the filters that narrow", () => {
    expect(activeFilters({ text: " ", newOnly: false })).toBe(0);
    expect(activeFilters({ text: "x", newOnly: true })).toBe(2);
  });
});
