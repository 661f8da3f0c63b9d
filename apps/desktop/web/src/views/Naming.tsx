// The first-run screen that asks for the installation's name.
import { useSignal } from "@preact/signals";
import { useLayoutEffect, useRef } from "preact/hooks";
import { failure, nameInstance } from "../state";

const LIMIT = 60;

export function Naming() {
  const text = useSignal("");
  const saving = useSignal(false);
  const ready = text.value.trim() !== "" && !saving.value;
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => field.current?.focus(), []);

  const choose = async () => {
    if (!ready) return;
    saving.value = true;
    try {
      await nameInstance(text.value.trim());
    } finally {
      saving.value = false;
    }
  };

  return (
    <section class="naming">
      {failure.value !== null && (
        <p class="failure" role="alert">
          {failure.value}
        </p>
      )}
      <h1>What should we call you?</h1>
      <p class="muted">Your name appears next to the comparisons you make.</p>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void choose();
        }}
      >
        <input
          ref={field}
          type="text"
          name="name"
          placeholder="Your name"
          maxLength={LIMIT}
          value={text.value}
          onInput={(e) => (text.value = (e.currentTarget as HTMLInputElement).value)}
        />
        <button type="submit" disabled={!ready}>
          {saving.value ? "Saving…" : "Continue"}
        </button>
      </form>
    </section>
  );
}
