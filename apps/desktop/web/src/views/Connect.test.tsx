import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { decision } from "../decision";
import { decisions, view } from "../state";
import { decisionView, fakeBridge, flush, later, resetState } from "../testing/bridge";
import type { HostingStatus, McpSetup } from "../types";
import { Connect } from "./Connect";
import { NOT_HOSTING, POLL_MS } from "./connect/HostScreen";

const ROWS = [
  { id: "dec-a", name: "Chairs", candidates: 3, archived: false },
  { id: "dec-b", name: "Lamps", candidates: 1, archived: false },
];

type AtTheDesk = HostingStatus["judges"][number];
type Pending = HostingStatus["requests"][number];

// A host with the open decision on offer, as the core answers it.
function hosting(more: Partial<HostingStatus> = {}): HostingStatus {
  return {
    ...NOT_HOSTING,
    code: "K7Q2ZP",
    expires: new Date(2026, 11, 27, 23, 40).getTime(),
    port: 40123,
    address: "192.168.1.20",
    advertised: true,
    handle: "h3x9a2mf",
    offers: [{ decision: "dec-a", name: "Chairs", candidates: 3 }],
    ...more,
  };
}

const atDesk = (id: string, more: Partial<AtTheDesk> = {}): AtTheDesk => ({
  decision: "dec-a", layer: "everything", id, identity: id, kind: "PERSON", holding: 0, answered: 0, ...more,
});

const request = (request: string, more: Partial<Pending> = {}): Pending => ({
  request,
  decision: "dec-a",
  judge: { id: `judge-${request}`, identity: "Grace", kind: "PERSON", senses: ["TEXT"], concurrency: 1 },
  digits: "482913",
  waiting: 5,
  ...more,
});

const SETUP: McpSetup = {
  command: "/opt/parimonde/parimonde-mcp",
  env: { PARIMONDE_MCP_CODE: "K7Q2ZP", PARIMONDE_MCP_HOST: "127.0.0.1", PARIMONDE_MCP_PORT: "40123" },
};

// The workspace the reload reads, and the hosting commands answering from `status`.
function bridgeWith(status: () => unknown, more: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  return fakeBridge({
    this_instance: () => ({ name: "Ada", id: "inst-1" }),
    list_decisions: () => ROWS,
    decision_view: () => decisionView("Chairs"),
    history_state: () => ({ undo: null, redo: null }),
    derive_previews: () => 0,
    hosting_status: status,
    ...more,
  });
}

beforeEach(() => {
  resetState();
  decision.value = "dec-a";
  decisions.value = ROWS;
  view.value = decisionView("Chairs");
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__PARIMONDE__;
});

describe("polling the hosting record", () => {
  it("reloads the workspace once when the judges' answers rise, never on the first poll", async () => {
    vi.useFakeTimers();
    const sums = [4, 4, 5, 5, 5];
    let poll = 0;
    const bridge = bridgeWith(() => hosting({ judges: [atDesk("j1", { answered: sums[Math.min(poll++, sums.length - 1)] })] }));
    const reloads = () => bridge.calls("this_instance").length;
    render(<Connect />);
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.getByText("nothing in hand · 4 answered")).toBeTruthy();
    expect(reloads()).toBe(0);

    await vi.advanceTimersByTimeAsync(POLL_MS); // the same sum
    expect(reloads()).toBe(0);
    await vi.advanceTimersByTimeAsync(POLL_MS); // one more answer
    await vi.waitFor(() => expect(bridge.calls("decision_view")).toHaveLength(1));
    expect(reloads()).toBe(1);
    await vi.advanceTimersByTimeAsync(2 * POLL_MS); // steady again
    expect(reloads()).toBe(1);
    expect(bridge.calls("hosting_status")).toHaveLength(5);
  });

  it("drops an answer that comes after the screen went away, and stops asking", async () => {
    vi.useFakeTimers();
    const held = later();
    let poll = 0;
    const bridge = bridgeWith(() => (poll++ === 0 ? hosting() : held.promise));
    const { unmount } = render(<Connect />);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(bridge.calls("hosting_status")).toHaveLength(2);
    unmount();
    held.resolve(hosting({ judges: [atDesk("j1", { answered: 9 })] }));
    await vi.advanceTimersByTimeAsync(3 * POLL_MS);
    expect(bridge.calls("hosting_status")).toHaveLength(2);
    expect(bridge.calls("this_instance")).toHaveLength(0);
  });

  it("keeps the last record when a poll fails", async () => {
    vi.useFakeTimers();
    let poll = 0;
    bridgeWith(() => (poll++ === 0 ? hosting() : Promise.reject("poisoned lock: another task failed inside")));
    render(<Connect />);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(bridge_code()).toBe("K7Q2ZP");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

const bridge_code = () => document.querySelector(".join-code")?.textContent;

describe("the host screen's blocks", () => {
  it("shows only the introduction with its share button while nothing is hosted", async () => {
    const bridge = bridgeWith(() => NOT_HOSTING);
    render(<Connect />);
    await waitFor(() => expect(bridge.calls("hosting_status")).toHaveLength(1));
    await flush();
    expect(screen.getByRole("button", { name: "Share “Chairs”" })).toBeTruthy();
    expect(document.querySelectorAll(".connect-block")).toHaveLength(1);
  });

  it.each([
    [59, "waiting 59s"],
    [60, "waiting over a minute"],
  ])("a request waiting %i seconds reads %j", async (waiting, shown) => {
    bridgeWith(() => hosting({ requests: [request("r1", { waiting })] }));
    render(<Connect />);
    expect(await screen.findByText(shown)).toBeTruthy();
    expect(screen.getByText("482 913")).toBeTruthy();
    expect(screen.getByText("Somebody is asking to join")).toBeTruthy();
  });

  it("names a judge with an empty identity by its id, in requests and at desks", async () => {
    bridgeWith(() =>
      hosting({
        requests: [
          request("r1", { judge: { id: "inst-77", identity: "", kind: "MODEL", senses: [], concurrency: 1 } }),
          request("r2"),
        ],
        judges: [atDesk("inst-88", { identity: "", kind: "MODEL", holding: 2, answered: 1 })],
      }),
    );
    render(<Connect />);
    const requests = await screen.findByRole("region", { name: "Requests" });
    expect(within(requests).getByText("People are asking to join")).toBeTruthy();
    expect([...requests.querySelectorAll(".request-name")].map((n) => n.textContent)).toEqual(["inst-77", "Grace"]);
    const judges = screen.getByRole("region", { name: "Judges" });
    expect(within(judges).getByText("inst-88")).toBeTruthy();
    expect(within(judges).getByText("a model")).toBeTruthy();
    expect(within(judges).getByText("2 in hand · 1 answered")).toBeTruthy();
  });

  it.each([
    [
      "two offers: each desk names its decision",
      [
        { decision: "dec-a", name: "Chairs", candidates: 3 },
        { decision: "dec-b", name: "Lamps", candidates: 1 },
      ],
      ["Judging on the images and the text in “Chairs”", "Judging on all the evidence in “Lamps”"],
    ],
    [
      "one offer: no desk names it",
      [{ decision: "dec-a", name: "Chairs", candidates: 3 }],
      ["Judging on the images and the text", "Judging on all the evidence"],
    ],
  ])("%s", async (_, offers, headings) => {
    bridgeWith(() =>
      hosting({
        offers,
        judges: [
          atDesk("j1", { layer: "image+text" }),
          atDesk("j2", { decision: "dec-b" }),
          atDesk("j3", { layer: "image+text" }),
        ],
      }),
    );
    render(<Connect />);
    const judges = await screen.findByRole("region", { name: "Judges" });
    expect([...judges.querySelectorAll("h3")].map((h) => h.textContent)).toEqual(headings);
    expect([...judges.querySelectorAll(".desk")][0].querySelectorAll(".judge")).toHaveLength(2);
  });

  it("tells when the open decision is not shared while another is, and offers it too", async () => {
    const bridge = bridgeWith(() => hosting({ offers: [{ decision: "dec-b", name: "Lamps", candidates: 1 }] }), {
      start_hosting: () => hosting({ offers: [...hosting().offers, { decision: "dec-b", name: "Lamps", candidates: 1 }] }),
    });
    render(<Connect />);
    expect(await screen.findByText("“Chairs” is not being shared. Add it to the shared comparisons below when you are ready.")).toBeTruthy();
    expect(screen.getByText("1 candidate")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Also share “Chairs”" }));
    expect(await screen.findByText("“Chairs” is being shared on this network. Send the join code below to a colleague.")).toBeTruthy();
    expect(bridge.calls("start_hosting")[0][1]).toEqual({ decision: "dec-a" });
    expect(screen.getByText("3 candidates")).toBeTruthy();
  });
});

describe("acting from the host screen", () => {
  it("shows an offer's failure in the introduction, and clears it at the next action", async () => {
    const held = later();
    let offers = 0;
    bridgeWith(() => NOT_HOSTING, {
      start_hosting: () => (offers++ === 0 ? held.promise : hosting()),
    });
    render(<Connect />);
    fireEvent.click(await screen.findByRole("button", { name: "Share “Chairs”" }));
    const button = await screen.findByRole("button", { name: "Starting…" });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    held.reject("could not start hosting");
    expect((await screen.findByRole("alert")).textContent).toBe("could not start hosting");
    expect(document.querySelector(".connect-block")!.contains(screen.getByRole("alert"))).toBe(true);

    fireEvent.click(screen.getByRole("button", { name: "Share “Chairs”" }));
    await screen.findByText("“Chairs” is being shared on this network. Send the join code below to a colleague.");
    expect(screen.queryByText("could not start hosting")).toBeNull();
  });

  it("lets a request in that expired meanwhile with no failure shown", async () => {
    let shown = hosting({ requests: [request("r1")] });
    const bridge = bridgeWith(() => shown, {
      confirm_request: () => {
        shown = hosting();
        return shown;
      },
    });
    render(<Connect />);
    fireEvent.click(await screen.findByRole("button", { name: "They match, let them in" }));
    await waitFor(() => expect(screen.queryByText("Somebody is asking to join")).toBeNull());
    expect(bridge.calls("confirm_request")[0][1]).toEqual({ request: "r1" });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("keeps a slower poll from bringing back what an action changed", async () => {
    const slow = later();
    let poll = 0;
    bridgeWith(() => (poll++ === 0 ? hosting({ requests: [request("r1")] }) : slow.promise), {
      refuse_request: () => hosting(),
    });
    vi.useFakeTimers();
    render(<Connect />);
    await vi.advanceTimersByTimeAsync(POLL_MS); // a second poll, held
    fireEvent.click(screen.getByRole("button", { name: "They do not match" }));
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.queryByText("Somebody is asking to join")).toBeNull();
    slow.resolve(hosting({ requests: [request("r1")] }));
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.queryByText("Somebody is asking to join")).toBeNull();
  });
});

describe("the local evaluator panel", () => {
  it("prepares the configuration, copies the command, and starts afresh with a new code", async () => {
    let status = hosting();
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const bridge = bridgeWith(() => status, {
      mcp_setup: () => SETUP,
      new_code: () => {
        status = hosting({ code: "P4M8WX" });
        return status;
      },
    });
    render(<Connect />);
    fireEvent.click(await screen.findByRole("button", { name: "Connect MCP" }));
    const command = await screen.findByText(/^claude mcp add-json parimonde /);
    expect(bridge.calls("mcp_setup")[0][1]).toEqual({ decision: "dec-a" });
    expect(document.querySelector(".client-entry")!.textContent).toContain(`"parimonde": {\n  "command"`);

    fireEvent.click(screen.getByRole("button", { name: "Copy Claude Code command" }));
    expect(await screen.findByText("✓ Copied")).toBeTruthy();
    expect(writeText).toHaveBeenCalledWith(command.textContent);

    fireEvent.click(screen.getByRole("button", { name: "Use a new code" }));
    expect(await screen.findByRole("button", { name: "Connect MCP" })).toBeTruthy();
    expect(screen.queryByText(/^claude mcp add-json/)).toBeNull();
    expect(screen.queryByText("✓ Copied")).toBeNull();
    expect(bridge_code()).toBe("P4M8WX");
  });

  it("shows no mark when the copy fails, and the set-up's failure in the panel", async () => {
    const writeText = vi.fn(async () => {
      throw new DOMException("Clipboard access denied", "NotAllowedError");
    });
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    let setups = 0;
    bridgeWith(() => hosting(), {
      mcp_setup: () =>
        setups++ === 0 ? Promise.reject("Share this comparison before connecting an MCP evaluator.") : SETUP,
    });
    render(<Connect />);
    fireEvent.click(await screen.findByRole("button", { name: "Connect MCP" }));
    const panel = screen.getByRole("region", { name: "Local MCP" });
    await waitFor(() =>
      expect(within(panel).getByRole("alert").textContent).toBe("Share this comparison before connecting an MCP evaluator."),
    );
    expect(document.querySelector(".connect-block")!.querySelector("[role=alert]")).toBeNull();

    fireEvent.click(within(panel).getByRole("button", { name: "Connect MCP" }));
    fireEvent.click(await within(panel).findByRole("button", { name: "Copy Claude Code command" }));
    await waitFor(() => expect(writeText).toHaveBeenCalled());
    await flush();
    expect(within(panel).queryByText("✓ Copied")).toBeNull();
    expect(within(panel).queryByRole("alert")).toBeNull();
  });
});

describe("the Connect view", () => {
  it("comes back to the end it showed after a visit to another tab", async () => {
    const bridge = bridgeWith(() => hosting());
    render(<App />);
    fireEvent.click(await screen.findByRole("tab", { name: "Connect" }));
    await screen.findByText("Share this join code");
    fireEvent.click(screen.getByRole("button", { name: "Join" }));
    await waitFor(() => expect(screen.queryByText("Share this join code")).toBeNull());
    const polls = bridge.calls("hosting_status").length;

    fireEvent.click(screen.getByRole("tab", { name: "History" }));
    await act(() => flush());
    fireEvent.click(screen.getByRole("tab", { name: "Connect" }));
    await act(() => flush());
    expect(screen.getByRole("button", { name: "Join" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByRole("button", { name: "Host" }).getAttribute("aria-pressed")).toBe("false");
    expect(screen.queryByText("Share this join code")).toBeNull();
    expect(bridge.calls("hosting_status")).toHaveLength(polls);
  });
});
