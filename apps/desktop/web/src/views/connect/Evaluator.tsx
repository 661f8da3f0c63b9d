// The local evaluator panel: the configuration an MCP client on this computer needs to
// start the evaluator against this host. It carries the pairing code, so the host screen
// makes the panel afresh whenever the code changes.
import { useState } from "preact/hooks";
import { api } from "../../client";
import { decision } from "../../decision";
import { sentence } from "../../shell";
import type { McpSetup } from "../../types";
import { useShown } from "./shown";
import { claudeCommand, clientEntry } from "./words";

export function Evaluator() {
  const [setup, setSetup] = useState<McpSetup | null>(null);
  const [busy, setBusy] = useState(false);
  const [trouble, setTrouble] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const shown = useShown();

  const prepare = async () => {
    setBusy(true);
    setTrouble(null);
    setCopied(false);
    try {
      const answer = await api.hosting.mcpSetup({ decision: decision.value });
      if (shown.current) setSetup(answer);
    } catch (e) {
      if (shown.current) setTrouble(sentence(e));
    } finally {
      if (shown.current) setBusy(false);
    }
  };

  const copy = async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      return; // a copy that did not happen shows no mark
    }
    if (shown.current) setCopied(true);
  };

  return (
    <section class="connect-block evaluator" aria-label="Local MCP">
      <h2>Local MCP</h2>
      {setup === null && (
        <>
          <p>Connect a model on this computer as another judge for this shared comparison.</p>
          <button type="button" class="quiet" disabled={busy} onClick={() => void prepare()}>
            {busy ? "Preparing…" : "Connect MCP"}
          </button>
        </>
      )}
      {trouble !== null && (
        <p class="failure" role="alert">
          {trouble}
        </p>
      )}
      {setup !== null && (
        <>
          <p>For Claude Code, run this once in Terminal.</p>
          <pre class="configuration claude-command">{claudeCommand(setup)}</pre>
          <p class="actions">
            <button type="button" class="quiet" onClick={() => void copy(claudeCommand(setup))}>
              Copy Claude Code command
            </button>
            {copied && <span class="copied">✓ Copied</span>}
          </p>
          <details>
            <summary>Use another local MCP client</summary>
            <p>
              Add this one entry inside its existing <code>mcpServers</code> object. Keep every other server already
              there.
            </p>
            <pre class="configuration client-entry">{clientEntry(setup)}</pre>
          </details>
          <p class="muted">This configuration is local to this computer and expires when the sharing code changes.</p>
        </>
      )}
    </section>
  );
}
