import { describe, expect, it } from "vitest";
import type { McpSetup } from "../../types";
import { type AtTheDesk, claudeCommand, clientEntry, desks, digits, evidenceLabel, expiry, kindWords, shellQuoted } from "./words";

describe("the host screen's words", () => {
  it.each([
    ["123456", "123 456"],
    ["12345", "12345"],
    ["1234567", "1234567"],
    ["", ""],
  ])("digits %j read %j", (given, shown) => {
    expect(digits(given)).toBe(shown);
  });

  // Local dates, so the table holds in any time zone.
  const now = new Date(2026, 11, 27, 9, 30);
  it.each([
    ["later today", new Date(2026, 11, 27, 13, 5), "13:05"],
    ["just before midnight", new Date(2026, 11, 27, 23, 59), "23:59"],
    ["tomorrow", new Date(2026, 11, 28, 1, 7), "01:07 tomorrow"],
    ["in the new year", new Date(2027, 0, 1, 8, 0), "08:00 on 1 January 2027"],
    ["the day after tomorrow", new Date(2026, 11, 29, 10, 0), "10:00 on 29 December 2026"],
    ["yesterday", new Date(2026, 11, 26, 10, 0), "10:00 on 26 December 2026"],
  ])("an expiry %s", (_, at, shown) => {
    expect(expiry(at.getTime(), now)).toBe(shown);
  });

  it("names tomorrow across a month's and a year's end", () => {
    expect(expiry(new Date(2027, 0, 1, 6, 0).getTime(), new Date(2026, 11, 31, 22, 0))).toBe("06:00 tomorrow");
  });

  it.each([
    ["everything", "all the evidence"],
    ["text", "the text"],
    ["image+text", "the images and the text"],
    ["audio+image+video", "the audio, the images and the video"],
    ["figures+files", "the figures and the other files"],
    ["smell", "smell"],
    ["image+smell", "the images and smell"],
  ])("the layer %j reads %j", (layer, shown) => {
    expect(evidenceLabel(layer)).toBe(shown);
  });

  it.each([
    ["PERSON", "a person"],
    ["MODEL", "a model"],
    ["PROGRAM", "a program"],
    ["POLICY", "a policy"],
  ])("the kind %s reads %j", (kind, shown) => {
    expect(kindWords(kind)).toBe(shown);
  });

  it("groups judges by decision and layer, in the order their first judge comes", () => {
    const judge = (decision: string, layer: string, id: string): AtTheDesk => ({
      decision, layer, id, identity: id, kind: "PERSON", holding: 0, answered: 0,
    });
    const groups = desks([
      judge("dec-b", "text", "j1"),
      judge("dec-a", "text", "j2"),
      judge("dec-b", "text", "j3"),
      judge("dec-b", "image", "j4"),
    ]);
    expect(groups.map((g) => [g.decision, g.layer, g.judges.map((j) => j.id)])).toEqual([
      ["dec-b", "text", ["j1", "j3"]],
      ["dec-a", "text", ["j2"]],
      ["dec-b", "image", ["j4"]],
    ]);
  });
});

describe("the evaluator's configuration texts", () => {
  const setup: McpSetup = {
    command: "/opt/Ada's tools/parimonde-mcp",
    env: { PARIMONDE_MCP_CODE: "K7Q2ZP", PARIMONDE_MCP_HOST: "127.0.0.1", PARIMONDE_MCP_PORT: "40123" },
  };

  it("quotes every single quote for a POSIX shell", () => {
    expect(shellQuoted("it's")).toBe(`'it'"'"'s'`);
    expect(shellQuoted("$HOME `x` \\")).toBe("'$HOME `x` \\'");
  });

  it("gives Claude Code one command with the compact configuration", () => {
    expect(claudeCommand(setup)).toBe(
      `claude mcp add-json parimonde '{"command":"/opt/Ada'"'"'s tools/parimonde-mcp","env":{"PARIMONDE_MCP_CODE":"K7Q2ZP","PARIMONDE_MCP_HOST":"127.0.0.1","PARIMONDE_MCP_PORT":"40123"}}'`,
    );
  });

  it("gives other clients one named entry indented by two spaces", () => {
    expect(clientEntry(setup)).toBe(
      [
        `"parimonde": {`,
        `  "command": "/opt/Ada's tools/parimonde-mcp",`,
        `  "env": {`,
        `    "PARIMONDE_MCP_CODE": "K7Q2ZP",`,
        `    "PARIMONDE_MCP_HOST": "127.0.0.1",`,
        `    "PARIMONDE_MCP_PORT": "40123"`,
        `  }`,
        `}`,
      ].join("\n"),
    );
  });
});
