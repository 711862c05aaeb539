/**
 * Cuts Markdown into pieces that render alike on their own: only at blank lines outside fenced
 * blocks, once a piece has reached the target size. A large document then renders piece by piece,
 * and an edit renders again only the piece it touched.
 */
export function splitMarkdownChunks(text: string, target = 16_384): string[] {
  if (text.length <= target) return [text];
  const chunks: string[] = [];
  let start = 0;
  let pos = 0;
  let inFence = false;
  while (pos < text.length) {
    const nl = text.indexOf("\n", pos);
    const end = nl < 0 ? text.length : nl;
    const line = text.slice(pos, end);
    if (/^\s*(```|~~~)/.test(line)) inFence = !inFence;
    const next = nl < 0 ? text.length : nl + 1;
    if (!inFence && line.trim() === "" && next - start >= target) {
      chunks.push(text.slice(start, next));
      start = next;
    }
    pos = next;
  }
  if (start < text.length) chunks.push(text.slice(start));
  return chunks;
}
