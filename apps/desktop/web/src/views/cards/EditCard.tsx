// The candidate editor, drawn in place of a card (cards screen) or of a side (A/B). It
// lives while `editing` names its candidate; Save closes it only when the chain landed.
import { useRef, useState } from "preact/hooks";
import { api } from "../../client";
import { Source } from "../../components/Source";
import { humanKey } from "../../format";
import { attributeKeys } from "../../media";
import { apply, candidates, editing, failure } from "../../state";
import type { Candidate } from "../../types";
import { editsOf, openingFields, type EditorFields } from "./edits";

export function EditCard({ candidate: c }: { candidate: Candidate }) {
  const opening = useRef<EditorFields>(null as unknown as EditorFields);
  if (!opening.current) opening.current = openingFields(c);
  const [fields, setFields] = useState<EditorFields>(() => ({ ...opening.current, attributes: { ...opening.current.attributes } }));
  const [saving, setSaving] = useState(false);
  const set = (patch: Partial<EditorFields>) => setFields((f) => ({ ...f, ...patch }));
  const setAttr = (key: string, text: string) => setFields((f) => ({ ...f, attributes: { ...f.attributes, [key]: text } }));
  const input = (e: Event) => (e.currentTarget as HTMLInputElement).value;

  const save = async () => {
    if (fields.title.trim() === "") {
      failure.value = "A candidate needs a title.";
      return;
    }
    setSaving(true);
    const e = editsOf(c, opening.current, fields);
    const id = c.id;
    await apply(async () => {
      await api.updateCandidate({ candidate: id, ...e.candidate });
      for (const [key, text] of e.set) await api.setTextAttribute({ candidate: id, key, text });
      for (const key of e.remove) await api.removeTextAttribute({ candidate: id, key });
      return api.decisionView();
    });
    setSaving(false);
    if (failure.value === null && editing.value === id) editing.value = null;
  };

  const keys = attributeKeys(candidates.value).filter((k) => !fields.removed.includes(k));
  return (
    <form
      class="edit-card"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <input class="edit-title" aria-label="Title" value={fields.title} onInput={(e) => set({ title: input(e) })} />
      <label>
        Subtitle
        <input value={fields.subtitle} onInput={(e) => set({ subtitle: input(e) })} />
      </label>
      <section class="edit-notes">
        <h4>Notes</h4>
        <p class="muted">Your thoughts about this candidate. Not part of the source.</p>
        <textarea
          rows={3}
          aria-label="Your notes"
          value={fields.notes}
          onInput={(e) => set({ notes: (e.currentTarget as HTMLTextAreaElement).value })}
        />
      </section>
      {keys.map((key) => {
        const held = c.attributes.find(([k]) => k === key)?.[1];
        const label = humanKey(key);
        const text = fields.attributes[key] ?? "";
        if (held?.source === "IMPORTED")
          return (
            <div key={key} class="edit-field">
              <label>
                {label}
                <input value={text} readOnly title="Read from the file" />
              </label>
              <Source attribute={held} />
            </div>
          );
        return (
          <div key={key} class="edit-field">
            {held?.source === "USER" ? (
              <div class="edit-field-head">
                <span>{label}</span>
                <button type="button" class="link" onClick={() => set({ removed: [...fields.removed, key] })}>
                  Remove field
                </button>
              </div>
            ) : null}
            <label>
              {held?.source === "USER" ? null : label}
              <input aria-label={label} value={text} onInput={(e) => setAttr(key, input(e))} />
            </label>
            {held?.source === "EXTRACTED" && held.source_ref && <p class="muted source-ref">{held.source_ref}</p>}
            {held && <Source attribute={held} />}
          </div>
        );
      })}
      <div class="edit-new">
        <label>
          Add field
          <input placeholder="e.g. lead_time" value={fields.newKey} onInput={(e) => set({ newKey: input(e) })} />
        </label>
        <label>
          Value
          <input placeholder="e.g. 6 weeks" value={fields.newValue} onInput={(e) => set({ newValue: input(e) })} />
        </label>
      </div>
      <div class="edit-foot">
        <button type="submit" class="primary" disabled={saving}>
          {saving ? "Saving…" : "Save"}
        </button>
        <button type="button" class="link" onClick={() => (editing.value = null)}>
          Cancel
        </button>
      </div>
    </form>
  );
}
