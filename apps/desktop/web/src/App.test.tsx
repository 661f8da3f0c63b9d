import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import type { Bridge } from "./shell";
import { failure, instance } from "./state";

// A stand-in for the window's bridge: answers commands from a table of handlers.
function fakeBridge(handlers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    const h = handlers[command];
    if (!h) throw `Command ${command} not found`;
    return h(args);
  });
  const bridge: Bridge = {
    invoke,
    service: vi.fn(async () => null),
    listen: () => () => {},
    assetUrl: (p) => `asset://localhost/${encodeURIComponent(p)}`,
  };
  window.__PARIMONDE__ = bridge;
  return invoke;
}

const ID = "0b6c1f2e-4a8e-4a51-9d5a-2f0c8f1c9a77";

beforeEach(() => {
  instance.value = null;
  failure.value = null;
});
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

describe("App", () => {
  it("says it is opening until the installation is read, then shows its name", async () => {
    let answer!: (v: unknown) => void;
    fakeBridge({ this_instance: () => new Promise((r) => (answer = r)) });
    render(<App />);
    expect(screen.getByText("Opening workspace…")).toBeTruthy();
    answer({ name: "Ada", id: ID });
    await waitFor(() => expect(screen.getByRole("heading").textContent).toBe("Ada"));
    expect(screen.queryByText("Opening workspace…")).toBeNull();
  });

  it("asks for a name while it is empty and sends the trimmed text", async () => {
    const invoke = fakeBridge({
      this_instance: () => ({ name: "", id: ID }),
      name_this_instance: (args) => ({ name: args.name, id: ID }),
    });
    render(<App />);
    const field = (await screen.findByPlaceholderText("Your name")) as HTMLInputElement;
    const button = screen.getByRole("button") as HTMLButtonElement;
    expect(field.maxLength).toBe(60);

    // Blank text is not a name: the button stays disabled.
    fireEvent.input(field, { target: { value: "   " } });
    expect(button.disabled).toBe(true);

    fireEvent.input(field, { target: { value: "  Grace Hopper " } });
    expect(button.disabled).toBe(false);
    fireEvent.click(button);
    await waitFor(() => expect(screen.getByRole("heading").textContent).toBe("Grace Hopper"));
    expect(invoke).toHaveBeenCalledWith("name_this_instance", { name: "Grace Hopper" });
  });

  it("shows a refusal unchanged and lets the person try again", async () => {
    const refusal =
      "this installation needs a name, so a judgement can be traced back to whoever made it";
    const invoke = fakeBridge({
      this_instance: () => ({ name: "", id: ID }),
      name_this_instance: () => Promise.reject(refusal),
    });
    render(<App />);
    const field = await screen.findByPlaceholderText("Your name");
    fireEvent.input(field, { target: { value: "\u200b x" } });
    fireEvent.submit(field.closest("form")!);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(refusal));
    const button = screen.getByRole("button") as HTMLButtonElement;
    expect(button.textContent).toBe("Continue");
    expect(button.disabled).toBe(false);
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});
