// One section of a settings page: a title with an optional help mark, its content, and
// prose under it meant to be read.
import type { ComponentChildren } from "preact";

export function Section(props: {
  title: string;
  help?: ComponentChildren;
  prose?: ComponentChildren;
  children?: ComponentChildren;
}) {
  return (
    <section class="settings-section">
      <h2>
        {props.title}
        {props.help}
      </h2>
      <div class="section-content">{props.children}</div>
      {props.prose && <div class="section-prose muted">{props.prose}</div>}
    </section>
  );
}
