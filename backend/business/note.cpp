/*
 * Reads and writes notes and their links to other entities, which live in the separate table
 * NoteEntity. Reads of whole notes share one column list and map_note_row. Creating, updating and
 * deleting each run in a WriteScope that is committed last, so a note and its links change
 * together or not at all. Deletion marks the note and drops its link rows, and the page,
 * single-note and backlink queries pass over marked notes.
 */
#include "business/note.h"

#include <array>
#include <string_view>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/ids.h"
#include "core/sql_rows.h"

namespace lumaret::note {

// map_note_row reads these by index, 0 (id) to 9 (deleted_at), so a change of order or number has
// to be made in both places.
const char* const kColumns =
    "id, user_id, title, body, archived_at, created_at, updated_at, imported_from, imported_at, deleted_at";

namespace {

const std::string kSelect = std::string("SELECT ") + kColumns + " FROM Note";
constexpr std::array<std::string_view, 5> kLinkTypes = {"event", "action", "contact", "project", "interaction"};

Status unsupported_type(const std::string& type) {
  return make_error(ErrorKind::invalid_input, "不支持的关联实体类型: " + clip_quoted(type));
}

}  // namespace

std::string now_timestamp() { return clock::now_text(); }

Result<Note> map_note_row(const sql::Statement& st) {
  Note n;
  LUMARET_ASSIGN(n.id, sql::req_text(st, 0));
  LUMARET_ASSIGN(n.user_id, sql::req_text(st, 1));
  LUMARET_ASSIGN(n.title, sql::req_text(st, 2));
  LUMARET_ASSIGN(n.body, sql::req_text(st, 3));
  LUMARET_ASSIGN(n.archived_at, sql::opt_text(st, 4));
  LUMARET_ASSIGN(n.created_at, sql::req_text(st, 5));
  LUMARET_ASSIGN(n.updated_at, sql::req_text(st, 6));
  LUMARET_ASSIGN(n.imported_from, sql::opt_text(st, 7));
  LUMARET_ASSIGN(n.imported_at, sql::opt_text(st, 8));
  LUMARET_ASSIGN(n.deleted_at, sql::opt_text(st, 9));
  return n;
}

Result<std::vector<Note>> collect_note_rows(sql::Statement& st) { return sql::collect_lenient(st, map_note_row); }

Result<NotePage> query_notes_page(sql::Connection& conn, const std::string& user_id,
                                  const std::optional<std::string>& cursor) {
  const std::string filter = " WHERE user_id = ?1 AND archived_at IS NULL AND deleted_at IS NULL";
  const std::string order = " ORDER BY updated_at DESC, id ASC";
  // Split at the first comma: updated_at never holds one, so the rest is the id whatever it holds.
  const size_t comma = cursor ? cursor->find(',') : std::string::npos;
  std::vector<Note> notes;
  if (comma != std::string::npos) {
    // The condition mirrors the mixed sort order: older notes, or equally old ones with a greater
    // id. After the cursor "T,b", a note c that was also updated at T still follows and a does
    // not, so notes sharing a time are neither repeated nor skipped.
    LUMARET_ASSIGN(auto st, conn.cached(kSelect + filter + " AND (updated_at < ?2 OR (updated_at = ?2 AND id > ?3))" +
                                        order + " LIMIT ?4"));
    st->bind_all(user_id, cursor->substr(0, comma), cursor->substr(comma + 1), int64_t{kPageSize + 1});
    LUMARET_ASSIGN(notes, collect_note_rows(*st));
  } else {
    // A cursor without a comma is treated like none and gives the first page.
    LUMARET_ASSIGN(auto st, conn.cached(kSelect + filter + order + " LIMIT ?2"));
    st->bind_all(user_id, int64_t{kPageSize + 1});
    LUMARET_ASSIGN(notes, collect_note_rows(*st));
  }
  NotePage page;
  // The query asks for one row more than a page holds; that extra row proves there is a next page
  // and is cut off before returning.
  page.has_more = notes.size() > static_cast<size_t>(kPageSize);
  if (page.has_more) notes.resize(kPageSize);
  page.items = std::move(notes);
  return page;
}

// Archived notes are found here, though query_notes_page leaves them out. No match is an empty
// value, not an error.
Result<std::optional<Note>> find_note(sql::Connection& conn, const std::string& id, const std::string& user_id) {
  LUMARET_ASSIGN(auto st, conn.cached(kSelect + " WHERE id = ?1 AND user_id = ?2 AND deleted_at IS NULL"));
  st->bind_all(id, user_id);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return std::optional<Note>{};
  LUMARET_ASSIGN(Note n, map_note_row(*st));
  return std::optional<Note>(std::move(n));
}

Result<Note> insert_note(sql::Connection& conn, const std::string& user_id, const CreateNoteInput& in,
                         const std::optional<std::string>& imported_from) {
  LUMARET_TRY(check_link_types(in.entity_links));
  const std::string id = new_uuid();
  const std::string now = now_timestamp();
  // A refused link must not leave a note without its links behind.
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  // Taken from the same reading of the clock as created_at and updated_at, so the three are equal
  // on a fresh import; a note without a source path has no import time.
  const std::optional<std::string> imported_at = imported_from ? std::optional<std::string>(now) : std::nullopt;
  LUMARET_TRY(
      conn.execute("INSERT INTO Note (id, user_id, title, body, imported_from, imported_at, created_at, "
                   "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
                   id, user_id, in.title, in.body, imported_from, imported_at, now));
  LUMARET_TRY(insert_note_links(conn, id, user_id, in.entity_links));
  LUMARET_ASSIGN(std::optional<Note> made, find_note(conn, id, user_id));
  // Returning before the commit gives up the insert and its links as well.
  if (!made) return sql::no_rows();
  LUMARET_TRY(scope.commit());
  return std::move(*made);
}

Result<std::optional<Note>> update_note_fields(sql::Connection& conn, const std::string& id, const std::string& user_id,
                                               const UpdateNoteInput& in) {
  if (in.entity_links) LUMARET_TRY(check_link_types(*in.entity_links));
  const std::string now = now_timestamp();
  // Title, body and links change together: a refused link leaves all three as they were.
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  // An absent title or body arrives as NULL and COALESCE keeps the stored value, whereas an empty
  // string is not NULL and clears the field. updated_at moves even when neither is given.
  LUMARET_ASSIGN(auto st, conn.cached("UPDATE Note SET title = COALESCE(?3, title), body = COALESCE(?4, body), "
                                      "updated_at = ?5 WHERE id = ?1 AND user_id = ?2"));
  st->bind_all(id, user_id, in.title, in.body, now);
  LUMARET_TRY(st->run());
  if (conn.changes() == 0) return std::optional<Note>{};
  // An absent list leaves the links alone; an empty one removes them all. A given list replaces
  // the old one whole, so links that stay also get new ids and creation times.
  if (in.entity_links) {
    LUMARET_TRY(conn.execute("DELETE FROM NoteEntity WHERE note_id = ?1", id));
    LUMARET_TRY(insert_note_links(conn, id, user_id, *in.entity_links));
  }
  LUMARET_ASSIGN(std::optional<Note> after, find_note(conn, id, user_id));
  LUMARET_TRY(scope.commit());
  return after;
}

Result<bool> soft_delete_note(sql::Connection& conn, const std::string& id, const std::string& user_id) {
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  LUMARET_TRY(
      conn.execute("UPDATE Note SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND user_id = ?3 "
                   "AND deleted_at IS NULL",
                   now_timestamp(), id, user_id));
  // Must be read before the next statement, whose own count would replace it. A second deletion
  // matches no row, so it returns false and keeps the first time.
  const bool changed = conn.changes() > 0;
  // This delete goes by note id alone; the check that the note belongs to the user is the update
  // above, hence the condition.
  if (changed) LUMARET_TRY(conn.execute("DELETE FROM NoteEntity WHERE note_id = ?1", id));
  LUMARET_TRY(scope.commit());
  return changed;
}

// The comparison is exact, so "event" passes and "Event" is refused. An empty list passes.
Status check_link_types(const std::vector<NoteEntityLink>& links) {
  for (const auto& l : links) {
    bool known = false;
    for (auto t : kLinkTypes) known = known || l.entity_type == t;
    if (!known) return unsupported_type(l.entity_type);
  }
  return {};
}

// Types are not checked here, so callers run check_link_types first. OR IGNORE skips a link that
// breaks a uniqueness rule of the table and goes on with the next, but a foreign key failure still
// returns an error and ends the caller's scope uncommitted.
Status insert_note_links(sql::Connection& conn, const std::string& note_id, const std::string& user_id,
                         const std::vector<NoteEntityLink>& links) {
  for (const auto& l : links) {
    LUMARET_TRY(
        conn.execute("INSERT OR IGNORE INTO NoteEntity (id, note_id, user_id, entity_type, entity_id, "
                     "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                     new_uuid(), note_id, user_id, l.entity_type, l.entity_id, now_timestamp()));
  }
  return {};
}

Result<NoteBacklink> map_note_backlink_row(const sql::Statement& st) {
  NoteBacklink b;
  LUMARET_ASSIGN(b.note_id, sql::req_text(st, 0));
  LUMARET_ASSIGN(b.note_title, sql::req_text(st, 1));
  LUMARET_ASSIGN(b.snippet, sql::req_text(st, 2));
  LUMARET_ASSIGN(b.updated_at, sql::req_text(st, 3));
  return b;
}

Result<NoteEntityLink> map_note_entity_row(const sql::Statement& st) {
  NoteEntityLink l;
  LUMARET_ASSIGN(l.entity_type, sql::req_text(st, 0));
  LUMARET_ASSIGN(l.entity_id, sql::req_text(st, 1));
  return l;
}

Result<std::vector<NoteBacklink>> collect_note_backlinks(sql::Statement& st) {
  return sql::collect_lenient(st, map_note_backlink_row);
}

Result<std::vector<NoteEntityLink>> collect_note_entities(sql::Statement& st) {
  return sql::collect_lenient(st, map_note_entity_row);
}

// The select order is what map_note_backlink_row expects. substr counts characters, not bytes, so
// a snippet of 200 Chinese characters is about 600 bytes and none is cut in half.
Result<std::vector<NoteBacklink>> query_note_backlinks(sql::Connection& conn, const std::string& user_id,
                                                       const std::string& entity_type, const std::string& entity_id) {
  LUMARET_ASSIGN(
      auto st,
      conn.cached(
          "SELECT n.id, n.title, substr(n.body, 1, 200), n.updated_at FROM Note n "
          "INNER JOIN NoteEntity ne ON ne.note_id = n.id WHERE ne.user_id = ?1 AND ne.entity_type = ?2 "
          "AND ne.entity_id = ?3 AND n.archived_at IS NULL AND n.deleted_at IS NULL ORDER BY n.updated_at DESC"));
  st->bind_all(user_id, entity_type, entity_id);
  return collect_note_backlinks(*st);
}

// The note itself is not looked up: an unknown note, or one whose links soft_delete_note dropped,
// gives an empty list.
Result<std::vector<NoteEntityLink>> query_note_entities(sql::Connection& conn, const std::string& note_id,
                                                        const std::string& user_id) {
  LUMARET_ASSIGN(auto st, conn.cached("SELECT entity_type, entity_id FROM NoteEntity WHERE note_id = ?1 "
                                      "AND user_id = ?2 ORDER BY entity_type, entity_id"));
  st->bind_all(note_id, user_id);
  return collect_note_entities(*st);
}

}  // namespace lumaret::note
