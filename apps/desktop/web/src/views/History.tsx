// The history screen (tab "history"): the decision's command log as it stands, newest
// first, with undone and abandoned steps kept. The frame makes it afresh whenever the
// count of direct relations changes, so it reads again after a change.
import "./screens.css";
import { useEffect, useRef, useState } from "preact/hooks";
import { api } from "../client";
import { decision } from "../decision";
import { dialogs, documentsFolder, sentence } from "../shell";
import { blind, failure, historyRevision, notice, view } from "../state";
import type { HistoryEntry } from "../types";
import { countText, dayLabel, exportName, joinedNames, matches, STATE_MARK, startsDay, timeLabel, wording } from "./history/entries";

type Reply = { decision: string; entries: HistoryEntry[] } | { decision: string; error: string };

function Highlighted({ text, query }: { text: string; query: string }) {
  const q = query.trim().toLowerCase();
  const at = q === "" ? -1 : text.toLowerCase().indexOf(q);
  if (at < 0) return <>{text}</>;
  return (
    <>
      {text.slice(0, at)}
      <mark>{text.slice(at, at + q.length)}</mark>
      {text.slice(at + q.length)}
    </>
  );
}

function Subject({ names, ordered, query }: { names: string[]; ordered: boolean; query: string }) {
  const joined = joinedNames(names, ordered);
  if (joined !== null) return <span class="history-subject">{joined}</span>;
  if (names.length === 0) return null;
  const q = query.trim().toLowerCase();
  const found = q !== "" && names.some((n) => n.toLowerCase().includes(q));
  return (
    <details class="history-subject" open={found}>
      <summary>{names.length} candidates</summary>
      <ul>
        {names.map((n, i) => (
          <li key={i}>
            <Highlighted text={n} query={query} />
          </li>
        ))}
      </ul>
    </details>
  );
}

export function History() {
  const [reply, setReply] = useState<Reply | null>(null);
  const [query, setQuery] = useState("");
  const asked = useRef(0);
  const open = decision.value;
  const revision = historyRevision.value;
  const on = blind.value;

  useEffect(() => {
    if (on) return;
    const n = ++asked.current;
    const forDecision = open;
    api.decisionHistory().then(
      (entries) => n === asked.current && setReply({ decision: forDecision, entries }),
      (e) => n === asked.current && setReply({ decision: forDecision, error: sentence(e) }),
    );
  }, [open, revision, on]);

  if (on)
    return (
      <section class="history">
        <p class="muted">
          History names candidates, so it stays closed while blind mode is on. Turn blind off to read it. Nothing is
          lost meanwhile, and every step is still being recorded.
        </p>
      </section>
    );
  const mine = reply && reply.decision === open ? reply : null;
  if (mine === null)
    return (
      <section class="history">
        <p class="muted">Reading history…</p>
      </section>
    );
  // A failed read says why, rather than claiming that nothing was ever recorded.
  if ("error" in mine)
    return (
      <section class="history">
        <p class="failure" role="alert">
          {mine.error}
        </p>
      </section>
    );

  const entries = mine.entries;
  if (entries.length === 0)
    return (
      <section class="history">
        <p class="muted">Nothing recorded yet. Every change you make appears here.</p>
      </section>
    );

  const exportHistory = async () => {
    const folder = await documentsFolder();
    const file = exportName(view.value?.name);
    try {
      const filters = [{ name: "CSV", extensions: ["csv"] }];
      // Without a documents folder the dialog opens where it likes.
      const path = await dialogs.save(folder ? { defaultPath: `${folder}/${file}`, filters } : { filters });
      if (path === null) return;
      const outcome = await api.exportHistory({ path });
      notice.value = `Wrote ${outcome.count} ${outcome.count === 1 ? "step" : "steps"} to ${outcome.path}`;
    } catch (e) {
      failure.value = sentence(e);
    }
  };

  const searching = query.trim() !== "";
  const listed = entries.filter((e) => matches(e, query));
  const name = view.value?.name ?? "";

  return (
    <section class="history">
      <div class="history-toolbar">
        <input
          type="search"
          placeholder="Search history"
          value={query}
          onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)}
        />
        <span class="muted">{countText(listed.length, entries.length, searching)}</span>
        {searching && (
          <button type="button" class="link" onClick={() => setQuery("")}>
            Clear
          </button>
        )}
        <button type="button" class="link history-export" onClick={() => void exportHistory()}>
          Export
        </button>
      </div>
      {listed.length === 0 ? (
        <p class="muted">Nothing in the history matches that.</p>
      ) : (
        <ol class="history-list">
          {listed.map((entry, i) => {
            const { text, names } = wording(entry, name);
            const mark = STATE_MARK[entry.state];
            return [
              startsDay(listed, i) && (
                <li key={`day-${entry.seq}`} class="history-day">
                  {dayLabel(entry.at)}
                </li>
              ),
              <li key={entry.seq} class={`history-entry ${entry.state}`}>
                <span class="history-seq">{entry.seq}</span>
                <span class="history-time">{timeLabel(entry.at)}</span>
                <span class="history-text">{text}</span>
                <Subject names={names} ordered={entry.ordered} query={query} />
                {mark && <span class="history-state">{mark}</span>}
              </li>,
            ];
          })}
        </ol>
      )}
      <p class="muted">Steps you undid are kept.</p>
    </section>
  );
}
