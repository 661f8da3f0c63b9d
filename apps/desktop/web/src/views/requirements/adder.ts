// The requirements dialog's adder: which unit a fact is guessed to be measured in, how a
// typed amount reads, and the requirement a filled-in adder makes.
import { effective } from "../../format";
import type { Candidate } from "../../types";
import { describeTest, type Requirement, type RuleOp, type RuleUnit } from "./requirements";

// A unit of the menu: a currency code for money, or one of the other rule units.
export type AdderUnit = string;
export const MONEY_CODES = ["GBP", "USD", "EUR"];
export const UNIT_OPTIONS: [AdderUnit, string][] = [
  ["GBP", "£"],
  ["USD", "$"],
  ["EUR", "€"],
  ["DAYS", "days"],
  ["WEEKS", "weeks"],
  ["MONTHS", "months"],
  ["YEARS", "years"],
  ["NUMBER", "number"],
];
const RULE_UNITS = new Set(["DAYS", "WEEKS", "MONTHS", "YEARS", "NUMBER"]);

export function isMoney(unit: AdderUnit): boolean {
  return !RULE_UNITS.has(unit);
}

const BY_NAME: [string[], AdderUnit][] = [
  [["price", "cost", "fee", "budget", "quote", "total", "rate"], "GBP"],
  [["warrant", "guarantee", "experience", "age"], "YEARS"],
  [["lead", "delivery", "time", "turnaround", "notice"], "WEEKS"],
];

// The first candidate holding a money, duration or number value under exactly `key`
// decides; failing that, words in the key's name.
export function guessUnit(candidates: readonly Candidate[], key: string): AdderUnit {
  for (const c of candidates) {
    const held = c.attributes.find(([k]) => k === key);
    if (!held) continue;
    const v = effective(held[1]);
    if (v.type === "currency") return v.value.code;
    if (v.type === "duration") return "WEEKS";
    if (v.type === "number") return "NUMBER";
  }
  const name = key.toLowerCase();
  for (const [words, unit] of BY_NAME) if (words.some((w) => name.includes(w))) return unit;
  return "NUMBER";
}

// The typed amount without commas, currency signs and white space, when it reads as a
// finite number of zero or more; "1.5k" does not.
export function readAmount(text: string): number | null {
  const bare = text.replace(/[,£$€\s]/g, "");
  if (!/^(\d+(\.\d*)?|\.\d+)$/.test(bare)) return null;
  const n = Number(bare);
  return Number.isFinite(n) ? n : null;
}

export type AdderOp = RuleOp | "WORDS";

export interface AdderFields {
  key: string | null;
  op: AdderOp;
  amount: string;
  unit: AdderUnit;
  words: string;
}

export function canAdd(f: AdderFields): boolean {
  if (f.key === null) return false;
  if (f.op === "WORDS") return f.words.trim() !== "";
  return f.amount.trim() !== "" && readAmount(f.amount) !== null;
}

// The requirement the adder makes, under a new id; null while it cannot add.
export function requirementFrom(f: AdderFields, id: string): Requirement | null {
  if (!canAdd(f) || f.key === null) return null;
  if (f.op === "WORDS") return { id, key: f.key, rule: f.words.trim(), marks: [], test: null };
  const money = isMoney(f.unit);
  const test = {
    op: f.op,
    amount: readAmount(f.amount)!,
    unit: (money ? "MONEY" : f.unit) as RuleUnit,
    currency: money ? f.unit : null,
  };
  return { id, key: f.key, rule: describeTest(test), marks: [], test };
}
