// The Setup tab (`Settings`: what is true of the open comparison) and the application's
// Settings page (`Preferences`: what is true of the application).
import { useSignal } from "@preact/signals";
import { useEffect, useState } from "preact/hooks";
import { api } from "../client";
import { Help } from "../components/Help";
import { Section } from "../components/Section";
import { UpdateCheck } from "../components/UpdateCheck";
import { decision } from "../decision";
import { humanKey } from "../format";
import { attributeKeys } from "../media";
import { corresponds } from "../pairing";
import {
  apply,
  archiveDecision,
  blindByDefault,
  decisions,
  instance,
  nameInstance,
  renameDecision,
  setBlindByDefault,
  view,
} from "../state";
import type { Candidate, MediaKind, Pairing } from "../types";
import { NoticesList } from "./Notices";

// ---------------------------------------------------------------- Setup tab

// A field that commits when it is left; Enter leaves it.
function CommitField(props: {
  value: string;
  placeholder?: string;
  maxLength?: number;
  label: string;
  onCommit: (text: string) => void;
}) {
  const [text, setText] = useState(props.value);
  useEffect(() => setText(props.value), [props.value]);
  return (
    <input
      type="text"
      aria-label={props.label}
      placeholder={props.placeholder}
      maxLength={props.maxLength}
      value={text}
      onInput={(e) => setText((e.currentTarget as HTMLInputElement).value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") (e.currentTarget as HTMLInputElement).blur();
      }}
      onBlur={(e) => props.onCommit((e.currentTarget as HTMLInputElement).value)}
    />
  );
}

function NameSection() {
  const id = decision.value;
  const current = decisions.value.find((d) => d.id === id)?.name ?? "";
  return (
    <Section title="Name">
      <CommitField
        key={id}
        value={current}
        label="Name"
        onCommit={(text) => {
          const name = text.trim();
          if (name !== "" && name !== current) void renameDecision(id, name);
        }}
      />
    </Section>
  );
}

export const RULES: { rule: Pairing; label: string }[] = [
  { rule: "by_name", label: "Matching filenames" },
  { rule: "by_kind", label: "One of each kind" },
  { rule: "by_index", label: "Same position" },
];

// How often one rule finds a partner: every item position of every ordered pair of two
// different candidates with items.
export function reach(rule: Pairing, withItems: Candidate[]): { matched: number; total: number } {
  let matched = 0;
  let total = 0;
  for (const a of withItems) {
    for (const b of withItems) {
      if (a === b) continue;
      for (let at = 0; at < a.media.length; at++) {
        total++;
        if (corresponds([rule], a.media, b.media, at) !== null) matched++;
      }
    }
  }
  return { matched, total };
}

function reachText({ matched, total }: { matched: number; total: number }): string {
  if (matched === 0) return "matches nothing here";
  if (matched === total) return `matches every item, ${total} of ${total}`;
  return `matches ${matched} of ${total} items`;
}

// The rules tried strongest first: ticking keeps the fixed order, unticking the current.
export function toggledPairing(current: Pairing[], rule: Pairing): Pairing[] {
  if (current.includes(rule)) return current.filter((r) => r !== rule);
  return RULES.map((r) => r.rule).filter((r) => r === rule || current.includes(r));
}

function PairingSection() {
  const v = view.value!;
  const withItems = v.candidates.filter((c) => c.media.length > 1);
  const help = (
    <Help label="How files are paired">
      <p>
        <strong>How files are paired.</strong> When each candidate contains several files, A/B can
        line up corresponding items automatically. Enabled rules are tried from top to bottom, and
        the count beside each shows how often that rule applies here.
      </p>
      <dl>
        <dt>Matching filenames</dt>
        <dd>Match files with the same filename across candidates.</dd>
        <dt>One of each kind</dt>
        <dd>Match video with video, audio with audio, and image with image.</dd>
        <dt>Same position</dt>
        <dd>Match first with first, second with second, and so on.</dd>
      </dl>
    </Help>
  );
  return (
    <Section title="Item pairing" help={help}>
      {withItems.length < 2 ? (
        <p>
          Nothing to pair. This applies when candidates hold several files each, where an item of
          one can answer an item of another.
        </p>
      ) : (
        <ul class="checks">
          {RULES.map(({ rule, label }) => (
            <li key={rule}>
              <label>
                <input
                  type="checkbox"
                  checked={v.pairing.includes(rule)}
                  onChange={() => void apply(() => api.setPairing({ pairing: toggledPairing(v.pairing, rule) }))}
                />
                {label}
              </label>{" "}
              <span class="muted">{reachText(reach(rule, withItems))}</span>
            </li>
          ))}
        </ul>
      )}
    </Section>
  );
}

// The chosen facts after toggling one; all of them is sent as none, so the choice keeps
// meaning every fact after a later import adds a key.
export function toggledCardKeys(chosen: string[], all: string[], key: string): string[] {
  const start = chosen.length === 0 ? [...all] : [...chosen];
  const next = start.includes(key) ? start.filter((k) => k !== key) : [...start, key];
  return next.length === all.length ? [] : next;
}

function FactsSection() {
  const v = view.value!;
  const keys = attributeKeys(v.candidates);
  if (keys.length === 0) return null;
  const chosen = v.card_keys;
  return (
    <Section title="Facts on cards">
      <ul class="checks">
        {keys.map((key) => (
          <li key={key}>
            <label>
              <input
                type="checkbox"
                checked={chosen.length === 0 || chosen.includes(key)}
                onChange={() => void apply(() => api.setCardKeys({ keys: toggledCardKeys(chosen, keys, key) }))}
              />
              {humanKey(key)}
            </label>
          </li>
        ))}
      </ul>
      {chosen.length > 0 && (
        <button type="button" class="link" onClick={() => void apply(() => api.setCardKeys({ keys: [] }))}>
          Show every fact
        </button>
      )}
    </Section>
  );
}

const KINDS: { label: string; kind: MediaKind | null }[] = [
  { label: "Video", kind: "VIDEO" },
  { label: "Audio", kind: "AUDIO" },
  { label: "Image", kind: "IMAGE" },
  { label: "Text", kind: "TEXT" },
  { label: "Other", kind: null },
];

function HereSection() {
  const v = view.value!;
  const items = v.candidates.flatMap((c) => c.media);
  const named = new Set(KINDS.map((k) => k.kind).filter(Boolean));
  const missing = items.filter((m) => m.missing).length;
  return (
    <Section title="What is here">
      <dl class="facts">
        <dt>Candidates</dt>
        <dd>{v.candidates.length}</dd>
        <dt>Files</dt>
        <dd>{items.length}</dd>
        {items.length > 0 &&
          KINDS.map(({ label, kind }) => (
            <>
              <dt key={`${label}-t`}>{label}</dt>
              <dd key={`${label}-d`}>
                {items.filter((m) => (kind ? m.kind === kind : !named.has(m.kind))).length}
              </dd>
            </>
          ))}
        {missing > 0 && (
          <>
            <dt class="warning">Missing</dt>
            <dd class="warning">{missing} moved or deleted since import</dd>
          </>
        )}
      </dl>
    </Section>
  );
}

function ArchiveSection() {
  const id = decision.value;
  const archived = decisions.value.find((d) => d.id === id)?.archived === true;
  return (
    <Section title="Archive">
      {archived ? (
        <p>
          This comparison is archived. It still opens and still works; it stays out of the sidebar
          until you bring it back.
        </p>
      ) : (
        <p>Removes this comparison from the sidebar without deleting it. Everything inside remains intact.</p>
      )}
      <button type="button" onClick={() => void archiveDecision(id, !archived)}>
        {archived ? "Restore this comparison" : "Archive this comparison"}
      </button>
    </Section>
  );
}

export function Settings() {
  if (!view.value) return null;
  return (
    <div class="settings">
      <NameSection />
      <PairingSection />
      <FactsSection />
      <HereSection />
      <ArchiveSection />
    </div>
  );
}

// ---------------------------------------------------------------- application settings

function YourName() {
  const current = instance.value?.name ?? "";
  return (
    <Section
      title="Your name"
      prose="Used for comparisons you make from now on. Existing comparisons keep the name they were made under."
    >
      <CommitField
        value={current}
        label="Your name"
        placeholder="Your name"
        maxLength={60}
        onCommit={(text) => {
          const name = text.trim();
          if (name !== "") void nameInstance(name);
        }}
      />
    </Section>
  );
}

function NewComparisons() {
  return (
    <Section
      title="New comparisons"
      prose="Hide candidate identities when a comparison begins. Applies to future comparisons only."
    >
      <label>
        <input
          type="checkbox"
          checked={blindByDefault.value}
          onChange={(e) => setBlindByDefault((e.currentTarget as HTMLInputElement).checked)}
        />
        Start blind
      </label>
    </Section>
  );
}

function About() {
  const version = useSignal<string | null>(null);
  const showing = useSignal(false);
  useEffect(() => {
    api.appVersion().then(
      (v) => (version.value = v),
      () => {},
    );
  }, []);
  return (
    <Section title="About">
      <p>Parimonde{version.value !== null ? ` ${version.value}` : ""}</p>
      <p class="links">
        <button type="button" class="link" onClick={() => void api.openPrivacyPage().catch(() => {})}>
          Privacy
        </button>
        <button type="button" class="link" onClick={() => (showing.value = !showing.value)}>
          {showing.value ? "Hide notices" : "Open-source notices"}
        </button>
      </p>
      {showing.value && (
        <div class="notices">
          <p class="muted">
            Generated from this build, so these notices match what shipped. Anything with additional
            licence requirements is listed first.
          </p>
          <NoticesList />
        </div>
      )}
    </Section>
  );
}

export function Preferences() {
  return (
    <div class="settings">
      <YourName />
      <NewComparisons />
      <UpdateCheck />
      <About />
    </div>
  );
}
