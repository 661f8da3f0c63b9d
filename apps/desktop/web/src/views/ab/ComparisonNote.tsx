// The optional note on the pair on screen. The A/B screen makes a fresh panel for every
// pair (keyed by it), so nothing typed for one pair can be saved against another. The
// note is never used to rank candidates.
import { useEffect, useRef, useState } from "preact/hooks";
import { api } from "../../client";
import { sentence } from "../../shell";
import { apply, failure } from "../../state";

export function ComparisonNote({ left, right }: { left: string; right: string }) {
  const [ready, setReady] = useState(false);
  const [text, setText] = useState("");
  const [saved, setSaved] = useState("");
  const [saving, setSaving] = useState(false);
  const alive = useRef(true);
  const disclosure = useRef<HTMLDetailsElement>(null);

  useEffect(() => {
    alive.current = true;
    api.comparisonNote({ left, right }).then(
      (note) => {
        if (!alive.current) return;
        setText(note ?? "");
        setSaved(note ?? "");
        setReady(true);
        // A saved note is worth seeing: its disclosure starts open.
        if ((note ?? "").trim() !== "" && disclosure.current) disclosure.current.open = true;
      },
      (e) => {
        if (!alive.current) return;
        setReady(true);
        failure.value = sentence(e);
      },
    );
    return () => {
      alive.current = false;
    };
  }, []);

  const dirty = text.trim() !== saved.trim();
  const save = async () => {
    if (!dirty || saving || !ready) return;
    setSaving(true);
    const sent = text;
    const ok = await apply(() => api.setComparisonNote({ left, right, note: sent }));
    if (!alive.current) return;
    if (ok) setSaved(sent);
    setSaving(false);
  };

  return (
    <details class="comparison-note kbd-guard" ref={disclosure}>
      <summary>{saved.trim() !== "" ? "Note on this pair" : "Add a note about this pair"}</summary>
      <p class="muted">Optional context for this pair. It is never used to rank candidates.</p>
      <textarea
        rows={2}
        aria-label="Note on this comparison"
        value={text}
        onInput={(e) => setText((e.currentTarget as HTMLTextAreaElement).value)}
      />
      {dirty && (
        <button type="button" disabled={!ready || saving} onClick={() => void save()}>
          {saved.trim() !== "" && text.trim() === "" ? "Clear note" : "Save note"}
        </button>
      )}
    </details>
  );
}
