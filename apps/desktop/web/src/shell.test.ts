import { describe, expect, it } from "vitest";
import { codeOf, sentence } from "./shell";

describe("a refusal from the core", () => {
  it("shows its sentence unchanged and keeps its code", () => {
    const refusal = { code: "not_found", sentence: "decision dec-1 not found" };
    expect(sentence(refusal)).toBe("decision dec-1 not found");
    expect(codeOf(refusal)).toBe("not_found");
  });

  it.each([["a bare sentence"], [new Error("a fault of the page")]])("%s has no code", (e) => {
    expect(codeOf(e)).toBeNull();
    expect(sentence(e)).toBe(typeof e === "string" ? e : "a fault of the page");
  });
});
