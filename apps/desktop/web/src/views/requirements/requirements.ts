// Where each candidate stands against each requirement, worked out from the decision
// view alone. A person's mark wins; then a value a person stands behind; then what the
// documents' sentences say, which is only ever a suggestion until somebody accepts it.
// Only "PASSES" and "FAILS" are ever stored; the other standings are read off the
// candidate as it is now. Every function is pure.
import { effective, wordsOf } from "../../format";
import type { AttrValue, AttributeValue, Candidate, Requirement, RequirementTest } from "../../types";
import { readFigure, type Figure, type FigureKind } from "./figure";

export type Verdict = Requirement["marks"][number][1];
export type RuleOp = RequirementTest["op"];
export type RuleUnit = RequirementTest["unit"];
export type { Requirement, RequirementTest };

export type Standing = "PASSES" | "FAILS" | "TO_CHECK" | "SILENT" | "UNRECORDED";

export interface Suggestion {
  verdict: Verdict;
  key: string; // the attribute the figure was read from
  figure: Figure;
}

export interface Assessment {
  standing: Standing;
  by: "you" | "value" | null;
  basis?: "entered" | "confirmed";
  suggestion: Suggestion | null;
  unsure: string | null;
}

type Assessed = Pick<Candidate, "id" | "archived" | "attributes">;

// Trimmed, lower-cased, its words joined by "_": "Lead time" reads as "lead_time".
export function normaliseKey(key: string): string {
  return key.trim().toLowerCase().split(/\s+/).filter(Boolean).join("_");
}

// The attributes a requirement on `key` reads: the key itself and any key that extends
// it after "_" ("price" also reads "price_renewal").
export function wordsFor(candidate: Assessed, key: string): [string, AttributeValue][] {
  const wanted = normaliseKey(key);
  if (wanted === "") return [];
  return candidate.attributes.filter(([k]) => {
    const n = normaliseKey(k);
    return n === wanted || n.startsWith(wanted + "_");
  });
}

export function hasBeenRead(candidate: Assessed): boolean {
  return candidate.attributes.some(([, a]) => a.provenance != null || a.source === "EXTRACTED");
}

export function markOf(requirement: Requirement, candidate: string): Verdict | null {
  return requirement.marks.find(([id]) => id === candidate)?.[1] ?? null;
}

const DAYS_PER: Record<RuleUnit, number> = {
  DAYS: 1,
  WEEKS: 7,
  MONTHS: 30.4375,
  YEARS: 365.25,
  MONEY: 1,
  NUMBER: 1,
};

export function limitOf(test: RequirementTest): number {
  return test.amount * DAYS_PER[test.unit];
}

export function verdictFor(value: number, test: RequirementTest): Verdict {
  const limit = limitOf(test);
  const passes =
    test.op === "UNDER"
      ? value < limit
      : test.op === "AT_MOST"
        ? value <= limit
        : test.op === "AT_LEAST"
          ? value >= limit
          : value > limit;
  return passes ? "PASSES" : "FAILS";
}

// The value in the rule's base unit, when the value is of the kind the rule checks.
function asserted(value: AttrValue, test: RequirementTest): number | null {
  if (test.unit === "MONEY")
    return value.type === "currency" && value.value.code === test.currency
      ? value.value.minor_units / 100
      : null;
  if (test.unit === "NUMBER") return value.type === "number" ? value.value : null;
  return value.type === "duration" ? value.value.seconds / 86400 : null;
}

function standsBehind(a: AttributeValue): boolean {
  return a.user_override != null || a.source === "USER" || a.review_state !== "UNREVIEWED";
}

function figureKind(test: RequirementTest): FigureKind {
  if (test.unit === "MONEY") return { money: test.currency ?? "GBP" };
  return test.unit === "NUMBER" ? "number" : "time";
}

const NOTHING_FOUND: Record<string, string> = {
  money: "no amount found",
  time: "no length of time found",
  number: "no number found",
};

export function assess(candidate: Assessed, requirement: Requirement): Assessment {
  const open = (standing: Standing, unsure: string | null = null, suggestion: Suggestion | null = null) =>
    ({ standing, by: null, suggestion, unsure }) as Assessment;

  const mark = markOf(requirement, candidate.id);
  if (mark !== null) return { standing: mark, by: "you", suggestion: null, unsure: null };

  const words = wordsFor(candidate, requirement.key);
  if (words.length === 0) return open(hasBeenRead(candidate) ? "SILENT" : "UNRECORDED");

  const test = requirement.test;
  if (test === null) return open("TO_CHECK");

  const values: { verdict: Verdict; entered: boolean }[] = [];
  for (const [, a] of words) {
    if (!standsBehind(a)) continue;
    const v = asserted(effective(a), test);
    if (v === null) continue;
    values.push({ verdict: verdictFor(v, test), entered: a.user_override != null || a.source === "USER" });
  }
  if (values.length > 0) {
    if (values.some((v) => v.verdict !== values[0].verdict)) return open("TO_CHECK", "its values disagree");
    return {
      standing: values[0].verdict,
      by: "value",
      basis: values.some((v) => v.entered) ? "entered" : "confirmed",
      suggestion: null,
      unsure: null,
    };
  }

  const kind = figureKind(test);
  const figures: { key: string; figure: Figure }[] = [];
  let doubt: string | null = null;
  for (const [key, a] of words) {
    const read = readFigure(wordsOf(a).text, kind);
    if ("figure" in read) figures.push({ key, figure: read.figure });
    else if (!read.unsure.startsWith("no ") && doubt === null) doubt = read.unsure;
  }
  if (doubt !== null) return open("TO_CHECK", doubt);
  if (figures.length === 0)
    return open("TO_CHECK", NOTHING_FOUND[typeof kind === "object" ? "money" : kind]);
  if (new Set(figures.map((f) => f.figure.value)).size > 1)
    return open("TO_CHECK", "its sentences give different figures");
  const first = figures[0];
  return open("TO_CHECK", null, {
    verdict: verdictFor(first.figure.value, test),
    key: first.key,
    figure: first.figure,
  });
}

export function standing(candidate: Assessed, requirement: Requirement): Standing {
  return assess(candidate, requirement).standing;
}

// Candidates still in the comparison that fail some requirement, by a mark or a value
// (never by a suggestion), in the candidates' order.
export function failing<C extends Assessed>(candidates: readonly C[], requirements: readonly Requirement[]): C[] {
  return candidates.filter(
    (c) => !c.archived && requirements.some((r) => standing(c, r) === "FAILS"),
  );
}

export function acceptingSuggestions(
  requirements: readonly Requirement[],
  requirement: string,
  candidates: readonly Assessed[],
): Requirement[] {
  return requirements.map((r) => {
    if (r.id !== requirement) return r;
    const added: [string, Verdict][] = [];
    for (const c of candidates) {
      if (c.archived) continue;
      const s = assess(c, r).suggestion;
      if (s) added.push([c.id, s.verdict]);
    }
    return { ...r, marks: [...r.marks, ...added] };
  });
}

export function marked(
  requirements: readonly Requirement[],
  requirement: string,
  candidate: string,
  verdict: Verdict | null,
): Requirement[] {
  return requirements.map((r) => {
    if (r.id !== requirement) return r;
    const marks = r.marks.filter(([id]) => id !== candidate);
    if (verdict !== null) marks.push([candidate, verdict]);
    return { ...r, marks };
  });
}

const OP_WORDS: Record<RuleOp, string> = {
  UNDER: "under",
  AT_MOST: "at most",
  AT_LEAST: "at least",
  OVER: "over",
};

function money(amount: number, code: string): string {
  try {
    return new Intl.NumberFormat("en-GB", {
      style: "currency",
      currency: code,
      minimumFractionDigits: 0,
      maximumFractionDigits: 2,
    }).format(amount);
  } catch {
    // A code the formatter does not know still reads, as the amount and the code.
    return `${new Intl.NumberFormat("en-GB", { maximumFractionDigits: 2 }).format(amount)} ${code}`;
  }
}

export function describeTest(test: RequirementTest): string {
  const op = OP_WORDS[test.op];
  if (test.unit === "MONEY") return `${op} ${money(test.amount, test.currency ?? "GBP")}`;
  if (test.unit === "NUMBER") return `${op} ${new Intl.NumberFormat("en-GB").format(test.amount)}`;
  const unit = test.unit.toLowerCase();
  return `${op} ${test.amount} ${test.amount === 1 ? unit.replace(/s$/, "") : unit}`;
}
