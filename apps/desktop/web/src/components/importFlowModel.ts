// The import dialog's model: what the person has chosen so far (the flow in front.ts:
// source, intent, path) and, for this opening, what was read of the source and how to
// read it, with the list of names a document is checked against; whether it is ready; and
// the one import or reading it starts.
import { useEffect, useRef, useState } from "preact/hooks";
import { api } from "../client";
import { useDialog } from "../dialog";
import { type ImportFlow as Flow, importFlow } from "../front";
import { dialogs, sentence } from "../shell";
import { apply, failure, runImport, runStructuredImport, view } from "../state";
import type { FolderPreview, ImportAs, Pairing, StructuredPreview } from "../types";
import { namesIn } from "./names";
import { readDocument } from "./proposing";

export type ImportSource = NonNullable<Flow["source"]>;
export type ImportIntent = NonNullable<Flow["intent"]>;
export type Layout = "flat" | "folders" | "stems";

export const PAIRING_ORDER: Pairing[] = ["by_name", "by_kind", "by_index"];

const DOCUMENT_FILES = [
  "md", "txt", "markdown", "text", "pdf", "docx", "pages", "rtf", "html", "htm", "png", "jpg",
  "jpeg", "webp", "bmp", "gif", "tif", "tiff", "wav", "mp3", "m4a", "aac", "flac", "ogg", "mp4",
  "mov", "m4v", "webm",
];

export const PLANS: Record<Layout, ImportAs> = {
  folders: { layout: "folders" },
  stems: { layout: "stems" },
  flat: { layout: "flat", text: "candidates" },
};

// The layout a folder's preview settles by itself: subfolders and nothing loose are one
// candidate each, no subfolders means every file is; both leave the choice to the person.
export function presetLayout(preview: FolderPreview): Layout | null {
  if (preview.folders > 0 && preview.loose === 0) return "folders";
  if (preview.folders === 0) return "flat";
  return null;
}

export interface Readiness {
  flow: Flow;
  preview: FolderPreview | null;
  layout: Layout | null;
  structured: StructuredPreview | null;
  nameField: string;
  useList: boolean;
  names: readonly string[];
}

export function isReady(r: Readiness): boolean {
  const { path, source, intent } = r.flow;
  if (!path || !source || !intent) return false;
  if (source === "folder" && intent === "candidates" && (!r.preview || !r.layout)) return false;
  if (source === "structured" && (!r.structured || !r.nameField)) return false;
  if (intent === "document" && r.useList && r.names.length === 0) return false;
  return true;
}

export const SOURCES: { source: ImportSource; intent?: ImportIntent; title: string; lead: string }[] = [
  {
    source: "document",
    intent: "document",
    title: "Single document",
    lead: "Read candidates from document subheadings.",
  },
  { source: "folder", title: "Folder", lead: "Choose one folder as the source." },
  {
    source: "structured",
    intent: "candidates",
    title: "CSV or JSON",
    lead: "Choose the field that names each candidate.",
  },
];

// The file picker's answer as one path, or null when it was cancelled.
function onePath(answer: string | string[] | null): string | null {
  if (Array.isArray(answer)) return answer[0] ?? null;
  return answer;
}

async function choosePath(source: ImportSource): Promise<string | null> {
  if (source === "folder") {
    return onePath(await dialogs.open({ title: "Choose a folder to import", directory: true, multiple: false }));
  }
  const file = onePath(
    await dialogs.open(
      source === "structured"
        ? {
            title: "Choose structured candidate data",
            filters: [{ name: "Structured data", extensions: ["csv", "json"] }],
          }
        : { title: "Choose a file to import", filters: [{ name: "Files", extensions: DOCUMENT_FILES }] },
    ),
  );
  if (file === null) return null;
  // Media beside a chosen file are read too, so the folder around it must be listable.
  if (!(await api.folderOfFileIsReadable({ path: file }))) {
    const folder = onePath(
      await dialogs.open({
        title: "Choose the folder holding the media, so it can be read too",
        directory: true,
        multiple: false,
      }),
    );
    if (folder !== null) await api.rememberFolder({ path: folder });
  }
  return file;
}

// What one opening of the dialog holds beside the flow.
interface Choices {
  relatedFiles: boolean;
  ocrImages: boolean;
  preview: FolderPreview | null;
  inspecting: boolean;
  layout: Layout | null;
  pairing: Pairing[];
  pairingTouched: boolean;
  structured: StructuredPreview | null;
  nameField: string;
  structuredInspecting: boolean;
  // The list of names a document is checked against, as the box holds it.
  useList: boolean;
  text: string;
  loading: boolean;
}

// Every opening starts with the boxes unticked and nothing of an earlier table.
const OPENING: Partial<Choices> = {
  relatedFiles: false,
  ocrImages: false,
  structured: null,
  nameField: "",
  structuredInspecting: false,
  useList: false,
  text: "",
  loading: false,
};

const FRESH: Choices = {
  relatedFiles: false,
  ocrImages: false,
  preview: null,
  inspecting: false,
  layout: null,
  pairing: [],
  pairingTouched: false,
  structured: null,
  nameField: "",
  structuredInspecting: false,
  useList: false,
  text: "",
  loading: false,
};

export function useImportFlow() {
  const flow = importFlow.value;
  const frame = useRef<HTMLDivElement>(null);
  const [choices, setChoices] = useState<Choices>(FRESH);
  const change = (patch: Partial<Choices>) => setChoices((now) => ({ ...now, ...patch }));
  const asked = useRef(0);

  const open = flow !== null;
  const path = flow?.path || undefined;
  const source = flow?.source;
  const intent = flow?.intent;

  const close = () => (importFlow.value = null);
  useDialog(frame, open ? "import" : null, close);

  useEffect(() => {
    if (open) change(OPENING);
  }, [open]);

  // Looking into the source whenever it changes; an answer about an earlier choice is
  // not this one's.
  useEffect(() => {
    const mine = ++asked.current;
    // A look into the source: busy while it runs, its answer taken only while it is about
    // the current choice; a refusal goes to the failure line, a success clears it.
    function inspect<T>(ask: Promise<T>, busy: (on: boolean) => void, take: (answer: T) => void) {
      busy(true);
      ask.then(
        (answer) => {
          if (asked.current !== mine) return;
          take(answer);
          busy(false);
          failure.value = null;
        },
        (e) => {
          if (asked.current !== mine) return;
          busy(false);
          failure.value = sentence(e);
        },
      );
    }
    if (!path) return;
    if (source === "folder") {
      change({ preview: null, layout: null, pairing: [...(view.peek()?.pairing ?? [])], pairingTouched: false });
      inspect(
        api.inspectFolder({ path }),
        (inspecting) => change({ inspecting }),
        (answer) =>
          change({
            preview: answer,
            layout: presetLayout(answer),
            ...(answer.images === 0 ? { ocrImages: false } : {}),
          }),
      );
    } else if (source === "structured") {
      change({ structured: null, nameField: "" });
      inspect(
        api.inspectStructuredFile({ path }),
        (structuredInspecting) => change({ structuredInspecting }),
        (structured) => change({ structured }),
      );
    }
  }, [path, source]);

  const { preview, layout, structured, nameField, useList } = choices;
  const names = namesIn(choices.text);
  const ready = flow !== null && isReady({ flow, preview, layout, structured, nameField, useList, names });

  const chooseSource = (next: (typeof SOURCES)[number]) => {
    const keep = source === undefined || source === next.source;
    importFlow.value = {
      path: keep ? flow?.path : "",
      source: next.source,
      intent: next.intent,
    };
  };

  const pick = async () => {
    if (!source) return;
    try {
      const chosen = await choosePath(source);
      if (chosen !== null && importFlow.peek()) importFlow.value = { ...importFlow.peek()!, path: chosen };
    } catch (e) {
      failure.value = sentence(e);
    }
  };

  // A file of names fills the box: after what it holds, or in place of a blank box.
  const loadList = async () => {
    try {
      const file = onePath(
        await dialogs.open({
          title: "Which file holds the candidate names?",
          filters: [{ name: "Lists", extensions: ["csv", "txt", "tsv", "text", "md", "markdown"] }],
        }),
      );
      if (file === null) return;
      change({ loading: true });
      const loaded = await api.readListFile({ path: file });
      setChoices((now) => ({
        ...now,
        text: now.text.trim() === "" ? loaded : `${now.text.trimEnd()}\n${loaded}`,
      }));
    } catch (e) {
      failure.value = sentence(e);
    } finally {
      change({ loading: false });
    }
  };

  const togglePairing = (rule: Pairing, on: boolean) =>
    setChoices((now) => ({
      ...now,
      pairingTouched: true,
      pairing: PAIRING_ORDER.filter((r) => (r === rule ? on : now.pairing.includes(r))),
    }));

  const start = async () => {
    if (!ready || !path) return;
    close();
    const { relatedFiles, ocrImages, pairing, pairingTouched } = choices;
    if (intent === "document") {
      await readDocument(path, useList ? names : [], relatedFiles, ocrImages);
    } else if (source === "structured") {
      await runStructuredImport({ path, nameField, relatedFiles, ocrImages });
    } else if (layout) {
      await runImport(path, PLANS[layout], ocrImages);
      if (pairingTouched) await apply(() => api.setPairing({ pairing }));
    }
  };

  return {
    flow,
    frame,
    path,
    source,
    intent,
    choices,
    change,
    names,
    ready,
    close,
    chooseSource,
    pick,
    loadList,
    togglePairing,
    start,
  };
}
