// The one import dialog. A menu choice brings an intention, a drop brings a path; the
// dialog gathers the missing half (what kind of source, which path, how to read it),
// asks what only the person can answer, and then starts exactly one import: the folder
// import, the structured-file import or the reading of a document for candidates. What it
// holds and does is its model (importFlowModel.ts); here are its screens.
import { useEffect, useRef } from "preact/hooks";
import { importFlow } from "../front";
import { fileName } from "../sources";
import { type ImportSource, SOURCES, useImportFlow } from "./importFlowModel";
import { namesSummary } from "./names";
import "./ImportFlow.css";

function plural(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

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

export function ImportFlow() {
  const {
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
  } = useImportFlow();
  const listBox = useRef<HTMLTextAreaElement>(null);
  // The list box takes the keyboard as soon as it is offered.
  useEffect(() => {
    if (choices.useList) listBox.current?.focus();
  }, [choices.useList]);
  if (!flow) return null;
  const {
    relatedFiles,
    ocrImages,
    preview,
    inspecting,
    layout,
    pairing,
    structured,
    nameField,
    structuredInspecting,
    useList,
    text,
    loading,
  } = choices;
  const setRelatedFiles = (on: boolean) => change({ relatedFiles: on });
  const setOcrImages = (on: boolean) => change({ ocrImages: on });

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
                  onChange={(e) => change({ nameField: (e.currentTarget as HTMLSelectElement).value })}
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
              <Choice
                pressed={intent === "document"}
                title="Find candidates in its documents"
                lead="Read prose, CSV and JSON files together."
                onChoose={() => (importFlow.value = { ...flow, intent: "document" })}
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
                  onChoose={() => change({ layout: "folders" })}
                />
                <Choice
                  pressed={layout === "flat"}
                  title="Each file"
                  lead="Folders do not group the files."
                  onChoose={() => change({ layout: "flat" })}
                />
                <Choice
                  pressed={layout === "stems"}
                  title="Matching filenames"
                  lead="Files named alike become one candidate, whatever their format."
                  onChoose={() => change({ layout: "stems" })}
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

        {intent === "document" && (
          <div class="step">
            <Tick label="Use a candidate list" checked={useList} onChange={(on) => change({ useList: on })} />
            {useList && (
              <>
                <p class="note">Paste candidate names to check them against the document's subheadings.</p>
                <textarea
                  ref={listBox}
                  rows={6}
                  autofocus
                  aria-label="Candidate names"
                  placeholder={"Halworth\nBexmoor\nMarchbank"}
                  value={text}
                  onInput={(e) => change({ text: (e.currentTarget as HTMLTextAreaElement).value })}
                />
                <button type="button" class="link" disabled={loading} onClick={() => void loadList()}>
                  {loading ? "Reading the file…" : "Open a .csv or .txt"}
                </button>
                <p class="note names-summary">{namesSummary(names)}</p>
              </>
            )}
            <Tick label="Import related files" checked={relatedFiles} onChange={setRelatedFiles} />
            {relatedFiles && (
              <p class="note">
                Full candidate names match first. Otherwise, the longest unique whole-word match in a file or
                folder name is used. Ambiguous files are left out.
              </p>
            )}
          </div>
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
