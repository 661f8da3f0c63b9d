// Said once above the pair: what opening a file in another application costs.
import { Help } from "../../components/Help";

export function InPlaceNotice({ revealed, blindOn }: { revealed: boolean; blindOn: boolean }) {
  const [heading, detail] = !revealed
    ? [
        "Opening a file ends blind for this comparison.",
        "The name is in the other application's title bar, and that window is not ours to redact.",
      ]
    : blindOn
      ? ["Blind ended for this comparison.", "Both names are back, and this answer will be recorded as judged in place."]
      : [
          "Judged in place.",
          "This answer rests on what you saw in the other application, which Parimonde cannot show anybody later.",
        ];
  return (
    <div class="in-place-notice" role="status">
      <p>
        <strong>{heading}</strong> {detail}
      </p>
      <Help label="What opening a file does to this comparison">
        <p>
          Parimonde asks your operating system to open the file with whatever application is registered for it,
          exactly as double-clicking it would. It does not read the format, move the window or watch what you do
          there.
        </p>
        <p>
          The answer is recorded as judged in place, because what you based it on left with that window: everything
          else here can be traced back to evidence Parimonde still holds and can show you, and this cannot. It counts
          for exactly as much as any other answer.
        </p>
        {blindOn && (
          <p>
            Blind mode also ends, for this comparison only, because the filename appears in the other application's
            title bar and that is outside anything Parimonde controls. Both names come back rather than one, since
            knowing half a pair is a worse place to judge from than knowing all of it or none. The next comparison
            follows your Start blind setting.
          </p>
        )}
      </Help>
    </div>
  );
}
