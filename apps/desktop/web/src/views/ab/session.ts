// The pair view's memory while a question is on screen: how many answers it has recorded,
// which files were opened for the question, and the one-answer guard.
//
// A question is the canonical pair together with the answer counter, so the same pair
// asked again after an answer (a cross-check) is a new question that starts with nothing
// opened. The question moves on when the answer's view is drawn, not when the command
// settles, so an Open pressed on the new pair in between counts for the new pair.
//
// Must live exactly as long as the pair view; a later question makes a new one.
import { signal } from "@preact/signals";

export interface Pair {
  left: string;
  right: string;
}

const NOTHING: ReadonlySet<string> = new Set();

export class PairSession {
  private counter = 0;
  private pair: Pair | null = null;
  private opened = { question: "", ids: new Set<string>() };
  private guard = false;
  private answeredOn: unknown = null;
  // Bumped whenever what the pair view draws from here changes.
  readonly tick = signal(0);
  // Set while an answer is out; disables the answer buttons.
  readonly sending = signal(false);

  // Called with every drawing, before anything is read: a view other than the one the
  // outstanding answer was given on means the question has moved on.
  observe(view: unknown, pair: Pair): void {
    this.pair = pair;
    if (this.answeredOn !== null && view !== this.answeredOn) {
      this.answeredOn = null;
      this.counter++;
    }
  }

  question(pair: Pair | null = this.pair): string {
    return pair ? `${pair.left}\u0000${pair.right}\u0000${this.counter}` : "";
  }

  // The candidates whose file was opened for the question on screen.
  openedNow(): ReadonlySet<string> {
    return this.opened.question === this.question() ? this.opened.ids : NOTHING;
  }

  // A successful open, for the question that was on screen when Open was pressed.
  // Answers false (and marks nothing) when that question has gone.
  markOpened(question: string, candidate: string): boolean {
    if (question !== this.question()) return false;
    if (this.opened.question !== question) this.opened = { question, ids: new Set() };
    this.opened.ids.add(candidate);
    this.tick.value++;
    return true;
  }

  // Sends one answer or skip through `send`, which resolves to whether it was recorded.
  // The guard is read here, at the press, never from a drawing that may be older.
  async record(view: unknown, send: () => Promise<boolean>): Promise<void> {
    if (this.guard) return;
    this.guard = true;
    this.sending.value = true;
    this.answeredOn = view;
    const counter = this.counter;
    const answeredQuestion = this.question();
    const pair = this.pair;
    const opened = new Set(this.openedNow());
    let recorded = false;
    try {
      recorded = await send();
    } finally {
      this.guard = false;
      if (!recorded) {
        // Refused: the same question stays, with what was opened for it, even when a
        // view of the same pair landed meanwhile.
        const samePair = pair !== null && this.pair !== null && pair.left === this.pair.left && pair.right === this.pair.right;
        if (this.counter > counter && samePair) {
          const movedOn = this.question();
          for (const q of [movedOn, answeredQuestion])
            if (this.opened.question === q) this.opened.ids.forEach((id) => opened.add(id));
          this.counter = counter;
          this.opened = { question: this.question(), ids: opened };
        }
      } else if (this.answeredOn !== null) {
        // Recorded, and no view was drawn for it: the question moves on now.
        this.counter++;
        this.opened = { question: "", ids: new Set() };
      }
      this.answeredOn = null;
      this.sending.value = false;
      this.tick.value++;
    }
  }
}
