// How values are written for a person: typed attribute values, the words an attribute
// says, keys as words, and sizes and play times as the comparators and media frames write
// them.
import type { AttrValue, AttributeValue } from "./types";

const NUMBER = new Intl.NumberFormat("en-GB", { maximumFractionDigits: 3 });
const WHOLE = new Intl.NumberFormat("en-GB", { maximumFractionDigits: 0 });
const currencies = new Map<string, Intl.NumberFormat>();

// A code that is not three letters cannot be a currency to the formatter, which would
// throw and blank the screen drawing it: such an amount is shown with its code as text.
function money(units: number, code: string): string {
  if (/^[A-Za-z]{3}$/.test(code)) {
    try {
      let format = currencies.get(code);
      if (!format) {
        format = new Intl.NumberFormat("en-GB", {
          style: "currency",
          currency: code,
          minimumFractionDigits: 0,
          maximumFractionDigits: 0,
        });
        currencies.set(code, format);
      }
      return format.format(units);
    } catch {
      // as below
    }
  }
  const amount = WHOLE.format(units);
  return code === "" ? amount : `${amount} ${code}`;
}

function duration(seconds: number): string {
  if (seconds < 86400) {
    const whole = Math.round(Math.abs(seconds));
    const sign = seconds < 0 && whole > 0 ? "-" : "";
    return `${sign}${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
  }
  const days = Math.round(seconds / 86400);
  if (days < 14) return days === 1 ? "1 day" : `${days} days`;
  return `${Math.round(days / 7)} weeks`;
}

export function formatValue(value: AttrValue): string {
  switch (value.type) {
    case "currency":
      return money(value.value.minor_units / 100, value.value.code);
    case "duration":
      return duration(value.value.seconds);
    case "boolean":
      return value.value ? "Yes" : "No";
    case "rating":
      return `${value.value.value}/${value.value.out_of}`;
    case "number":
      return NUMBER.format(value.value);
    default:
      return String(value.value);
  }
}

// The value in force: the person's correction when there is one.
export function effective(attribute: AttributeValue): AttrValue {
  return attribute.user_override ?? attribute.value;
}

export type Voice = "corrected" | "document" | "parsed";
export interface Said {
  text: string;
  voice: Voice;
}

// The words an attribute says: the correction, else the passage it was read from, else
// the parsed value written out. Screens show these; sorting and checks use the value.
export function wordsOf(attribute: AttributeValue): Said {
  if (attribute.user_override) return { text: formatValue(attribute.user_override), voice: "corrected" };
  const p = attribute.provenance;
  if (p) {
    const quote = (p.quote ?? "").trim();
    if (quote !== "") return { text: quote, voice: "document" };
    const around = `${p.before ?? ""}${p.after ?? ""}`.trim();
    if (around !== "") return { text: around, voice: "document" };
  }
  return { text: formatValue(attribute.value), voice: "parsed" };
}

// lead_time reads "Lead time".
export function humanKey(key: string): string {
  const spaced = key.replaceAll("_", " ");
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

const UNITS = ["KB", "MB", "GB", "TB"] as const;

// Below 1024 the count of bytes; else one decimal in the largest unit that keeps the value
// under 1024 (terabytes at most). The unit is chosen before rounding, so 1,048,575 bytes
// read "1024.0 KB".
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${Math.trunc(bytes)} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(1)} ${UNITS[unit]}`;
}

// Whole minutes and two-digit seconds, never hours; "-:--" for a time that is unknown.
export function formatTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds <= 0) return "-:--";
  const whole = Math.floor(seconds);
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  return `${minutes}:${String(rest).padStart(2, "0")}`;
}
