// The mark: the mark picture used as a mask, filled with the theme's ink and blended
// into the page, so one picture serves both themes. Sizes are classes of the stylesheet.
export function Mark({ size = 132 }: { size?: 132 | 148 }) {
  return <div class={`mark mark-${size}`} aria-hidden="true" />;
}
