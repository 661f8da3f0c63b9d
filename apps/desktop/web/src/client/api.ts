// `api`: the commands about this workspace. A function about one decision names the
// decision open at the moment of the call (never one captured earlier), unless it takes
// the decision as a parameter because its caller waits for something before invoking, or
// because it may name any row of the list.
//
// Every call names its command as a string literal and its camelCase keys in an object
// literal: the router's table test reads these calls and holds each against its row.
import type { SideViewing } from "../coverage";
import { decision } from "../decision";
import { invoke } from "../shell";
import type {
  Annotation,
  AudioAnalysis,
  BlockPlacement,
  CandidateStatus,
  DecisionRow,
  DecisionView,
  DocumentBlock,
  HistoryEntry,
  HistoryState,
  ImportAs,
  IngestOutcome,
  PairStanding,
  Pairing,
  RankingGoal,
  Requirement,
  StructuredPreview,
  Update,
} from "../types";
import { awaiting } from "./awaiting";

const open = () => decision.value;

// What a folder holds, as the import dialogs ask before importing it.
export interface FolderPreview {
  unambiguous: number;
  ambiguous: number;
  images: number;
  examples: string[];
  folders: number;
  pairable: boolean;
  pair_by_name: boolean;
  pair_by_kind: boolean;
  loose: number;
  folder_examples: string[];
}

// The texts of a candidate, as its editor sends them; subtitle and content may be null.
export interface CandidateTexts {
  title: string;
  subtitle: string | null;
  notes: string;
  content: string | null;
}

const view = {
  view: () => invoke<DecisionView>("decision_view", { decision: open() }),
};

const list = {
  decisions: () => invoke<DecisionRow[]>("list_decisions"),
  searchDecisions: (query: string) => invoke<DecisionRow[]>("search_decisions", { query }),
  createDecision: (name: string) => invoke<DecisionRow>("create_decision", { name }),
  rename: (name: string, forDecision = open()) =>
    invoke<DecisionView>("rename_decision", { decision: forDecision, name }),
  archiveDecision: (forDecision: string, archived: boolean) =>
    invoke<null>("archive_decision", { decision: forDecision, archived }),
  deleteArchivedDecision: (forDecision: string) =>
    invoke<null>("delete_archived_decision", { decision: forDecision }),
};

const candidates = {
  addCandidate: (title: string) =>
    invoke<DecisionView>("add_candidate", { decision: open(), title }),
  updateCandidate: (candidate: string, texts: CandidateTexts) =>
    invoke<DecisionView>("update_candidate", {
      decision: open(),
      candidate,
      title: texts.title,
      subtitle: texts.subtitle,
      notes: texts.notes,
      content: texts.content,
    }),
  setStatus: (candidate: string, status: CandidateStatus) =>
    invoke<DecisionView>("set_candidate_status", { decision: open(), candidate, status }),
  setArchived: (candidate: string, archived: boolean) =>
    invoke<DecisionView>("set_candidate_archived", { decision: open(), candidate, archived }),
  setArchivedMany: (ids: string[], archived: boolean) =>
    invoke<DecisionView>("set_candidates_archived", { decision: open(), candidates: ids, archived }),
  confirmCandidate: (candidate: string) =>
    invoke<DecisionView>("confirm_candidate", { decision: open(), candidate }),
  // The current notes on the candidate and its files, newest first.
  candidateAnnotations: (candidate: string) =>
    invoke<Annotation[]>("candidate_annotations", { decision: open(), candidate }),
  setAttribute: (candidate: string, key: string, text: string) =>
    invoke<DecisionView>("set_text_attribute", { decision: open(), candidate, key, text }),
  removeAttribute: (candidate: string, key: string) =>
    invoke<DecisionView>("remove_text_attribute", { decision: open(), candidate, key }),
  confirmAttribute: (candidate: string, key: string) =>
    invoke<DecisionView>("confirm_attribute", { decision: open(), candidate, key }),
};

const settings = {
  setGoal: (goal: RankingGoal) => invoke<DecisionView>("set_goal", { decision: open(), goal }),
  // null clears the criterion; its version is the core's.
  setCriterion: (criterion: string | null) =>
    invoke<DecisionView>("set_criterion", { decision: open(), criterion }),
  setCardKeys: (keys: string[]) =>
    invoke<DecisionView>("set_card_keys", { decision: open(), keys }),
  setPairing: (pairing: Pairing[]) =>
    invoke<DecisionView>("set_pairing", { decision: open(), pairing }),
  setRequirements: (requirements: Requirement[]) =>
    invoke<DecisionView>("set_requirements", { decision: open(), requirements }),
};

const judging = {
  // winner is a candidate id, or null for "equal"; positionA is the candidate shown on
  // side A; sides say what of each side was viewed.
  choose: (
    left: string,
    right: string,
    winner: string | null,
    blind: boolean,
    inPlace: boolean,
    positionA: string | null = null,
    sides: SideViewing[] = [],
  ) =>
    invoke<DecisionView>("record_choice", {
      decision: open(),
      left,
      right,
      winner,
      blind,
      inPlace,
      positionA,
      sides,
    }),
  skip: (left: string, right: string) =>
    invoke<DecisionView>("skip_comparison", { decision: open(), left, right }),
  noteBlind: (on: boolean) => invoke<null>("note_blind", { decision: open(), on }),
  pairStanding: (a: string, b: string) =>
    invoke<PairStanding>("pair_standing", { decision: open(), a, b }),
  comparisonNote: (left: string, right: string) =>
    invoke<string | null>("comparison_note", { decision: open(), left, right }),
  // An empty note clears it.
  setComparisonNote: (left: string, right: string, note: string) =>
    invoke<DecisionView>("set_comparison_note", { decision: open(), left, right, note }),
};

const history = {
  undo: () => invoke<DecisionView>("undo_last", { decision: open() }),
  redo: () => invoke<DecisionView>("redo_last", { decision: open() }),
  history: () => invoke<HistoryEntry[]>("decision_history", { decision: open() }),
  historyState: () => invoke<HistoryState>("history_state", { decision: open() }),
};

const files = {
  sourceIsFolder: (path: string) => invoke<boolean>("source_is_folder", { path }),
  inspectFolder: (path: string) => invoke<FolderPreview>("inspect_folder", { path }),
  inspectStructuredFile: (path: string) =>
    invoke<StructuredPreview>("inspect_structured_file", { path }),
  ingestFolder: (path: string, plan: ImportAs, ocrImages = false, forDecision = open()) =>
    invoke<IngestOutcome>("ingest_folder", { decision: forDecision, path, plan, ocrImages }),
  importStructuredFile: (path: string, nameField: string, relatedFiles = false, ocrImages = false) =>
    invoke<DecisionView>("import_structured_file", {
      decision: open(),
      path,
      nameField,
      relatedFiles,
      ocrImages,
    }),
  analysis: (media: string) => invoke<AudioAnalysis | null>("media_analysis", { media }),
  documentsRead: () => invoke<string[]>("documents_read", { decision: open() }),
  documentBlocks: (document: string) =>
    invoke<DocumentBlock[]>("document_blocks", { decision: open(), document }),
  // Each placement is the whole new holder set of one block.
  placeBlocks: (placements: BlockPlacement[]) =>
    invoke<DecisionView>("place_blocks", { decision: open(), placements }),
};

// Handing a recorded file to its registered application, folder readability, previews of
// camera-RAW pictures, the update check and the facts of About.
const desktop = {
  openExternally: (candidate: string, media: string, forDecision = open()) =>
    invoke<null>("open_externally", { decision: forDecision, candidate, media }),
  openDocumentExternally: (document: string, forDecision = open()) =>
    invoke<null>("open_document_externally", { decision: forDecision, document }),
  folderOfFileIsReadable: (path: string) => invoke<boolean>("folder_of_file_is_readable", { path }),
  rememberFolder: (path: string) => invoke<boolean>("remember_folder", { path }),
  derivePreviews: (forDecision = open()) =>
    invoke<number>("derive_previews", { decision: forDecision }),
  updateState: () => invoke<Update>("update_state"),
  setUpdateCheck: (on: boolean) => invoke<Update>("set_update_check", { on }),
  recheckUpdates: () => invoke<Update>("recheck_updates"),
  openDownloadPage: () => invoke<null>("open_download_page"),
  appVersion: () => invoke<string>("app_version"),
  openPrivacyPage: () => invoke<null>("open_privacy_page"),
};

// One object, one function per command, so screens write `api.choose(...)`. A feature
// area adds its part above and spreads it here.
export const api = {
  ...view,
  ...list,
  ...candidates,
  ...settings,
  ...judging,
  ...history,
  ...files,
  ...desktop,
  ...awaiting,
};
