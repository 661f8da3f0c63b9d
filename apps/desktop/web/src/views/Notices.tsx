// The notices owed to the authors of the software the program is built from, read from
// the document generated with the build.
import type { ComponentChildren } from "preact";
import { useSignal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { api } from "../client";
import type { NoticeEntry, Notices } from "../types";
import { sentence } from "../shell";

const byName = (a: NoticeEntry, b: NoticeEntry) => a.name.localeCompare(b.name);
const lines = (c: NoticeEntry["copyright"]) => (c === undefined ? [] : Array.isArray(c) ? c : [c]);
const NO_LICENCE = "no licence declared";

// A fold starts closed; a count of 0 shows no number.
function Fold(props: { label: string; count?: number; children: ComponentChildren }) {
  const open = useSignal(false);
  return (
    <div class="fold">
      <button
        type="button"
        class="fold-button"
        aria-expanded={open.value}
        onClick={() => (open.value = !open.value)}
      >
        <span>{props.label}</span>
        {props.count !== undefined && props.count > 0 && <span class="fold-count">{props.count}</span>}
      </button>
      {open.value && <div class="fold-body">{props.children}</div>}
    </div>
  );
}

function Packages({ list, note }: { list: NoticeEntry[]; note: string }) {
  const groups = new Map<string, NoticeEntry[]>();
  for (const e of list) {
    const licence = e.licence || NO_LICENCE;
    groups.set(licence, [...(groups.get(licence) ?? []), e]);
  }
  return (
    <>
      <p class="muted">{note}</p>
      {[...groups.keys()].sort().map((licence) => (
        <div class="licence-group" key={licence}>
          <h4>{licence}</h4>
          <ul>
            {groups
              .get(licence)!
              .sort(byName)
              .map((e) => (
                <li key={e.name}>
                  {e.name} {e.version}
                  {e.gate ? ` only with ${e.gate}` : ""}
                  {lines(e.copyright).map((l) => (
                    <div class="copyright">{l}</div>
                  ))}
                </li>
              ))}
          </ul>
        </div>
      ))}
    </>
  );
}

export function NoticesBody({ doc }: { doc: Notices }) {
  const concerns = doc.concerns.filter((c) => c.verdict === "weak-copyleft").sort(byName);
  const models = doc.models.filter((m) => m.how !== "planned");
  const core = doc.debian ?? [];
  const ui = doc.npm ?? [];
  const texts = Object.keys(doc.texts).sort();
  return (
    <div class="notices-list">
      {concerns.length > 0 && (
        <Fold label="Components with additional licence requirements" count={concerns.length}>
          <p class="muted">
            These keep their own licence and ship unchanged. Where a licence asks for the source to
            stay available, its link is given.
          </p>
          <ul>
            {concerns.map((e) => (
              <li key={e.name}>
                {e.name} {e.version} {e.licence}
                {lines(e.copyright).map((l) => (
                  <div class="copyright">{l}</div>
                ))}
                {e.url && <div>Source available: {e.url}</div>}
              </li>
            ))}
          </ul>
        </Fold>
      )}
      {models.length > 0 && (
        <Fold label="Bundled models" count={models.length}>
          <p class="muted">
            Installed with the application, so a scan reads them with the network off. Nothing in a
            dependency list mentions them, which is why they are named here. Each ships unchanged
            under its own licence.
          </p>
          <ul>
            {models.map((m) => (
              <li key={m.name}>
                {m.name} {m.licence}
                {lines(m.copyright).map((l) => (
                  <div class="copyright">{l}</div>
                ))}
                {m.url && <div>Source: {m.url}</div>}
                <div>{m.kind === "binary" ? "Prebuilt binary linked at build time" : "Bundled model weights"}</div>
              </li>
            ))}
          </ul>
        </Fold>
      )}
      <Fold label="Linked into the application" count={core.length}>
        <Packages
          list={core}
          note="These are linked into the application. Where a package offers a choice of licence, the choice is shown as written rather than resolved to one."
        />
      </Fold>
      <Fold label="Part of the interface" count={ui.length}>
        <Packages
          list={ui}
          note="These are part of the interface. Build tooling is not listed because it is not shipped."
        />
      </Fold>
      <Fold label="Licence texts" count={texts.length}>
        <p class="muted">
          One copy of each. The copyright lines differ from package to package and are listed against
          each above; the terms do not.
        </p>
        {texts.map((t) => (
          <Fold label={t} key={t}>
            <pre class="licence-text">{doc.texts[t]}</pre>
          </Fold>
        ))}
        {doc.unbundled.length > 0 && (
          <p class="muted">
            Named but not reproduced: {doc.unbundled.join(", ")}. Each appears only as the unchosen
            half of a choice, alongside a licence whose text is above.
          </p>
        )}
      </Fold>
    </div>
  );
}

export function NoticesList() {
  const doc = useSignal<Notices | null>(null);
  const error = useSignal<string | null>(null);
  useEffect(() => {
    api.thirdPartyNotices().then(
      (d) => (doc.value = d),
      (e) => (error.value = sentence(e)),
    );
  }, []);
  if (error.value !== null) {
    return (
      <p class="warning">The list of third-party software could not be read: {error.value}</p>
    );
  }
  if (doc.value === null) return <p class="muted">Reading the list of third-party software.</p>;
  return <NoticesBody doc={doc.value} />;
}
