// The join screen: finding a host, asking it with the pairing code what it offers, joining
// one decision with the chosen senses, the six digits while the host compares them, and
// then judging one leased pair at a time. Before admission everything lives in this
// screen; after it, in the joining state, which outlives the view. Nothing is pushed:
// every change is polled. Whatever the host sent is drawn as text or as a picture or a
// player, never as markup.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { api } from "../../client";
import { Help } from "../../components/Help";
import { PairStage } from "../../components/PairStage";
import { Value } from "../../components/Value";
import { formatBytes, humanKey } from "../../format";
import { pinnedHelp } from "../../front";
import { heldActivation } from "../../keys";
import { imageIsDisplayable } from "../../media";
import { sentence } from "../../shell";
import { instance, joining } from "../../state";
import { stageKeyIgnored } from "../../stageKeys";
import type { Confirming, Found, Material, Next, Offer, Sense, Sided, Verdict, Where } from "../../types";
import {
  addressOf,
  candidatesWord,
  decodedText,
  DRAWN,
  figureKeys,
  figuresOf,
  itemOf,
  readable,
  said,
  senseLabel,
  SENSES,
  stagePair,
  statusLine,
  toggled,
  where,
} from "./joining";
import { useShown } from "./shown";
import { digits } from "./words";

export const AGAIN = 5000;
export const CONFIRMED_YET = 400;
export const HOSTS_EVERY = 2000;

export function JoinScreen() {
  return joining.connected.value ? <Judging /> : <Pairing />;
}

// ---- before admission -------------------------------------------------------------

interface Picked {
  at: Where;
  offer: Offer;
}

type Asked = { id: string; number: number } & (
  | { state: "asking" }
  | { state: "failed"; sentence: string }
  | { state: "offers"; offers: Offer[] }
);

function Pairing() {
  const [typed, setTyped] = useState("");
  const code = typed.trim();
  const [picked, setPicked] = useState<Picked | null>(null);
  const [senses, setSenses] = useState<Sense[]>([...DRAWN]);
  const [attempt, setAttempt] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<Confirming | null>(null);

  if (picked && confirming) {
    return (
      <Compare
        confirming={confirming}
        name={picked.offer.name}
        down={(failure) => {
          setConfirming(null);
          setAttempt(failure);
        }}
      />
    );
  }
  if (picked) {
    return (
      <Looking
        picked={picked}
        code={code}
        senses={senses}
        setSenses={setSenses}
        attempt={attempt}
        setAttempt={setAttempt}
        confirm={setConfirming}
        back={() => {
          setPicked(null);
          setAttempt(null);
        }}
      />
    );
  }
  return (
    <CodeForm
      typed={typed}
      setTyped={setTyped}
      code={code}
      pick={(p) => {
        setPicked(p);
        setSenses([...DRAWN]);
        setAttempt(null);
      }}
    />
  );
}

function CodeForm(props: { typed: string; setTyped: (t: string) => void; code: string; pick: (p: Picked) => void }) {
  const { code } = props;
  const [found, setFound] = useState<Found>({ listening: true, hosts: [] });
  const [asked, setAsked] = useState<Asked | null>(null);
  const [address, setAddress] = useState("");
  const [addressAnswer, setAddressAnswer] = useState<
    { state: "asking" } | { state: "failed"; sentence: string } | { state: "offers"; offers: Offer[]; at: Where } | null
  >(null);
  const hostAsks = useRef(0);
  const addressAsks = useRef(0);
  const shown = useShown();

  useEffect(() => {
    let out = false;
    const look = async () => {
      if (out) return;
      out = true;
      try {
        const answer = await api.joining.discoverHosts();
        if (shown.current) setFound(answer);
      } catch {
        // the list stays as it was; the next tick asks again
      } finally {
        out = false;
      }
    };
    void look();
    const timer = setInterval(() => void look(), HOSTS_EVERY);
    return () => clearInterval(timer);
  }, []);

  // A new code drops every answer to the old one, and any ask still out.
  const retype = (text: string) => {
    props.setTyped(text.toUpperCase());
    hostAsks.current++;
    addressAsks.current++;
    setAsked(null);
    setAddressAnswer(null);
  };

  const askHost = async (id: string, at: Where) => {
    const number = ++hostAsks.current;
    setAsked({ id, number, state: "asking" });
    try {
      const offers = await api.joining.offeredAt({ at, code });
      if (shown.current && hostAsks.current === number) setAsked({ id, number, state: "offers", offers });
    } catch (e) {
      if (shown.current && hostAsks.current === number)
        setAsked({ id, number, state: "failed", sentence: said(sentence(e)) });
    }
  };

  const at = addressOf(address);
  const askAddress = async () => {
    if (!at || code === "") return;
    const number = ++addressAsks.current;
    setAddressAnswer({ state: "asking" });
    try {
      const offers = await api.joining.offeredAt({ at, code });
      if (shown.current && addressAsks.current === number) setAddressAnswer({ state: "offers", offers, at });
    } catch (e) {
      if (shown.current && addressAsks.current === number)
        setAddressAnswer({ state: "failed", sentence: said(sentence(e)) });
    }
  };
  const lookingUp = addressAnswer?.state === "asking";

  return (
    <div class="join-screen">
      <section class="connect-block">
        <h2>
          Join a comparison{" "}
          <Help label="About joining a comparison">
            <strong>You receive pairs, not their workspace.</strong> Candidates and history stay with the host. You see
            only the evidence needed for each pair, and your answers return under your name.
          </Help>
        </h2>
        <p>
          Enter the code shown by the host. Choose their comparison, then check that both screens show the same six
          digits before they let you in.
        </p>
      </section>

      <section class="connect-block">
        <h2>
          Join code{" "}
          <Help label="About the pairing code">
            <strong>The code reveals what the host is sharing.</strong> It also puts your join request on their screen.
            You are admitted only after both of you compare the six digits shown next.
          </Help>
        </h2>
        <input
          type="text"
          class="code-field"
          aria-label="Join code"
          placeholder="XXXXXX"
          maxLength={12}
          autoComplete="off"
          spellcheck={false}
          value={props.typed}
          onInput={(e) => retype((e.target as HTMLInputElement).value)}
        />
      </section>

      <section class="connect-block" aria-label="On this network">
        <h2>
          On this network{" "}
          <Help label="About finding a host on the network">
            <strong>Nearby hosts appear automatically.</strong> Discovery reveals only a private handle and address. If
            guest or corporate wifi blocks discovery, enter the host's address below.
          </Help>
        </h2>
        {!found.listening ? (
          <p class="muted">
            This machine cannot hear the announcements, which usually means the network blocks them. Nothing is wrong
            with the host. Ask for its address and use the field below.
          </p>
        ) : found.hosts.length === 0 ? (
          <p class="muted">Looking for nearby hosts. If none appear, ask the host for their address and enter it below.</p>
        ) : (
          <ul class="hosts">
            {found.hosts.map((h) => {
              const mine = asked?.id === h.id ? asked : null;
              return (
                <li key={h.id} class="host">
                  <button
                    type="button"
                    class="host-row"
                    disabled={code === ""}
                    onClick={() => void askHost(h.id, h.at)}
                  >
                    <span class="handle">{h.id}</span>
                    <span class="host-state">
                      {code === "" ? "type the code above" : mine?.state === "asking" ? "asking..." : "See shared comparisons"}
                    </span>
                  </button>
                  {mine?.state === "failed" && (
                    <p class="failure" role="alert">
                      {mine.sentence}
                    </p>
                  )}
                  {mine?.state === "offers" &&
                    (mine.offers.length === 0 ? (
                      <p class="muted">nothing shared just now</p>
                    ) : (
                      <OfferButtons offers={mine.offers} pick={(offer) => props.pick({ at: h.at, offer })} />
                    ))}
                </li>
              );
            })}
          </ul>
        )}
      </section>

      <section class="connect-block" aria-label="By address">
        <h2>By address</h2>
        <p class="address-form">
          <input
            type="text"
            aria-label="Host address"
            placeholder="HOST:PORT"
            autoComplete="off"
            spellcheck={false}
            value={address}
            onInput={(e) => {
              setAddress((e.target as HTMLInputElement).value);
              addressAsks.current++;
              setAddressAnswer(null);
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter") void askAddress();
            }}
          />{" "}
          <button
            type="button"
            class="primary"
            disabled={!at || code === "" || lookingUp}
            onClick={() => void askAddress()}
          >
            {lookingUp ? "Looking…" : "Find host"}
          </button>
        </p>
        {address.trim() !== "" && !at && <p class="muted">An address and a port, written as host:port.</p>}
        {at && code === "" && <p class="muted">The pairing code above first. A host answers this to nobody without it.</p>}
        {addressAnswer?.state === "failed" && (
          <p class="failure" role="alert">
            {addressAnswer.sentence}
          </p>
        )}
        {addressAnswer?.state === "offers" &&
          (addressAnswer.offers.length === 0 ? (
            <p class="muted">That host is reachable but is not sharing a comparison.</p>
          ) : (
            <OfferButtons
              offers={addressAnswer.offers}
              pick={(offer) => props.pick({ at: addressAnswer.at, offer })}
            />
          ))}
      </section>
    </div>
  );
}

function OfferButtons({ offers, pick }: { offers: Offer[]; pick: (offer: Offer) => void }) {
  return (
    <ul class="offered">
      {offers.map((o) => (
        <li key={o.decision}>
          <button type="button" class="offer-pick" onClick={() => pick(o)}>
            <span class="offer-name">{o.name}</span> <span class="muted">{candidatesWord(o.candidates)}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}

function Looking(props: {
  picked: Picked;
  code: string;
  senses: Sense[];
  setSenses: (s: Sense[]) => void;
  attempt: string | null;
  setAttempt: (s: string | null) => void;
  confirm: (c: Confirming) => void;
  back: () => void;
}) {
  const { picked, senses } = props;
  const [asking, setAsking] = useState(false);
  const shown = useShown();

  const join = async () => {
    setAsking(true);
    props.setAttempt(null);
    try {
      const confirming = await api.joining.joinHost({
        at: picked.at,
        decision: picked.offer.decision,
        senses,
        code: props.code,
      });
      if (shown.current) props.confirm(confirming);
    } catch (e) {
      if (shown.current) props.setAttempt(said(sentence(e)));
    } finally {
      if (shown.current) setAsking(false);
    }
  };

  return (
    <div class="join-screen">
      <section class="connect-block">
        <h2 class="offer-heading">{picked.offer.name}</h2>
        <p class="muted">
          {candidatesWord(picked.offer.candidates)}, hosted at {where(picked.at)}
        </p>
      </section>
      <section class="connect-block">
        <h2>
          Answering as <span class="answering-as">{instance.value?.name ?? ""}</span>{" "}
          <Help label="About the name your answers are recorded under">
            <strong>This identifies your answers to the host.</strong> Change it under Settings. Existing answers keep
            the name they were originally recorded under.
          </Help>
        </h2>
      </section>
      <section class="connect-block">
        <h2>
          What you will look at{" "}
          <Help label="About what you will look at">
            <strong>The host sends only the evidence you select.</strong> Numbers and figures are the values recorded
            for each candidate, such as a price or a capacity, rather than files. Other files are anything Parimonde
            cannot show itself, such as Photoshop or Figma documents, and open in the application your computer uses
            for them. Your answers are recorded against what you chose, so another judge can assess the same pair using
            something different.
          </Help>
        </h2>
        <ul class="senses">
          {SENSES.map((s) => (
            <li key={s.sense}>
              <label>
                <input
                  type="checkbox"
                  checked={senses.includes(s.sense)}
                  onChange={(e) => props.setSenses(toggled(senses, s.sense, (e.target as HTMLInputElement).checked))}
                />{" "}
                {s.label}
                {s.hint && <span class="muted"> {s.hint}</span>}
              </label>
            </li>
          ))}
        </ul>
        {senses.length === 0 && <p class="muted">Choose at least one, or there is nothing you could be sent.</p>}
      </section>
      <section class="connect-block">
        <p>
          Pressing Join puts a request on their screen with six digits on it, and the same six on yours. They let you in
          by seeing that the two agree.
        </p>
        {props.attempt && (
          <p class="failure" role="alert">
            {props.attempt}
          </p>
        )}
        <p class="actions">
          <button type="button" class="primary" disabled={senses.length === 0 || asking} onClick={() => void join()}>
            {asking ? "Joining…" : "Join"}
          </button>{" "}
          <button type="button" class="link" onClick={props.back}>
            Pick a different comparison
          </button>
        </p>
      </section>
    </div>
  );
}

function Compare(props: { confirming: Confirming; name: string; down: (failure: string | null) => void }) {
  const up = useRef(true);
  const { down } = props;

  useEffect(() => {
    up.current = true;
    let out = false;
    const ask = async () => {
      if (out || !up.current) return;
      out = true;
      try {
        const answer = await api.joining.admittedYet();
        if (!up.current) return;
        if (answer.state === "in") {
          up.current = false;
          joining.admitted(answer.joined);
        } else if (answer.state === "given_up") {
          up.current = false;
          down(null);
        }
      } catch (e) {
        if (!up.current) return;
        up.current = false;
        down(said(sentence(e)));
      } finally {
        out = false;
      }
    };
    void ask();
    const timer = setInterval(() => void ask(), CONFIRMED_YET);
    return () => {
      up.current = false;
      clearInterval(timer);
    };
  }, []);

  const stop = () => {
    up.current = false;
    void api.joining.leave().catch(() => {});
    down(null);
  };

  return (
    <div class="join-screen">
      <section class="connect-block">
        <h2>
          Check these against their screen{" "}
          <Help label="About the six digits">
            <strong>Matching digits verify a direct connection.</strong> Compare them with the host's screen before they
            confirm you. Different digits mean the connection should be refused.
          </Help>
        </h2>
        <p class="digits join-digits">{digits(props.confirming.digits)}</p>
        <p>
          The person hosting “{props.name}” is being shown six digits as well. If theirs are these six, they let you in.
          If theirs are different, tell them to refuse: somebody else is between the two of you.
        </p>
        <p>
          Waiting for them to confirm…{" "}
          <button type="button" class="link" onClick={stop}>
            Stop waiting
          </button>
        </p>
      </section>
    </div>
  );
}

// ---- judging -------------------------------------------------------------------

function Judging() {
  const joined = joining.connected.value!;
  const current = joining.current.value;
  const comparison = current?.state === "comparison" ? current : null;
  const waiting = joining.answering.value === null && (current === null || current.state === "wait");
  const at = joining.session.value;

  // Asks at once on entering the wait, then every few seconds until a pair is on screen.
  useEffect(() => {
    if (!waiting) return;
    void joining.askForPair();
    const timer = setInterval(() => void joining.askForPair(), AGAIN);
    return () => clearInterval(timer);
  }, [waiting, at]);

  const criterion = comparison ? comparison.criterion : joined.criterion;
  const version = comparison ? comparison.criterion_version : joined.criterion_version;
  const line = joining.trouble.value ?? joining.refused.value;

  return (
    <div class="join-screen judging">
      <p class="judging-bar">
        <span class="where">{where(joined.at)}</span>
        {joined.withheld.length > 0 && (
          <span class="muted">
            This host does not send {joined.withheld.map((s) => senseLabel(s).toLowerCase()).join(" or ")}
          </span>
        )}
        {joining.receipt.value && <span class="receipt">{joining.receipt.value}</span>}
        <button type="button" class="link leave" onClick={() => joining.leave()}>
          Leave
        </button>
      </p>
      <h2 class="criterion">
        {criterion}
        {version > 1 && <span class="muted"> wording {version}</span>}
      </h2>
      {line && (
        <p class="failure" role="alert">
          {line}
        </p>
      )}
      {comparison ? <Comparison key={comparison.lease} comparison={comparison} /> : <Waiting wait={current} />}
    </div>
  );
}

function Waiting({ wait }: { wait: Next | null }) {
  const standing = wait?.state === "wait" ? wait.standing : null;
  const because = wait?.state === "wait" ? said(wait.because) : "";
  const asking = joining.askingFor.value !== null;
  return (
    <section class="connect-block waiting" aria-label="Waiting">
      <p>
        {standing?.goal_met ? "The host has what it needs. Nothing further is being asked." : "Nothing to judge just now."}{" "}
        <Help label="About waiting between comparisons">
          <strong>This is normal, not a fault.</strong> Other judges may be holding the remaining pairs. Stay connected
          and the next available comparison will appear automatically.
        </Help>
      </p>
      <p class="muted">
        {because !== "" && `${because} `}
        {asking ? "Asking again now." : "Checking again every few seconds."}
      </p>
      {standing && (
        <p class="standing">
          Settled {standing.settled} · Still unknown {standing.unknown}
          {standing.conflicts > 0 && ` · Judges disagreeing ${standing.conflicts}`}
        </p>
      )}
      <button type="button" class="link" disabled={asking} onClick={() => void joining.askForPair()}>
        Ask now
      </button>
    </section>
  );
}

type Pair = Extract<Next, { state: "comparison" }>;

const ANSWERS: { verdict: Verdict; label: string; key: string }[] = [
  { verdict: "LEFT", label: "Choose A", key: "←" },
  { verdict: "EQUAL", label: "Equal", key: "=" },
  { verdict: "SKIP", label: "Skip", key: "esc" },
  { verdict: "RIGHT", label: "Choose B", key: "→" },
];

// The verdict a key press gives, or none.
function verdictOf(e: KeyboardEvent): Verdict | null {
  switch (e.key) {
    case "ArrowLeft":
      return "LEFT";
    case "ArrowRight":
      return "RIGHT";
    case "=":
    case "+":
      return "EQUAL";
    case "Escape":
      return pinnedHelp.value > 0 ? null : "SKIP";
    default:
      return null;
  }
}

function Comparison({ comparison }: { comparison: Pair }) {
  const [note, setNote] = useState("");
  const noteNow = useRef(note);
  noteNow.current = note;
  const sending = joining.answering.value !== null;
  const staged = stagePair(comparison.left, comparison.right);

  // Listening from the moment the pair is drawn, not a frame later.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.repeat || e.metaKey || e.ctrlKey || e.altKey || stageKeyIgnored(e)) return;
      const verdict = verdictOf(e);
      if (verdict === null) return;
      e.preventDefault();
      void joining.answer(verdict, noteNow.current);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const figures: [ReturnType<typeof figuresOf>, ReturnType<typeof figuresOf>] = [
    figuresOf(comparison.left.body),
    figuresOf(comparison.right.body),
  ];
  const keys = figureKeys(figures[0], figures[1]);

  return (
    <section class="connect-block comparison" aria-label="Comparison">
      <div class="answers">
        {ANSWERS.map((a) => (
          <button
            type="button"
            key={a.verdict}
            class="answer"
            disabled={sending}
            onKeyDown={heldActivation}
            onClick={() => void joining.answer(a.verdict, note)}
          >
            {a.label} <kbd aria-hidden="true">{a.key}</kbd>
          </button>
        ))}
      </div>
      <p class="muted">
        {sending ? "Sending your answer…" : "All four are answers. Skip is recorded too."}{" "}
        <Help label="About skipping">
          <strong>Skip is a recorded answer.</strong> It tells the host that the pair was too close or the available
          evidence was insufficient. It does not choose either side.
        </Help>
      </p>
      {staged && <PairStage left={itemOf(staged[0])} right={itemOf(staged[1])} leftLabel="A" rightLabel="B" />}
      <div class="sides">
        <Candidate sided={comparison.left} label="A" figures={figures[0]} keys={keys} staged={staged?.[0] ?? null} />
        <Candidate sided={comparison.right} label="B" figures={figures[1]} keys={keys} staged={staged?.[1] ?? null} />
      </div>
      <textarea
        class="note kbd-guard"
        rows={2}
        aria-label="Why, if it is worth saying"
        placeholder="Read for anybody comparing your answer with somebody else's"
        value={note}
        onInput={(e) => setNote((e.target as HTMLTextAreaElement).value)}
      />
      <p class="muted status-line">{statusLine(comparison)}</p>
    </section>
  );
}

function Candidate(props: {
  sided: Sided;
  label: string;
  figures: ReturnType<typeof figuresOf>;
  keys: string[];
  staged: Material | null;
}) {
  const { sided, figures, keys } = props;
  const rows = readable(sided.body);
  const byKey = new Map(figures);
  const empty = rows.length === 0 && keys.length === 0 && sided.material.length === 0;
  return (
    <article class="side-card" aria-label={`Side ${props.label}`}>
      <h3 class="side-label">{props.label}</h3>
      {sided.material.map((m, i) => (
        <Evidence key={`${m.key}-${i}`} material={m} onStage={props.staged === m} />
      ))}
      {(rows.length > 0 || keys.length > 0) && (
        <dl class="fields">
          {rows.map((r, i) => (
            <div key={`r${i}`} class="field">
              <dt>{r.name}</dt>
              <dd>
                {r.text === null ? (
                  <span class="value none" title="Not recorded">
                    -
                  </span>
                ) : (
                  r.text
                )}
              </dd>
            </div>
          ))}
          {keys.map((k) => (
            <div key={`f${k}`} class="field figure">
              <dt>{humanKey(k)}</dt>
              <dd>
                <Value attribute={byKey.get(k) ?? null} />
              </dd>
            </div>
          ))}
        </dl>
      )}
      {empty && <p class="muted">The host sent nothing for this one that you were permitted to see.</p>}
    </article>
  );
}

// Whether the web view can show this piece itself.
function drawn(m: Material): boolean {
  if (m.source == null) return false;
  switch (m.sense) {
    case "IMAGE":
      return imageIsDisplayable(itemOf(m));
    case "AUDIO":
    case "VIDEO":
      return true;
    case "TEXT":
      return m.source.startsWith("data:text/");
    default:
      return false;
  }
}

function Evidence({ material: m, onStage }: { material: Material; onStage: boolean }) {
  const [opening, setOpening] = useState(false);
  const [failed, setFailed] = useState<string | null>(null);
  const shown = useShown();

  const open = async () => {
    setOpening(true);
    setFailed(null);
    try {
      await api.joining.openJoinedMaterial({ key: m.key, called: m.called });
    } catch (e) {
      if (shown.current) setFailed(said(sentence(e)));
    } finally {
      if (shown.current) setOpening(false);
    }
  };

  const caption = (
    <p class="evidence-caption">
      <span class="evidence-name">{m.called}</span> · {formatBytes(m.size)}
      {m.already_held && " already here"}
      {failed && (
        <span class="failure" role="alert">
          <br />
          {failed}
        </span>
      )}
    </p>
  );
  const openButton = (held: boolean, note: string) => (
    <p class="open-file">
      <button type="button" class="quiet" disabled={opening} onClick={() => void open()}>
        {opening ? (held ? "Opening…" : "Fetching…") : "Open file"}
      </button>{" "}
      <span class="muted">{note}</span>
    </p>
  );

  if (m.runs)
    return (
      <div class="evidence">
        {caption}
        <p class="muted">Not opened here: this kind of file can run programs on your computer.</p>
      </div>
    );
  if (m.on_open)
    return (
      <div class="evidence">
        {caption}
        {openButton(
          m.already_held,
          m.already_held ? "Opens in your own app" : "Fetched when you press it, then opens in your own app",
        )}
      </div>
    );
  if (m.source == null)
    return (
      <div class="evidence">
        {caption}
        <p class="muted">Named by the host and not sent.</p>
      </div>
    );
  if (!drawn(m))
    return (
      <div class="evidence">
        {caption}
        {openButton(true, "Opens in your own app")}
      </div>
    );
  return (
    <div class="evidence">
      {!onStage && <Drawn material={m} />}
      {caption}
    </div>
  );
}

function Drawn({ material: m }: { material: Material }) {
  const source = m.source!;
  switch (m.sense) {
    case "IMAGE":
      return <img class="evidence-picture" src={source} alt={m.called} />;
    case "AUDIO":
      return <audio class="evidence-player" src={source} controls preload="metadata" />;
    case "VIDEO":
      return <video class="evidence-player" src={source} controls preload="metadata" />;
    default:
      return <pre class="evidence-text">{decodedText(source)}</pre>;
  }
}
