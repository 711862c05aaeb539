import { Link } from "react-router-dom";
import { UNTITLED, noteSnippet, relativeTime } from "../../lib/noteText";

/** One note in a list: title, time and a plain-text snippet, all one link to the note. */
export function NoteListItem({
  id,
  title,
  body,
  snippet,
  updatedAt,
  from,
  variant = "card",
}: {
  id: string;
  title: string | null | undefined;
  body?: string | null;
  /** A snippet made by the back end, cleaned the same way as a body. */
  snippet?: string | null;
  updatedAt: string | null | undefined;
  from?: string;
  variant?: "card" | "row";
}) {
  const text = noteSnippet(snippet ?? body ?? "");
  const to = `/notes/${id}` + (from ? `?from=${encodeURIComponent(from)}` : "");
  return (
    <Link to={to} className={`note-item note-item--${variant}`} data-note-id={id}>
      <div className="note-item__head">
        <span className="note-item__title">{title && title.trim() !== "" ? title : UNTITLED}</span>
        <span className="note-item__time muted small">{relativeTime(updatedAt)}</span>
      </div>
      {text ? <div className="note-item__snippet muted small">{text}</div> : null}
    </Link>
  );
}
