// The host screen: offering the open decision to colleagues on this network, drawn from
// one hosting record at a time. It asks for the record when shown and every two seconds
// after, replaces it with every answer, and reloads the workspace when the judges' count
// of answers moves, because their verdicts land in this workspace's history.
import { useEffect, useRef, useState } from "preact/hooks";
import { api } from "../../client";
import { Help } from "../../components/Help";
import { decision } from "../../decision";
import { sentence } from "../../shell";
import { decisions, load } from "../../state";
import type { HostingStatus } from "../../types";
import { Evaluator } from "./Evaluator";
import { useShown } from "./shown";
import { answeredSum, desks, digits, evidenceLabel, expiry, judgeName, kindWords } from "./words";
import "./connect.css";

export const POLL_MS = 2000;

export const NOT_HOSTING: HostingStatus = {
  code: null,
  expires: null,
  port: null,
  address: null,
  advertised: false,
  handle: null,
  offers: [],
  judges: [],
  requests: [],
};

type Pending = HostingStatus["requests"][number];

export function HostScreen() {
  const [status, setStatus] = useState<HostingStatus>(NOT_HOSTING);
  const [trouble, setTrouble] = useState<string | null>(null);
  const [working, setWorking] = useState(false);
  const shown = useShown();
  // Answers land in the order they were asked: a poll that was slower than an action
  // must not bring back what the action just changed.
  const order = useRef({ asked: 0, landed: 0 });

  const land = (ticket: number, answer: HostingStatus): boolean => {
    if (!shown.current || ticket < order.current.landed) return false;
    order.current.landed = ticket;
    setStatus(answer);
    return true;
  };

  useEffect(() => {
    let counted = -1;
    let polling = false;
    const poll = async () => {
      if (polling || !shown.current) return;
      polling = true;
      const ticket = ++order.current.asked;
      let answer: HostingStatus;
      try {
        answer = await api.hosting.status();
      } catch {
        return; // the last record stays; the next poll tries again
      } finally {
        polling = false;
      }
      if (!land(ticket, answer)) return;
      const sum = answeredSum(answer);
      if (counted !== -1 && sum !== counted) void load();
      counted = sum;
    };
    void poll();
    const timer = setInterval(() => void poll(), POLL_MS);
    return () => clearInterval(timer);
  }, []);

  const act = async (run: () => Promise<HostingStatus>) => {
    setWorking(true);
    setTrouble(null);
    const ticket = ++order.current.asked;
    try {
      land(ticket, await run());
    } catch (e) {
      if (shown.current) setTrouble(sentence(e));
    } finally {
      if (shown.current) setWorking(false);
    }
  };

  const open = decision.value;
  const name = decisions.value.find((d) => d.id === open)?.name ?? "this comparison";
  const offering = status.offers.some((o) => o.decision === open);
  const share = () => act(() => api.hosting.offer({ decision: open }));

  return (
    <div class="host-screen">
      <section class="connect-block">
        <h2>
          Share this comparison for judging{" "}
          <Help label="About sharing a comparison">
            <strong>Only the current pair is shared.</strong> Candidates and history stay on this computer. You approve
            each colleague before they begin, and confirmed connections are encrypted.
          </Help>
        </h2>
        {offering ? (
          <p>“{name}” is being shared on this network. Send the join code below to a colleague.</p>
        ) : status.offers.length === 0 ? (
          <>
            <p>
              Colleagues see one pair at a time, with only the material needed to judge it. Their answers return here
              under their names.
            </p>
            <button type="button" class="primary" disabled={working} onClick={() => void share()}>
              {working ? "Starting…" : `Share “${name}”`}
            </button>
          </>
        ) : (
          <p>“{name}” is not being shared. Add it to the shared comparisons below when you are ready.</p>
        )}
        {trouble !== null && (
          <p class="failure" role="alert">
            {trouble}
          </p>
        )}
      </section>

      {status.requests.length > 0 && (
        <Requests
          requests={status.requests}
          confirm={(r) => act(() => api.hosting.confirm({ request: r }))}
          refuse={(r) => act(() => api.hosting.refuse({ request: r }))}
        />
      )}

      {status.code !== null && (
        <Invitation status={status} code={status.code} working={working} renew={() => act(() => api.hosting.newCode())} />
      )}

      {status.code !== null && <Evaluator key={status.code} />}

      {status.offers.length > 0 && (
        <section class="connect-block" aria-label="Shared comparisons">
          <h2>Shared comparisons</h2>
          <ul class="offers">
            {status.offers.map((o) => (
              <li key={o.decision}>
                <span class="offer-name">{o.name}</span>{" "}
                <span class="muted">{o.candidates === 1 ? "1 candidate" : `${o.candidates} candidates`}</span>{" "}
                <button
                  type="button"
                  class="quiet"
                  disabled={working}
                  onClick={() => void act(() => api.hosting.stop({ decision: o.decision }))}
                >
                  Stop sharing
                </button>
              </li>
            ))}
          </ul>
          {!offering && (
            <button type="button" class="quiet" disabled={working} onClick={() => void share()}>
              Also share “{name}”
            </button>
          )}
          <p class="muted">
            Stopping sharing removes the comparison immediately, including for colleagues already connected. Other
            shared comparisons stay available.
          </p>
        </section>
      )}

      {status.code !== null && <Judges status={status} />}
    </div>
  );
}

function Requests(props: {
  requests: Pending[];
  confirm: (request: string) => Promise<void>;
  refuse: (request: string) => Promise<void>;
}) {
  const { requests } = props;
  return (
    <section class="connect-block requests" aria-label="Requests">
      <h2>
        {requests.length === 1 ? "Somebody is asking to join" : "People are asking to join"}{" "}
        <Help label="About confirming a request">
          <strong>The digits verify the connection.</strong> Compare them with the digits on your colleague's screen.
          Matching digits mean the machines are talking directly; names alone are not proof. Unanswered requests expire
          after roughly two minutes.
        </Help>
      </h2>
      <ul>
        {requests.map((r) => (
          <li key={r.request} class="request">
            <p>
              <strong class="request-name">{judgeName(r.judge)}</strong>{" "}
              <span class="muted">waiting {r.waiting < 60 ? `${r.waiting}s` : "over a minute"}</span>
            </p>
            <p class="digits">{digits(r.digits)}</p>
            <p>Their screen is showing six digits too. Confirm only if theirs are these.</p>
            <p class="actions">
              <button type="button" class="primary" onClick={() => void props.confirm(r.request)}>
                They match, let them in
              </button>{" "}
              <button type="button" class="quiet" onClick={() => void props.refuse(r.request)}>
                They do not match
              </button>
            </p>
          </li>
        ))}
      </ul>
    </section>
  );
}

function Invitation(props: { status: HostingStatus; code: string; working: boolean; renew: () => Promise<void> }) {
  const { status } = props;
  return (
    <section class="connect-block invitation" aria-label="Invitation">
      <p class="overline">Invitation</p>
      <h2>
        Share this join code <span class="live-badge">Ready</span>
      </h2>
      <p class="join-code">{props.code}</p>
      <p>Ask your colleague to enter this code on their Join screen.</p>
      {status.handle !== null && (
        <p>
          Machine <span class="handle">{status.handle}</span>{" "}
          <Help label="Why the list shows a handle rather than a name">
            <strong>A private, stable label.</strong> It helps colleagues distinguish several hosts without revealing a
            machine, person, or comparison name. It stays the same so this installation is recognisable later.
          </Help>
        </p>
      )}
      <p>
        {status.expires === null
          ? "This code will be replaced after a few hours."
          : `This code stops working at ${expiry(status.expires)}, and a new one takes its place here.`}{" "}
        <Help label="About the code being replaced">
          <strong>Codes expire after roughly four hours.</strong> Generate one sooner if the wrong person saw it.
          Existing judges stay connected, and you still confirm every new request by matching digits.
        </Help>
      </p>
      <button type="button" class="quiet" disabled={props.working} onClick={() => void props.renew()}>
        Use a new code
      </button>
      <dl class="facts">
        <dt>This machine</dt>
        <dd>
          <span class="where">{status.address !== null ? `${status.address}:${status.port}` : `port ${status.port}`}</span>{" "}
          <Help label="About the address">
            <strong>Use this when discovery is blocked.</strong> Guest and corporate networks may hide nearby hosts.
            Your colleague can enter this address manually instead.
          </Help>
        </dd>
        <dt>Network discovery</dt>
        {status.advertised ? (
          <dd>On. Colleagues can find this machine automatically.</dd>
        ) : (
          <dd class="warning">Off. Colleagues will need the address above.</dd>
        )}
      </dl>
    </section>
  );
}

function Judges({ status }: { status: HostingStatus }) {
  const several = status.offers.length > 1;
  const named = (id: string) => status.offers.find((o) => o.decision === id)?.name ?? "";
  return (
    <section class="connect-block" aria-label="Judges">
      <h2>
        Judges{" "}
        <Help label="About judges and evidence">
          <strong>Evidence types are judged independently.</strong> Copy, images, audio, and video each have their own
          queue, so the same pair may be judged once per evidence type. Several judges can work across those queues in
          parallel.
        </Help>
      </h2>
      {status.judges.length === 0 ? (
        <p class="muted">Nobody has joined yet. They need the code above, and to be on this network.</p>
      ) : (
        desks(status.judges).map((desk) => (
          <div class="desk" key={`${desk.decision}\n${desk.layer}`}>
            <h3>
              Judging on {evidenceLabel(desk.layer)}
              {several && ` in “${named(desk.decision)}”`}
            </h3>
            <ul>
              {desk.judges.map((j) => (
                <li key={j.id} class="judge">
                  <strong class="judge-name">{judgeName(j)}</strong> <span class="muted">{kindWords(j.kind)}</span>{" "}
                  <span class="judge-work">
                    {j.holding === 0 ? "nothing in hand" : `${j.holding} in hand`} · {j.answered} answered
                  </span>
                </li>
              ))}
            </ul>
          </div>
        ))
      )}
    </section>
  );
}
