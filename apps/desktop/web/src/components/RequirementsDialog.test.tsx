import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { view } from "../state";
import { candidate, decisionView, fakeBridge, resetState } from "../testing/bridge";
import type { AttributeValue, Requirement } from "../types";
import { RequirementsDialog, requirementsOpen } from "./RequirementsDialog";

beforeEach(() => {
  resetState();
  requirementsOpen.value = true;
});
afterEach(() => {
  cleanup();
  requirementsOpen.value = false;
  delete window.__PARIMONDE__;
});

const price = (pounds: number): AttributeValue => ({
  value: { type: "currency", value: { minor_units: pounds * 100, code: "GBP" } },
  source: "USER",
  source_ref: null,
  provenance: null,
  confidence: null,
  review_state: "UNREVIEWED",
  user_override: null,
});

describe("the requirements dialog", () => {
  it("adds a money rule read from the typed amount, and sets aside who fails", async () => {
    const under: Requirement = {
      id: "r-1",
      key: "price",
      rule: "under £750,000",
      marks: [],
      test: { op: "UNDER", amount: 750000, unit: "MONEY", currency: "GBP" },
    };
    const v = decisionView(
      "Chairs",
      [
        candidate("cheap", { attributes: [["price", price(700000)]] }),
        candidate("dear", { attributes: [["price", price(800000)]] }),
        candidate("gone", { archived: true, attributes: [["price", price(900000)]] }),
      ],
      { requirements: [under] },
    );
    const bridge = fakeBridge({
      set_requirements: () => v,
      set_candidates_archived: () => v,
      history_state: () => ({ undo: null, redo: null }),
    });
    view.value = v;
    render(<RequirementsDialog />);
    expect(screen.getByText("1 candidate fails a requirement.")).toBeTruthy();
    fireEvent.click(screen.getByText("Set aside 1"));
    await waitFor(() => expect(bridge.calls("set_candidates_archived")).toHaveLength(1));
    expect(bridge.calls("set_candidates_archived")[0][1]).toMatchObject({ candidates: ["dear"], archived: true });

    const amount = screen.getByLabelText("Amount");
    const add = screen.getByText("Add") as HTMLButtonElement;
    fireEvent.input(amount, { target: { value: "1.5k" } });
    expect(add.disabled).toBe(true);
    fireEvent.input(amount, { target: { value: "£1,200" } });
    fireEvent.change(screen.getByLabelText("Comparison"), { target: { value: "AT_MOST" } });
    fireEvent.click(add);
    await waitFor(() => expect(bridge.calls("set_requirements")).toHaveLength(1));
    const sent = bridge.calls("set_requirements")[0][1]!.requirements as Requirement[];
    expect(sent[0]).toEqual(under);
    expect(sent[1]).toMatchObject({
      key: "price",
      rule: "at most £1,200",
      marks: [],
      test: { op: "AT_MOST", amount: 1200, unit: "MONEY", currency: "GBP" },
    });
    expect((amount as HTMLInputElement).value).toBe("");
  });
});
