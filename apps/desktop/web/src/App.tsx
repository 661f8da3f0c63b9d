// The page's root: which whole-window state to draw, the working shell's layout, and the
// window-level behaviour (undo keys, dragging by the empty chrome, dropping a path).
import { useEffect } from "preact/hooks";
import { api } from "./client";
import { Sidebar } from "./components/Sidebar";
import { decision, restoreDecision } from "./decision";
import { classifyDrop } from "./drop";
import { importFlow, somethingIsInFront } from "./front";
import { undoesItsOwn } from "./keys";
import { ABOVE_SCREEN, ASIDE, BOTTOM_BAR, OVERLAYS, SCREENS, TABS } from "./screens";
import { onDragDrop, windowing } from "./shell";
import {
  archiveDecision,
  blind,
  decisions,
  editing,
  failure,
  history,
  instance,
  load,
  notice,
  redoLast,
  setBlind,
  tab,
  undoLast,
  view,
  workspaceReady,
} from "./state";
import { EmptyWorkspace } from "./views/EmptyWorkspace";
import { stepLabel } from "./views/history/entries";
import { Naming } from "./views/Naming";

// Presses here never start a window drag: they belong to the control.
const CONTROLS = "button, input, select, textarea, a, label";

function useWindowBehaviour() {
  useEffect(() => {
    restoreDecision();
    void load();

    let unlisten: (() => void) | null = null;
    try {
      unlisten = onDragDrop((event) => {
        if (event.type !== "drop" || event.paths.length === 0) return;
        const path = event.paths[0];
        api.sourceIsFolder({ path }).then(
          (isFolder) => (importFlow.value = classifyDrop(path, isFolder)),
          () => (importFlow.value = { path }),
        );
      });
    } catch {
      // a page without the window's bridge takes no drops
    }

    const onKey = (e: KeyboardEvent) => {
      if (!(e.metaKey || e.ctrlKey) || e.key.toLowerCase() !== "z") return;
      if (somethingIsInFront() || undoesItsOwn(e.target)) return;
      e.preventDefault();
      void (e.shiftKey ? redoLast() : undoLast());
    };
    const onMouse = (e: MouseEvent) => {
      if (e.button !== 0 || !(e.target instanceof Element)) return;
      if (!e.target.closest(".drag-region") || e.target.closest(CONTROLS)) return;
      void windowing.startDragging().catch(() => {});
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", onMouse);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", onMouse);
      try {
        unlisten?.();
      } catch {
        // nothing to give back
      }
    };
  }, []);
}

export function App() {
  useWindowBehaviour();

  // A refusal of the name belongs beside the field, so the naming screen stands before
  // the workspace's failure line and keeps the person able to try again.
  if (instance.value !== null && instance.value.name === "") return <Naming />;
  if (failure.value !== null && view.value === null) {
    return (
      <p class="window-line failure" role="alert">
        Could not open the workspace: {failure.value}
      </p>
    );
  }
  if (workspaceReady.value && decisions.value.length === 0) return <EmptyWorkspace />;
  if (view.value === null || instance.value === null) {
    return <p class="window-line muted">Opening workspace…</p>;
  }
  return <WorkingShell />;
}

// Every tab shows the decision except these.
const NOT_THE_DECISION = new Set(["connect", "help", "preferences"]);

// Undo or Redo: disabled with nothing to do, its tooltip the step it would take.
function Step(props: { label: "Undo" | "Redo"; line: string | null; run: () => unknown }) {
  const { label, line } = props;
  return (
    <button
      type="button"
      class="link"
      disabled={line === null}
      title={line === null ? `Nothing to ${label.toLowerCase()}` : `${label}: ${stepLabel(line, blind.value)}`}
      onClick={() => void props.run()}
    >
      {label}
    </button>
  );
}

function TopBar() {
  return (
    <nav class="top-bar drag-region" aria-label="Screens">
      <div class="tabs" role="tablist">
        {TABS.map(({ tab: name, label }) => (
          <button
            type="button"
            role="tab"
            key={name}
            class={tab.value === name ? "tab selected" : "tab"}
            aria-selected={tab.value === name}
            onClick={() => {
              tab.value = name;
              editing.value = null;
            }}
          >
            {label}
          </button>
        ))}
      </div>
      <div class="undo-redo">
        <Step label="Undo" line={history.value.undo} run={undoLast} />
        <Step label="Redo" line={history.value.redo} run={redoLast} />
      </div>
    </nav>
  );
}

function WorkingShell() {
  const Screen = SCREENS[tab.value];
  const Bottom = BOTTOM_BAR;
  const Aside = ASIDE;
  const open = decisions.value.find((d) => d.id === decision.value);
  const archived = !NOT_THE_DECISION.has(tab.value) && open?.archived === true;
  // The history screen re-reads when it is made, so it is made afresh after a change.
  const screenKey =
    tab.value === "history" ? `history-${view.value?.ranking.stats.direct_relations}` : tab.value;
  return (
    <div class="shell">
      <Sidebar />
      <div class="main-column">
        {/* Outside the scrolled part, so nothing that sticks to its top can cover the tabs. */}
        <TopBar />
        <div class="scroller">
          {archived && (
            <p class="archived-line">
              This comparison is archived. It still works, and it stays out of the sidebar until
              you bring it back.{" "}
              <button
                type="button"
                class="link"
                onClick={() => void archiveDecision(decision.value, false)}
              >
                Restore
              </button>
            </p>
          )}
          {failure.value !== null && (
            <p class="failure" role="alert">
              {failure.value}
            </p>
          )}
          {notice.value !== null && (
            <p class="notice" role="status" onClick={() => (notice.value = null)}>
              {notice.value}
            </p>
          )}
          {ABOVE_SCREEN.map((Part, i) => (
            <Part key={i} />
          ))}
          <main class="screen">
            <Screen key={screenKey} />
          </main>
        </div>
        <footer class="bottom-bar drag-region">
          <Bottom />
          <label class="blind-switch" title="Hide names, filenames and notes across every view">
            <input
              type="checkbox"
              checked={blind.value}
              onChange={(e) => void setBlind((e.currentTarget as HTMLInputElement).checked)}
            />
            Blind
          </label>
        </footer>
      </div>
      <Aside />
      {OVERLAYS.map((Part, i) => (
        <Part key={i} />
      ))}
    </div>
  );
}
