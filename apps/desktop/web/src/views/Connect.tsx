// Working with other people on this network (tab "connect"), from either end: offering
// the open decision (host) or judging one that somebody else offers (join). Which end is
// shown is kept in the shared state, so it survives a visit to another tab.
import { connectEnd, type ConnectEnd } from "../state";
import { HostScreen } from "./connect/HostScreen";
import { JoinScreen } from "./connect/JoinScreen";

const ENDS: { end: ConnectEnd; label: string }[] = [
  { end: "host", label: "Host" },
  { end: "join", label: "Join" },
];

export function Connect() {
  const shown = connectEnd.value;
  return (
    <div class="connect">
      <div class="end-switch" role="group" aria-label="Host or join">
        {ENDS.map(({ end, label }) => (
          <button
            type="button"
            key={end}
            class={shown === end ? "on" : ""}
            aria-pressed={shown === end}
            onClick={() => (connectEnd.value = end)}
          >
            {label}
          </button>
        ))}
      </div>
      {shown === "host" ? <HostScreen /> : <JoinScreen />}
    </div>
  );
}
