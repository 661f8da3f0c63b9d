// One side card of the pair: side A or B. Under blind (hidden) it keeps the material
// (media, the candidate's own text, its attributes) and withholds every label.
import { displayContent, displayNotes, displaySubtitle, maskOwnName } from "../../blind";
import { MediaFrame } from "../../components/Media";
import { Content } from "../../components/Source";
import { Value } from "../../components/Value";
import { humanKey } from "../../format";
import { attributeShown } from "../../media";
import type { Candidate, MediaItem } from "../../types";

export interface SideProps {
  letter: "A" | "B";
  candidate: Candidate;
  shown: MediaItem | null;
  hidden: boolean;
  stageShowing: boolean; // a comparator on the stage already shows this side's item
  keys: string[];
  opened: boolean;
  onOpen: () => void;
  onEdit: () => void;
  onArchive: () => void;
}

export function Side(p: SideProps) {
  const c = p.candidate;
  const title = p.hidden ? `Option ${p.letter}` : c.title;
  const text = displayContent(c);
  const frame = !p.stageShowing && (p.shown !== null || text === null);
  const notes = displayNotes(c, p.hidden);
  const mask = p.hidden ? (text: string) => maskOwnName(text, c, title) : undefined;
  return (
    <article class="side-card" aria-label={`Side ${p.letter}`}>
      <span class={p.shown?.missing ? "side-letter missing" : "side-letter"}>{p.letter}</span>
      {frame && <MediaFrame media={p.shown} title={title} />}
      <h3>{title}</h3>
      <p class="subtitle">{displaySubtitle(c, p.hidden)}</p>
      {p.keys.length > 0 && (
        <dl class="attributes">
          {p.keys.map((key) => (
            <div key={key} class="attribute-row">
              <dt>{humanKey(key)}</dt>
              <dd>
                <Value attribute={attributeShown(c, key, p.shown)} mask={mask} />
              </dd>
            </div>
          ))}
        </dl>
      )}
      <Content candidate={c} as={title} />
      <p class="notes clamp-3">{notes}</p>
      {(p.shown !== null || !p.hidden) && (
        <div class="side-foot">
          {!p.hidden && (
            <button type="button" class="link" onClick={p.onEdit}>
              Edit
            </button>
          )}
          {p.shown !== null && (
            <button type="button" class="link" title="Open this file with the application registered for it" onClick={p.onOpen}>
              {p.opened ? "Open again" : "Open file"}
            </button>
          )}
          {!p.hidden && (
            <button
              type="button"
              class="link"
              title="Set aside: out of the ranking and out of the questions, comparisons kept"
              onClick={p.onArchive}
            >
              Archive
            </button>
          )}
        </div>
      )}
    </article>
  );
}
