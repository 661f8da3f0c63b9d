import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { blind, sourceFocus, unread, view } from "../state";
import type { AttributeValue, Candidate, DecisionView, HeldBlock, Provenance } from "../types";
import { BelongsTo, Content, Source, SourcePanel } from "./Source";
import { installBridge } from "./testStage";
import { Trouble } from "./Trouble";

const provenance = (extra: Partial<Provenance> = {}): Provenance => ({
  document: "/docs/offer.pdf",
  sheet: null,
  page: 2,
  picture: null,
  confidence: null,
  before: "Price: ",
  quote: "£740",
  after: " a month",
  ...extra,
});

const attribute = (p: Provenance | null): AttributeValue => ({
  value: { type: "text", value: "£740" },
  source: "EXTRACTED",
  source_ref: null,
  provenance: p,
  confidence: null,
  review_state: "UNREVIEWED",
  user_override: null,
});

const block = (id: string, text: string, document: string, cited = true): HeldBlock => ({
  id,
  document,
  position: 0,
  line_start: 1,
  line_end: 1,
  text,
  provenance: cited ? provenance({ document }) : null,
  placed_by: "READER",
});

const candidate = (content: string, blocks: HeldBlock[]): Candidate => ({
  id: "c1",
  title: "Flat",
  subtitle: null,
  notes: "",
  content,
  status: "CONSIDERING",
  archived: false,
  tags: [],
  attributes: [],
  media: [],
  blocks,
});

beforeEach(() => {
  blind.value = false;
  sourceFocus.value = null;
  unread.value = [];
  installBridge();
});
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

describe("Source and SourcePanel", () => {
  it("opens the evidence: file, place, marked passage, the box and how sure the recogniser was", () => {
    const p = provenance({
      sheet: "Prices",
      page: 0,
      picture: "/cache/page-2.png",
      rect: { x: 0.1, y: 0.2, width: 0.3, height: 0.05 },
      confidence: 0.934,
    });
    const { container } = render(<Source attribute={attribute(p)} />);
    const toggle = screen.getByRole("button", { name: "Show where this was read" });
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(toggle);
    expect(screen.getByRole("button", { name: "Hide where this was read" }).getAttribute("aria-expanded")).toBe("true");
    expect(container.querySelector(".source-head")!.textContent).toBe("offer.pdf · sheet Prices · page 0");
    expect(container.querySelector("mark")!.textContent).toBe("£740");
    expect(container.querySelector(".source-passage")!.textContent).toBe("Price: £740 a month");
    expect(screen.getByAltText("The page this was read off").getAttribute("src")).toBe(
      "asset://localhost/%2Fcache%2Fpage-2.png",
    );
    const box = container.querySelector<HTMLElement>(".pixels-box")!;
    expect(box.style.getPropertyValue("--left")).toBe("10%");
    expect(box.style.getPropertyValue("--height")).toBe("5%");
    expect(screen.getByText(/Read off the page, 93% sure/)).toBeTruthy();
  });

  it("says nothing of how sure for text that was read, and nothing at all for a typed value", () => {
    const { container } = render(<SourcePanel found={provenance()} />);
    expect(container.textContent).not.toContain("sure");
    expect(container.querySelector(".pixels")).toBeNull();
    cleanup();
    const typed = render(<Source attribute={attribute(null)} />);
    expect(typed.container.innerHTML).toBe("");
  });

  it("blind mode hides Source and SourcePanel, and leaves Content plain", () => {
    blind.value = true;
    expect(render(<Source attribute={attribute(provenance())} />).container.innerHTML).toBe("");
    expect(render(<SourcePanel found={provenance()} />).container.innerHTML).toBe("");
    const c = candidate("Near the park. Price £740.", [block("b1", "Price £740.", "/d/a.pdf")]);
    const { container } = render(<Content candidate={c} />);
    expect(container.textContent).toBe("Near the park. Price £740.");
    expect(container.querySelector("button, [role=button]")).toBeNull();
  });
});

describe("Content", () => {
  it("marks the runs read out of documents, tinted by document, and points the panel at one", () => {
    const c = candidate("One. Two. Three.", [
      block("b1", "One.", "/d/a.pdf"),
      block("b2", "Two.", "/d/b.pdf"),
      block("b3", "Three.", "/d/typed", false),
    ]);
    const { container } = render(<Content candidate={c} />);
    const runs = screen.getAllByRole("button");
    expect(runs.map((r) => r.textContent)).toEqual(["One.", "Two."]);
    const hues = runs.map((r) => Number(r.style.getPropertyValue("--hue")));
    expect(Math.abs(hues[0] - hues[1])).toBe(180);
    expect(container.textContent).toBe("One. Two. Three.");
    fireEvent.click(runs[1]);
    expect(sourceFocus.value).toEqual({ document: "/d/b.pdf", block: "b2", hue: hues[1] });
    expect(screen.getByRole("button", { name: "Two." }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Two." }));
    expect(sourceFocus.value).toBeNull();
  });

  it("draws a stored heading as a heading without its marks, in a run or not, and only at a line's start", () => {
    const c = candidate("## Kitchen\nNew units. # not a heading\n### Garden\nSouth facing.", [
      block("b1", "### Garden\nSouth facing.", "/d/a.docx"),
    ]);
    const { container } = render(<Content candidate={c} />);
    const heads = [...container.querySelectorAll(".content-heading")];
    expect(heads.map((h) => [h.textContent, h.className])).toEqual([
      ["Kitchen", "content-heading level-2"],
      ["Garden", "content-heading level-3"],
    ]);
    expect(container.textContent).toBe("Kitchen\nNew units. # not a heading\nGarden\nSouth facing.");
    expect(screen.getByRole("button").querySelector(".content-heading")?.textContent).toBe("Garden");
  });

  it("shows blocks without provenance as plain text, and nothing for blank content", () => {
    const c = candidate("Plain words.", [block("b1", "Plain words.", "/d/a.pdf", false)]);
    expect(render(<Content candidate={c} />).container.querySelector("button, [role=button]")).toBeNull();
    cleanup();
    expect(render(<Content candidate={candidate("   ", [])} />).container.innerHTML).toBe("");
  });
});

describe("BelongsTo", () => {
  it("offers the live candidates and the archived holders, and hands the whole new list", () => {
    const c = (id: string, title: string, archived = false) => ({ ...candidate("", []), id, title, archived });
    view.value = {
      candidates: [c("c1", "Flat"), c("c2", "House"), c("c3", "Old barn", true), c("c4", "Cabin", true)],
    } as unknown as DecisionView;
    const onPlace = vi.fn();
    render(
      <BelongsTo
        owners={
          new Map([
            ["c1", "READER"],
            ["c3", "USER"],
          ])
        }
        onPlace={onPlace}
      />,
    );
    const head = screen.getByRole("button", { name: /Belongs to Flat, Old barn/ });
    fireEvent.click(head);
    expect(head.getAttribute("aria-expanded")).toBe("true");
    const boxes = screen.getAllByRole("checkbox") as HTMLInputElement[];
    expect(boxes.map((b) => [b.parentElement!.textContent, b.checked])).toEqual([
      ["Flat", true],
      ["House", false],
      ["Old barn", true],
    ]);
    fireEvent.click(boxes[1]);
    expect(onPlace).toHaveBeenLastCalledWith([
      { candidate: "c1", placed_by: "READER" },
      { candidate: "c3", placed_by: "USER" },
      { candidate: "c2", placed_by: "USER" },
    ]);
    view.value = null;
  });

  it("unticking the only holder hands an empty list", () => {
    view.value = { candidates: [{ ...candidate("", []), id: "c1", title: "Flat" }] } as unknown as DecisionView;
    const onPlace = vi.fn();
    render(<BelongsTo owners={new Map([["c1", "READER"]])} onPlace={onPlace} />);
    fireEvent.click(screen.getByRole("button", { name: /Belongs to Flat/ }));
    fireEvent.click(screen.getByRole("checkbox"));
    expect(onPlace).toHaveBeenCalledWith([]);
    view.value = null;
  });
});

describe("Trouble", () => {
  it("counts the documents, lists each with its sentence, and is dismissed", () => {
    const { container } = render(<Trouble />);
    expect(container.innerHTML).toBe("");
    act(() => {
      unread.value = [{ document: "scan.pdf", why: "the page could not be read clearly enough" }];
    });
    expect(screen.getByText("1 document could not be read.")).toBeTruthy();
    act(() => {
      unread.value = [
        { document: "a.pdf", why: "nothing to read" },
        { document: "b.pdf", why: "x" },
        { document: "c.pdf", why: "y" },
      ];
    });
    expect(screen.getByText("3 documents could not be read.")).toBeTruthy();
    expect([...container.querySelectorAll("li")].map((li) => li.textContent)).toEqual([
      "a.pdf nothing to read",
      "b.pdf x",
      "c.pdf y",
    ]);
    act(() => {
      blind.value = true;
    });
    expect(container.textContent).not.toContain("a.pdf");
    expect(container.textContent).toContain("nothing to read");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(unread.value).toEqual([]);
    expect(container.innerHTML).toBe("");
  });
});
