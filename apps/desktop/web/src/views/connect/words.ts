// What the host screen writes out of a hosting record: the digits, the code's expiry, the
// evidence a desk judges on, the kind of judge, the judges grouped by desk, and the two
// texts that set up the local evaluator in an MCP client.
import type { HostingStatus, McpSetup } from "../../types";

export type AtTheDesk = HostingStatus["judges"][number];

// "123456" reads "123 456"; anything else is shown as it came.
export function digits(text: string): string {
  return text.length === 6 ? `${text.slice(0, 3)} ${text.slice(3)}` : text;
}

const MONTHS = [
  "January", "February", "March", "April", "May", "June",
  "July", "August", "September", "October", "November", "December",
];

const two = (n: number) => String(n).padStart(2, "0");

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// The local time of day the code stops working, and the day when it is not today.
export function expiry(expires: number, now: Date = new Date()): string {
  const at = new Date(expires);
  const time = `${two(at.getHours())}:${two(at.getMinutes())}`;
  if (sameDay(at, now)) return time;
  const tomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  if (sameDay(at, tomorrow)) return `${time} tomorrow`;
  return `${time} on ${at.getDate()} ${MONTHS[at.getMonth()]} ${at.getFullYear()}`;
}

const EVIDENCE: Record<string, string> = {
  text: "the text",
  image: "the images",
  audio: "the audio",
  video: "the video",
  figures: "the figures",
  files: "the other files",
};

// What the judges of a layer see: "image+text" reads "the images and the text".
export function evidenceLabel(layer: string): string {
  if (layer === "everything") return "all the evidence";
  const named = layer.split("+").map((token) => EVIDENCE[token] ?? token);
  if (named.length === 1) return named[0];
  return `${named.slice(0, -1).join(", ")} and ${named[named.length - 1]}`;
}

const KINDS: Record<string, string> = {
  PERSON: "a person",
  MODEL: "a model",
  PROGRAM: "a program",
  POLICY: "a policy",
};

export function kindWords(kind: string): string {
  return KINDS[kind] ?? kind;
}

// A judge or a request is named by who it says it is, else by its id.
export function judgeName(judge: { id: string; identity: string }): string {
  return judge.identity === "" ? judge.id : judge.identity;
}

// All the verdicts the judges have given, the figure a changed count reloads by.
export function answeredSum(status: HostingStatus): number {
  return status.judges.reduce((sum, j) => sum + j.answered, 0);
}

export interface DeskGroup {
  decision: string;
  layer: string;
  judges: AtTheDesk[];
}

// The judges by desk (decision and layer), the desks in the order their first judge comes.
export function desks(judges: AtTheDesk[]): DeskGroup[] {
  const groups = new Map<string, DeskGroup>();
  for (const j of judges) {
    const key = JSON.stringify([j.decision, j.layer]);
    let group = groups.get(key);
    if (!group) {
      group = { decision: j.decision, layer: j.layer, judges: [] };
      groups.set(key, group);
    }
    group.judges.push(j);
  }
  return [...groups.values()];
}

// Single-quoted for a POSIX shell: nothing inside is expanded.
export function shellQuoted(text: string): string {
  return `'${text.replaceAll("'", `'"'"'`)}'`;
}

// The one line that adds the evaluator to Claude Code.
export function claudeCommand(setup: McpSetup): string {
  return `claude mcp add-json parimonde ${shellQuoted(JSON.stringify(setup))}`;
}

// The entry another MCP client takes inside its "mcpServers" object.
export function clientEntry(setup: McpSetup): string {
  return `"parimonde": ${JSON.stringify(setup, null, 2)}`;
}
