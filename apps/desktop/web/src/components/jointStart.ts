// Starting two clips together: each counts as ready once it holds enough data to play
// ahead, or when it says it can play, or after `READY_WAIT_MS` whichever comes first; then
// all are started in one go unless the start was abandoned meanwhile.

export const READY_WAIT_MS = 2000;
const HAVE_FUTURE_DATA = 3;

export function whenReady(player: HTMLMediaElement, waitMs = READY_WAIT_MS): Promise<void> {
  if (player.readyState >= HAVE_FUTURE_DATA) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      player.removeEventListener("canplay", done);
      resolve();
    };
    const timer = setTimeout(done, waitMs);
    player.addEventListener("canplay", done);
  });
}

// Answers false when a start failed; true when all started or the start was abandoned.
export async function startTogether(
  players: readonly HTMLMediaElement[],
  abandoned: () => boolean = () => false,
): Promise<boolean> {
  await Promise.all(players.map((p) => whenReady(p)));
  if (abandoned()) return true;
  const started = await Promise.allSettled(players.map((p) => p.play()));
  return started.every((r) => r.status === "fulfilled");
}
