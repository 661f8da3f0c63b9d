import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { coverageOf, resetCoverage } from "../coverage";
import { inspecting } from "../front";
import { fitted, Inspector, openInspector } from "./Inspector";
import { installBridge, item } from "./testStage";

beforeEach(() => {
  installBridge();
  resetCoverage();
});
afterEach(() => {
  inspecting.value = null;
  cleanup();
  delete window.__PARIMONDE__;
});

describe("the inspector", () => {
  it("opens only on a present picture or video; a picture counts as fully viewed", () => {
    openInspector(item("s", "AUDIO"), "A");
    openInspector({ ...item("p", "IMAGE"), missing: true }, "A");
    openInspector(null, "A");
    expect(inspecting.value).toBeNull();
    openInspector(item("v", "VIDEO"), "B");
    expect(coverageOf("v").seen).toBe(false);
    openInspector(item("p", "IMAGE"), "A");
    expect(inspecting.value?.title).toBe("A");
    expect(coverageOf("p")).toEqual({ coverage: 1, seen: true });
  });

  it("Escape closes it and reaches no other key handler", () => {
    render(<Inspector />);
    act(() => openInspector(item("p", "IMAGE"), "A"));
    expect(screen.getByRole("dialog", { name: "A" })).toBeTruthy();
    const other = vi.fn();
    window.addEventListener("keydown", other);
    fireEvent.keyDown(document.body, { key: "Escape" });
    window.removeEventListener("keydown", other);
    expect(other).not.toHaveBeenCalled();
    expect(inspecting.value).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a click on the item keeps it open; a click beside it closes it", () => {
    const { container } = render(<Inspector />);
    act(() => openInspector(item("p", "IMAGE"), "A"));
    fireEvent.click(container.querySelector("img.inspected")!);
    expect(inspecting.value).not.toBeNull();
    fireEvent.click(container.querySelector(".inspector-surface")!);
    expect(inspecting.value).toBeNull();
  });

  it.each([
    [{ width: 4000, height: 3000 }, { width: 1000, height: 1000 }, { width: 1000, height: 750 }],
    [{ width: 10, height: 5000 }, { width: 800, height: 500 }, { width: 1, height: 500 }],
  ])("fits %o into %o as %o", (natural, surface, want) => {
    const got = fitted(natural, surface);
    expect({ width: got.width, height: got.height }).toEqual(want);
  });
});
