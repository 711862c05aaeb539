/** The path with its extension replaced by ".md"; a dot in a folder name is not an extension. */
export function siblingMdPath(path: string): string {
  const dot = path.lastIndexOf(".");
  const sep = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return dot > sep ? path.slice(0, dot) + ".md" : path + ".md";
}

/**
 * The Markdown editor's address parameters for a chosen file: a Markdown file opens as itself, any
 * other document is converted to the Markdown file beside it.
 */
export function mdEditorParams(path: string): { path: string; external_path?: string } {
  const lower = path.toLowerCase();
  const dot = lower.lastIndexOf(".");
  const ext = dot >= 0 ? lower.slice(dot + 1) : "";
  if (ext === "md" || ext === "markdown") return { path };
  return { path: siblingMdPath(path), external_path: path };
}

/** The Markdown editor's address for its parameters. */
export function mdEditorAddress(params: { path: string; external_path?: string }): string {
  const external = params.external_path ? `&external_path=${encodeURIComponent(params.external_path)}` : "";
  return `/md-editor?path=${encodeURIComponent(params.path)}${external}`;
}

/** The Markdown editor's address for a document path. */
export const mdEditorUrl = (path: string): string => mdEditorAddress(mdEditorParams(path));
