// Whether a screen is still shown, for answers that arrive after it went away. A layout
// effect, because its clean-up runs as the screen is taken down, where a passive effect's
// waits for the next paint and an answer could land in between.
import { useLayoutEffect, useRef } from "preact/hooks";

export function useShown(): { readonly current: boolean } {
  const shown = useRef(false);
  useLayoutEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  return shown;
}
