// TEMPORARY slot for the evidence layers lens.
export function Layers() {
  return null;
}
