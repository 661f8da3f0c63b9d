// The prune: the candidates a reading proposes, where the person says which are real and
// names the ones it missed, before the documents are read into them. Shown while a
// proposal waits (front.ts); modal, and bound to the decision the reading started in.
import type { ComponentChildren } from "preact";
import { useRef, useState } from "preact/hooks";
import { decision } from "../decision";
import { useDialog } from "../dialog";
import { proposal } from "../front";
import { decisions, view } from "../state";
import type { Candidacy, Proposal } from "../types";
import { Help } from "./Help";
import { abandonProposal, keepProposed } from "./proposing";
import "./Prune.css";

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
const folded = (text: string) => text.trim().toLowerCase();

// Where a candidate was read: its document when there are several, then its sheet row or
// its lines.
export function whereFrom(c: Candidacy, severalDocuments: boolean): string {
  const parts: string[] = [];
  if (severalDocuments) parts.push(c.document);
  if (c.sheet !== null) parts.push(`${c.sheet}, row ${c.line_start}`);
  else if (c.line_start === 0) {
    // no place is known
  } else if (c.line_start === c.line_end) parts.push(`line ${c.line_start}`);
  else parts.push(`lines ${c.line_start}-${c.line_end}`);
  return parts.join(" · ");
}

// A typed name that would make a second candidate of the same title: an added name, or a
// candidate still standing. A removed one does not count: naming it says it is real.
export function isDuplicate(draft: string, added: string[], standing: Candidacy[]): boolean {
  const typed = folded(draft);
  return added.some((a) => a.toLowerCase() === typed) || standing.some((c) => folded(c.title) === typed);
}

function Row(props: { c: Candidacy; removed: boolean; several: boolean; onToggle: () => void }) {
  const { c, removed } = props;
  const where = whereFrom(c, props.several);
  const empty = c.listed
    ? "Nothing in the documents is written under this name."
    : "The reading found this name and no text under it.";
  return (
    <li class={removed ? "prune-row removed" : "prune-row"}>
      <div class="prune-row-head">
        <span class="prune-title">{c.title}</span>
        {where && <span class="muted">{where}</span>}
        <button type="button" class="link" onClick={props.onToggle}>
          {removed ? "Bring back" : "Remove"}
        </button>
      </div>
      <p class={c.extract ? "prune-extract" : "prune-extract muted"}>{c.extract || empty}</p>
    </li>
  );
}

function Group(props: { title: string; help?: [string, string]; dim?: boolean; children: ComponentChildren }) {
  return (
    <section class={props.dim ? "prune-group dim" : "prune-group"}>
      <h3>
        {props.title}
        {props.help && <Help label={props.help[0]}>{props.help[1]}</Help>}
      </h3>
      <ul>{props.children}</ul>
    </section>
  );
}

const HELP = {
  listUse: [
    "How the list is used",
    "The list checks names, not source text. Every direct candidate subheading stays visible for review, including names that do not match your list.",
  ],
  reading: [
    "How candidates are read",
    "Each direct subheading is one candidate. Review the assigned source text before importing.",
  ],
  missing: [
    "What a name with nothing behind it means",
    "Not a reading that failed. These names are yours and they stay in the comparison, with an empty column rather than no column at all, because an empty column is a real answer and often the useful one: it is what you put to the supplier who did not reply. Remove one if it was a mistake in the list.",
  ],
  unlisted: [
    "Where these came from",
    "Headings, and nothing else. A heading is the writer saying where one thing ends and the next begins, so a section under a name that is not on your list may be an option you had forgotten you were comparing. It may equally be a part of the document rather than an option, which is why these are left out unless you bring one back: you have already said what you are comparing.",
  ],
  review: [
    "What needs review means",
    "The reading is not sure about these. Either two readings of the same passage disagreed, or the document named the option and then said nothing more about it. Both are marked and offered rather than dropped: an option wrongly hidden is a failure you never learn about, and an option wrongly shown is a line to read. Being unsure is a fact about the passage rather than a score, which is why these come to you instead of being settled by a threshold.",
  ],
  removed: [
    "What removing a candidate does",
    "Nothing is deleted. These are out of the comparison, not out of the document: their paragraphs go to the candidate whose section they sit in, so removing a spurious option gives a real one its text back rather than costing it. They stay here until you close this dialog.",
  ],
  adding: [
    "Why you can add a candidate here",
    "Candidates normally come from direct subheadings. Add a name here only when the document left that candidate out. It will still be imported if no source text belongs to it.",
  ],
} satisfies Record<string, [string, string]>;

function PruneDialog({ p }: { p: Proposal }) {
  const frame = useRef<HTMLDivElement>(null);
  const withList = p.listed.length > 0;
  // A heading nobody listed is a question, not a candidate.
  const [removed, setRemoved] = useState<Set<string>>(
    () => new Set(withList ? p.candidates.filter((c) => !c.listed).map((c) => c.id) : []),
  );
  const [added, setAdded] = useState<string[]>([]);
  const [draft, setDraft] = useState("");
  const [waiting, setWaiting] = useState(false);
  // Read by the handler at once, before the greyed button is drawn: one keep per press.
  const inFlight = useRef(false);
  useDialog(frame, p.reading, () => {
    if (!inFlight.current) abandonProposal();
  });

  const standing = p.candidates.filter((c) => !removed.has(c.id));
  const review = standing.filter((c) => c.state === "NEEDS_REVIEW");
  const settled = standing.filter((c) => c.state === "ACCEPTED");
  const gone = p.candidates.filter((c) => removed.has(c.id));
  const total = standing.length + added.length;
  const documents = [...new Set(p.candidates.map((c) => c.document))];
  const several = documents.length > 1;
  const documentLabel = several ? `${documents.length} documents` : (documents[0] ?? "");

  const open = p.decision === decision.value;
  const into = (open ? view.value?.name : undefined) ?? decisions.value.find((d) => d.id === p.decision)?.name;
  const where =
    (into ? `Read into ${into}.` : "Read into the comparison this was started in.") +
    (open ? "" : " That is not the comparison on screen. The reading was started there, so that is where the candidates go.");

  const toggle = (id: string) =>
    setRemoved((now) => {
      const next = new Set(now);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const row = (c: Candidacy) => (
    <Row key={c.id} c={c} removed={removed.has(c.id)} several={several} onToggle={() => toggle(c.id)} />
  );

  const blankDraft = draft.trim() === "";
  const duplicate = !blankDraft && isDuplicate(draft, added, standing);
  const add = () => {
    if (blankDraft || duplicate) return;
    setAdded((now) => [...now, draft.trim()]);
    setDraft("");
  };

  const press = async () => {
    if (inFlight.current || total === 0) return;
    inFlight.current = true;
    setWaiting(true);
    try {
      await keepProposed(
        standing.map((c) => c.id),
        added,
      );
    } finally {
      inFlight.current = false;
      setWaiting(false);
    }
  };

  const groups = withList
    ? (() => {
        const missing = standing.filter((c) => c.listed && c.extract === "");
        const held = standing.filter((c) => c.listed && c.extract !== "");
        const unlisted = p.candidates.filter((c) => !c.listed);
        const dropped = gone.filter((c) => c.listed);
        return (
          <>
            {missing.length > 0 && (
              <Group
                title={
                  several
                    ? `${missing.length} you listed that no document mentions`
                    : `${missing.length} you listed that the document does not mention`
                }
                help={HELP.missing}
              >
                {missing.map(row)}
              </Group>
            )}
            {held.length > 0 && <Group title={`${held.length} found in the documents`}>{held.map(row)}</Group>}
            {unlisted.length > 0 && (
              <Group title={`${unlisted.length} in the documents that you did not list`} help={HELP.unlisted}>
                {unlisted.map(row)}
              </Group>
            )}
            {dropped.length > 0 && (
              <Group title={`${dropped.length} removed from your list`} dim>
                {dropped.map(row)}
              </Group>
            )}
          </>
        );
      })()
    : (
        <>
          {review.length > 0 && (
            <Group title={`${review.length} needs review`} help={HELP.review}>
              {review.map(row)}
            </Group>
          )}
          {settled.length > 0 && (
            <Group title={review.length > 0 ? `${settled.length} found` : "Found"}>{settled.map(row)}</Group>
          )}
          {gone.length > 0 && (
            <Group title={`${gone.length} removed`} help={HELP.removed} dim>
              {gone.map(row)}
            </Group>
          )}
        </>
      );

  const heading = withList
    ? `${count(p.listed.length, "name", "names")} against ${documentLabel}`
    : several
      ? `${count(p.candidates.length, "candidate", "candidates")} across ${documentLabel}`
      : `${count(p.candidates.length, "candidate", "candidates")} in ${documentLabel}`;

  const main = waiting
    ? "Reading the document…"
    : total === 0
      ? "Nothing left to add"
      : `Read the document into ${count(total, "candidate", "candidates")}`;

  return (
    <div ref={frame} class="scrim">
      <section class="dialog prune" role="dialog" aria-modal="true" aria-labelledby="prune-title">
        <h2 id="prune-title">{heading}</h2>
        <p class="prune-into">{where}</p>
        <p class="lead">
          {withList
            ? "Check the document's subheadings against your candidate list."
            : "Check the candidates read from the document's subheadings."}
          <Help label={withList ? HELP.listUse[0] : HELP.reading[0]}>
            {withList ? HELP.listUse[1] : HELP.reading[1]}
          </Help>
        </p>

        <div class="prune-bulk">
          <button
            type="button"
            class="link"
            disabled={review.length === 0}
            onClick={() => setRemoved((now) => new Set([...now, ...review.map((c) => c.id)]))}
          >
            {review.length > 0 ? `Remove all ${review.length} needing review` : "Remove all needing review"}
          </button>
          <button type="button" class="link" disabled={removed.size === 0} onClick={() => setRemoved(new Set())}>
            Keep all
          </button>
        </div>

        <div class="prune-groups">{groups}</div>

        <section class="prune-add">
          <h3>
            Something missing?
            <Help label={HELP.adding[0]}>{HELP.adding[1]}</Help>
          </h3>
          <div class="prune-add-row">
            <input
              type="text"
              aria-label="Name a candidate the reading missed"
              placeholder="Name a candidate the reading missed"
              value={draft}
              onInput={(e) => setDraft((e.currentTarget as HTMLInputElement).value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  add();
                }
              }}
            />
            <button type="button" disabled={blankDraft || duplicate} onClick={add}>
              Add
            </button>
          </div>
          {duplicate && (
            <p class="prune-duplicate">
              That name is already in the list above, so adding it would make a second candidate with the same title.
            </p>
          )}
          {added.length > 0 && (
            <ul class="prune-added">
              {added.map((name, i) => (
                <li key={`${i}-${name}`} class="prune-row">
                  <div class="prune-row-head">
                    <span class="prune-title">{name}</span>
                    <button
                      type="button"
                      class="link"
                      onClick={() => setAdded((now) => now.filter((_, j) => j !== i))}
                    >
                      Remove
                    </button>
                  </div>
                </li>
              ))}
            </ul>
          )}
        </section>

        <div class="dialog-buttons">
          <button type="button" disabled={waiting} onClick={abandonProposal}>
            Cancel
          </button>
          <button type="button" class="primary" disabled={waiting || total === 0} onClick={() => void press()}>
            {main}
          </button>
        </div>
      </section>
    </div>
  );
}

export function Prune() {
  const p = proposal.value;
  // A new reading is a new prune: what was removed and added starts afresh.
  return p ? <PruneDialog key={p.reading} p={p} /> : null;
}
