// The Files panel's Corpus tab: this machine's files that the open decision uses, and
// what every machine taking part reported, grouped by content. It reads and never merges:
// nothing here removes a file, and every place a content was found is shown. Machines are
// told apart by installation id and spoken of by name.
import { useEffect, useState } from "preact/hooks";
import { api } from "../../client";
import { corpusTab } from "../../components/Aside";
import { Help } from "../../components/Help";
import { decision } from "../../decision";
import { formatBytes } from "../../format";
import { sentence } from "../../shell";
import { asideOpen, asideTab, failure, notice, sourceFocus, view } from "../../state";
import type { BlobRow, CorpusView, Instance, SeenRow } from "../../types";
import {
  awaitedIds,
  fileName,
  type Folder,
  type Leaf,
  leaves,
  localTree,
  nameCounts,
  nameList,
  thousands,
  whereFound,
} from "./corpus";
import "./corpus.css";

export const AGAIN_MS = 2000;

function CorpusBody() {
  const open = decision.value;
  const decisionView = view.value;
  const [read, setRead] = useState<{ decision: string; view: CorpusView } | null>(null);
  const [documents, setDocuments] = useState<string[] | null>(null);
  const shown = read !== null && read.decision === open ? read.view : null;

  useEffect(() => {
    let live = true;
    api.corpus.view({ decision: open }).then(
      (answer) => live && setRead({ decision: open, view: answer }),
      (e) => {
        if (live) failure.value = sentence(e);
      },
    );
    return () => {
      live = false;
    };
  }, [open]);

  useEffect(() => {
    let live = true;
    setDocuments(null);
    api.documentsRead({ decision: open }).then(
      (answer) => live && setDocuments(answer),
      (e) => {
        if (!live) return;
        setDocuments([]);
        failure.value = sentence(e);
      },
    );
    return () => {
      live = false;
    };
  }, [open, decisionView]);

  // Every answer carries every path, so nothing is read again while nobody is awaited.
  const awaited = awaitedIds(shown);
  useEffect(() => {
    if (awaited === "") return;
    let live = true;
    const timer = setInterval(() => {
      api.corpus.view({ decision: open }).then(
        (answer) => live && setRead({ decision: open, view: answer }),
        () => {
          // a repeated read that fails is tried again at the next tick
        },
      );
    }, AGAIN_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [open, awaited]);

  const forget = async (machine: Instance) => {
    const sent = open;
    try {
      const answer = await api.corpus.forget({ decision: sent, id: machine.id });
      if (decision.value !== sent) return;
      setRead({ decision: sent, view: answer });
      failure.value = null;
      notice.value = `Not waiting for ${machine.name} any more. What ${machine.name} already contributed stays.`;
    } catch (e) {
      if (decision.value === sent) failure.value = sentence(e);
    }
  };

  if (shown === null || documents === null) return <p class="muted">Reading what has been gathered…</p>;

  const files = leaves(documents, decisionView?.candidates ?? []);
  const empty = shown.collapsed.files === 0;
  return (
    <div class="corpus">
      {empty && files.length === 0 ? (
        <p class="muted">
          <strong>No files here yet.</strong> Files added to candidates appear here. Files reported by connected
          computers join them without crossing the network themselves.
        </p>
      ) : (
        <>
          {files.length > 0 && <LocalFiles files={files} />}
          {!empty && <Totals view={shown} />}
        </>
      )}
      {shown.awaiting.length > 0 && <Awaiting awaiting={shown.awaiting} forget={(m) => void forget(m)} />}
      {shown.contributions.length > 0 && <Contributions view={shown} />}
      {!empty && <Contents view={shown} />}
    </div>
  );
}

function Totals({ view: v }: { view: CorpusView }) {
  const c = v.collapsed;
  return (
    <div class="corpus-totals">
      <p>
        <strong>{thousands(c.files)}</strong> {c.files === 1 ? "file" : "files"} found across{" "}
        <strong>
          {c.machines} {c.machines === 1 ? "computer" : "computers"}
        </strong>
        .{" "}
        {c.duplicates === 0 ? (
          "Nothing was found in two places."
        ) : (
          <>
            <strong>{thousands(c.duplicates)}</strong> duplicates collapsed.
          </>
        )}
      </p>
      <p class="muted">
        {thousands(c.distinct)} distinct pieces of content
        {c.bytes_saved > 0 && ` · ${formatBytes(c.bytes_saved)} that nobody has to move`}
      </p>
    </div>
  );
}

function Awaiting({ awaiting, forget }: { awaiting: Instance[]; forget: (m: Instance) => void }) {
  const counts = nameCounts(awaiting);
  return (
    <div class="notice corpus-awaiting" role="status">
      <p>
        Waiting for {nameList(awaiting.map((m) => m.name))} to say what {awaiting.length === 1 ? "it holds" : "they hold"}
        . Nothing is read until every machine has, because a file that looks unique on one computer may be the same file
        that is on another.{" "}
        <Help label="What going ahead without a machine costs">
          Everything that machine has already contributed stays: the corpus records where content was found, not where
          it can be fetched from this minute. What you give up is the duplicates it would have revealed, because a file
          that looks unique here may be the same file that is on it, and nothing goes back to check once reading has
          started. If it reports later, its folders join the corpus like anybody else's.
        </Help>
      </p>
      <ul>
        {awaiting.map((m) => {
          const alike = counts.get(m.name) ?? 1;
          return (
            <li key={m.id} class="awaited">
              <span class="machine-name">{m.name}</span>
              {alike > 1 && <span class="muted"> one of {alike} computers with this name</span>}{" "}
              <button type="button" class="quiet" onClick={() => forget(m)}>
                Go ahead without {m.name}
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}

function Contributions({ view: v }: { view: CorpusView }) {
  const counts = nameCounts(v.contributions.map((c) => c.machine));
  const twice = [...counts.values()].some((n) => n > 1);
  return (
    <section class="corpus-contributions" aria-label="Contributed by">
      <h3>
        Contributed by{" "}
        {twice && (
          <Help label="Why two computers here have the same name">
            A computer is counted as an installation of Parimonde, not as a name. Somebody with a laptop and a desktop
            has usually called both of them the same thing, and so has the person at the next desk, so two rows here can
            carry one name and still be two different computers. The folders under each are what tell them apart.
            <dl>
              <dt>Nothing is merged on the strength of a name</dt>
              <dd>
                each computer contributes its own folders and is counted once. Rolling two of them together because they
                are called the same thing would produce a count that belongs to neither
              </dd>
              <dt>Renaming a computer does not make a new one</dt>
              <dd>what it contributed before the rename stays where it was, under whatever it is called now</dd>
            </dl>
          </Help>
        )}
      </h3>
      <ul>
        {v.contributions.map((c) => (
          <li key={c.machine.id} class="contribution">
            <p>
              <strong>{c.machine.name}</strong>{" "}
              <span class="muted">
                {thousands(c.files)} {c.files === 1 ? "file" : "files"} · {formatBytes(c.bytes)} · {thousands(c.hashed)}{" "}
                read
              </span>
            </p>
            <p class="roots">{c.roots.join(" · ")}</p>
            {c.behind && (
              <p class="muted">reported before the last folder was added, so duplicates with it have not been looked for yet</p>
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}

function Contents({ view: v }: { view: CorpusView }) {
  const shared = v.blobs.filter((b) => b.seen.length > 1);
  const single = v.blobs.filter((b) => b.seen.length === 1);
  const rest = single.length + v.unshared.length;
  return (
    <section class="corpus-contents" aria-label="In more than one place">
      <h3>
        In more than one place{" "}
        <Help label="Why both names are kept">
          The same content under two names is one file and two places it was found. Both names are kept because where a
          file lives is often the only thing that says what it was for, and because two options can legitimately carry
          the same document. Nothing here removes anything.
        </Help>
      </h3>
      {shared.length === 0 ? (
        <p class="muted">Nothing was found in two places.</p>
      ) : (
        <ul class="blobs">
          {shared.map((b) => (
            <Blob key={b.hash} blob={b} />
          ))}
        </ul>
      )}
      {rest > 0 && (
        <details class="folded">
          <summary>{thousands(rest)} more, each found in one place only</summary>
          <ul class="blobs">
            {single.map((b) => (
              <Blob key={b.hash} blob={b} />
            ))}
            {v.unshared.map((s, i) => (
              <li key={`u${i}`} class="blob">
                <p>
                  <span class="blob-name">{fileName(s.path)}</span> <span class="muted">{formatBytes(s.size)}</span>
                </p>
                <Sighting seen={s} />
              </li>
            ))}
          </ul>
        </details>
      )}
    </section>
  );
}

function Blob({ blob }: { blob: BlobRow }) {
  const first = blob.seen[0];
  return (
    <li class="blob">
      <p>
        <span class="blob-name">{first ? fileName(first.path) : blob.hash}</span>{" "}
        <span class="muted">{formatBytes(blob.size)}</span>
        {blob.seen.length > 1 && <span class="muted"> {whereFound(blob)}</span>}
      </p>
      <ul class="sightings">
        {blob.seen.map((s, i) => (
          <li key={i}>
            <Sighting seen={s} />
          </li>
        ))}
      </ul>
    </li>
  );
}

function Sighting({ seen }: { seen: SeenRow }) {
  return (
    <p class="sighting">
      <span class="machine-name">{seen.machine.name}</span>{" "}
      <span class="path" title={seen.path}>
        {seen.path}
      </span>
    </p>
  );
}

function LocalFiles({ files }: { files: Leaf[] }) {
  const tree = localTree(files);
  return (
    <section class="corpus-local" aria-label="In this comparison">
      <h3>In this comparison</h3>
      <FolderRows folder={tree} />
    </section>
  );
}

function FolderRows({ folder }: { folder: Folder }) {
  return (
    <ul class="tree">
      {folder.folders.map((f) => (
        <li key={`d${f.name}`} class="tree-folder">
          <details open>
            <summary>{f.name}</summary>
            <FolderRows folder={f} />
          </details>
        </li>
      ))}
      {folder.files.map((f) => (
        <li key={`f${f.path}`} class="tree-file">
          <LeafButton leaf={f} />
        </li>
      ))}
    </ul>
  );
}

function LeafButton({ leaf }: { leaf: Leaf }) {
  const media = leaf.media?.item ?? null;
  const missing = !leaf.document && media?.missing === true;
  const note = leaf.document
    ? "document"
    : missing
      ? "unavailable"
      : media?.size_bytes == null
        ? (media?.kind ?? "").toLowerCase()
        : formatBytes(media.size_bytes);

  const press = async () => {
    if (leaf.document) {
      asideOpen.value = true;
      asideTab.value = "document";
      sourceFocus.value = { document: leaf.path, block: "", hue: 210 };
      return;
    }
    if (!leaf.media) return;
    try {
      await api.openExternally({ decision: decision.value, candidate: leaf.media.candidate, media: leaf.media.item.id });
    } catch (e) {
      failure.value = sentence(e);
    }
  };

  return (
    <button type="button" class="leaf" title={leaf.path} disabled={missing} onClick={() => void press()}>
      <span class="leaf-name">{leaf.name}</span> <span class="muted">{note}</span>
    </button>
  );
}

function CorpusHelp() {
  return (
    <Help label="How files are gathered across machines">
      <strong>Files are identified by content, not location.</strong> If two files have the same bytes, Parimonde treats
      them as the same file even if they have different names or live on different machines.
      <dl>
        <dt>Nothing is uploaded</dt>
        <dd>Machines exchange only paths, sizes and checksums to work out what they already share. File contents stay where they are.</dd>
        <dt>Large folders are handled efficiently</dt>
        <dd>Sizes are compared first; only files whose sizes appear more than once are read.</dd>
        <dt>Duplicates are kept</dt>
        <dd>Matching files are counted, not removed. The same document can legitimately belong to more than one candidate.</dd>
        <dt>Every path is preserved</dt>
        <dd>If the same file appears in several places, all of those locations are kept rather than one being chosen as canonical.</dd>
      </dl>
    </Help>
  );
}

corpusTab.Body = CorpusBody;
corpusTab.Help = CorpusHelp;
