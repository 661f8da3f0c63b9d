// The decision list on the left: search, open, create, rename, archive, restore and
// delete comparisons, and the way to the application's Settings and Help pages.
import { useSignal } from "@preact/signals";
import { useEffect, useRef } from "preact/hooks";
import { api } from "../client";
import { NameField } from "./NameField";
import { decision } from "../decision";
import { platformKeyLabels } from "../keys";
import {
  archiveDecision,
  decisions,
  deleteArchivedDecision,
  editing,
  newDecision,
  openDecision,
  renameDecision,
  tab,
} from "../state";
import type { DecisionRow } from "../types";
import { ConfirmDelete } from "./ConfirmDelete";

const KEY = "parimonde.sidebar";
const SEARCH_DELAY_MS = 120;

function storedCollapsed(): boolean {
  try {
    return localStorage.getItem(KEY) === "collapsed";
  } catch {
    return false;
  }
}

function Row(props: {
  row: DecisionRow;
  searching: boolean;
  onDelete: (row: DecisionRow) => void;
}) {
  const { row, searching } = props;
  const renaming = useSignal(false);
  const open = row.id === decision.value;
  const faint = !searching && row.archived;
  const classes = ["row", open ? "open" : "", faint ? "archived" : ""].filter(Boolean).join(" ");
  return (
    <li class={classes}>
      {renaming.value ? (
        <NameField
          initial={row.name}
          label="Rename comparison"
          onCommit={(text) => {
            renaming.value = false;
            const name = text.trim();
            if (name !== "" && name !== row.name) void renameDecision(row.id, name);
          }}
          onCancel={() => (renaming.value = false)}
        />
      ) : (
        <button
          type="button"
          class="row-open"
          aria-current={open ? "true" : undefined}
          title={`${row.name} (double-click to rename)`}
          onClick={() => void openDecision(row.id)}
          onDblClick={() => (renaming.value = true)}
        >
          <span class="row-name">{row.name}</span>
          {searching && row.archived && <span class="badge">Archived</span>}
          {row.candidates > 0 && <span class="row-count">{row.candidates}</span>}
        </button>
      )}
      <button
        type="button"
        class="row-action"
        title={row.archived ? "Bring this comparison back" : "Put this comparison away"}
        onClick={() => void archiveDecision(row.id, !row.archived)}
      >
        {row.archived ? "↩" : "×"}
      </button>
      {row.archived && (
        <button
          type="button"
          class="row-action row-delete"
          title="Permanently delete this comparison"
          aria-label={`Permanently delete ${row.name}`}
          onClick={() => props.onDelete(row)}
        >
          🗑
        </button>
      )}
    </li>
  );
}

export function Sidebar() {
  const collapsed = useSignal(storedCollapsed());
  const query = useSignal("");
  const results = useSignal<DecisionRow[] | null>(null);
  const showArchived = useSignal(false);
  const naming = useSignal(false);
  const deleting = useSignal<DecisionRow | null>(null);
  const search = useRef<HTMLInputElement>(null);
  const asked = useRef(0);

  const setCollapsed = (on: boolean) => {
    collapsed.value = on;
    try {
      localStorage.setItem(KEY, on ? "collapsed" : "open");
    } catch {
      // the rail keeps its state for this session
    }
  };

  // Ctrl or Command with K, anywhere in the window, goes to the search field.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== "k") return;
      e.preventDefault();
      if (collapsed.value) setCollapsed(false);
      setTimeout(() => {
        search.current?.focus();
        search.current?.select();
      });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // A query waits 120 ms after the last change; a slow answer never overwrites a newer.
  const trimmed = query.value.trim();
  useEffect(() => {
    const mine = ++asked.current;
    if (trimmed === "") {
      results.value = null;
      return;
    }
    const timer = setTimeout(() => {
      api.searchDecisions({ query: trimmed }).then(
        (rows) => {
          if (asked.current === mine) results.value = rows;
        },
        () => {
          if (asked.current === mine) results.value = [];
        },
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [trimmed]);

  const footer = (name: "preferences" | "help", icon: string, label: string) => (
    <button
      type="button"
      class={tab.value === name ? "footer-button selected" : "footer-button"}
      title={label}
      onClick={() => {
        editing.value = null;
        tab.value = name;
      }}
    >
      <span aria-hidden="true">{icon}</span> {label}
    </button>
  );

  if (collapsed.value) {
    return (
      <aside class="sidebar collapsed">
        <button type="button" title="Show comparisons" onClick={() => setCollapsed(false)}>
          ›
        </button>
      </aside>
    );
  }

  const all = decisions.value;
  const searching = trimmed !== "";
  const archivedCount = all.filter((d) => d.archived).length;
  const rows = searching
    ? (results.value ?? [])
    : all.filter((d) => showArchived.value || !d.archived);
  const keys = platformKeyLabels();

  return (
    <aside class="sidebar">
      <header class="sidebar-header drag-region">
        <h2>Comparisons</h2>
        <button type="button" title="Hide comparisons" onClick={() => setCollapsed(true)}>
          ‹
        </button>
      </header>
      {all.length > 0 && (
        <div class="search">
          <span class="search-icon" aria-hidden="true">
            ⌕
          </span>
          <input
            ref={search}
            type="search"
            placeholder="Search"
            aria-label="Search comparisons"
            value={query.value}
            onInput={(e) => (query.value = (e.currentTarget as HTMLInputElement).value)}
            onKeyDown={(e) => {
              if (e.key === "Escape") {
                e.preventDefault();
                query.value = "";
                (e.currentTarget as HTMLInputElement).blur();
              }
            }}
          />
          {query.value !== "" ? (
            <button
              type="button"
              title="Clear search"
              onClick={() => {
                query.value = "";
                search.current?.focus();
              }}
            >
              ×
            </button>
          ) : (
            <kbd class="hint">{keys.mod}K</kbd>
          )}
        </div>
      )}
      <ul class="rows">
        {rows.map((row) => (
          <Row key={row.id} row={row} searching={searching} onDelete={(r) => (deleting.value = r)} />
        ))}
      </ul>
      {searching && results.value !== null && results.value.length === 0 && (
        <p class="muted">No comparisons match.</p>
      )}
      {!searching && archivedCount > 0 && (
        <button
          type="button"
          class="link archived-toggle"
          aria-pressed={showArchived.value}
          onClick={() => (showArchived.value = !showArchived.value)}
        >
          {showArchived.value ? "Hide" : "Show"} archived ({archivedCount})
        </button>
      )}
      {naming.value ? (
        <NameField
          initial=""
          label="New comparison"
          placeholder="What are you comparing?"
          onCommit={(text) => {
            naming.value = false;
            const name = text.trim();
            if (name !== "") void newDecision(name);
          }}
          onCancel={() => (naming.value = false)}
        />
      ) : (
        <button type="button" class="new-comparison" onClick={() => (naming.value = true)}>
          + New comparison
        </button>
      )}
      <div class="sidebar-footer">
        {footer("preferences", "⚙", "Settings")}
        {footer("help", "?", "Help")}
      </div>
      {deleting.value && (
        <ConfirmDelete
          row={deleting.value}
          onClose={() => (deleting.value = null)}
          onDelete={(row) => {
            deleting.value = null;
            void deleteArchivedDecision(row.id);
          }}
        />
      )}
    </aside>
  );
}
