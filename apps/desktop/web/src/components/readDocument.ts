// Reading a document for the candidates it proposes: the first half of proposing, started
// by the import dialog. The answer opens the prune, or says why nothing came of it.
import { api } from "../client";
import { proposal } from "../front";
import { sentence } from "../shell";
import { failure, notice, reading, unread } from "../state";

export async function readDocument(
  path: string,
  listed: string[] = [],
  relatedFiles = false,
  ocrImages = false,
): Promise<void> {
  reading.value = { done: 0, total: 0, titles: [] };
  unread.value = [];
  proposal.value = null;
  try {
    const answer = await api.proposeCandidates({ path, listed, relatedFiles, ocrImages });
    failure.value = null;
    unread.value = answer.unread;
    if (answer.candidates.length === 0) {
      if (answer.unread.length === 0) {
        notice.value = null;
        failure.value = "No candidates were found in that document";
      }
    } else {
      proposal.value = answer;
    }
  } catch (e) {
    failure.value = sentence(e);
  } finally {
    reading.value = null;
  }
}
