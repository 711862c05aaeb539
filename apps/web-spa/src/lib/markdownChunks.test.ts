import { describe, expect, it } from "vitest";
import { splitMarkdownChunks } from "./markdownChunks";

describe("splitMarkdownChunks", () => {
  it("keeps a short text whole", () => expect(splitMarkdownChunks("a\n\nb", 100)).toEqual(["a\n\nb"]));

  it("cuts only at blank lines, and the pieces join back to the text", () => {
    const text = "para one\n\npara two\nstill two\n\npara three\n";
    const chunks = splitMarkdownChunks(text, 8);
    expect(chunks.join("")).toBe(text);
    expect(chunks).toEqual(["para one\n\n", "para two\nstill two\n\n", "para three\n"]);
  });

  it("never cuts inside a fenced block", () => {
    const text = "x\n\n```\ncode\n\nmore code\n```\n\ny";
    const chunks = splitMarkdownChunks(text, 2);
    expect(chunks.join("")).toBe(text);
    expect(chunks.some((c) => c.includes("```\ncode\n\nmore code\n```"))).toBe(true);
  });
});
