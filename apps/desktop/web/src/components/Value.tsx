// One attribute value, in the words it says, with its citation as the tooltip.
import { wordsOf } from "../format";
import { blind } from "../state";
import type { AttributeValue } from "../types";

// A value read from a table is a transcribed cell: shown plainly and in full.
function structured(attribute: AttributeValue): boolean {
  return /\.(csv|json)$/i.test(attribute.provenance?.document ?? "");
}

// `mask` rewrites the words shown (blind mode masks the candidate's name in them).
export function Value({
  attribute,
  mask,
}: {
  attribute: AttributeValue | null | undefined;
  mask?: (text: string) => string;
}) {
  if (!attribute) {
    return (
      <span class="value none" title="Not recorded">
        -
      </span>
    );
  }
  const words = wordsOf(attribute);
  const said = mask ? { ...words, text: mask(words.text) } : words;
  const title = !blind.value && attribute.source_ref ? `From ${attribute.source_ref}` : undefined;
  if (structured(attribute)) {
    return (
      <span class="value structured" title={title}>
        {said.text}
      </span>
    );
  }
  if (said.voice === "document") {
    return (
      <span class="value quoted" title={title}>
        “{said.text}”
      </span>
    );
  }
  return (
    <span class={`value ${said.voice}`} title={title}>
      {said.text}
    </span>
  );
}
