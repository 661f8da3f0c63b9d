// The core's sentences as the join screen shows them, apart from the screen's other words
// so that the joining state can use them without importing the screen's components.

// Trimmed, the first letter upper-cased, and ending in a full stop unless it already ends
// a sentence.
export function said(text: string): string {
  const trimmed = text.trim();
  if (trimmed === "") return "";
  const upper = trimmed.charAt(0).toUpperCase() + trimmed.slice(1);
  return /[.!?]$/.test(upper) ? upper : `${upper}.`;
}

// A refused answer that means the pair is no longer this judge's to answer.
export function gone(text: string): boolean {
  const lower = text.toLowerCase();
  return lower.includes("no such lease") || lower.includes("no longer in your hands");
}
