import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { corpusTab } from "../../components/Aside";
import { decision } from "../../decision";
import { failure, notice, view } from "../../state";
import { candidate, decisionView, fakeBridge, flush, later, resetState } from "../../testing/bridge";
import type { BlobRow, CorpusView, Instance, SeenRow } from "../../types";
import { AGAIN_MS } from "./CorpusTab";
import { localTree, leaves, nameList } from "./corpus";

type Handler = (args: Record<string, unknown>) => unknown;

const machine = (name: string, id = `id-${name}`): Instance => ({ name, id });
const seen = (m: Instance, path: string, size = 10): SeenRow => ({ machine: m, path, size, kind: "IMAGE" });
const blob = (hash: string, size: number, ...sightings: SeenRow[]): BlobRow => ({ hash, size, kind: "IMAGE", seen: sightings });

function corpus(more: Partial<CorpusView> = {}, collapsed: Partial<CorpusView["collapsed"]> = {}): CorpusView {
  return {
    collapsed: { machines: 2, files: 3, distinct: 2, duplicates: 1, bytes_saved: 2048, ...collapsed },
    contributions: [],
    awaiting: [],
    blobs: [],
    unshared: [],
    elsewhere: false,
    ...more,
  };
}

// A failure is written as a sentence in `fails`, made only when it is asked for.
function core(views: (CorpusView | { fails: string })[] | Handler, more: Record<string, Handler> = {}) {
  let n = 0;
  const answer = (v: CorpusView | { fails: string }) => ("fails" in v ? Promise.reject(v.fails) : v);
  return fakeBridge({
    corpus_view: typeof views === "function" ? views : () => answer(views[Math.min(n++, views.length - 1)]),
    documents_read: () => [],
    ...more,
  });
}

const Body = () => <corpusTab.Body />;
// Lets the answers out land, and the effects they schedule for after the next frame run.
const settle = () => vi.advanceTimersByTimeAsync(20);
const text = () => document.querySelector(".corpus")?.textContent ?? "";

beforeEach(() => {
  resetState();
  decision.value = "dec-a";
  view.value = decisionView("Chairs");
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__PARIMONDE__;
});

// The tab module fills the panel's slot when it is imported.
await import("./CorpusTab");

describe("the machines awaited", () => {
  it.each([
    [["Studio", "Laptop", "Archive"], "Waiting for Studio, Laptop and Archive to say what they hold."],
    [["Studio", "Laptop"], "Waiting for Studio and Laptop to say what they hold."],
    [["Studio"], "Waiting for Studio to say what it holds."],
  ])("%j read %j", async (names, sentence) => {
    core([corpus({ awaiting: names.map((n) => machine(n)) })]);
    render(<Body />);
    await screen.findByText(/^Waiting for/);
    expect(text()).toContain(sentence);
  });

  it("tells two Studios apart by id, and going ahead without one keeps the other and the polling", async () => {
    vi.useFakeTimers();
    const first = machine("Studio", "inst-1");
    const second = machine("Studio", "inst-2");
    const awaited = corpus({ awaiting: [first, second] });
    const left = corpus({ awaiting: [second] });
    let forgotten = false;
    const bridge = core(() => (forgotten ? left : awaited), {
      forget_machine: () => {
        forgotten = true;
        return left;
      },
    });
    render(<Body />);
    await settle();
    expect(screen.getAllByText("one of 2 computers with this name")).toHaveLength(2);
    fireEvent.click(screen.getAllByRole("button", { name: "Go ahead without Studio" })[0]);
    await settle();
    expect(bridge.calls("forget_machine")[0][1]).toEqual({ decision: "dec-a", id: "inst-1" });
    expect(notice.value).toBe("Not waiting for Studio any more. What Studio already contributed stays.");
    expect(screen.getAllByRole("button", { name: "Go ahead without Studio" })).toHaveLength(1);
    expect(screen.queryByText("one of 2 computers with this name")).toBeNull();
    const reads = bridge.calls("corpus_view").length;
    await vi.advanceTimersByTimeAsync(2 * AGAIN_MS);
    expect(bridge.calls("corpus_view")).toHaveLength(reads + 2);
  });

  it("stops reading again once nobody is awaited, and ignores a repeated read that fails", async () => {
    vi.useFakeTimers();
    const bridge = core([corpus({ awaiting: [machine("Studio")] }), { fails: "poisoned" }, corpus()]);
    render(<Body />);
    await settle();
    await vi.advanceTimersByTimeAsync(AGAIN_MS);
    expect(failure.value).toBeNull();
    expect(screen.getByText(/^Waiting for/)).toBeTruthy();
    await vi.advanceTimersByTimeAsync(AGAIN_MS);
    expect(screen.queryByText(/^Waiting for/)).toBeNull();
    await vi.advanceTimersByTimeAsync(5 * AGAIN_MS);
    expect(bridge.calls("corpus_view")).toHaveLength(3);
  });

  it("leaves the row and the wait when going ahead is refused", async () => {
    core([corpus({ awaiting: [machine("Studio")] })], {
      forget_machine: () => Promise.reject("no such machine is awaited"),
    });
    render(<Body />);
    fireEvent.click(await screen.findByRole("button", { name: "Go ahead without Studio" }));
    await waitFor(() => expect(failure.value).toBe("no such machine is awaited"));
    expect(screen.getByRole("button", { name: "Go ahead without Studio" })).toBeTruthy();
    expect(notice.value).toBeNull();
  });
});

describe("the totals and the contents", () => {
  it("writes one file on one computer in the singular", async () => {
    const studio = machine("Studio");
    core([corpus({ unshared: [seen(studio, "/p/a.png")] }, { machines: 1, files: 1, distinct: 1, duplicates: 0, bytes_saved: 0 })]);
    render(<Body />);
    await screen.findByText(/found across/);
    expect(document.querySelector(".corpus-totals")!.textContent).toBe(
      "1 file found across 1 computer. Nothing was found in two places.1 distinct pieces of content",
    );
    expect(document.querySelector(".corpus-contents > p")!.textContent).toBe("Nothing was found in two places.");
    expect(document.querySelector(".folded summary")!.textContent).toBe("1 more, each found in one place only");
  });

  it("writes the counts of files with thousands separators and the machines plainly", async () => {
    core([corpus({}, { machines: 1200, files: 12345, distinct: 1234567, duplicates: 1000, bytes_saved: 3 * 1024 * 1024 })]);
    render(<Body />);
    await screen.findByText(/found across/);
    expect(document.querySelector(".corpus-totals")!.textContent).toBe(
      "12,345 files found across 1200 computers. 1,000 duplicates collapsed.1,234,567 distinct pieces of content · 3.0 MB that nobody has to move",
    );
  });

  it("counts a content twice on one machine as one computer and two copies, every place listed", async () => {
    const studio = machine("Studio");
    const laptop = machine("Laptop");
    core([
      corpus({
        blobs: [
          blob("h1", 2048, seen(studio, "/work/a.png"), seen(studio, "/old/copy of a.png")),
          blob("h2", 10, seen(studio, "/work/b.png"), seen(laptop, "C:\\pics\\b.png")),
          blob("h3", 5, seen(laptop, "/only/c.png")),
        ],
      }),
    ]);
    render(<Body />);
    await screen.findByText(/found across/);
    const rows = [...document.querySelectorAll(".corpus-contents > .blobs > .blob > p")].map((p) => p.textContent);
    expect(rows).toEqual(["a.png 2.0 KB on 1 computer, 2 copies", "b.png 10 B on 2 computers, 2 copies"]);
    const paths = [...document.querySelectorAll(".corpus-contents > .blobs .path")].map((p) => p.getAttribute("title"));
    expect(paths).toEqual(["/work/a.png", "/old/copy of a.png", "/work/b.png", "C:\\pics\\b.png"]);
    expect(document.querySelector(".folded .blob-name")!.textContent).toBe("c.png");
  });
});

describe("the local tree", () => {
  it("starts where the paths part, documents and media at one path making one leaf", () => {
    const media = (id: string, path: string) => ({ id, path, kind: "IMAGE" as const, missing: false, size_bytes: 10 });
    const files = leaves(
      ["/home/ada/chairs/brief.pdf", "/home/ada/chairs/photos/ash.png"],
      [candidate("c1", { media: [media("m1", "/home/ada/chairs/photos/ash.png"), media("m2", "/home/ada/chairs/photos/raw/oak.nef")] })],
    );
    const tree = localTree(files);
    expect(tree.files.map((f) => f.name)).toEqual(["brief.pdf"]);
    expect(tree.folders.map((f) => f.name)).toEqual(["photos"]);
    const photos = tree.folders[0];
    expect(photos.files.map((f) => [f.name, f.document, f.media?.item.id])).toEqual([["ash.png", true, "m1"]]);
    expect(photos.folders[0].files.map((f) => f.name)).toEqual(["oak.nef"]);
  });

  it("keeps the whole tree of files that share no folder, and a lone file by its name", () => {
    expect(localTree(leaves(["/a/x.pdf", "/b/y.pdf"], [])).folders.map((f) => f.name)).toEqual(["a", "b"]);
    expect(localTree(leaves(["/deep/down/only.pdf"], [])).files.map((f) => f.name)).toEqual(["only.pdf"]);
  });

  it("writes a list of names", () => {
    expect([[], ["A"], ["A", "B"], ["A", "B", "C"]].map(nameList)).toEqual(["", "A", "A and B", "A, B and C"]);
  });

  it("opens a media file where it lies and marks a missing one unavailable", async () => {
    const item = (id: string, path: string, more = {}) => ({ id, path, kind: "IMAGE" as const, missing: false, size_bytes: 2048, ...more });
    view.value = decisionView("Chairs", [
      candidate("c1", { media: [item("m1", "/p/ash.png"), item("m2", "/p/gone.png", { missing: true }), item("m3", "/p/clip.webm", { kind: "VIDEO", size_bytes: null })] }),
    ]);
    const bridge = core([corpus({}, { files: 0 })], { open_externally: () => null });
    render(<Body />);
    const ash = await screen.findByRole("button", { name: "ash.png 2.0 KB" });
    expect((screen.getByRole("button", { name: "gone.png unavailable" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("button", { name: "clip.webm video" })).toBeTruthy();
    fireEvent.click(ash);
    await flush();
    expect(bridge.calls("open_externally")[0][1]).toEqual({ decision: "dec-a", candidate: "c1", media: "m1" });
  });
});

describe("reading for the open decision", () => {
  it("drops an answer for the previous decision and reads the new one", async () => {
    const old = later();
    const bridge = core((a) => (a.decision === "dec-a" ? old.promise : corpus({}, { files: 0 })));
    render(<Body />);
    expect(screen.getByText("Reading what has been gathered…")).toBeTruthy();
    decision.value = "dec-b";
    await screen.findByText("No files here yet.");
    old.resolve(corpus({ awaiting: [machine("Studio")] }));
    await flush();
    expect(screen.queryByText(/^Waiting for/)).toBeNull();
    expect(bridge.calls("corpus_view").map(([, a]) => a?.decision)).toEqual(["dec-a", "dec-b"]);
  });

  it("shows a failed first read on the failure line and stays on the reading line", async () => {
    core([{ fails: "this host cannot read its own corpus just now" }]);
    render(<Body />);
    await waitFor(() => expect(failure.value).toBe("this host cannot read its own corpus just now"));
    expect(screen.getByText("Reading what has been gathered…")).toBeTruthy();
  });
});
