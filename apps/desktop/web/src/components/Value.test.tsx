import { cleanup, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { blind } from "../state";
import { quotedPrice, resetState } from "../testing/bridge";
import type { AttributeValue } from "../types";
import { Value } from "./Value";

const quoted = quotedPrice();

beforeEach(() => resetState());
afterEach(() => cleanup());

describe("a value", () => {
  it("quotes a document, shows a correction plainly and a table's cell in full", () => {
    const cases: [AttributeValue, string, string][] = [
      [quoted, "“£740 per month”", "value quoted"],
      [{ ...quoted, user_override: { type: "text", value: "£700" } }, "£700", "value corrected"],
      [{ ...quoted, provenance: { ...quoted.provenance!, document: "/d/PRICES.CSV" } }, "£740 per month", "value structured"],
      [{ ...quoted, provenance: null }, "£740", "value parsed"],
    ];
    for (const [attribute, text, classes] of cases) {
      const { container } = render(<Value attribute={attribute} />);
      const span = container.querySelector("span")!;
      expect(span.textContent).toBe(text);
      expect(span.className).toBe(classes);
      cleanup();
    }
  });

  it("cites its source, except under blind, and marks an absent value", () => {
    const { container, rerender } = render(<Value attribute={quoted} />);
    expect(container.querySelector("span")?.getAttribute("title")).toBe("From brief.pdf, page 2");
    blind.value = true;
    rerender(<Value attribute={quoted} />);
    expect(container.querySelector("span")?.getAttribute("title") ?? "").toBe("");
    rerender(<Value attribute={null} />);
    expect(container.querySelector("span")?.textContent).toBe("-");
    expect(container.querySelector("span")?.getAttribute("title")).toBe("Not recorded");
  });
});
