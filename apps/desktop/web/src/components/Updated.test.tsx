import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { listenToCore, update } from "../state";
import { kDismissedKey } from "../update";
import { fakeBridge } from "../testing/bridge";
import { freshUpdateState, newer } from "./updateFixture";
import { Updated } from "./Updated";

freshUpdateState();

describe("the update notice", () => {
  it("shows the offered version from the event, with its notes and buttons", async () => {
    const { emit } = fakeBridge({});
    listenToCore();
    render(<Updated />);
    expect(screen.queryByText(/is available/)).toBeNull();
    emit("update", newer);
    await screen.findByText(
      "Parimonde 1.0.4 is available. Nothing has been downloaded and nothing here has changed.",
    );
    expect(screen.getByText(/From the update file: Faster imports/)).toBeTruthy();
    expect(screen.getByText("Open the download page")).toBeTruthy();
  });

  it("keeps a dismissal for that version only, under its storage key", async () => {
    fakeBridge({});
    update.value = newer;
    render(<Updated />);
    fireEvent.click(screen.getByText("Dismiss"));
    await waitFor(() => expect(screen.queryByText(/is available/)).toBeNull());
    expect(window.localStorage.getItem(kDismissedKey)).toBe("1.0.4");
    cleanup();
    render(<Updated />); // as after a restart
    expect(screen.queryByText(/is available/)).toBeNull();
    update.value = { ...newer, available: "1.0.5" };
    await screen.findByText(/Parimonde 1.0.5 is available/);
  });

  it("shows the refusal of the download page and clears it before the next attempt", async () => {
    let refuse = true;
    fakeBridge({
      open_download_page: () => {
        if (refuse) throw "The download page could not be opened in your browser: no browser";
        return null;
      },
    });
    update.value = newer;
    render(<Updated />);
    fireEvent.click(screen.getByText("Open the download page"));
    await screen.findByText("The download page could not be opened in your browser: no browser");
    refuse = false;
    fireEvent.click(screen.getByText("Open the download page"));
    await waitFor(() => expect(screen.queryByText(/could not be opened/)).toBeNull());
  });
});
