import { describe, expect, it } from "vitest";
import { PairSession } from "./session";

const pair = { left: "c-a", right: "c-b" };

function deferred() {
  let resolve!: (v: boolean) => void;
  const promise = new Promise<boolean>((r) => (resolve = r));
  return { promise, resolve };
}

describe("the pair session", () => {
  it("keeps the opened files of a refused answer, even when a view of the same pair landed", async () => {
    const s = new PairSession();
    const first = {};
    s.observe(first, pair);
    expect(s.markOpened(s.question(), "c-a")).toBe(true);
    const answer = deferred();
    const out = s.record(first, () => answer.promise);
    // Another view of the same pair lands while the answer is out: a new question.
    const second = {};
    s.observe(second, pair);
    expect(s.openedNow().size).toBe(0);
    s.markOpened(s.question(), "c-b"); // opened under the moved-on question
    answer.resolve(false);
    await out;
    s.observe(second, pair);
    expect([...s.openedNow()].sort()).toEqual(["c-a", "c-b"]);
  });

  it("starts the same pair again with nothing opened once an answer is recorded", async () => {
    const s = new PairSession();
    const first = {};
    s.observe(first, pair);
    s.markOpened(s.question(), "c-a");
    const asked = s.question();
    await s.record(first, async () => true); // recorded, no new view drawn
    s.observe(first, pair);
    expect(s.question()).not.toBe(asked);
    expect(s.openedNow().size).toBe(0);
    // An open that succeeds after the answer was recorded does not reveal the next one.
    expect(s.markOpened(asked, "c-b")).toBe(false);
    expect(s.openedNow().size).toBe(0);
  });

  it("sends nothing while an answer is out", async () => {
    const s = new PairSession();
    const v = {};
    s.observe(v, pair);
    const answer = deferred();
    let sent = 0;
    const send = () => (sent++, answer.promise);
    const out = s.record(v, send);
    expect(s.sending.value).toBe(true);
    await s.record(v, send);
    expect(sent).toBe(1);
    answer.resolve(true);
    await out;
    expect(s.sending.value).toBe(false);
  });
});
