import { describe, expect, it } from "vitest";
import { mdEditorUrl, siblingMdPath } from "./mdEditorUrl";

describe("mdEditorUrl", () => {
  const table: Array<[string, string]> = [
    ["/home/u/a.md", "/md-editor?path=%2Fhome%2Fu%2Fa.md"],
    ["/home/u/B.MARKDOWN", "/md-editor?path=%2Fhome%2Fu%2FB.MARKDOWN"],
    ["/home/u/r.docx", "/md-editor?path=%2Fhome%2Fu%2Fr.md&external_path=%2Fhome%2Fu%2Fr.docx"],
    ["/home/u.d/notes", "/md-editor?path=%2Fhome%2Fu.d%2Fnotes.md&external_path=%2Fhome%2Fu.d%2Fnotes"],
  ];
  it.each(table)("%s", (path, url) => expect(mdEditorUrl(path)).toBe(url));

  it("never takes a dot in a folder for an extension", () => {
    expect(siblingMdPath("C:\\a.b\\file")).toBe("C:\\a.b\\file.md");
    expect(siblingMdPath("/x/y.tar.gz")).toBe("/x/y.tar.md");
  });
});
