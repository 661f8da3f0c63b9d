// Sizes and play times as the comparators and media frames write them.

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
