// Generates the page's command client and the core's answer types from the command
// table's schema (the C++ table prints it: desktop_command_schema), so that a call of a
// command that is not routed, or with an argument the command does not read, fails the
// page's type check.
//
//   node scripts/generate-client.mjs SCHEMA.json OUT-FOLDER
//
// writes OUT-FOLDER/types.ts (every named shape) and OUT-FOLDER/client.ts (`api`: one
// function a command, named in camelCase, over one argument record; a grouped row's
// function sits in its group under the row's own name, `api.corpus.view`). A command that
// reads a "decision" names the decision open at the moment of the call unless given one,
// and one that reads "held" (a row answering the view) the view on screen.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [schemaPath, out] = process.argv.slice(2);
if (!schemaPath || !out) {
  console.error("usage: generate-client.mjs SCHEMA.json OUT-FOLDER");
  process.exit(2);
}
const schema = JSON.parse(readFileSync(schemaPath, "utf8"));
const HEADER = "// Generated from the command table's schema by scripts/generate-client.mjs: do not edit.\n";

const camel = (name) => name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
const pascal = (name) => camel(name).replace(/^[a-z]/, (c) => c.toUpperCase());
const key = (k) => (/^[A-Za-z_$][A-Za-z0-9_$]*$/.test(k) ? k : JSON.stringify(k));

function ts(t, indent = "") {
  switch (t.kind) {
    case "text":
      return "string";
    case "number":
      return "number";
    case "flag":
      return "boolean";
    case "null":
      return "null";
    case "any":
      return "unknown";
    case "word":
      return JSON.stringify(t.word);
    case "named":
      return t.name;
    case "list": {
      const item = ts(t.item, indent);
      return t.item.kind === "one_of" ? `(${item})[]` : `${item}[]`;
    }
    case "tuple":
      return `[${t.items.map((i) => ts(i, indent)).join(", ")}]`;
    case "dict":
      return `Record<string, ${ts(t.item, indent)}>`;
    case "one_of":
      return t.items.map((i) => ts(i, indent)).join(" | ");
    case "record":
      return members(t, indent);
    default:
      throw new Error(`a shape of unknown kind ${t.kind}`);
  }
}

function members(t, indent) {
  const inner = `${indent}  `;
  const lines = t.members.map((m) => `${inner}${key(m.key)}${m.required ? "" : "?"}: ${ts(m.type, inner)};`);
  if (t.open) lines.push(`${inner}[member: string]: unknown;`);
  return lines.length === 0 ? "{}" : `{\n${lines.join("\n")}\n${indent}}`;
}

function named(d) {
  if (d.type.kind === "record") return `export interface ${d.name} ${members(d.type, "")}\n`;
  return `export type ${d.name} = ${ts(d.type)};\n`;
}

const names = schema.types.map((d) => d.name);
const types = HEADER + "// The records the core answers and reads, as the command table declares them.\n\n" +
  schema.types.map(named).join("\n");

const admitsNull = (t) => t.kind === "null" || (t.kind === "one_of" && t.items.some(admitsNull));

const opensDecision = (c) =>
  c.args.some((a) => a.key === "decision" && a.required && a.type.kind === "text");

const holdsView = (c) => c.args.some((a) => a.key === "held");

function argsRecord(c) {
  const own = opensDecision(c);
  const lines = c.args.map((a) => {
    const optional = !a.required || (own && a.key === "decision");
    // An optional key that is null is read as absent.
    const type = a.required || admitsNull(a.type) ? ts(a.type, "  ") : `${ts(a.type, "  ")} | null`;
    return `  ${key(a.key)}${optional ? "?" : ""}: ${type};`;
  });
  return `export type ${pascal(c.name)}Args = {\n${lines.join("\n")}\n};\n`;
}

function clientFunction(c, indent = "  ", called = camel(c.name)) {
  const answer = ts(c.answer, indent);
  const name = JSON.stringify(c.name);
  if (c.args.length === 0) return `${indent}${called}: () => invoke<${answer}>(${name}),`;
  const type = `${pascal(c.name)}Args`;
  const anyRequired = c.args.some((a) => a.required && !(opensDecision(c) && a.key === "decision"));
  const param = anyRequired ? `args: ${type}` : `args: ${type} = {}`;
  const filled = [
    ...(opensDecision(c) ? ["decision: args.decision ?? decision.value"] : []),
    ...(holdsView(c) ? ["held: args.held ?? viewOrder.revision"] : []),
  ];
  const sent = filled.length > 0 ? `{ ...args, ${filled.join(", ")} }` : "args";
  return `${indent}${called}: (${param}) =>\n${indent}  invoke<${answer}>(${name}, ${sent}),`;
}

const groups = new Map();
for (const c of schema.commands.filter((c) => c.group)) {
  if (!groups.has(c.group)) groups.set(c.group, []);
  groups.get(c.group).push(c);
}
const apiMembers = [
  ...schema.commands.filter((c) => !c.group).map((c) => clientFunction(c)),
  ...[...groups].map(
    ([group, cs]) => `  ${group}: {\n${cs.map((c) => clientFunction(c, "    ", c.function)).join("\n")}\n  },`,
  ),
];

const used = new Set();
const collect = (t) => {
  if (t.kind === "named") used.add(t.name);
  for (const i of t.items ?? []) collect(i);
  if (t.item) collect(t.item);
  for (const m of t.members ?? []) collect(m.type);
};
for (const c of schema.commands) {
  collect(c.answer);
  c.args.forEach((a) => collect(a.type));
}
schema.events.forEach((e) => collect(e.payload));
for (const n of used) if (!names.includes(n)) throw new Error(`the schema names no type ${n}`);

const client =
  HEADER +
  "// `api`: one function a command of the core, over the command's argument record.\n" +
  'import { decision } from "../decision";\n' +
  'import { invoke, listen, type Unlisten } from "../shell";\n' +
  (schema.commands.some(holdsView) ? 'import { viewOrder } from "../viewOrder";\n' : "") +
  (used.size > 0 ? `import type { ${[...used].sort().join(", ")} } from "./types";\n` : "") +
  "\n" +
  `// Every command the core routes.\nexport type Command =\n${schema.commands.map((c) => `  | ${JSON.stringify(c.name)}`).join("\n")};\n\n` +
  schema.commands.filter((c) => c.args.length > 0).map(argsRecord).join("\n") +
  "\nexport const api = {\n" +
  apiMembers.join("\n") +
  "\n};\n\n" +
  "// The events the core sends, with their payloads.\nexport interface Events {\n" +
  schema.events.map((e) => `  ${key(e.name)}: ${ts(e.payload, "  ")};`).join("\n") +
  "\n}\n\n" +
  "export function on<E extends keyof Events>(event: E, handler: (payload: Events[E]) => void): Unlisten {\n" +
  "  return listen<Events[E]>(event, handler);\n}\n";

mkdirSync(out, { recursive: true });
const write = (file, text) => {
  const path = join(out, file);
  let before = null;
  try {
    before = readFileSync(path, "utf8");
  } catch {
    // not written yet
  }
  if (before !== text) writeFileSync(path, text);
};
write("types.ts", types);
write("client.ts", client);
