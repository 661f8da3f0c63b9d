import { cleanup, fireEvent, render } from "@testing-library/preact";
import { useRef } from "preact/hooks";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useDialog } from "./dialog";
import { pinnedHelp } from "./front";

function Dialog(props: { open: string | null; onEscape: () => void; buttons: number }) {
  const frame = useRef<HTMLDivElement>(null);
  useDialog(frame, props.open, props.onEscape);
  return (
    <div ref={frame} class="scrim">
      <div role="dialog">
        {Array.from({ length: props.buttons }, (_, i) => (
          <button key={i}>b{i}</button>
        ))}
      </div>
    </div>
  );
}

afterEach(() => {
  cleanup();
  pinnedHelp.value = 0;
});

describe("the dialog trap", () => {
  it("keeps focus inside, leaves Escape to a pinned explanation, and gives focus back", () => {
    const opener = document.createElement("button");
    const other = document.createElement("main");
    document.body.append(opener);
    opener.focus();
    const onEscape = vi.fn();
    const host = document.createElement("div");
    document.body.append(host);
    host.append(other);
    const { rerender } = render(<Dialog open="x" onEscape={onEscape} buttons={0} />, { container: host });
    const panel = host.querySelector("[role=dialog]") as HTMLElement;
    expect(document.activeElement).toBe(panel);
    expect(other.inert).toBe(true);
    fireEvent.keyDown(window, { key: "Tab" });
    expect(document.activeElement).toBe(panel);

    pinnedHelp.value = 1;
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onEscape).not.toHaveBeenCalled();
    pinnedHelp.value = 0;
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onEscape).toHaveBeenCalledTimes(1);

    rerender(<Dialog open={null} onEscape={onEscape} buttons={0} />);
    expect(other.inert).toBe(false);
    expect(document.activeElement).toBe(opener);
    opener.remove();
    host.remove();
  });

  it("wraps Tab from the last element to the first and back", () => {
    const { container } = render(<Dialog open="x" onEscape={() => {}} buttons={2} />);
    const [first, last] = [...container.querySelectorAll("button")];
    last.focus();
    fireEvent.keyDown(window, { key: "Tab" });
    expect(document.activeElement).toBe(first);
    fireEvent.keyDown(window, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(last);
  });

  it("leaves the focus where the person put it when the open dialog draws again", () => {
    const { container, rerender } = render(<Dialog open="x" onEscape={() => {}} buttons={2} />);
    const field = container.querySelectorAll("button")[1];
    field.focus();
    rerender(<Dialog open="x" onEscape={() => {}} buttons={3} />);
    expect(document.activeElement).toBe(field);
  });
});
