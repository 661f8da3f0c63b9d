// The standing list of documents a reading got nothing out of, each with the sentence the
// reader gave. It stays until dismissed, or until a new reading, an import or another
// decision replaces it; it never clears itself as notices do. Under blind nothing that
// names a file is drawn.
import { blind, unread } from "../state";
import { Help } from "./Help";
import "./sources.css";

const TERMS: [string, string][] = [
  [
    "Nothing to read",
    "The file opened, but it contained no usable prose or no clear set of options. Reading it again will give the same result.",
  ],
  [
    "Page could not be read clearly enough",
    "Scans and photographs are read from their pixels. If confidence is too low, Parimonde ignores the page rather than risk extracting the wrong text. A cleaner scan or a text-based PDF usually fixes this.",
  ],
  [
    "Page format could not be opened",
    "Some PDFs store pages in a format Parimonde cannot decode. Re-export the PDF, or save the page as a normal image and import that instead.",
  ],
  [
    "Character recognition could not start",
    "A bundled reading model is missing or damaged. Reinstalling Parimonde restores it without affecting your comparisons or files.",
  ],
];

export function Trouble() {
  const list = unread.value;
  if (list.length === 0) return null;
  const named = !blind.value;
  const n = list.length;
  return (
    <section class="trouble" role="status">
      <p class="trouble-lead">
        <strong>{n === 1 ? "1 document could not be read." : `${n} documents could not be read.`}</strong>{" "}
        <Help label="Why this happens">
          <strong>Empty and unreadable are different.</strong> Parimonde tells you which happened so you know whether
          trying again can help.
          <dl>
            {TERMS.map(([term, says]) => [<dt key={`t${term}`}>{term}</dt>, <dd key={`d${term}`}>{says}</dd>])}
          </dl>
        </Help>
      </p>
      <ul class="trouble-list">
        {list.map((u, i) => (
          <li key={i}>
            {named && <span class="trouble-document">{u.document} </span>}
            <span class="trouble-why">{u.why}</span>
          </li>
        ))}
      </ul>
      <button type="button" class="link" onClick={() => (unread.value = [])}>
        Dismiss
      </button>
    </section>
  );
}
