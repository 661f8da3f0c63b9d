// Asks before a comparison is deleted for good. Drawn at the top level of the page, over
// a scrim, so nothing of the rail can clip it.
import { createPortal } from "preact/compat";
import { useRef } from "preact/hooks";
import { useDialog } from "../dialog";
import type { DecisionRow } from "../types";

export function ConfirmDelete(props: {
  row: DecisionRow;
  onClose: () => void;
  onDelete: (row: DecisionRow) => void;
}) {
  const frame = useRef<HTMLDivElement>(null);
  useDialog(frame, props.row.id, props.onClose);
  return createPortal(
    <div
      class="scrim"
      ref={frame}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) props.onClose();
      }}
    >
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="confirm-delete-heading">
        <h2 id="confirm-delete-heading">Delete “{props.row.name}” permanently?</h2>
        <p>
          This removes its candidates, comparisons, notes, history and document provenance. This
          cannot be undone.
        </p>
        <div class="dialog-buttons">
          <button type="button" data-autofocus onClick={props.onClose}>
            Cancel
          </button>
          <button type="button" class="danger" onClick={() => props.onDelete(props.row)}>
            Delete comparison
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
