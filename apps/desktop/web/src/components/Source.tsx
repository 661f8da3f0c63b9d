// Where a value or a run of a candidate's text was read: the file, the place in it, the
// passage with the words marked, the page picture with the recognised box, and how sure
// the recogniser was. Nothing that would name or show a file is drawn under blind.
import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { blindNames, displayTitle, maskOwnName } from "../blind";
import { assetUrl } from "../media";
import {
  confidenceLine,
  fileName,
  palette,
  placeOf,
  type PlacedBy,
  type Holder,
  toggledHolders,
  walkRuns,
} from "../sources";
import { blind, candidates, revealSource, sourceFocus } from "../state";
import type { AttributeValue, Candidate, FocalRegion, Provenance } from "../types";
import { Help } from "./Help";
import "./sources.css";

// A box over the page picture, placed in fractions of the picture.
export function Pixels({ picture, rect }: { picture: string; rect: FocalRegion | null | undefined }) {
  const box = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || !rect) return;
    el.style.setProperty("--left", `${rect.x * 100}%`);
    el.style.setProperty("--top", `${rect.y * 100}%`);
    el.style.setProperty("--width", `${rect.width * 100}%`);
    el.style.setProperty("--height", `${rect.height * 100}%`);
  });
  return (
    <span class="pixels">
      <img src={assetUrl(picture)} alt="The page this was read off" />
      {rect && <span class="pixels-box" ref={box} />}
    </span>
  );
}

export function SourcePanel({ found }: { found: Provenance }) {
  if (blind.value) return null;
  const place = placeOf(found);
  return (
    <div class="source-panel">
      <p class="source-head">
        <span class="source-file">{fileName(found.document)}</span>
        {place && <span class="source-place"> · {place}</span>}
      </p>
      <blockquote class="source-passage">
        {found.before}
        <mark>{found.quote}</mark>
        {found.after}
      </blockquote>
      {found.picture && <Pixels picture={found.picture} rect={found.rect} />}
      {typeof found.confidence === "number" && (
        <p class="source-confidence">
          {confidenceLine(found.confidence)}{" "}
          <Help label="Why this one says how sure it is">
            <strong>Recognised text is not read text.</strong> This value was read off pixels by a machine rather than
            taken from characters somebody typed, so it can be wrong about what is on the page. That is why the box above
            is drawn, and why there is a number here at all.
            <dl>
              <dt>text that was read</dt>
              <dd>
                a PDF's text layer, a Word file, a spreadsheet, a web page. The words shown are the document's own words,
                so there is nothing to be unsure about and no figure is offered
              </dd>
              <dt>text that was recognised</dt>
              <dd>
                a scan or a photograph. The reader says how sure it was, and anything it was less than 88% sure of is not
                reported as text at all, because a misread price looks exactly like a price
              </dd>
            </dl>
          </Help>
        </p>
      )}
    </div>
  );
}

// Under an attribute value in the card editor: opens the evidence for it.
export function Source({ attribute, label }: { attribute: AttributeValue; label?: string }) {
  const [open, setOpen] = useState(false);
  const found = attribute.provenance;
  if (!found || blind.value) return null;
  return (
    <div class="source">
      <button type="button" class="link" aria-expanded={open} onClick={() => setOpen(!open)}>
        {label ?? (open ? "Hide where this was read" : "Show where this was read")}
      </button>
      {open && <SourcePanel found={found} />}
    </div>
  );
}

const HEADING = /^(#{1,6})[ \t]+(\S.*)$/;

// Text as it is stored, its "#" heading lines (the stored form of a document's headings)
// drawn as headings without their marks. `lineStart`: whether the text begins a line.
export function Headed({ text, lineStart = true }: { text: string; lineStart?: boolean }) {
  const lines = text.split("\n");
  const out: ComponentChildren[] = [];
  lines.forEach((line, i) => {
    const m = i > 0 || lineStart ? HEADING.exec(line) : null;
    out.push(
      m ? (
        <strong key={i} class={`content-heading level-${m[1].length}`}>
          {m[2]}
        </strong>
      ) : (
        line
      ),
    );
    if (i < lines.length - 1) out.push("\n");
  });
  return <>{out}</>;
}

// A candidate's text with the runs read out of documents marked, each tinted with its
// document's hue and pointing the Files panel at its paragraph. Under blind the name the
// text repeats is masked by `as`, the name the screen shows (its letter name by default).
export function Content({ candidate, as }: { candidate: Candidate; as?: string }) {
  const text = candidate.content ?? "";
  if (text.trim() === "") return null;
  if (blind.value)
    return (
      <p class="content">
        <Headed text={maskOwnName(text, candidate, as ?? displayTitle(candidate, true, blindNames.value))} />
      </p>
    );
  const runs = walkRuns(text, candidate.blocks);
  if (!runs.some((r) => r.block?.provenance))
    return (
      <p class="content">
        <Headed text={text} />
      </p>
    );
  const hues = palette(candidate.blocks);
  const focus = sourceFocus.value;
  let at = 0;
  return (
    <p class="content">
      {runs.map((r, i) => {
        const lineStart = at === 0 || text[at - 1] === "\n";
        at += r.text.length;
        const b = r.block;
        if (!b || !b.provenance) return <Headed key={i} text={r.text} lineStart={lineStart} />;
        const hue = hues.get(b.document) ?? 0;
        return (
          <SourceRun
            key={i}
            text={r.text}
            lineStart={lineStart}
            hue={hue}
            pressed={focus !== null && focus.block === b.id && focus.document === b.document}
            onClick={() => revealSource(b, hue)}
          />
        );
      })}
    </p>
  );
}

// Inline, so a passage flows and wraps as the text around it does (a button would draw it
// as a box of its own, centred).
function SourceRun(p: { text: string; lineStart: boolean; hue: number; pressed: boolean; onClick: () => void }) {
  const el = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => el.current?.style.setProperty("--hue", String(p.hue)));
  return (
    <span
      ref={el}
      role="button"
      tabIndex={0}
      class="source-run"
      aria-pressed={p.pressed}
      onClick={p.onClick}
      onKeyDown={(e) => {
        if (e.key !== "Enter" && e.key !== " ") return;
        e.preventDefault();
        p.onClick();
      }}
    >
      <Headed text={p.text} lineStart={p.lineStart} />
    </span>
  );
}

// Beside a selected paragraph in the Files panel: which candidates it belongs to.
// `owners` maps candidate id to how the paragraph was placed there; `onPlace` receives the
// whole new list of holders.
export function BelongsTo({
  owners,
  onPlace,
}: {
  owners: ReadonlyMap<string, PlacedBy>;
  onPlace: (holders: Holder[]) => void;
}) {
  const [open, setOpen] = useState(false);
  const targets = candidates.value.filter((c) => !c.archived || owners.has(c.id));
  const holding = targets.filter((c) => owners.has(c.id)).map((c) => c.title);
  return (
    <div class="belongs-to">
      <button type="button" class="belongs-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        Belongs to {holding.length > 0 ? holding.join(", ") : "No candidate"} <span aria-hidden="true">›</span>
      </button>
      {open && (
        <div class="belongs-body">
          <Help label="Moving a paragraph to another candidate">
            Select one candidate to move this paragraph. Select more than one when it applies to all of them. Your choice
            stays in place if the document is read again, and Undo restores the previous placement.
          </Help>
          {targets.map((c) => (
            <label key={c.id}>
              <input type="checkbox" checked={owners.has(c.id)} onChange={() => onPlace(toggledHolders(owners, c.id))} />
              {c.title}
            </label>
          ))}
        </div>
      )}
    </div>
  );
}
