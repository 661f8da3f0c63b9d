// Reads the one figure a sentence states, by pattern matching only: an amount of money in a
// named currency, a length of time, or a plain number. It never guesses: a sentence that
// holds no figure of the kind answers "no amount found", "no length of time found" or
// "no number found"; one whose figure a person should look at first (another currency,
// two figures, a range, a starting price, a ceiling, an approximation, an exclusion, a
// rate) answers a reason that begins with some other word.

export type FigureKind = { money: string } | "time" | "number";

export interface Figure {
  // In the kind's base unit: currency units for money, days for a length of time.
  value: number;
  // The character span (UTF-16 offsets, end exclusive) the figure was read from.
  start: number;
  end: number;
}

export type FigureReading = { figure: Figure } | { unsure: string };

const SIGNS: Record<string, string> = { "£": "GBP", $: "USD", "€": "EUR", "¥": "JPY" };
const NAMES: Record<string, string> = { pound: "GBP", dollar: "USD", euro: "EUR" };
const MAGNITUDES: Record<string, number> = {
  k: 1e3,
  thousand: 1e3,
  m: 1e6,
  mn: 1e6,
  million: 1e6,
  b: 1e9,
  bn: 1e9,
  billion: 1e9,
};
const DAYS: Record<string, number> = { day: 1, week: 7, wk: 7, month: 30.4375, year: 365.25, yr: 365.25 };
const WORD_NUMBERS: Record<string, number> = {
  one: 1,
  two: 2,
  three: 3,
  four: 4,
  five: 5,
  six: 6,
  seven: 7,
  eight: 8,
  nine: 9,
  ten: 10,
  eleven: 11,
  twelve: 12,
};

const FIGURE = String.raw`\d(?:[\d,]*\d)?(?:\.\d+)?`;
const MAGNITUDE = String.raw`(?:\s?([kK]|thousand|mn|million|[mM]|bn|billion|[bB])(?![\p{L}\p{N}]))?`;
const SIGN_FIRST = new RegExp(String.raw`([£$€¥])\s?(${FIGURE})${MAGNITUDE}`, "gu");
const CODE_FIRST = new RegExp(String.raw`(?<![\p{L}\p{N}])([A-Z]{3})\s?(${FIGURE})${MAGNITUDE}`, "gu");
const CODE_AFTER = new RegExp(
  String.raw`(${FIGURE})${MAGNITUDE}\s?(?:([A-Z]{3})|([Pp]ounds?|[Dd]ollars?|[Ee]uros?))(?![\p{L}\p{N}])`,
  "gu",
);
const TIME = new RegExp(
  String.raw`(${FIGURE}|(?<![\p{L}])(?:one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve))[\s-]?(days?|weeks?|wks?|months?|years?|yrs?)(?![\p{L}])`,
  "giu",
);
const NUMBER = new RegExp(String.raw`(?<![\p{L}\d.,])-?${FIGURE}`, "gu");

// Words right before a figure, or right after it, that change what it means.
const BEFORE: { pattern: RegExp; reason: string }[] = [
  { pattern: /\b(from|starting (at|from)|starts (at|from)|as little as)\s*$/i, reason: "a starting price, not the amount itself" },
  { pattern: /\b(up to|maximum( of)?|max\.?|no more than|not more than|at most|capped at|within)\s*$/i, reason: "a ceiling, not the figure itself" },
  { pattern: /(\b(about|around|approx(imately|\.)?|circa|roughly|estimated|c\.)|~)\s*$/i, reason: "an approximation; check the exact figure" },
];
const AFTER: { pattern: RegExp; reason: string }[] = [
  { pattern: /^\s*(\(?(excl(uding|\.)?|ex\.? vat|plus vat|\+ ?vat|exclusive of|not including|before vat))/i, reason: "excludes something, such as VAT" },
  { pattern: /^\s*((per|a|an|each) (hour|day|week|month|year|annum|head|person|user|seat)\b|\/ ?(hr|hour|day|wk|week|mo|month|yr|year)\b|(monthly|weekly|annually|yearly|hourly|p\.?a\.?|pcm)\b)/i, reason: "a rate rather than a total" },
];
const BETWEEN_TWO = /^\s*(-|–|—|to|and)\s*$/i;
// A bare figure joined to the one found ("6-8 weeks", "£5,000-6,000").
const RANGE_BEFORE = /\d\s*(-|–|—|to)\s*$/i;
const RANGE_AFTER = /^\s*(-|–|—|to)\s*[£$€¥]?\d/i;

interface Found {
  value: number;
  start: number;
  end: number;
  code?: string; // money only: the currency it is stated in
}

function toNumber(text: string): number {
  return Number(text.replace(/,/g, ""));
}

function isCurrency(code: string): boolean {
  if (code in NAMES || Object.values(SIGNS).includes(code)) return true;
  try {
    return Intl.supportedValuesOf("currency").includes(code);
  } catch {
    return false;
  }
}

function findMoney(text: string): Found[] {
  const found: Found[] = [];
  const add = (start: number, length: number, code: string, figure: string, magnitude?: string) => {
    const end = start + length;
    if (found.some((f) => start < f.end && f.start < end)) return; // "£500 GBP" is one amount
    const value = toNumber(figure) * (magnitude ? MAGNITUDES[magnitude.toLowerCase()] : 1);
    found.push({ value, start, end, code });
  };
  for (const m of text.matchAll(SIGN_FIRST)) add(m.index, m[0].length, SIGNS[m[1]], m[2], m[3]);
  for (const m of text.matchAll(CODE_FIRST))
    if (isCurrency(m[1])) add(m.index, m[0].length, m[1], m[2], m[3]);
  for (const m of text.matchAll(CODE_AFTER)) {
    const code = m[3] ?? NAMES[m[4].toLowerCase().replace(/s$/, "")];
    if (isCurrency(code)) add(m.index, m[0].length, code, m[1], m[2]);
  }
  return found.sort((a, b) => a.start - b.start);
}

function findTime(text: string): Found[] {
  return [...text.matchAll(TIME)].map((m) => {
    const amount = WORD_NUMBERS[m[1].toLowerCase()] ?? toNumber(m[1]);
    const unit = m[2].toLowerCase().replace(/s$/, "");
    return { value: amount * DAYS[unit], start: m.index, end: m.index + m[0].length };
  });
}

function findNumbers(text: string): Found[] {
  return [...text.matchAll(NUMBER)].map((m) => ({
    value: toNumber(m[0]),
    start: m.index,
    end: m.index + m[0].length,
  }));
}

function nothing(kind: FigureKind): string {
  if (kind === "time") return "no length of time found";
  if (kind === "number") return "no number found";
  return "no amount found";
}

export function readFigure(text: string, kind: FigureKind): FigureReading {
  const found =
    kind === "time" ? findTime(text) : kind === "number" ? findNumbers(text) : findMoney(text);
  if (found.length === 0) return { unsure: nothing(kind) };

  if (typeof kind === "object") {
    const wanted = kind.money.toUpperCase();
    const other = found.find((f) => f.code !== wanted);
    if (other) return { unsure: `stated in ${other.code}, not ${wanted}` };
  }
  for (let i = 1; i < found.length; i++) {
    if (BETWEEN_TWO.test(text.slice(found[i - 1].end, found[i].start)))
      return { unsure: "a range rather than one figure" };
  }
  if (new Set(found.map((f) => f.value)).size > 1)
    return { unsure: "more than one figure; check which one applies" };

  const f = found[0];
  const before = text.slice(Math.max(0, f.start - 24), f.start);
  const after = text.slice(f.end, f.end + 32);
  if (RANGE_BEFORE.test(before) || RANGE_AFTER.test(after))
    return { unsure: "a range rather than one figure" };
  for (const q of BEFORE) if (q.pattern.test(before)) return { unsure: q.reason };
  for (const q of AFTER) if (q.pattern.test(after)) return { unsure: q.reason };
  return { figure: { value: f.value, start: f.start, end: f.end } };
}
