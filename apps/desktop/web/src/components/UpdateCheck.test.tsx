import { fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { kDismissedKey } from "../update";
import { fakeBridge } from "../testing/bridge";
import { base, freshUpdateState, newer } from "./updateFixture";
import { UpdateCheck } from "./UpdateCheck";

freshUpdateState();

describe("the Update check section", () => {
  it("reads the standing when it opens and says this is the newest version", async () => {
    fakeBridge({ update_state: () => base });
    render(<UpdateCheck />);
    await screen.findByText("This is the newest version.");
    expect(screen.getByText("Update check")).toBeTruthy();
    expect(screen.getByText("1.0.3")).toBeTruthy();
    expect(screen.getByText(/Updates are downloaded manually from the Parimonde website\./)).toBeTruthy();
  });

  it("shows unknown and a checked toggle while the state cannot be read", async () => {
    fakeBridge({ update_state: () => Promise.reject("state Updates is not managed") });
    render(<UpdateCheck />);
    await waitFor(() => expect(screen.getByText("unknown")).toBeTruthy());
    expect((screen.getByRole("checkbox") as HTMLInputElement).checked).toBe(true);
  });

  it("switches the check off with the toggle and says nothing is sent", async () => {
    const { invoke } = fakeBridge({
      update_state: () => base,
      set_update_check: (args) => ({ ...base, checking: args.on as boolean }),
    });
    render(<UpdateCheck />);
    await screen.findByText("This is the newest version.");
    fireEvent.click(screen.getByRole("checkbox"));
    await screen.findByText(
      "Nothing is being sent. Parimonde will not tell you about a new version while this is off.",
    );
    expect(invoke).toHaveBeenCalledWith("set_update_check", { on: false });
    expect((screen.getByRole("checkbox") as HTMLInputElement).checked).toBe(false);
  });

  it("shows the news beside a failed recheck, regardless of a dismissal, and retries", async () => {
    window.localStorage.setItem(kDismissedKey, "1.0.4");
    const troubled = { ...newer, trouble: "The update check could not be made." };
    const { invoke } = fakeBridge({ update_state: () => troubled, recheck_updates: () => newer });
    render(<UpdateCheck />);
    await screen.findByText(
      "Parimonde 1.0.4 is available. Nothing here has changed and nothing has been downloaded.",
    );
    expect(screen.getByText(/Couldn't check for updates\./)).toBeTruthy();
    expect(screen.queryByText(/could not be made/)).toBeNull();
    fireEvent.click(screen.getByText("Check now"));
    await waitFor(() => expect(screen.queryByText(/Couldn't check/)).toBeNull());
    expect(invoke).toHaveBeenCalledWith("recheck_updates", {});
  });

  it("with checking off and a trouble shows both lines and the unchecked toggle", async () => {
    fakeBridge({
      update_state: () => ({ ...base, checking: false, trouble: "The update check could not be started." }),
    });
    render(<UpdateCheck />);
    await screen.findByText(/Couldn't check for updates\./);
    expect(screen.getByText("Check now")).toBeTruthy();
    expect(screen.getByText(/Nothing is being sent\./)).toBeTruthy();
    expect((screen.getByRole("checkbox") as HTMLInputElement).checked).toBe(false);
  });

  it("shows a preference that could not be saved, and the standing read again", async () => {
    const { invoke } = fakeBridge({
      update_state: () => ({ ...base, checking: false }),
      set_update_check: () => {
        throw "the update preference could not be saved: Permission denied (os error 13)";
      },
    });
    render(<UpdateCheck />);
    await screen.findByText(/Nothing is being sent\./);
    fireEvent.click(screen.getByRole("checkbox"));
    await screen.findByText(
      "the update preference could not be saved: Permission denied (os error 13)",
    );
    expect(invoke).toHaveBeenCalledWith("set_update_check", { on: true });
    expect(invoke.mock.calls.filter(([c]) => c === "update_state")).toHaveLength(2);
  });
});
