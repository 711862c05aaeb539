import { describe, expect, it } from "vitest";
import { mdEditorParams, mdEditorUrl, siblingMdPath } from "./mdEditorUrl";

describe("mdEditorUrl", () => {
  const table: Array<[string, string]> = [
    ["/home/u/a.md", "/md-editor?path=%2Fhome%2Fu%2Fa.md"],
    ["/home/u/B.MARKDOWN", "/md-editor?path=%2Fhome%2Fu%2FB.MARKDOWN"],
    ["/home/u/r.docx", "/md-editor?path=%2Fhome%2Fu%2Fr.md&external_path=%2Fhome%2Fu%2Fr.docx"],
    ["/home/u.d/notes", "/md-editor?path=%2Fhome%2Fu.d%2Fnotes.md&external_path=%2Fhome%2Fu.d%2Fnotes"],
  ];
  it.each(table)("%s", (path, url) => expect(mdEditorUrl(path)).toBe(url));

  it.each([
    ["/home/u/a.md", { path: "/home/u/a.md" }],
    ["/home/u/B.Markdown", { path: "/home/u/B.Markdown" }],
    ["/home/u/r.docx", { path: "/home/u/r.md", external_path: "/home/u/r.docx" }],
    ["/home/u.d/notes", { path: "/home/u.d/notes.md", external_path: "/home/u.d/notes" }],
  ])("parameters for %s", (path, params) => expect(mdEditorParams(path)).toEqual(params));

  it("never takes a dot in a folder for an extension", () => {
    expect(siblingMdPath("C:\\a.b\\file")).toBe("C:\\a.b\\file.md");
    expect(siblingMdPath("/x/y.tar.gz")).toBe("/x/y.tar.md");
  });
});
