import { describe, expect, it } from "vitest";
import { candidate as makeCandidate } from "../../testing/bridge";
import type { AttrValue, AttributeValue, Candidate } from "../../types";
import { guessUnit, readAmount, requirementFrom } from "./adder";
import { readFigure } from "./figure";
import {
  acceptingSuggestions,
  assess,
  describeTest,
  failing,
  marked,
  type Requirement,
  type RequirementTest,
} from "./requirements";

const gbp = (pounds: number): AttrValue => ({
  type: "currency",
  value: { minor_units: pounds * 100, code: "GBP" },
});
const weeks = (n: number): AttrValue => ({ type: "duration", value: { seconds: n * 7 * 86400 } });
const text = (t: string): AttrValue => ({ type: "text", value: t });

// As the decision view sends it: a field that is null is left out.
function attr(value: AttrValue, more: Partial<AttributeValue> = {}): AttributeValue {
  return { value, source: "EXTRACTED", review_state: "UNREVIEWED", ...more };
}
const quoted = (quote: string) => ({ document: "quote.pdf", before: "", quote, after: "" });

const candidate = (id: string, attributes: [string, AttributeValue][], archived = false): Candidate =>
  makeCandidate(id, { attributes, archived });

const UNDER_750K: RequirementTest = { op: "UNDER", amount: 750000, unit: "MONEY", currency: "GBP" };
const AT_MOST_8_WEEKS: RequirementTest = { op: "AT_MOST", amount: 8, unit: "WEEKS", currency: null };

function req(key: string, test: RequirementTest | null, marks: Requirement["marks"] = []): Requirement {
  return { id: `r-${key}`, key, rule: test ? describeTest(test) : "ISO 27001 certified", marks, test };
}

describe("assess", () => {
  const price = req("price", UNDER_750K);
  const cases: [string, Candidate, Requirement, Partial<ReturnType<typeof assess>>][] = [
    [
      "a mark wins over a confirmed value that passes",
      candidate("c1", [["price", attr(gbp(700000), { review_state: "CONFIRMED" })]]),
      req("price", UNDER_750K, [["c1", "FAILS"]]),
      { standing: "FAILS", by: "you", suggestion: null },
    ],
    [
      "a confirmed value decides, as confirmed",
      candidate("c1", [["price", attr(gbp(700000), { review_state: "CONFIRMED" })]]),
      price,
      { standing: "PASSES", by: "value", basis: "confirmed" },
    ],
    [
      "a typed-over value decides, as entered",
      candidate("c1", [["price", attr(gbp(900000), { user_override: gbp(740000), review_state: "CORRECTED" })]]),
      price,
      { standing: "PASSES", by: "value", basis: "entered" },
    ],
    [
      "two confirmed values on either side of the limit disagree",
      candidate("c1", [
        ["price", attr(gbp(700000), { review_state: "CONFIRMED" })],
        ["price_renewal", attr(gbp(800000), { source: "USER" })],
      ]),
      price,
      { standing: "TO_CHECK", by: null, unsure: "its values disagree" },
    ],
    [
      "a key with a capital and a blank reads the extended key",
      candidate("c1", [["lead_time_weeks", attr(weeks(6), { review_state: "CONFIRMED" })]]),
      req("Lead time", AT_MOST_8_WEEKS),
      { standing: "PASSES", by: "value" },
    ],
    [
      "nothing under the key, but read from a document: silent",
      candidate("c1", [["colour", attr(text("red"), { provenance: quoted("red") })]]),
      price,
      { standing: "SILENT" },
    ],
    [
      "nothing under the key and nothing read: unrecorded",
      candidate("c1", [["colour", attr(text("red"), { source: "USER" })]]),
      price,
      { standing: "UNRECORDED" },
    ],
    [
      "a rule in words is always to check",
      candidate("c1", [["security", attr(text("ISO 27001"), { source: "USER" })]]),
      req("security", null),
      { standing: "TO_CHECK", suggestion: null, unsure: null },
    ],
    [
      "an unreviewed figure in the document's words is only suggested",
      candidate("c1", [["price", attr(gbp(740000), { provenance: quoted("The total is £740,000.") })]]),
      price,
      {
        standing: "TO_CHECK",
        by: null,
        suggestion: { verdict: "PASSES", key: "price", figure: { value: 740000, start: 13, end: 21 } },
      },
    ],
    [
      "a figure that excludes VAT is a doubt, not a suggestion",
      candidate("c1", [["price", attr(gbp(740000), { provenance: quoted("£740,000 excluding VAT") })]]),
      price,
      { standing: "TO_CHECK", suggestion: null, unsure: "excludes something, such as VAT" },
    ],
    [
      "words without any amount",
      candidate("c1", [["price", attr(text("on application"))]]),
      price,
      { standing: "TO_CHECK", unsure: "no amount found" },
    ],
    [
      "words without any length of time",
      candidate("c1", [["lead_time", attr(text("soon"))]]),
      req("lead time", AT_MOST_8_WEEKS),
      { standing: "TO_CHECK", unsure: "no length of time found" },
    ],
    [
      "two sentences giving different figures",
      candidate("c1", [
        ["price", attr(text("£700,000"))],
        ["price_total", attr(text("£720,000"))],
      ]),
      price,
      { standing: "TO_CHECK", unsure: "its sentences give different figures" },
    ],
  ];
  it.each(cases)("%s", (_, c, r, want) => {
    expect(assess(c, r)).toMatchObject(want);
  });

  it("counts failures by marks and values only, never archived candidates or suggestions", () => {
    const reqs = [req("price", UNDER_750K, [["archived", "FAILS"]])];
    const candidates = [
      candidate("by-value", [["price", attr(gbp(800000), { source: "USER" })]]),
      candidate("suggested", [["price", attr(text("£900,000"))]]),
      candidate("silent", []),
      candidate("archived", [], true),
    ];
    expect(failing(candidates, reqs).map((c) => c.id)).toEqual(["by-value"]);
    // Accepting turns the open suggestion into a mark, after the marks already there.
    const accepted = acceptingSuggestions(reqs, "r-price", candidates);
    expect(accepted[0].marks).toEqual([
      ["archived", "FAILS"],
      ["suggested", "FAILS"],
    ]);
    expect(marked(accepted, "r-price", "archived", null)[0].marks).toEqual([["suggested", "FAILS"]]);
    expect(marked(accepted, "r-price", "archived", "PASSES")[0].marks).toEqual([
      ["suggested", "FAILS"],
      ["archived", "PASSES"],
    ]);
  });
});

describe("describeTest", () => {
  it.each<[RequirementTest, string]>([
    [UNDER_750K, "under £750,000"],
    [AT_MOST_8_WEEKS, "at most 8 weeks"],
    [{ op: "AT_LEAST", amount: 1, unit: "YEARS", currency: null }, "at least 1 year"],
    [{ op: "OVER", amount: 2.5, unit: "MONEY", currency: "EUR" }, "over €2.5"],
    [{ op: "AT_LEAST", amount: 1234567, unit: "NUMBER", currency: null }, "at least 1,234,567"],
    [{ op: "UNDER", amount: 1, unit: "DAYS", currency: null }, "under 1 day"],
    [{ op: "UNDER", amount: 5, unit: "MONEY", currency: "XQQ1" }, "under 5 XQQ1"],
  ])("%j reads %s", (test, words) => {
    expect(describeTest(test)).toBe(words);
  });
});

describe("readFigure", () => {
  it.each<[string, Parameters<typeof readFigure>[1], ReturnType<typeof readFigure>]>([
    ["Total: £1,200.50", { money: "GBP" }, { figure: { value: 1200.5, start: 7, end: 16 } }],
    ["a fee of 3.5m GBP", { money: "GBP" }, { figure: { value: 3.5e6, start: 9, end: 17 } }],
    ["priced in dollars: $900", { money: "GBP" }, { unsure: "stated in USD, not GBP" }],
    ["£5,000-£6,000", { money: "GBP" }, { unsure: "a range rather than one figure" }],
    ["from £5,000", { money: "GBP" }, { unsure: "a starting price, not the amount itself" }],
    ["£400 per month", { money: "GBP" }, { unsure: "a rate rather than a total" }],
    ["about £400", { money: "GBP" }, { unsure: "an approximation; check the exact figure" }],
    ["£400 or £500", { money: "GBP" }, { unsure: "more than one figure; check which one applies" }],
    ["ISO 27001 only", { money: "GBP" }, { unsure: "no amount found" }],
    ["delivery in six weeks", "time", { figure: { value: 42, start: 12, end: 21 } }],
    ["6-8 weeks", "time", { unsure: "a range rather than one figure" }],
    ["up to 8 weeks", "time", { unsure: "a ceiling, not the figure itself" }],
    ["as soon as possible", "time", { unsure: "no length of time found" }],
    ["seats 1,250 people", "number", { figure: { value: 1250, start: 6, end: 11 } }],
    ["many", "number", { unsure: "no number found" }],
  ])("%s", (sentence, kind, want) => {
    expect(readFigure(sentence, kind)).toEqual(want);
  });
});

describe("the adder", () => {
  it("reads a typed amount, refusing letters", () => {
    expect(readAmount("£1,200")).toBe(1200);
    expect(readAmount(" 750 000 ")).toBe(750000);
    expect(readAmount("1.5k")).toBeNull();
    expect(readAmount("-3")).toBeNull();
    expect(readAmount("")).toBeNull();
  });

  it("guesses the unit from a held value, then from the key's name", () => {
    const c = candidate("c1", [
      ["cost", attr({ type: "currency", value: { minor_units: 1, code: "USD" } })],
      ["size", attr({ type: "number", value: 3 })],
    ]);
    expect(guessUnit([c], "cost")).toBe("USD");
    expect(guessUnit([c], "size")).toBe("NUMBER");
    expect(guessUnit([c], "Delivery_price")).toBe("GBP"); // money words are tried first
    expect(guessUnit([c], "warranty")).toBe("YEARS");
    expect(guessUnit([c], "turnaround")).toBe("WEEKS");
    expect(guessUnit([c], "colour")).toBe("NUMBER");
  });

  it("makes a money test with its currency, and a rule in words without a test", () => {
    const base = { key: "price", amount: "£1,200", words: "", unit: "GBP" };
    expect(requirementFrom({ ...base, op: "UNDER" }, "id-1")).toEqual({
      id: "id-1",
      key: "price",
      rule: "under £1,200",
      marks: [],
      test: { op: "UNDER", amount: 1200, unit: "MONEY", currency: "GBP" },
    });
    expect(requirementFrom({ ...base, op: "WORDS", words: "  ISO 27001 certified " }, "id-2")).toEqual({
      id: "id-2",
      key: "price",
      rule: "ISO 27001 certified",
      marks: [],
      test: null,
    });
    expect(requirementFrom({ ...base, op: "UNDER", amount: "1.5k" }, "id-3")).toBeNull();
  });
});
