// A workspace without decisions: the decision list and a way to begin; the list's
// Settings and Help buttons still reach their pages.
import { Mark } from "../components/Mark";
import { Sidebar } from "../components/Sidebar";
import { tab } from "../state";
import { Guide } from "./Guide";
import { Preferences } from "./Settings";

export function EmptyWorkspace() {
  const page = tab.value === "preferences" ? Preferences : tab.value === "help" ? Guide : null;
  if (page) {
    const Page = page;
    return (
      <div class="shell">
        <Sidebar />
        <div class="main-column">
          <div class="scroller">
            <div class="top-bar drag-region" />
            <main class="screen">
              <Page />
            </main>
          </div>
        </div>
      </div>
    );
  }
  return (
    <div class="shell">
      <Sidebar />
      <div class="empty-workspace drag-region">
        <Mark size={148} />
        <h1>What are you comparing?</h1>
        <p class="muted">Choose New comparison on the left to get started.</p>
      </div>
    </div>
  );
}
