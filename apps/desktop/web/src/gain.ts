// Raising a player above its own full volume. A media element's volume stops at 1, so a
// player that must go louder is routed through a gain node of one page-wide audio graph.
// Nothing is routed until a gain above 1 is asked for; until then levels are volume writes.
//
// Routing needs the player's bytes as a cross-origin read (the asset channel answers the
// page's origin), so a player not yet loaded that way is reloaded in "anonymous" mode,
// keeping its position and whether it was playing; if that reload fails the player goes
// back to how it was and the answer is none.

let graph: AudioContext | null = null;
const nodes = new WeakMap<HTMLMediaElement, GainNode>();

export function gainOf(player: HTMLMediaElement): GainNode | null {
  return nodes.get(player) ?? null;
}

// Switches the player's cross-origin mode and reloads it; for "anonymous", answers whether
// the bytes then loaded.
function reload(player: HTMLMediaElement, mode: "anonymous" | null): Promise<boolean> {
  if (mode === null) {
    player.removeAttribute("crossorigin");
    player.load();
    return Promise.resolve(true);
  }
  player.crossOrigin = mode;
  return new Promise<boolean>((resolve) => {
    const finish = (ok: boolean) => {
      player.removeEventListener("loadeddata", loaded);
      player.removeEventListener("error", failed);
      resolve(ok);
    };
    const loaded = () => finish(true);
    const failed = () => finish(false);
    player.addEventListener("loadeddata", loaded);
    player.addEventListener("error", failed);
    player.load();
  });
}

// The player's gain node, routing it first when needed; none when it cannot be routed.
export async function route(player: HTMLMediaElement): Promise<GainNode | null> {
  const held = nodes.get(player);
  if (held) return held;
  try {
    if (player.crossOrigin !== "anonymous") {
      const at = player.currentTime;
      const wasPlaying = !player.paused;
      const ok = await reload(player, "anonymous");
      if (!ok) await reload(player, null);
      player.currentTime = at;
      if (wasPlaying) player.play().catch(() => {});
      if (!ok) return null;
    }
    graph ??= new AudioContext();
    const source = graph.createMediaElementSource(player);
    const node = graph.createGain();
    source.connect(node);
    node.connect(graph.destination);
    graph.resume().catch(() => {});
    nodes.set(player, node);
    return node;
  } catch {
    return null;
  }
}

// Writes a level to the player: through its gain node when routed (the player's own volume
// then held at 1), else as its volume. Only a change is written.
export function writeLevel(player: HTMLMediaElement, level: number): void {
  const node = nodes.get(player);
  if (node) {
    if (player.volume !== 1) player.volume = 1;
    if (node.gain.value !== level) node.gain.value = level;
  } else {
    const volume = Math.min(1, Math.max(0, level));
    if (player.volume !== volume) player.volume = volume;
  }
}
