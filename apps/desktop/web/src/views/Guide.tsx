// The guide: short sections answering what somebody arrives asking. It says what the
// program does, never why it was built so.
import type { ComponentChildren } from "preact";
import { platformKeyLabels } from "../keys";

function Part({ title, children }: { title: string; children: ComponentChildren }) {
  return (
    <section class="guide-section">
      <h2>{title}</h2>
      {children}
    </section>
  );
}

function Terms({ items }: { items: [string, string][] }) {
  return (
    <dl class="terms">
      {items.map(([term, meaning]) => (
        <>
          <dt key={`${term}-t`}>{term}</dt>
          <dd key={`${term}-d`}>{meaning}</dd>
        </>
      ))}
    </dl>
  );
}

export function Guide() {
  const { mod } = platformKeyLabels();
  return (
    <article class="guide">
      <Part title="What this is for">
        <p>
          You compare two options at a time, and Parimonde turns your choices into a ranking, a
          shortlist or a winner without asking you to score everything.
        </p>
        <p>
          Because the order is derived rather than typed, it can be explained: every position is
          something the comparisons earned, and History holds the choices that produced it.
        </p>
      </Part>
      <Part title="Importing">
        <p>
          Drop a folder anywhere on the window. Nothing is copied: files are referenced where they
          are, so a folder you keep working in stays the source of truth.
        </p>
        <p>
          How the folder is arranged decides what a candidate is, and Parimonde asks rather than
          guesses whenever more than one of these could be meant:
        </p>
        <Terms
          items={[
            [
              "A file each",
              "A flat folder of images, audio or video: every file becomes one candidate (twenty photographs, twenty mixes of one track).",
            ],
            [
              "A folder each",
              "A folder of subfolders: each subfolder is one candidate holding everything inside it (three views of a building, a video with its audio stem). Loose files at the top level are left out, and the dialog says how many before you choose.",
            ],
            [
              "Documents that describe candidates",
              "A file that writes about the candidates instead of showing them (text, Markdown, PDF, Word, a saved web page). The candidates are pulled out with their source text intact (a brief, a set of quotes, notes from a call).",
            ],
            [
              "A spreadsheet",
              "A sheet with a header row is already the comparison: rows are candidates, columns are columns, and cells are transcribed rather than interpreted. A sheet laid out any other way is refused by name rather than guessed at.",
            ],
          ]}
        />
        <p>
          Images, audio and video are never ambiguous and import the same way whatever you choose.
          Only text is ever in question, which is why the dialog asks. A document that yields
          nothing is named as such, so you know which source may need a better copy.
        </p>
      </Part>
      <Part title="When a candidate holds several files">
        <p>
          With a folder each, advancing one side can move the other to the file that answers it.
          That correspondence is offered rather than assumed, and Setup measures each option against
          your material before you turn it on.
        </p>
        <Terms
          items={[
            [
              "Matching filenames",
              "Files named alike are the same shot, whatever the extension. The strongest signal.",
            ],
            [
              "One of each kind",
              "Video answers video, audio answers audio. Only where each candidate holds one of each.",
            ],
            [
              "Same position",
              "First with first, second with second. Only meaningful when the order of the files means something.",
            ],
          ]}
        />
        <p class="muted">
          Off, the two sides move independently, which is the honest default when nothing
          corresponds.
        </p>
      </Part>
      <Part title="Requirements">
        <p>
          Rule out what cannot work before comparing the rest. Open Requirements from the filter bar
          on Cards and set a rule, such as a price under a figure or a lead time of at most some
          weeks, or a rule in words, such as being described as holding a named certification.
        </p>
        <ul>
          <li>
            A figure in a document is highlighted in its sentence and suggested as a pass or a fail;
            it counts only once you accept it, one at a time or all at once.
          </li>
          <li>A value you enter, or confirm in review, is checked against the rule straight away.</li>
          <li>
            Where a sentence is unclear (a range, a starting price, a price excluding VAT) it is left
            for you to check, with the reason, and "Show only to check" lists just those.
          </li>
          <li>A candidate whose documents say nothing stays in and never counts as failing.</li>
        </ul>
        <p>
          "Set aside" archives every candidate that fails, in one step. Their comparisons and marks
          stay, so after a rule changes they can be restored from "Show archived".
        </p>
      </Part>
      <Part title="Comparing">
        <p>
          A/B puts two in front of you, chosen to be the pair that settles the most, so answering
          fewer questions still produces an order.
        </p>
        <dl class="keys">
          <dt>
            <kbd>←</kbd> <kbd>→</kbd>
          </dt>
          <dd>choose that side</dd>
          <dt>
            <kbd>↑</kbd> <kbd>↓</kbd>
          </dt>
          <dd>scroll the pair; hold to keep scrolling</dd>
          <dt>
            <kbd>=</kbd>
          </dt>
          <dd>call them equal</dd>
          <dt>
            <kbd>esc</kbd>
          </dt>
          <dd>skip this pair, and do not be asked it again</dd>
          <dt>
            <kbd>{mod}Z</kbd>
          </dt>
          <dd>undo, anywhere, including a choice</dd>
        </dl>
        <p class="muted">
          The image, audio and video comparators have keys of their own for blinking, zooming,
          following and blocking, printed on their controls.
        </p>
        <p>
          A candidate can be any file, including formats Parimonde cannot show. "Open file" opens it
          in its default application; come back and record your choice, and the answer is recorded
          as judged in place.
        </p>
      </Part>
      <Part title="Reading the ranking">
        <p>
          A bare number is a position that was earned. A band like [3-6] means those candidates were
          never compared with each other, so no order among them exists to report.
        </p>
        <p>
          Contradictions stand rather than being corrected: if you preferred A to B, B to C and C to
          A, that is what you said, and Rank shows it.
        </p>
      </Part>
      <Part title="Blind">
        <p>
          Blind hides titles, filenames and notes on every screen, so a choice is made on the
          material rather than its label. New comparisons show identities by default; "Start blind"
          in Settings changes that. You can turn the switch off at any time.
        </p>
        <p>
          One thing ends it early: opening a candidate's file in its own application shows the file
          name in that application's title bar, so doing that ends blind for that one comparison.
          Both names return, the answer is recorded as not blind, and the next comparison is blind
          again.
        </p>
      </Part>
      <Part title="Goals">
        <p>
          The goal selector says what you are after: one winner, a shortlist of a size you set, a
          full order, or explore when you do not yet know. It changes which questions are asked and
          when the asking stops. Changing it destroys nothing, since preferences are recorded
          independently of the goal.
        </p>
      </Part>
      <Part title="Working together">
        <p>
          Host a comparison and colleagues can join over the network to answer it. Their machines
          connect straight to yours, with no server in between; the connection is encrypted and
          nobody else on the network can read any of it.
        </p>
        <p>
          What they receive is comparisons to answer, not a copy: your files and documents stay on
          your machine. To join, someone finds you on the local network or types the address you
          give them, written as host:port, with the pairing code that Host shows.
        </p>
      </Part>
      <Part title="Finding a comparison">
        <p>
          The search box above the sidebar list filters the comparisons as you type, across their
          names and what is inside them, so a word you remember from a candidate finds its
          comparison. Archived comparisons are matched too, and labelled as such.
        </p>
      </Part>
      <Part title="History and exports">
        <p>
          History holds every choice, including the ones undone, with what each was about. Export it
          when someone asks, months later, how a decision was reached.
        </p>
        <p>Rank exports the conclusion in four forms:</p>
        <Terms
          items={[
            ["A report", "The decision written up, with the reasons behind it."],
            ["A spreadsheet", "The ranking as rows and columns."],
            ["A PDF", "Laid out for print, with the pictures."],
            ["The winning files", "Copied out and numbered in order."],
          ]}
        />
      </Part>
      <Part title="Archiving">
        <p>
          Archiving removes a candidate or a comparison from active views without deleting it. It is
          reversible and keeps existing history. Archive a candidate from its card in Cards or from
          either side in A/B, and a comparison from the sidebar.
        </p>
      </Part>
    </article>
  );
}
