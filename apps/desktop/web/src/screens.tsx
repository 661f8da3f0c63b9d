// Where each screen and each window-level part mounts: one line each. A part is a module
// of its own, so building it changes only its own file.
import type { ComponentType } from "preact";
import { GoalControl } from "./components/GoalControl";
import { ImportFlow } from "./components/ImportFlow";
import { ImportQuestion } from "./components/ImportQuestion";
import { Inspector } from "./components/Inspector";
import { Prune } from "./components/Prune";
import { RequirementsDialog } from "./components/RequirementsDialog";
import { Aside } from "./components/Aside";
import { Trouble } from "./components/Trouble";
import { Updated } from "./components/Updated";
import type { TabName } from "./state";
import { AB } from "./views/AB";
import { Cards } from "./views/Cards";
import { Connect } from "./views/Connect";
import { Guide } from "./views/Guide";
import { History } from "./views/History";
import { Rank } from "./views/Rank";
import { Preferences, Settings } from "./views/Settings";
// Fills the side panel's Corpus tab.
import "./views/corpus/CorpusTab";

// The screen for each value of `tab`.
export const SCREENS: Record<TabName, ComponentType> = {
  cards: Cards,
  ab: AB,
  rank: Rank,
  connect: Connect,
  history: History,
  settings: Settings,
  preferences: Preferences,
  help: Guide,
};

// The top tabs, in the order the work runs; "preferences" and "help" are reached from
// the sidebar's footer.
export const TABS: { tab: TabName; label: string }[] = [
  { tab: "cards", label: "Cards" },
  { tab: "ab", label: "A/B" },
  { tab: "rank", label: "Rank" },
  { tab: "connect", label: "Connect" },
  { tab: "history", label: "History" },
  { tab: "settings", label: "Setup" },
];

// Above the screen, after the failure and notice lines; each draws nothing when it has
// nothing to say.
export const ABOVE_SCREEN: ComponentType[] = [Trouble, Updated];

// The bottom bar's left end; the blind switch is the frame's own.
export const BOTTOM_BAR: ComponentType = GoalControl;

// The side panel on the right.
export const ASIDE: ComponentType = Aside;

// Outside the screen switch, so that they survive moving between tabs.
export const OVERLAYS: ComponentType[] = [
  Inspector,
  ImportQuestion,
  ImportFlow,
  Prune,
  RequirementsDialog,
];
