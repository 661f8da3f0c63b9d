// The cards screen (tab "cards"), where the decision is managed and its candidates are
// browsed whole. Its filters narrow browsing only; they never change what is asked.
import "./screens.css";
import { useEffect, useRef, useState } from "preact/hooks";
import { blindNames, displayContent, displayNotes, displaySubtitle, displayTitle, maskOwnName } from "../blind";
import { api } from "../client";
import { Mark } from "../components/Mark";
import { NameField } from "../components/NameField";
import { MediaFrame, MediaStrip } from "../components/Media";
import { openRequirements } from "../components/RequirementsDialog";
import { Content } from "../components/Source";
import { Value } from "../components/Value";
import { humanKey } from "../format";
import { importFlow } from "../front";
import { attributeKeys, attributeShown, faceIndex } from "../media";
import { sentence } from "../shell";
import {
  apply,
  blind,
  candidates,
  editing,
  failure,
  filters,
  focused,
  NO_FILTERS,
  positions,
  reading,
  selected,
  tab,
  toggleSelected,
  view,
} from "../state";
import type { Candidate, MediaItem } from "../types";
import { sortCards, type CardSort } from "./cards/cardSort";
import { EditCard } from "./cards/EditCard";
import { activeFilters, applyFilters, compared, isFiltering } from "./cards/filter";
import { failing } from "./requirements/requirements";

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

function ReadingProgress() {
  const r = reading.value;
  if (!r) return null;
  const fill = r.total === 0 ? 8 : Math.round((r.done / r.total) * 100);
  const more = r.titles.length - 6;
  return (
    <section class="reading">
      <progress class="reading-bar" max={100} value={fill} />
      <p>{r.total === 0 ? "Reading the document…" : `Reading: ${r.done} of ${r.total}`}</p>
      {r.titles.length > 0 && (
        <div class="grid">
          {r.titles.slice(0, 6).map((t, i) => (
            <article key={i} class="card placeholder">
              <h3>{t}</h3>
              <p class="muted">read from the document</p>
            </article>
          ))}
        </div>
      )}
      {more > 0 && <p class="muted">and {more} more...</p>}
    </section>
  );
}

function DecisionName({ name }: { name: string }) {
  const [editingName, setEditingName] = useState(false);
  if (!editingName)
    return (
      <button type="button" class="link decision-name" title="Rename this comparison" onClick={() => setEditingName(true)}>
        {name}
      </button>
    );
  // An empty name is sent too: the core's refusal reaches the failure line.
  const commit = (typed: string) => {
    const text = typed.trim();
    setEditingName(false);
    if (text !== name) void apply(() => api.renameDecision({ name: text }));
  };
  return <NameField initial={name} label="Comparison name" onCommit={commit} onCancel={() => setEditingName(false)} />;
}

function FilterBar({ sort, setSort }: { sort: { by: CardSort; reverse: boolean }; setSort: (s: { by: CardSort; reverse: boolean }) => void }) {
  const f = filters.value;
  const reqs = view.value?.requirements ?? [];
  const fails = failing(candidates.value, reqs).length;
  const reqLabel = reqs.length === 0 ? "Requirements" : fails > 0 ? `Requirements (${fails} fail)` : `Requirements (${reqs.length})`;
  return (
    <div class="filter-bar">
      <label class="search">
        <span class="magnifier" aria-hidden="true">⌕</span>
        <input
          type="search"
          placeholder="Search candidates"
          value={f.text}
          onInput={(e) => (filters.value = { ...filters.value, text: (e.currentTarget as HTMLInputElement).value })}
        />
      </label>
      <label>
        <input
          type="checkbox"
          checked={f.newOnly}
          onChange={(e) => (filters.value = { ...filters.value, newOnly: (e.currentTarget as HTMLInputElement).checked })}
        />{" "}
        New
      </label>
      <label>
        Sort by{" "}
        <select
          value={sort.by}
          onChange={(e) => setSort({ ...sort, by: (e.currentTarget as HTMLSelectElement).value as CardSort })}
        >
          <option value="rank">Rank</option>
          <option value="name">Name</option>
        </select>
      </label>
      <label>
        <input
          type="checkbox"
          checked={sort.reverse}
          onChange={(e) => setSort({ ...sort, reverse: (e.currentTarget as HTMLInputElement).checked })}
        />{" "}
        Reverse
      </label>
      <button type="button" onClick={openRequirements}>
        {reqLabel}
      </button>
      {activeFilters(f) > 1 && (
        <button type="button" class="link" onClick={() => (filters.value = { ...NO_FILTERS })}>
          Reset
        </button>
      )}
    </div>
  );
}

function Position({ id }: { id: string }) {
  const p = positions.value.get(id);
  if (!p) return null;
  return (
    <button
      type="button"
      class={p.settled ? "position" : "position band"}
      title={
        p.settled
          ? "Position, derived from your comparisons. Open Rank"
          : "Somewhere in this band; these have not been compared with each other. Open Rank"
      }
      onClick={() => (tab.value = "rank")}
    >
      {p.label}
    </button>
  );
}

interface CardProps {
  candidate: Candidate;
  keys: string[];
  at: number | undefined;
  onPick: (n: number) => void;
  isNew: boolean;
}

function Card({ candidate: c, keys, at, onPick, isNew }: CardProps) {
  const on = blind.value;
  const title = displayTitle(c, on, blindNames.value);
  const shown: MediaItem | null = (at !== undefined ? c.media[at] : undefined) ?? c.media[faceIndex(c)] ?? null;
  const text = displayContent(c);
  const notes = displayNotes(c, on);
  const mask = on ? (text: string) => maskOwnName(text, c, title) : undefined;
  const isSelected = selected.value.has(c.id);
  const isFocused = focused.value === c.id;
  const el = useRef<HTMLElement>(null);

  // Arriving from the ranking screen: brought into view and marked for two seconds.
  useEffect(() => {
    if (!isFocused) return;
    el.current?.scrollIntoView?.({ behavior: "smooth", block: "center" });
    const timer = setTimeout(() => {
      if (focused.value === c.id) focused.value = null;
    }, 2000);
    return () => clearTimeout(timer);
  }, [isFocused]);

  const open = async () => {
    if (!shown) return;
    try {
      await api.openExternally({ candidate: c.id, media: shown.id });
    } catch (e) {
      failure.value = sentence(e);
    }
  };
  const classes = ["card", isSelected && "selected", isFocused && "focused", c.archived && "archived"].filter(Boolean);
  return (
    <article ref={el} class={classes.join(" ")} aria-label={title}>
      <button
        type="button"
        class="select"
        title={isSelected ? "Deselect" : "Select"}
        aria-pressed={isSelected}
        onClick={() => toggleSelected(c.id)}
      >
        {isSelected ? "✓" : ""}
      </button>
      {(shown !== null || text === null) && <MediaFrame media={shown} title={title} />}
      {c.media.length >= 2 && <MediaStrip media={c.media} at={c.media.indexOf(shown!)} onPick={onPick} />}
      <h3>{title}</h3>
      <p class="subtitle">{displaySubtitle(c, on)}</p>
      {keys.length > 0 && (
        <dl class="attributes">
          {keys.map((key) => (
            <div key={key} class="attribute-row">
              <dt>{humanKey(key)}</dt>
              <dd>
                <Value attribute={attributeShown(c, key, shown)} mask={mask} />
              </dd>
            </div>
          ))}
        </dl>
      )}
      <Content candidate={c} as={title} />
      {notes !== "" && (
        <section class="card-notes">
          <h4>Notes</h4>
          <p class="clamp-3">{notes}</p>
        </section>
      )}
      <div class="card-foot">
        <Position id={c.id} />
        {isNew && <span class="chip">New</span>}
      </div>
      {!on && (
        <div class="card-actions">
          {shown !== null && !shown.missing && (
            <button type="button" class="link" title="Open this file with the application registered for it" onClick={() => void open()}>
              Open file
            </button>
          )}
          <button
            type="button"
            class="link"
            title={
              c.archived
                ? "Put this back in play, with its stage and its comparisons intact"
                : "Set aside: out of the ranking and out of the questions, comparisons kept"
            }
            onClick={() => void apply(() => api.setCandidateArchived({ candidate: c.id, archived: !c.archived }))}
          >
            {c.archived ? "Restore" : "Archive"}
          </button>
          <button type="button" class="link" onClick={() => (editing.value = c.id)}>
            Edit
          </button>
        </div>
      )}
    </article>
  );
}

export function Cards() {
  const [sort, setSort] = useState<{ by: CardSort; reverse: boolean }>({ by: "rank", reverse: false });
  const [showArchived, setShowArchived] = useState(false);
  const [chosen, setChosen] = useState<Record<string, number>>({});
  const v = view.value;
  if (!v) return null;
  const all = v.candidates;
  const f = filters.value;
  const visible = applyFilters(all, f);
  const grid = sortCards(
    visible.filter((c) => showArchived || !c.archived),
    v.ranking.rows,
    all,
    sort.by,
    sort.reverse,
  );
  const active = all.filter((c) => !c.archived).length;
  const archived = all.length - active;
  const picked = all.filter((c) => selected.value.has(c.id));
  const restoring = picked.length > 0 && picked.every((c) => c.archived);
  const allKeys = attributeKeys(all);
  const keys = v.card_keys.length > 0 ? allKeys.filter((k) => v.card_keys.includes(k)) : allKeys;
  const filtering = isFiltering(f);

  const archiveSelection = async () => {
    const ids = picked.map((c) => c.id);
    await apply(() => api.setCandidatesArchived({ candidates: ids, archived: !restoring }));
    selected.value = new Set();
  };

  return (
    <section class="cards">
      <ReadingProgress />
      {all.length > 0 && <FilterBar sort={sort} setSort={setSort} />}
      <div class="toolbar">
        <DecisionName name={v.name} />
        <span class="muted">
          {filtering ? `${grid.length} of ${plural(active, "candidate", "candidates")}` : plural(active, "candidate", "candidates")}
          {picked.length > 0 && ` · ${picked.length} selected`}
        </span>
        {archived > 0 && (
          <button type="button" class="link" onClick={() => setShowArchived(!showArchived)}>
            {showArchived ? "Hide" : "Show"} archived ({archived})
          </button>
        )}
        {picked.length > 0 && (
          <>
            <button type="button" onClick={() => void archiveSelection()}>
              {restoring ? `Restore ${picked.length}` : `Archive ${picked.length}`}
            </button>
            <button type="button" class="link" onClick={() => (selected.value = new Set())}>
              Clear selection
            </button>
          </>
        )}
        <button type="button" class="primary" onClick={() => (importFlow.value = {})}>
          Add candidates
        </button>
      </div>
      {grid.length === 0 ? (
        filtering ? (
          <p class="muted empty-grid">Nothing matches those filters.</p>
        ) : (
          <div class="drop-zone">
            <Mark />
            <p>Drop a document or folder here.</p>
            <p class="muted">Choose whether it contains candidates or describes them.</p>
          </div>
        )
      ) : (
        <div class="grid">
          {grid.map((c) =>
            editing.value === c.id ? (
              <EditCard key={c.id} candidate={c} />
            ) : (
              <Card
                key={c.id}
                candidate={c}
                keys={keys}
                at={chosen[c.id]}
                onPick={(n) => setChosen({ ...chosen, [c.id]: n })}
                isNew={compared(c) === 0}
              />
            ),
          )}
        </div>
      )}
    </section>
  );
}
