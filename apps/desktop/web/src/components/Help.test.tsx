import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { pinnedHelp } from "../front";
import { Help } from "./Help";


// A pinned mark unmounted by the clean-up gives its count back too.
afterEach(async () => {
  cleanup();
  await waitFor(() => expect(pinnedHelp.value).toBe(0));
});

describe("a help mark", () => {
  it("opens while focused, so the keyboard reaches it", async () => {
    render(<Help label="How files are paired">Pairing words</Help>);
    fireEvent.focusIn(screen.getByRole("button"));
    expect((await screen.findByRole("tooltip")).textContent).toBe("Pairing words");
    fireEvent.focusOut(screen.getByRole("button"));
    await waitFor(() => expect(screen.queryByRole("tooltip")).toBeNull());
    expect(pinnedHelp.value).toBe(0);
  });

  it("counts while pinned; a press inside one keeps it and closes the other", async () => {
    render(
      <>
        <Help label="How files are paired">Pairing words</Help>
        <Help label="How to read this ranking">Ranking words</Help>
      </>,
    );
    const [one, two] = screen.getAllByRole("button");
    fireEvent.click(one);
    await waitFor(() => expect(pinnedHelp.value).toBe(1));
    fireEvent.click(two);
    await waitFor(() => expect(pinnedHelp.value).toBe(2));
    fireEvent.mouseDown(screen.getByText("Pairing words"));
    await waitFor(() => expect(pinnedHelp.value).toBe(1));
    expect(screen.getByRole("tooltip").textContent).toBe("Pairing words");
    fireEvent.mouseDown(document.body);
    await waitFor(() => expect(pinnedHelp.value).toBe(0));
  });

  it("gives its count back when Escape closes it or its screen goes", async () => {
    const { unmount } = render(<Help label="Why">Because</Help>);
    fireEvent.click(screen.getByRole("button"));
    await waitFor(() => expect(pinnedHelp.value).toBe(1));
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(pinnedHelp.value).toBe(0));
    fireEvent.click(screen.getByRole("button"));
    await waitFor(() => expect(pinnedHelp.value).toBe(1));
    unmount();
    await waitFor(() => expect(pinnedHelp.value).toBe(0));
  });
  it.each([
    ["high in the window, below its mark", 100, { top: "128px", bottom: "auto" }],
    ["in the bottom bar, above its mark", 740, { top: "auto", bottom: "68px" }],
  ])("opens %s, inside the window", async (_, top, want) => {
    Object.defineProperty(window, "innerHeight", { configurable: true, value: 800 });
    render(<Help label="What each goal does">Goal words</Help>);
    const mark = screen.getByRole("button");
    mark.getBoundingClientRect = () => ({ top, bottom: top + 20, left: 600, right: 620, width: 20, height: 20 }) as DOMRect;
    fireEvent.focusIn(mark);
    const tip = await screen.findByRole("tooltip");
    await waitFor(() => expect({ top: tip.style.top, bottom: tip.style.bottom }).toEqual(want));
    const room = parseFloat(tip.style.maxHeight);
    expect(room).toBeGreaterThan(0);
    expect(room).toBeLessThanOrEqual(800);
  });
});
