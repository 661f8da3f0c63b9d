// The one import dialog. A menu choice brings an intention, a drop brings a path; the
// dialog gathers the missing half (what kind of source, which path, how to read it),
// asks what only the person can answer, and then starts exactly one import: the folder
// import or the structured-file import. Reading candidates out of a document is offered
// once its command is routed.
import { useEffect, useRef, useState } from "preact/hooks";
import { api } from "../client";
import { useDialog } from "../dialog";
import { type ImportFlow as Flow, importFlow } from "../front";
import { dialogs, sentence } from "../shell";
import { apply, failure, runImport, view } from "../state";
import type { FolderPreview, ImportAs, Pairing, StructuredPreview } from "../types";
import { fileName } from "../sources";
import "./ImportFlow.css";

export type ImportSource = NonNullable<Flow["source"]>;
export type ImportIntent = NonNullable<Flow["intent"]>;
export type Layout = "flat" | "folders" | "stems";

const PAIRING_ORDER: Pairing[] = ["by_name", "by_kind", "by_index"];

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
}

export function isReady(r: Readiness): boolean {
  const { path, source, intent } = r.flow;
  if (!path || !source || !intent) return false;
  // Reading a document for candidates waits for its command.
  if (intent === "document") return false;
  if (source === "folder" && intent === "candidates" && (!r.preview || !r.layout)) return false;
  if (source === "structured" && (!r.structured || !r.nameField)) return false;
  return true;
}

function plural(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

const SOURCES: { source: ImportSource; intent?: ImportIntent; title: string; lead: string }[] = [
  { source: "folder", title: "Folder", lead: "Choose one folder as the source." },
  {
    source: "structured",
    intent: "candidates",
    title: "CSV or JSON",
    lead: "Choose the field that names each candidate.",
  },
];

const CHOOSE_LINK: Record<ImportSource, string> = {
  folder: "Choose folder",
  structured: "Choose file",
  document: "Choose document",
};

function Choice(props: {
  pressed: boolean;
  disabled?: boolean;
  title: string;
  lead: string;
  onChoose: () => void;
}) {
  return (
    <button
      type="button"
      class={props.pressed ? "choice selected" : "choice"}
      aria-pressed={props.pressed}
      disabled={props.disabled}
      onClick={props.onChoose}
    >
      <span class="choice-title">{props.title}</span>
      <span class="choice-lead">{props.lead}</span>
    </button>
  );
}

function Tick(props: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  detail?: string;
  onChange: (on: boolean) => void;
}) {
  return (
    <label class={props.disabled ? "tick disabled" : "tick"}>
      <input
        type="checkbox"
        checked={props.checked}
        disabled={props.disabled}
        onChange={(e) => props.onChange((e.currentTarget as HTMLInputElement).checked)}
      />
      <span>{props.label}</span>
      {props.detail && <span class="tick-detail">{props.detail}</span>}
    </label>
  );
}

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

export function ImportFlow() {
  const flow = importFlow.value;
  const frame = useRef<HTMLDivElement>(null);
  const [relatedFiles, setRelatedFiles] = useState(false);
  const [ocrImages, setOcrImages] = useState(false);
  const [preview, setPreview] = useState<FolderPreview | null>(null);
  const [inspecting, setInspecting] = useState(false);
  const [layout, setLayout] = useState<Layout | null>(null);
  const [pairing, setPairing] = useState<Pairing[]>([]);
  const [pairingTouched, setPairingTouched] = useState(false);
  const [structured, setStructured] = useState<StructuredPreview | null>(null);
  const [nameField, setNameField] = useState("");
  const [structuredInspecting, setStructuredInspecting] = useState(false);
  const asked = useRef(0);

  const open = flow !== null;
  const path = flow?.path || undefined;
  const source = flow?.source;
  const intent = flow?.intent;

  const close = () => (importFlow.value = null);
  useDialog(frame, open ? "import" : null, close);

  // Every opening starts with the boxes unticked and nothing of an earlier table.
  useEffect(() => {
    if (!open) return;
    setRelatedFiles(false);
    setOcrImages(false);
    setStructured(null);
    setNameField("");
    setStructuredInspecting(false);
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
      setPreview(null);
      setLayout(null);
      setPairing([...(view.peek()?.pairing ?? [])]);
      setPairingTouched(false);
      inspect(api.inspectFolder({ path }), setInspecting, (answer) => {
        setPreview(answer);
        if (answer.images === 0) setOcrImages(false);
        setLayout(presetLayout(answer));
      });
    } else if (source === "structured") {
      setStructured(null);
      setNameField("");
      inspect(api.inspectStructuredFile({ path }), setStructuredInspecting, setStructured);
    }
  }, [path, source]);

  if (!flow) return null;

  const ready = isReady({ flow, preview, layout, structured, nameField });

  const chooseSource = (next: (typeof SOURCES)[number]) => {
    const keep = source === undefined || source === next.source;
    importFlow.value = {
      path: keep ? flow.path : "",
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

  const togglePairing = (rule: Pairing, on: boolean) => {
    setPairingTouched(true);
    setPairing((now) => PAIRING_ORDER.filter((r) => (r === rule ? on : now.includes(r))));
  };

  const start = async () => {
    if (!ready || !path) return;
    close();
    if (source === "structured") {
      await apply(() => api.importStructuredFile({ path, nameField, relatedFiles, ocrImages }));
    } else if (layout) {
      await runImport(path, PLANS[layout], ocrImages);
      if (pairingTouched) await apply(() => api.setPairing({ pairing }));
    }
  };

  return (
    <div
      ref={frame}
      class="scrim"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <section class="dialog import-flow" role="dialog" aria-modal="true" aria-labelledby="import-title">
        <h2 id="import-title">Add candidates</h2>
        <p class="lead">Choose a document, folder, CSV or JSON file.</p>

        <div class="choices" role="group" aria-label="Source">
          {SOURCES.map((s) => (
            <Choice
              key={s.source}
              pressed={source === s.source}
              title={s.title}
              lead={s.lead}
              onChoose={() => chooseSource(s)}
            />
          ))}
        </div>

        <div class="source-row">
          <span class="source-name">{path ? fileName(path.replace(/[/\\]+$/, "")) : "No source chosen"}</span>
          <button type="button" class="link" disabled={!source} onClick={() => void pick()}>
            {CHOOSE_LINK[source ?? "folder"]}
          </button>
        </div>

        {source === "structured" && path && (
          structuredInspecting || !structured ? (
            structuredInspecting && <p class="muted">Reading the fields…</p>
          ) : (
            <div class="step">
              <label class="field">
                <span>Which field names each candidate?</span>
                <select
                  value={nameField}
                  onChange={(e) => setNameField((e.currentTarget as HTMLSelectElement).value)}
                >
                  <option value="">Choose a field</option>
                  {structured.fields.map((f) => (
                    <option key={f} value={f}>
                      {f}
                    </option>
                  ))}
                </select>
              </label>
              <p class="note">
                {plural(structured.records, "record", "records")}. Other fields become candidate details
                and source text.
              </p>
              <Tick label="Import related files" checked={relatedFiles} onChange={setRelatedFiles} />
              {relatedFiles && (
                <p class="note">
                  Candidate names are matched against whole words in nearby file and folder names.
                  Ambiguous files are left out.
                </p>
              )}
            </div>
          )
        )}

        {source === "document" && (
          <p class="note">The first heading names the document. Each direct subheading becomes a candidate.</p>
        )}

        {source === "folder" && (
          <div class="step">
            <p class="question">How should Parimonde read it?</p>
            <div class="choices" role="group" aria-label="How to read the folder">
              <Choice
                pressed={intent === "candidates"}
                title="Use its contents as candidates"
                lead="Each file or subfolder becomes a candidate."
                onChoose={() => (importFlow.value = { ...flow, intent: "candidates" })}
              />
            </div>
          </div>
        )}

        {source === "folder" && intent === "candidates" && path && (
          inspecting || !preview ? (
            inspecting && <p class="muted">Reading the folder…</p>
          ) : (
            <div class="step">
              <p class="question">What is one candidate?</p>
              <div class="choices" role="group" aria-label="What is one candidate">
                <Choice
                  pressed={layout === "folders"}
                  disabled={preview.folders === 0}
                  title="Each subfolder"
                  lead={
                    preview.folders === 0
                      ? "No subfolders found."
                      : `${plural(preview.folders, "candidate", "candidates")}; loose files are left out.`
                  }
                  onChoose={() => setLayout("folders")}
                />
                <Choice
                  pressed={layout === "flat"}
                  title="Each file"
                  lead="Folders do not group the files."
                  onChoose={() => setLayout("flat")}
                />
                <Choice
                  pressed={layout === "stems"}
                  title="Matching filenames"
                  lead="Files named alike become one candidate, whatever their format."
                  onChoose={() => setLayout("stems")}
                />
              </div>
              {layout === "folders" && preview.pairable && (
                <fieldset class="pairing">
                  <legend>Pair matching items</legend>
                  <p class="note">Optional. Enabled rules run top to bottom.</p>
                  <Tick
                    label="Matching filenames"
                    detail={preview.pair_by_name ? "match files named alike" : "no matching filenames found"}
                    disabled={!preview.pair_by_name}
                    checked={pairing.includes("by_name")}
                    onChange={(on) => togglePairing("by_name", on)}
                  />
                  <Tick
                    label="One of each kind"
                    detail={
                      preview.pair_by_kind
                        ? "match image with image, audio with audio, and video with video"
                        : "the folders do not contain one of each kind"
                    }
                    disabled={!preview.pair_by_kind}
                    checked={pairing.includes("by_kind")}
                    onChange={(on) => togglePairing("by_kind", on)}
                  />
                  <Tick
                    label="Same position"
                    detail="match first with first, second with second"
                    checked={pairing.includes("by_index")}
                    onChange={(on) => togglePairing("by_index", on)}
                  />
                </fieldset>
              )}
            </div>
          )
        )}

        <Tick key="ocr" label="Read text in images with OCR" checked={ocrImages} onChange={setOcrImages} />
        {ocrImages && (
          <p class="note">Recognised text becomes source text. Images without readable text are left unchanged.</p>
        )}

        <div class="dialog-buttons">
          <button type="button" onClick={close}>
            Cancel
          </button>
          <button type="button" class="primary" disabled={!ready} onClick={() => void start()}>
            Add candidates
          </button>
        </div>
      </section>
    </div>
  );
}
