// The Files rail on the right: the documents the decision was read from, paragraph by
// paragraph with who holds each, and the corpus. Its open state, tab and focus live in
// the shared state, so a run pressed on a card can open it at the right paragraph.
import type { ComponentType } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { api } from "../client";
import { relativePath } from "../media";
import { sentence } from "../shell";
import { apply, asideOpen, asideTab, blind, candidates, failure, sourceFocus, view } from "../state";
import { type Holder, sourceHue } from "../sources";
import type { DocumentBlock } from "../types";
import { BelongsTo, Headed } from "./Source";
import "./Aside.css";

// The corpus screen and its help mark, mounted here by the corpus feature.
export const corpusTab: { Body: ComponentType; Help: ComponentType } = {
  Body: () => null,
  Help: () => null,
};

// The document the panel should show: the focused one when it was read, else the one
// already open while it still is, else the first.
export function chooseDocument(list: readonly string[], focused: string | null, open: string | null): string | null {
  if (focused !== null && list.includes(focused)) return focused;
  if (open !== null && list.includes(open)) return open;
  return list[0] ?? null;
}

function BlockRow(props: {
  block: DocumentBlock;
  focused: boolean;
  hue: number;
  onSelect: () => void;
  onPlace: (held_by: Holder[]) => void;
}) {
  const { block } = props;
  const row = useRef<HTMLLIElement>(null);
  // The hue reaches the stylesheet through the element's style object, not an attribute.
  useLayoutEffect(() => {
    if (props.focused) row.current?.style.setProperty("--hue", String(props.hue));
    else row.current?.style.removeProperty("--hue");
  });
  const shown = candidates.value;
  const titles = block.owners.map((o) => shown.find((c) => c.id === o.candidate)?.title ?? "a candidate");
  const classes = ["block-row"];
  if (titles.length === 0) classes.push("unclaimed");
  if (props.focused) classes.push("focused");
  return (
    <li ref={row} class={classes.join(" ")} data-block={block.id}>
      <button type="button" class="block-text" aria-pressed={props.focused} onClick={props.onSelect}>
        <Headed text={block.text} />
      </button>
      <p class="block-holders">{titles.length ? titles.join(", ") : "Unclaimed"}</p>
      {props.focused && (
        <BelongsTo
          owners={new Map(block.owners.map((o) => [o.candidate, o.placed_by]))}
          onPlace={props.onPlace}
        />
      )}
    </li>
  );
}

function Documents() {
  const [list, setList] = useState<string[] | null>(null);
  const [open, setOpen] = useState<string | null>(null);
  // The blocks last read and the document they are of: a view that lands re-reads them,
  // while the rows on screen (and a paragraph's open toggles) stay until the answer comes.
  const [read, setRead] = useState<{ document: string; blocks: DocumentBlock[] } | null>(null);
  const focusedRow = useRef<HTMLOListElement>(null);
  const shownView = view.value;
  const focus = sourceFocus.value;

  // Read again at every view; answers that arrive once the tab is gone are dropped.
  useEffect(() => {
    let live = true;
    api.documentsRead().then(
      (answer) => live && setList(answer),
      () => live && setList([]),
    );
    return () => {
      live = false;
    };
  }, [shownView]);

  const chosen = list === null ? null : chooseDocument(list, focus?.document ?? null, open);
  useEffect(() => {
    if (chosen !== open) setOpen(chosen);
  }, [chosen]);

  useEffect(() => {
    if (chosen === null) return;
    let live = true;
    api.documentBlocks({ document: chosen }).then(
      (answer) => live && setRead({ document: chosen, blocks: answer }),
      () => {
        // a failed read leaves "Reading the document…" on screen
      },
    );
    return () => {
      live = false;
    };
  }, [chosen, shownView]);

  const blocks = read !== null && read.document === chosen ? read.blocks : null;
  const focusedHere = focus && focus.document === chosen ? focus.block : null;
  // Once the paragraphs are there, the focused one comes into view with the least movement.
  useEffect(() => {
    if (!blocks || !focusedHere) return;
    focusedRow.current
      ?.querySelector<HTMLElement>(".block-row.focused")
      ?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [blocks, focusedHere]);

  if (blind.value) {
    return <p class="muted">Source documents name candidates, so they are hidden while Blind is on.</p>;
  }
  if (list === null) return <p class="muted">Reading…</p>;
  if (list.length === 0 || chosen === null) {
    return (
      <p class="muted">
        <strong>No document text here yet.</strong> Imported document text appears here with links back to each
        candidate. Image, audio, video and any other files live under <strong>Corpus</strong>.
      </p>
    );
  }

  const select = (block: DocumentBlock) => {
    if (focusedHere === block.id) sourceFocus.value = null;
    else sourceFocus.value = { document: chosen, block: block.id, hue: sourceHue(chosen, list) };
  };
  const place = (block: DocumentBlock, held_by: Holder[]) =>
    void apply(() => api.placeBlocks({ placements: [{ block: block.id, held_by }] }));
  const openExternally = async () => {
    try {
      await api.openDocumentExternally({ document: chosen });
    } catch (e) {
      failure.value = sentence(e);
    }
  };

  return (
    <div class="documents">
      <button type="button" class="document-name" title="Open document" onClick={() => void openExternally()}>
        {relativePath(chosen, list)}
      </button>
      {blocks === null ? (
        <p class="muted">Reading the document…</p>
      ) : blocks.length === 0 ? (
        <p class="muted">
          Nothing was recorded from this document. A spreadsheet becomes its rows directly, with no paragraphs to
          hold.
        </p>
      ) : (
        <ol ref={focusedRow} class="blocks">
          {blocks.map((b) => (
            <BlockRow
              key={b.id}
              block={b}
              focused={focusedHere === b.id}
              hue={focus?.hue ?? 205}
              onSelect={() => select(b)}
              onPlace={(held_by) => place(b, held_by)}
            />
          ))}
        </ol>
      )}
    </div>
  );
}

// True when the panel points at a paragraph whose holders are all archived: the Document
// tab then has nothing in play to show, and the corpus takes its place.
function pointsOnlyAtArchived(): boolean {
  const focus = sourceFocus.value;
  if (!focus) return false;
  const holders = candidates.value.filter((c) =>
    c.blocks.some((b) => b.id === focus.block && b.document === focus.document),
  );
  return holders.length > 0 && holders.every((c) => c.archived);
}

function Segment({ tab, label, shown }: { tab: "document" | "corpus"; label: string; shown: string }) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={shown === tab}
      class={shown === tab ? "segment selected" : "segment"}
      onClick={() => (asideTab.value = tab)}
    >
      {label}
    </button>
  );
}

export function Aside() {
  const documentOffered = !pointsOnlyAtArchived();
  useEffect(() => {
    if (!documentOffered && asideTab.value !== "corpus") asideTab.value = "corpus";
  }, [documentOffered]);

  if (!asideOpen.value) {
    return (
      <aside class="aside closed">
        <button type="button" class="aside-toggle" title="Show files" aria-label="Show files" onClick={() => (asideOpen.value = true)}>
          ‹
        </button>
      </aside>
    );
  }
  const shown = documentOffered ? asideTab.value : "corpus";
  return (
    <aside class="aside open" aria-label="Files">
      <header class="aside-head">
        <h2>Files</h2>
        <button type="button" class="aside-toggle" title="Hide files" aria-label="Hide files" onClick={() => (asideOpen.value = false)}>
          ›
        </button>
      </header>
      <div class="aside-tabs" role="tablist">
        {documentOffered && <Segment tab="document" label="Document" shown={shown} />}
        <Segment tab="corpus" label="Corpus" shown={shown} />
        {shown === "corpus" && <corpusTab.Help />}
      </div>
      <div class="aside-body" role="tabpanel">
        {shown === "document" ? <Documents /> : <corpusTab.Body />}
      </div>
    </aside>
  );
}
