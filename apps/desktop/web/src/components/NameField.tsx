// A text field that names something: focused with its text selected before the first
// keystroke, committed once by Enter or by leaving it (Enter removes the field, which
// takes the focus with it, so both can happen for one commit), abandoned by Escape.
import { useLayoutEffect, useRef } from "preact/hooks";

export function NameField(props: {
  initial: string;
  placeholder?: string;
  label: string;
  onCommit: (text: string) => void;
  onCancel: () => void;
}) {
  const done = useRef(false);
  const field = useRef<HTMLInputElement>(null);
  // Before the first keystroke can arrive: a later selection would swallow what was typed.
  useLayoutEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const commit = () => {
    if (done.current) return;
    done.current = true;
    props.onCommit(field.current?.value ?? "");
  };
  return (
    <input
      ref={field}
      type="text"
      class="name-field"
      aria-label={props.label}
      placeholder={props.placeholder}
      defaultValue={props.initial}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          commit();
        } else if (e.key === "Escape") {
          e.preventDefault();
          done.current = true;
          props.onCancel();
        }
      }}
      onBlur={commit}
    />
  );
}
