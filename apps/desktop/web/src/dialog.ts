// Keyboard behaviour of a dialog: focus moves in and stays in, the rest of the page is
// inert while it is open, Escape means what the dialog says, and focus goes back where
// it was when the dialog closes.
import type { RefObject } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { pinnedHelp } from "./front";

const FOCUSABLE =
  "a[href], button:not([disabled]), input:not([disabled]), select:not([disabled])," +
  " textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";

// `frame` is the full-window element the dialog is drawn in; `open` the identity of what
// is open, or null; a new identity traps again for the new subject.
export function useDialog(
  frame: RefObject<HTMLElement | null>,
  open: string | null,
  onEscape: () => void,
): void {
  const escape = useRef(onEscape);
  escape.current = onEscape;

  useEffect(() => {
    const root = frame.current;
    if (open === null || !root) return;
    const panel = root.querySelector<HTMLElement>("[role=dialog]") ?? root;
    const before = document.activeElement as HTMLElement | null;

    const madeInert: Element[] = [];
    for (const sibling of Array.from(root.parentElement?.children ?? [])) {
      if (sibling !== root && !(sibling as HTMLElement).inert) {
        (sibling as HTMLElement).inert = true;
        madeInert.push(sibling);
      }
    }

    const auto = panel.querySelector<HTMLElement>("[autofocus], [data-autofocus]");
    if (auto) auto.focus();
    else {
      if (!panel.hasAttribute("tabindex")) panel.tabIndex = -1;
      panel.focus();
    }

    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        if (pinnedHelp.value > 0) return;
        e.preventDefault();
        escape.current();
        return;
      }
      if (e.key !== "Tab") return;
      const items = Array.from(panel.querySelectorAll<HTMLElement>(FOCUSABLE));
      if (items.length === 0) {
        e.preventDefault();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const at = document.activeElement;
      if (!at || !panel.contains(at)) {
        e.preventDefault();
        (e.shiftKey ? last : first).focus();
      } else if (e.shiftKey && (at === first || at === panel)) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && at === last) {
        e.preventDefault();
        first.focus();
      }
    };
    window.addEventListener("keydown", onKey);

    return () => {
      window.removeEventListener("keydown", onKey);
      for (const el of madeInert) (el as HTMLElement).inert = false;
      if (before && before !== document.body && document.contains(before)) before.focus();
    };
    // Keyed on `open` alone: the frame is attached by the time effects run, and a key that
    // changes on the first redraw would trap again and pull the focus out of a field.
  }, [open]);
}
