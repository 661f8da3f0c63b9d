// The page's root. At this stage it proves the road from the window to the core: the
// installation's name once read, or the naming screen while it is empty.
import { useEffect } from "preact/hooks";
import { Naming } from "./Naming";
import { failure, instance, loadInstance } from "./state";

export function App() {
  useEffect(() => {
    void loadInstance();
  }, []);

  const current = instance.value;
  return (
    <>
      {failure.value !== null && (
        <p class="failure" role="alert">
          {failure.value}
        </p>
      )}
      {current === null ? (
        <p class="muted">Opening workspace…</p>
      ) : current.name === "" ? (
        <Naming />
      ) : (
        <section class="welcome">
          <h1 class="instance-name">{current.name}</h1>
        </section>
      )}
    </>
  );
}
