import { describe, expect, it } from "vitest";
import { evidenceLabel, layerTitle } from "./labels";

describe("layer words", () => {
  it.each([
    ["text", "Text", "the text"],
    ["files", "Other files", "the other files"],
    ["image+text", "Images and text", "the images and the text"],
    ["audio+image+text", "Audio, images and text", "the audio, the images and the text"],
    ["everything", "All evidence", "all the evidence"],
    ["smell+text", "Smell and text", "smell and the text"],
  ])("%s is titled %j and called %j", (layer, title, label) => {
    expect(layerTitle(layer)).toBe(title);
    expect(evidenceLabel(layer)).toBe(label);
  });
});
