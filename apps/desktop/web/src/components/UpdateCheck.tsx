// The "Update check" section of the application settings: the switch, this version, the
// news, and a retry of a check that failed. The download address is never known here: the
// button invokes a command that takes no argument.
import { useEffect, useState } from "preact/hooks";
import { api } from "../client";
import { sentence } from "../shell";
import { update } from "../state";
import { refreshUpdate } from "../update";
import { Section } from "./Section";

export function UpdateCheck() {
  const [switching, setSwitching] = useState(false);
  const [checking, setChecking] = useState(false);
  const [unsaved, setUnsaved] = useState<string | null>(null);
  useEffect(() => {
    void refreshUpdate();
  }, []);

  const state = update.value;
  const toggle = async (on: boolean) => {
    setSwitching(true);
    setUnsaved(null);
    try {
      update.value = await api.setUpdateCheck({ on });
    } catch (e) {
      // The preference holds for this run but was not saved: say so.
      setUnsaved(sentence(e));
      await refreshUpdate();
    } finally {
      setSwitching(false);
    }
  };
  const recheck = async () => {
    setChecking(true);
    try {
      update.value = await api.recheckUpdates();
    } catch {
      // The standing stays as it was.
    } finally {
      setChecking(false);
    }
  };
  const openPage = async () => {
    try {
      await api.openDownloadPage();
    } catch {
      // The section shows nothing for a refusal.
    }
  };

  return (
    <Section
      title="Update check"
      prose={
        <p>
          The check sends none of your files or comparison data. Updates are downloaded manually
          from the Parimonde website.
        </p>
      }
    >
      <label>
        <input
          type="checkbox"
          checked={state === null || state.checking}
          disabled={switching}
          onChange={(e) => void toggle((e.currentTarget as HTMLInputElement).checked)}
        />
        Tell me when there is a newer Parimonde
      </label>
      {unsaved !== null && <p class="warning">{unsaved}</p>}
      <dl class="facts">
        <dt>This version</dt>
        <dd>{state === null ? "unknown" : state.running}</dd>
      </dl>
      {state?.available != null && (
        <>
          <p>
            Parimonde {state.available} is available. Nothing here has changed and nothing has
            been downloaded.
          </p>
          {state.notes != null && <p>From the update file: {state.notes}</p>}
          {state.can_open && (
            <button type="button" onClick={() => void openPage()}>
              Open the download page
            </button>
          )}
        </>
      )}
      {state !== null && state.checking && state.available === null && state.trouble === null && (
        <p>This is the newest version.</p>
      )}
      {state?.trouble != null && (
        <p>
          Couldn't check for updates.{" "}
          <button type="button" class="link" disabled={checking} onClick={() => void recheck()}>
            {checking ? "Checking" : "Check now"}
          </button>
        </p>
      )}
      {state !== null && !state.checking && (
        <p>Nothing is being sent. Parimonde will not tell you about a new version while this is off.</p>
      )}
    </Section>
  );
}
