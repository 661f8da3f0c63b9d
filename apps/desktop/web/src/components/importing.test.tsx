import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { decision } from "../decision";
import { classifyDrop } from "../drop";
import { importFlow } from "../front";
import { asideOpen, blind, failure, history, notice, sourceFocus, tab, unread, view } from "../state";
import { candidate, decisionView, fakeBridge, flush, later, resetState } from "../testing/bridge";
import type { DocumentBlock, IngestReport } from "../types";
import { Aside } from "./Aside";
import { ImportFlow } from "./ImportFlow";
import { namesIn, namesSummary } from "./names";

beforeEach(() => {
  resetState();
  importFlow.value = null;
  asideOpen.value = false;
  decision.value = "dec-a";
});
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

const FOLDER = {
  unambiguous: 0,
  ambiguous: 0,
  images: 2,
  examples: [],
  folders: 0,
  pairable: false,
  pair_by_name: false,
  pair_by_kind: false,
  loose: 3,
  folder_examples: [],
};

function report(more: Partial<IngestReport>): IngestReport {
  return {
    created: 0,
    unchanged: 0,
    updated: 0,
    needs_interpretation: 0,
    skipped_hidden: 0,
    unreadable: [],
    ...more,
  };
}

const addButton = () => screen.getByRole("button", { name: "Add candidates" }) as HTMLButtonElement;

describe("a drop opens the dialog", () => {
  it.each([
    ["/home/a/Houses", true, "folder", "candidates"],
    ["/home/a/list.CSV", false, "structured", "candidates"],
    ["/home/a/rows.json", false, "structured", "candidates"],
    ["/home/a/brief.PDF", false, "document", "document"],
    ["/home/a/notes.markdown", false, "document", "document"],
    ["/home/a/Plan.pages", false, "document", "document"],
    ["/home/a/photo.nef", false, "folder", "candidates"],
    ["/home/a/README", false, "folder", "candidates"],
    // A folder named like a document is still a folder.
    ["/home/a/old.pdf", true, "folder", "candidates"],
  ])("%s (folder: %s) as %s with intent %s", (path, isFolder, source, intent) => {
    expect(classifyDrop(path, isFolder)).toEqual({ path, source, intent });
  });
});

describe("the add-candidates dialog", () => {
  it("keeps a folder with subfolders and loose files disabled until a layout is picked", async () => {
    const bridge = fakeBridge({
      inspect_folder: () => ({ ...FOLDER, folders: 2, loose: 1 }),
    });
    importFlow.value = { path: "/home/a/Houses", source: "folder", intent: "candidates" };
    render(<ImportFlow />);
    expect(screen.getByText("Reading the folder…")).toBeTruthy();
    await screen.findByText("What is one candidate?");
    expect(bridge.calls("inspect_folder")[0][1]).toEqual({ path: "/home/a/Houses" });
    expect(screen.getByText("2 candidates; loose files are left out.")).toBeTruthy();
    for (const name of ["Each subfolder", "Each file", "Matching filenames"])
      expect(screen.getByRole("button", { name: new RegExp(`^${name}`) }).getAttribute("aria-pressed")).toBe("false");
    expect(addButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: /^Each file/ }));
    expect(addButton().disabled).toBe(false);
  });

  it("preselects a layout the folder settles by itself, and unticks OCR without pictures", async () => {
    const preview = later();
    fakeBridge({ inspect_folder: () => preview.promise });
    importFlow.value = { path: "/home/a/Houses", source: "folder", intent: "candidates" };
    render(<ImportFlow />);
    const ocr = screen.getByRole("checkbox", { name: /Read text in images with OCR/ }) as HTMLInputElement;
    fireEvent.click(ocr);
    expect(ocr.checked).toBe(true);
    expect(addButton().disabled).toBe(true);
    preview.resolve({ ...FOLDER, folders: 3, loose: 0, images: 0 });
    await screen.findByText("What is one candidate?");
    expect(screen.getByRole("button", { name: /Each subfolder/ }).getAttribute("aria-pressed")).toBe("true");
    expect(ocr.checked).toBe(false);
    expect(addButton().disabled).toBe(false);
  });

  it("imports the folder, shows the report as one notice and switches to the cards", async () => {
    const bridge = fakeBridge({
      inspect_folder: () => FOLDER,
      ingest_folder: () => ({
        report: report({ created: 3, unchanged: 2, needs_interpretation: 1, skipped_hidden: 4 }),
        view: decisionView("Houses", [candidate("c1")]),
      }),
      list_decisions: () => [],
      derive_previews: () => 0,
      history_state: () => ({ undo: "Remove the 3 imported candidates", redo: null }),
    });
    unread.value = [{ document: "/old.pdf", why: "Nothing to read" }];
    tab.value = "rank";
    importFlow.value = { path: "/home/a/Houses", source: "folder", intent: "candidates" };
    render(<ImportFlow />);
    await screen.findByText("What is one candidate?");
    fireEvent.click(addButton());
    expect(importFlow.value).toBeNull();
    await waitFor(() => expect(notice.value).toBe("3 added · 2 unchanged · 1 document noted, not yet interpreted"));
    expect(bridge.calls("ingest_folder")[0][1]).toEqual({
      decision: "dec-a",
      path: "/home/a/Houses",
      plan: { layout: "flat", text: "candidates" },
      ocrImages: false,
      // No view held yet: the answer's view comes with its revision.
      held: 0,
    });
    expect(unread.value).toEqual([]);
    expect(tab.value).toBe("cards");
    expect(view.value?.name).toBe("Houses");
    await waitFor(() => expect(history.value.undo).toBe("Remove the 3 imported candidates"));
    // The pairing was never touched, so it is not sent.
    expect(bridge.calls("set_pairing")).toHaveLength(0);
  });

  it("sends the pairing boxes it changed, in rule order, after the import", async () => {
    const bridge = fakeBridge({
      inspect_folder: () => ({ ...FOLDER, folders: 2, loose: 0, pairable: true, pair_by_name: true }),
      ingest_folder: () => ({ report: report({ created: 2 }), view: decisionView("Houses") }),
      set_pairing: () => decisionView("Houses", [], { pairing: ["by_name", "by_index"] }),
      list_decisions: () => [],
      derive_previews: () => 0,
      history_state: () => ({ undo: null, redo: null }),
    });
    importFlow.value = { path: "/home/a/Houses", source: "folder", intent: "candidates" };
    render(<ImportFlow />);
    await screen.findByText("Pair matching items");
    const kind = screen.getByRole("checkbox", { name: /One of each kind/ }) as HTMLInputElement;
    expect(kind.disabled).toBe(true);
    expect(screen.getByText("the folders do not contain one of each kind")).toBeTruthy();
    fireEvent.click(screen.getByRole("checkbox", { name: /Same position/ }));
    fireEvent.click(screen.getByRole("checkbox", { name: /Matching filenames/ }));
    fireEvent.click(addButton());
    await waitFor(() => expect(bridge.calls("set_pairing")).toHaveLength(1));
    expect(bridge.calls("ingest_folder")[0][1]).toMatchObject({ plan: { layout: "folders" } });
    expect(bridge.calls("set_pairing")[0][1]).toEqual({ decision: "dec-a", pairing: ["by_name", "by_index"], held: 0 });
  });

  it("imports a table once a field names the candidates", async () => {
    const bridge = fakeBridge({
      inspect_structured_file: () => ({ fields: ["Name", "Price"], records: 1 }),
      import_structured_file: () => decisionView("Houses", [candidate("c0"), candidate("c1"), candidate("c2")]),
      history_state: () => ({ undo: null, redo: null }),
      list_decisions: () => [],
    });
    view.value = decisionView("Houses", [candidate("c0")]);
    importFlow.value = { path: "/home/a/list.csv", source: "structured", intent: "candidates" };
    render(<ImportFlow />);
    expect(screen.getByText("Reading the fields…")).toBeTruthy();
    await screen.findByText("1 record. Other fields become candidate details and source text.");
    expect(addButton().disabled).toBe(true);
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "Name" } });
    expect(addButton().disabled).toBe(false);
    fireEvent.click(addButton());
    await waitFor(() => expect(notice.value).toBe("2 added"));
    expect(view.value?.name).toBe("Houses");
    expect(bridge.calls("import_structured_file")[0][1]).toEqual({
      decision: "dec-a",
      path: "/home/a/list.csv",
      nameField: "Name",
      relatedFiles: false,
      ocrImages: false,
      held: 0,
    });
  });

  it("says nothing on a decision opened while its import ran", async () => {
    const answer = later();
    fakeBridge({
      inspect_folder: () => FOLDER,
      ingest_folder: () => answer.promise,
      list_decisions: () => [],
      derive_previews: () => 0,
    });
    view.value = decisionView("Other");
    importFlow.value = { path: "/home/a/Houses", source: "folder", intent: "candidates" };
    render(<ImportFlow />);
    await screen.findByText("What is one candidate?");
    fireEvent.click(addButton());
    decision.value = "dec-b";
    answer.resolve({ report: report({ created: 3 }), view: decisionView("Houses") });
    await flush();
    expect(notice.value).toBeNull();
    expect(failure.value).toBeNull();
    expect(view.value?.name).toBe("Other");
  });

  it("switching the source clears the path; the list box needs a name", async () => {
    fakeBridge({ inspect_folder: () => FOLDER });
    importFlow.value = { path: "/home/a/Houses", source: "folder", intent: "candidates" };
    render(<ImportFlow />);
    fireEvent.click(screen.getByRole("button", { name: /CSV or JSON/ }));
    expect(importFlow.value).toEqual({ path: "", source: "structured", intent: "candidates" });
    expect(screen.getByText("No source chosen")).toBeTruthy();

    importFlow.value = { path: "/home/a/brief.pdf", source: "document", intent: "document" };
    await flush();
    expect(addButton().disabled).toBe(false);
    fireEvent.click(screen.getByRole("checkbox", { name: /Use a candidate list/ }));
    expect(addButton().disabled).toBe(true);
    const box = screen.getByRole("textbox", { name: "Candidate names" });
    expect(document.activeElement).toBe(box);
    fireEvent.input(box, { target: { value: Array.from({ length: 12 }, (_, i) => `Name ${i + 1}`).join("\n") } });
    expect(
      screen.getByText("12 names: Name 1, Name 2, Name 3, Name 4, Name 5, Name 6, Name 7, Name 8, and 4 more"),
    ).toBeTruthy();
    expect(addButton().disabled).toBe(false);
  });

  it("reads a document with the box's names and a loaded list file", async () => {
    const bridge = fakeBridge({
      read_list_file: () => "Marchbank\n",
      propose_candidates: () => ({ reading: "r#1", decision: "dec-a", listed: [], candidates: [], unread: [] }),
    });
    bridge.service.mockImplementation(async () => "/home/a/names.txt");
    importFlow.value = { path: "/home/a/brief.pdf", source: "document", intent: "document" };
    render(<ImportFlow />);
    fireEvent.click(screen.getByRole("checkbox", { name: /Use a candidate list/ }));
    fireEvent.input(screen.getByRole("textbox", { name: "Candidate names" }), { target: { value: "Halworth  \n" } });
    fireEvent.click(screen.getByRole("button", { name: "Open a .csv or .txt" }));
    await screen.findByText("2 names: Halworth, Marchbank");
    expect(bridge.calls("read_list_file")[0][1]).toEqual({ path: "/home/a/names.txt" });
    expect((screen.getByRole("textbox", { name: "Candidate names" }) as HTMLTextAreaElement).value).toBe(
      "Halworth\nMarchbank\n",
    );
    fireEvent.click(addButton());
    await flush();
    expect(bridge.calls("propose_candidates")[0][1]).toEqual({
      decision: "dec-a",
      path: "/home/a/brief.pdf",
      listed: ["Halworth", "Marchbank"],
      relatedFiles: false,
      ocrImages: false,
    });
    expect(failure.value).toBe("No candidates were found in that document");
  });

  it("shows a list file's refusal and leaves the box as it was", async () => {
    const bridge = fakeBridge({
      read_list_file: () => {
        throw { code: "invalid_argument", sentence: "names.txt is not a text file, so there are no names to read out of it." };
      },
    });
    bridge.service.mockImplementation(async () => "/home/a/names.txt");
    importFlow.value = { path: "/home/a/brief.pdf", source: "document", intent: "document" };
    render(<ImportFlow />);
    fireEvent.click(screen.getByRole("checkbox", { name: /Use a candidate list/ }));
    fireEvent.input(screen.getByRole("textbox", { name: "Candidate names" }), { target: { value: "Halworth" } });
    fireEvent.click(screen.getByRole("button", { name: "Open a .csv or .txt" }));
    await waitFor(() =>
      expect(failure.value).toBe("names.txt is not a text file, so there are no names to read out of it."),
    );
    expect((screen.getByRole("textbox", { name: "Candidate names" }) as HTMLTextAreaElement).value).toBe("Halworth");
  });
});

describe("the candidate list", () => {
  it.each([
    ["Halworth\n  - Bexmoor\r\n2) Marchbank\nhalworth", ["Halworth", "Bexmoor", "Marchbank"]],
    ['"Smith, Jones",Acme', ["Smith, Jones", "Acme"]],
    ["Acme\t£40", ["Acme"]],
    ["3M\n3. M", ["3M", "M"]],
    ["\n,,,\n", []],
  ])("%j gives %j", (text, names) => expect(namesIn(text)).toEqual(names));

  it("summarises one name and none", () => {
    expect(namesSummary([])).toBe("No names yet");
    expect(namesSummary(["Halworth"])).toBe("1 name: Halworth");
  });
});

describe("the documents panel", () => {
  const GUIDE = "/docs/guide.pdf";
  const blockOf = (id: string, text: string, owners: DocumentBlock["owners"]): DocumentBlock => ({
    id,
    document: GUIDE,
    position: 0,
    line_start: 1,
    line_end: 1,
    text,
    provenance: null,
    owners,
  });

  function panel(blocks: () => DocumentBlock[]) {
    const halworth = candidate("c1", { title: "Halworth" });
    const bexmoor = candidate("c2", { title: "Bexmoor" });
    view.value = decisionView("Houses", [halworth, bexmoor]);
    asideOpen.value = true;
    return fakeBridge({
      documents_read: () => [GUIDE],
      document_blocks: () => blocks(),
      place_blocks: () => decisionView("Houses", [halworth, bexmoor]),
      history_state: () => ({ undo: "Move", redo: null }),
    });
  }

  it("unticking the last holder sends an empty holder list and the row reads Unclaimed", async () => {
    let owners: DocumentBlock["owners"] = [{ candidate: "c1", placed_by: "READER" }];
    const bridge = panel(() => [blockOf("b1", "Halworth is near the river.", owners)]);
    render(<Aside />);
    const text = await screen.findByRole("button", { name: "Halworth is near the river." });
    expect(screen.getByText("Halworth")).toBeTruthy();
    fireEvent.click(text);
    expect(sourceFocus.value).toEqual({ document: GUIDE, block: "b1", hue: 205 });
    fireEvent.click(await screen.findByRole("button", { name: /Belongs to/ }));
    owners = [];
    fireEvent.click(screen.getByRole("checkbox", { name: "Halworth" }));
    await screen.findByText("Unclaimed");
    expect(bridge.calls("place_blocks")[0][1]).toEqual({
      decision: "dec-a",
      placements: [{ block: "b1", held_by: [] }],
      held: 0,
    });
    expect(screen.getByText("Unclaimed").closest("li")!.classList.contains("unclaimed")).toBe(true);
  });

  it("moving a paragraph keeps the other holders as they were placed, and its toggles open", async () => {
    let owners: DocumentBlock["owners"] = [{ candidate: "c1", placed_by: "READER" }];
    const bridge = panel(() => [blockOf("b1", "Both have gardens.", owners)]);
    render(<Aside />);
    fireEvent.click(await screen.findByRole("button", { name: "Both have gardens." }));
    fireEvent.click(await screen.findByRole("button", { name: /Belongs to/ }));
    owners = [
      { candidate: "c1", placed_by: "READER" },
      { candidate: "c2", placed_by: "USER" },
    ];
    fireEvent.click(screen.getByRole("checkbox", { name: "Bexmoor" }));
    await screen.findByText("Halworth, Bexmoor");
    expect((screen.getByRole("checkbox", { name: "Bexmoor" }) as HTMLInputElement).checked).toBe(true);
    expect(bridge.calls("place_blocks")[0][1]).toEqual({
      decision: "dec-a",
      placements: [
        {
          block: "b1",
          held_by: [
            { candidate: "c1", placed_by: "READER" },
            { candidate: "c2", placed_by: "USER" },
          ],
        },
      ],
      held: 0,
    });
  });

  it("blind mode clears the focus and hides the documents", async () => {
    panel(() => [blockOf("b1", "Halworth is near the river.", [])]);
    render(<Aside />);
    fireEvent.click(await screen.findByRole("button", { name: "Halworth is near the river." }));
    expect(sourceFocus.value).not.toBeNull();
    blind.value = true;
    await flush();
    expect(sourceFocus.value).toBeNull();
    expect(screen.getByText("Source documents name candidates, so they are hidden while Blind is on.")).toBeTruthy();
    expect(screen.queryByText("Halworth is near the river.")).toBeNull();
  });

  it("says when nothing was read, and opens from the rail", async () => {
    asideOpen.value = false;
    view.value = decisionView("Houses");
    fakeBridge({ documents_read: () => [] });
    render(<Aside />);
    fireEvent.click(screen.getByRole("button", { name: "Show files" }));
    await screen.findByText(/No document text here yet\./);
    expect(screen.getByRole("tab", { name: "Document" }).getAttribute("aria-selected")).toBe("true");
  });
});
