// The Update check section of the application settings.
// Mounted by the frame; draws nothing until it is built.
export function UpdateCheck() {
  return null;
}
