import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pinnedHelp } from "../../front";
import { instance, joining } from "../../state";
import { fakeBridge, flush, later, quotedPrice, resetState } from "../../testing/bridge";
import type { Joined, Material, Next, Sided } from "../../types";
import { AGAIN, CONFIRMED_YET, JoinScreen } from "./JoinScreen";

type Handler = (args: Record<string, unknown>) => unknown;

const HOST = { id: "h3x9a2mf", at: { host: "192.168.1.20", port: 40123 } };
const OFFER = { decision: "dec-a", name: "Chairs", candidates: 3 };
const JOINED: Joined = {
  decision: "dec-a",
  at: HOST.at,
  criterion: "Which is <b>better</b>?",
  criterion_version: 1,
  withheld: [],
};

function core(more: Record<string, Handler> = {}) {
  return fakeBridge({
    discover_hosts: () => ({ listening: true, hosts: [HOST] }),
    leave: () => null,
    ...more,
  });
}

const piece = (called: string, sense: Material["sense"], more: Partial<Material> = {}): Material => ({
  called,
  key: `key-${called}`,
  sense,
  size: 2048,
  source: "data:text/plain;base64,aGk=",
  already_held: false,
  on_open: false,
  runs: false,
  ...more,
});
const sided = (candidate: string, body: unknown, material: Material[] = []): Sided => ({ candidate, body, material });

function pair(lease: string, left: Sided = sided("a", { title: "Ash" }), right: Sided = sided("b", { title: "Oak" })): Next {
  return {
    state: "comparison",
    lease,
    criterion: "Which is sturdier?",
    criterion_version: 1,
    slice: ["TEXT"],
    left,
    right,
    fetched: 0,
    from_peers: 0,
  };
}
const WAIT: Next = { state: "wait", because: "nothing informative to ask", standing: null };

const field = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;
const typeIn = (name: string, text: string) => fireEvent.input(field(name), { target: { value: text } });
const pressed = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const pairShown = () => screen.findByRole("button", { name: "Choose A" });
const key = (k: string, more: KeyboardEventInit = {}, target: Element | Window = window) =>
  fireEvent.keyDown(target, { key: k, ...more });

beforeEach(() => {
  resetState();
  pinnedHelp.value = 0;
  instance.value = { name: "Reviewer", id: "inst-2" };
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__PARIMONDE__;
});

describe("the code form", () => {
  it("sends the code trimmed and upper-cased, and a host row needs one first", async () => {
    const bridge = core({ offered_at: () => [OFFER] });
    render(<JoinScreen />);
    const row = (await screen.findByText("type the code above")).closest("button")!;
    expect(row.disabled).toBe(true);
    typeIn("Join code", "  k7q2zp ");
    expect(field("Join code").value).toBe("  K7Q2ZP ");
    fireEvent.click(screen.getByText("See shared comparisons"));
    expect(await screen.findByText("Chairs")).toBeTruthy();
    expect(bridge.calls("offered_at")[0][1]).toEqual({ at: HOST.at, code: "K7Q2ZP" });
  });

  it.each(["127.0.0.1", "127.0.0.1:0", "127.0.0.1:65536", "fe80::1:40123"])(
    "%j is not an address: Find host stays disabled",
    async (typed) => {
      core();
      render(<JoinScreen />);
      typeIn("Join code", "K7Q2ZP");
      typeIn("Host address", typed);
      expect((screen.getByRole("button", { name: "Find host" }) as HTMLButtonElement).disabled).toBe(true);
      expect(screen.getByText("An address and a port, written as host:port.")).toBeTruthy();
    },
  );

  it("asks for the code before an address is looked up", () => {
    core();
    render(<JoinScreen />);
    typeIn("Host address", "127.0.0.1:40123");
    expect((screen.getByRole("button", { name: "Find host" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("The pairing code above first. A host answers this to nobody without it.")).toBeTruthy();
  });

  it("drops answers to the old code once the code changes", async () => {
    const byAddress = later();
    const byRow = later();
    core({ offered_at: (a) => ((a.at as { port: number }).port === 1 ? byAddress.promise : byRow.promise) });
    render(<JoinScreen />);
    await screen.findByText("type the code above");
    typeIn("Join code", "OLD111");
    typeIn("Host address", "studio:1");
    pressed("Find host");
    fireEvent.click(screen.getByText("See shared comparisons"));
    expect(screen.getByText("asking...")).toBeTruthy();
    typeIn("Join code", "NEW222");
    byAddress.resolve([OFFER]);
    byRow.reject("the host refused: wrong code");
    await flush();
    expect(screen.queryByText("Chairs")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(field("Host address").value).toBe("studio:1");
  });

  it("tells a reachable host that shares nothing, in the core's sentence otherwise", async () => {
    let n = 0;
    core({ offered_at: () => (n++ === 0 ? [] : Promise.reject("could not reach the host: connection refused")) });
    render(<JoinScreen />);
    typeIn("Join code", "K7Q2ZP");
    typeIn("Host address", "127.0.0.1:40123");
    pressed("Find host");
    expect(await screen.findByText("That host is reachable but is not sharing a comparison.")).toBeTruthy();
    fireEvent.keyDown(field("Host address"), { key: "Enter" });
    expect((await screen.findByRole("alert")).textContent).toBe("Could not reach the host: connection refused.");
  });
});

async function toOfferForm(more: Record<string, Handler> = {}) {
  const bridge = core({ offered_at: () => [OFFER], ...more });
  render(<JoinScreen />);
  typeIn("Join code", "K7Q2ZP");
  typeIn("Host address", "127.0.0.1:40123");
  pressed("Find host");
  fireEvent.click(await screen.findByText("Chairs"));
  await screen.findByText("Answering as");
  return bridge;
}

describe("the offer form and the digits", () => {
  it("needs a sense to join, and puts Pictures back between Text and Audio", async () => {
    const bridge = await toOfferForm({ join_host: () => ({ digits: "482913", decision: "dec-a", at: HOST.at }) });
    expect(screen.getByText("3 candidates, hosted at 127.0.0.1:40123")).toBeTruthy();
    const boxes = screen.getAllByRole("checkbox") as HTMLInputElement[];
    expect(boxes.map((b) => b.checked)).toEqual([true, true, true, true, true, false]);
    for (const b of boxes.slice(0, 5)) fireEvent.click(b);
    expect((screen.getByRole("button", { name: "Join" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Choose at least one, or there is nothing you could be sent.")).toBeTruthy();
    for (const i of [3, 2, 0, 1]) fireEvent.click(boxes[i]);
    pressed("Join");
    expect(await screen.findByText("482 913")).toBeTruthy();
    expect(bridge.calls("join_host")[0][1]).toEqual({
      at: { host: "127.0.0.1", port: 40123 },
      decision: "dec-a",
      senses: ["TEXT", "IMAGE", "AUDIO", "VIDEO"],
      code: "K7Q2ZP",
    });
  });

  it("does not open judging when the host confirms after Stop waiting", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const held = later();
    const bridge = await toOfferForm({
      join_host: () => ({ digits: "482913", decision: "dec-a", at: HOST.at }),
      admitted_yet: () => held.promise,
    });
    pressed("Join");
    await screen.findByText("482 913");
    await vi.advanceTimersByTimeAsync(3 * CONFIRMED_YET);
    expect(bridge.calls("admitted_yet")).toHaveLength(1); // one ask out at a time
    pressed("Stop waiting");
    expect(bridge.calls("leave")).toHaveLength(1);
    held.resolve({ state: "in", joined: JOINED });
    await vi.advanceTimersByTimeAsync(3 * CONFIRMED_YET);
    expect(joining.connected.value).toBeNull();
    expect(screen.getByRole("button", { name: "Join" })).toBeTruthy();
    expect(bridge.calls("admitted_yet")).toHaveLength(1);
  });

  it("goes back to the offer form with the failure's sentence", async () => {
    await toOfferForm({
      join_host: () => ({ digits: "482913", decision: "dec-a", at: HOST.at }),
      admitted_yet: () => Promise.reject("the host refused: your request expired"),
    });
    pressed("Join");
    expect((await screen.findByRole("alert")).textContent).toBe("The host refused: your request expired.");
    expect(screen.getByRole("button", { name: "Join" })).toBeTruthy();
  });
});

// The judging screen, admitted to JOINED, answering next_comparison from `pairs` in turn.
function judging(pairs: (Next | Promise<unknown>)[], more: Record<string, Handler> = {}) {
  let n = 0;
  const bridge = core({
    next_comparison: () => pairs[Math.min(n++, pairs.length - 1)],
    ...more,
  });
  joining.admitted(JOINED);
  render(<JoinScreen />);
  return bridge;
}

describe("judging", () => {
  it("shows the host's words as text, never as markup", async () => {
    judging([WAIT]);
    expect(await screen.findByText("Which is <b>better</b>?")).toBeTruthy();
    expect(document.querySelector(".criterion b")).toBeNull();
    expect(await screen.findByText(/^Nothing informative to ask\. /)).toBeTruthy();
  });

  it("asks again every few seconds while waiting, one ask at a time, and stops on a pair", async () => {
    vi.useFakeTimers();
    const slow = later();
    const bridge = judging([WAIT, slow.promise, pair("L1")]);
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(AGAIN);
    expect(bridge.calls("next_comparison")).toHaveLength(2);
    expect(screen.getByText(/Asking again now\./)).toBeTruthy();
    await vi.advanceTimersByTimeAsync(3 * AGAIN);
    expect(bridge.calls("next_comparison")).toHaveLength(2);
    slow.resolve(pair("L1"));
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.getByRole("button", { name: "Choose A" })).toBeTruthy();
    await vi.advanceTimersByTimeAsync(3 * AGAIN);
    expect(bridge.calls("next_comparison")).toHaveLength(2);
  });

  it("sends one answer for a double press and for a held arrow key, with the trimmed note", async () => {
    const held = later();
    const bridge = judging([pair("L1"), pair("L2")], { submit_judgement: () => held.promise });
    await pairShown();
    fireEvent.input(screen.getByRole("textbox", { name: "Why, if it is worth saying" }), {
      target: { value: "  steadier legs " },
    });
    pressed("Choose B");
    pressed("Choose B");
    key("ArrowLeft");
    expect(bridge.calls("submit_judgement")).toEqual([
      ["submit_judgement", { lease: "L1", verdict: "RIGHT", because: "steadier legs" }],
    ]);
    held.resolve({ crosscheck: true });
    await screen.findByText(/already worked that pair out/);
    await pairShown();
    key("ArrowLeft", { repeat: true });
    expect(bridge.calls("submit_judgement")).toHaveLength(1);
    expect((screen.getByRole("textbox", { name: "Why, if it is worth saying" }) as HTMLTextAreaElement).value).toBe("");
  });

  it.each([
    ["typing the note", (k: string) => key(k, {}, screen.getByRole("textbox", { name: "Why, if it is worth saying" }))],
    ["on a player", (k: string) => key(k, {}, document.querySelector("audio")!)],
    ["with Control held", (k: string) => key(k, { ctrlKey: true })],
    ["with Alt held", (k: string) => key(k, { altKey: true })],
    ["with Meta held", (k: string) => key(k, { metaKey: true })],
  ])("keys answer nothing %s", async (_, press) => {
    const withPlayer = sided("a", {}, [piece("a.mp3", "AUDIO", { source: "data:audio/mpeg;base64,AAAA" })]);
    const bridge = judging([pair("L1", withPlayer)], { submit_judgement: () => ({ crosscheck: false }) });
    await pairShown();
    for (const k of ["ArrowLeft", "ArrowRight", "=", "+", "Escape"]) press(k);
    expect(bridge.calls("submit_judgement")).toHaveLength(0);
  });

  it("leaves Escape to a pinned help, and otherwise skips with it", async () => {
    const bridge = judging([pair("L1")], { submit_judgement: () => ({ crosscheck: false }) });
    await pairShown();
    fireEvent.click(screen.getByRole("button", { name: "About skipping" }));
    key("Escape");
    expect(bridge.calls("submit_judgement")).toHaveLength(0);
    key("Escape");
    expect(bridge.calls("submit_judgement")[0][1]).toMatchObject({ verdict: "SKIP" });
  });

  it("takes a pair off that is no longer the judge's, asks again and keeps the sentence", async () => {
    const bridge = judging([pair("L1"), WAIT], {
      submit_judgement: () => Promise.reject("the host refused: that pair is no longer in your hands"),
    });
    await pairShown();
    key("=");
    await screen.findByText(/^Nothing to judge just now\./);
    expect(screen.getByRole("alert").textContent).toBe("The host refused: that pair is no longer in your hands.");
    await waitFor(() => expect(bridge.calls("next_comparison")).toHaveLength(2));
    expect(screen.getByRole("alert").textContent).toBe("The host refused: that pair is no longer in your hands.");
  });

  it("keeps the pair and its sentence for any other failure, to be answered again", async () => {
    let n = 0;
    const bridge = judging([pair("L1")], {
      submit_judgement: () => (n++ === 0 ? Promise.reject("could not reach the host: timed out") : { crosscheck: false }),
    });
    await pairShown();
    key("ArrowRight");
    expect((await screen.findByRole("alert")).textContent).toBe("Could not reach the host: timed out.");
    expect(screen.getByRole("button", { name: "Choose A" })).toBeTruthy();
    key("ArrowRight");
    await flush();
    expect(bridge.calls("submit_judgement")).toHaveLength(2);
  });

  it("lets an answer that lands after Leave change nothing in the next connection", async () => {
    const held = later();
    judging([pair("L1"), pair("L9")], { submit_judgement: () => held.promise });
    await pairShown();
    key("ArrowLeft");
    pressed("Leave");
    await screen.findByRole("textbox", { name: "Join code" });
    joining.admitted(JOINED);
    await pairShown();
    held.reject("the host refused: no such lease");
    await flush();
    expect(joining.current.value).toMatchObject({ lease: "L9" });
    expect(joining.refused.value).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("a side's evidence", () => {
  it.each([
    ["a camera RAW picture the desktop opens", piece("shot.nef", "IMAGE", { source: "data:image/*;base64,AAAA" }), "Open file", "Opens in your own app"],
    ["a RAW picture of a kind that can run programs", piece("shot.pef", "IMAGE", { runs: true }), null, "Not opened here: this kind of file can run programs on your computer."],
    ["a program sent as another file", piece("setup.exe", "FILES", { runs: true, on_open: true, source: null }), null, "Not opened here: this kind of file can run programs on your computer."],
    ["a file fetched when opened", piece("plan.psd", "FILES", { on_open: true, source: null }), "Open file", "Fetched when you press it, then opens in your own app"],
    ["a piece named and not sent", piece("big.png", "IMAGE", { source: null }), null, "Named by the host and not sent."],
  ])("%s", async (_, material, button, note) => {
    judging([pair("L1", sided("a", {}, [material]))]);
    await pairShown();
    const card = screen.getByRole("article", { name: "Side A" });
    expect(card.textContent).toContain(note);
    const buttons = [...card.querySelectorAll("button")].map((b) => b.textContent);
    expect(buttons).toEqual(button ? [button] : []);
  });

  it("opens a file, and shows its failure under it", async () => {
    const held = later();
    const bridge = judging([pair("L1", sided("a", {}, [piece("plan.psd", "FILES", { on_open: true, source: null })]))], {
      open_joined_material: () => held.promise,
    });
    fireEvent.click(await screen.findByRole("button", { name: "Open file" }));
    expect((screen.getByRole("button", { name: "Fetching…" }) as HTMLButtonElement).disabled).toBe(true);
    held.reject("could not reach the host: the download stopped");
    expect((await screen.findByRole("alert")).textContent).toBe("Could not reach the host: the download stopped.");
    expect(screen.getByRole("button", { name: "Open file" })).toBeTruthy();
    expect(bridge.calls("open_joined_material")[0][1]).toEqual({ key: "key-plan.psd", called: "plan.psd" });
  });

  it("draws decoded text as text and a drawing only as a picture", async () => {
    const markup = btoa("<img src=x onerror=alert(1)>");
    judging([
      pair(
        "L1",
        sided("a", {}, [piece("notes.html", "TEXT", { source: `data:text/plain;base64,${markup}` })]),
        sided("b", {}, [piece("plan.svg", "IMAGE", { source: "data:image/svg+xml;base64,PHN2Zy8+" })]),
      ),
    ]);
    await pairShown();
    expect(document.querySelector(".evidence-text")!.textContent).toBe("<img src=x onerror=alert(1)>");
    expect(document.querySelectorAll(".side-card img")).toHaveLength(1);
    expect(document.querySelector(".side-card img")!.getAttribute("alt")).toBe("plan.svg");
    expect(document.querySelector("svg, iframe, object, embed")).toBeNull();
  });

  it("gives both cards the same figure rows, a malformed figure dropped alone", async () => {
    const price = quotedPrice();
    judging([
      pair(
        "L1",
        sided("a", { title: "Ash", attributes: [["price", price], ["weight", { value: null }]] }),
        sided("b", { title: "Oak", attributes: [["seats", { ...price, provenance: null }]] }),
      ),
    ]);
    await pairShown();
    const rows = (name: string) =>
      [...screen.getByRole("article", { name }).querySelectorAll("dt")].map((d) => d.textContent);
    expect(rows("Side A")).toEqual(["Title", "Price", "Seats"]);
    expect(rows("Side B")).toEqual(["Title", "Price", "Seats"]);
    expect(screen.getByRole("article", { name: "Side B" }).querySelector(".figure .value.none")).toBeTruthy();
  });
});
