// The one-line notice among the window's notices that a newer version exists. It never
// interrupts and shows nothing until a check has offered a version that was not dismissed.
import { useState } from "preact/hooks";
import { api } from "../client";
import { sentence } from "../shell";
import { update } from "../state";
import { dismissedVersion, dismissVersion } from "../update";

export function Updated() {
  const [dismissed, setDismissed] = useState<string | null>(dismissedVersion());
  const [refusal, setRefusal] = useState<string | null>(null);
  const current = update.value;
  const available = current?.available ?? null;
  if (available === null || available === dismissed) return null;

  const open = async () => {
    setRefusal(null);
    try {
      await api.openDownloadPage();
    } catch (e) {
      setRefusal(sentence(e));
    }
  };
  const dismiss = () => {
    dismissVersion(available);
    setDismissed(available);
  };
  return (
    <p class="notice update-notice">
      <span>
        Parimonde {available} is available. Nothing has been downloaded and nothing here has
        changed.
      </span>
      {current?.notes != null && <span class="update-notes"> From the update file: {current.notes}</span>}
      {current?.can_open && (
        <button type="button" class="link" onClick={open}>
          Open the download page
        </button>
      )}
      <button type="button" class="link" onClick={dismiss}>
        Dismiss
      </button>
      {refusal !== null && <span class="warning">{refusal}</span>}
    </p>
  );
}
