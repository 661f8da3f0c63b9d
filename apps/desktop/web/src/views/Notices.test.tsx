import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import type { Notices } from "../types";
import { fakeBridge } from "../testing/bridge";
import { NoticesBody, NoticesList } from "./Notices";

afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

const doc: Notices = {
  concerns: [{ name: "libfoo", version: "1", licence: "MIT", verdict: "permissive" }],
  models: [{ name: "planned model", licence: "MIT", how: "planned" }],
  debian: [
    { name: "zlib", version: "1.3", licence: "Zlib", copyright: ["(C) Jean-loup Gailly"] },
    { name: "odd", version: "0.1" },
  ],
  npm: [{ name: "preact", version: "11", licence: "MIT" }],
  texts: { MIT: "Permission is hereby granted", Zlib: "This software is provided" },
  unbundled: [],
};

describe("the notices", () => {
  it("start with the core's packages when nothing needs naming first, grouping by licence", () => {
    render(<NoticesBody doc={doc} />);
    const folds = screen.getAllByRole("button").map((b) => b.textContent);
    expect(folds[0]).toBe("Linked into the application2");
    expect(folds).toEqual(["Linked into the application2", "Part of the interface1", "Licence texts2"]);
    fireEvent.click(screen.getAllByRole("button")[0]);
    const groups = [...document.querySelectorAll(".licence-group h4")].map((h) => h.textContent);
    expect(groups).toEqual(["Zlib", "no licence declared"]);
  });

  it("says what could not be read", async () => {
    fakeBridge({ third_party_notices: () => Promise.reject("the third-party notices could not be read: bad") });
    render(<NoticesList />);
    expect(screen.getByText("Reading the list of third-party software.")).toBeTruthy();
    await screen.findByText(
      "The list of third-party software could not be read: the third-party notices could not be read: bad",
    );
  });
});
