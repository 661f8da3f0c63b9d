// Blacking out the video comparator's panes, so a pair can be judged on its sound alone.
// K walks one cycle: none → left → right → both → none; Shift with A or B toggles one pane,
// and K goes on from wherever that leaves the pair.

export type Blocked = readonly [boolean, boolean];

export const NONE_BLOCKED: Blocked = [false, false];

const CYCLE: readonly Blocked[] = [
  [false, false],
  [true, false],
  [false, true],
  [true, true],
];

function place(b: Blocked): number {
  return b[0] ? (b[1] ? 3 : 1) : b[1] ? 2 : 0;
}

export function nextBlocking(b: Blocked): Blocked {
  return CYCLE[(place(b) + 1) % CYCLE.length];
}

export function toggleBlocked(b: Blocked, side: 0 | 1): Blocked {
  return side === 0 ? [!b[0], b[1]] : [b[0], !b[1]];
}

// The blocking button names what pressing it does next.
export function blockingLabel(b: Blocked, labels: readonly [string, string]): string {
  switch (place(b)) {
    case 0:
      return `Block ${labels[0]}`;
    case 1:
      return `Block ${labels[1]}`;
    case 2:
      return "Block both";
    default:
      return "Show both";
  }
}
