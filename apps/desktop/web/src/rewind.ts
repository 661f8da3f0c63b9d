// Rewinding a pair of players: every one paused and put back to the start, then, when the
// transport was running, handed to `resume` to start again. The transport's own running
// state is the caller's and is never changed here.

export function rewindMedia(
  players: readonly (HTMLMediaElement | null | undefined)[],
  playing: boolean,
  resume: (players: HTMLMediaElement[]) => void,
): void {
  const present = players.filter((p): p is HTMLMediaElement => p != null);
  for (const p of present) {
    p.pause();
    p.currentTime = 0;
  }
  if (playing) resume(present);
}
