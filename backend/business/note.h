#pragma once
// Notes: Markdown documents of one user, their links to contacts, projects, events, actions and
// interactions (table NoteEntity), and the backlinks of a record. Every statement on Note is scoped
// by the user id; a note write and its links go in together or not at all.
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"
#include "inputs/note.h"
#include "records.h"
#include "results/notes.h"
#include "results/page.h"

namespace lumaret::note {

inline constexpr int kPageSize = 30;

// The column list every note read selects, in the order map_note_row reads them.
extern const char* const kColumns;

std::string now_timestamp();

Result<Note> map_note_row(const sql::Statement& st);
// Lenient: rows that do not map are left out, a stepping failure ends the list.
Result<std::vector<Note>> collect_note_rows(sql::Statement& st);

// Newest updated_at first (id ascending on ties), 30 a page. The cursor is the last note's
// updated_at, a comma and its id; one without a comma is ignored.
Result<NotePage> query_notes_page(sql::Connection& conn, const std::string& user_id,
                                  const std::optional<std::string>& cursor);
// The live note (archived ones included), or none.
Result<std::optional<Note>> find_note(sql::Connection& conn, const std::string& id, const std::string& user_id);

// With `imported_from`, the note remembers the file it was copied from, and imported_at is its
// creation time.
Result<Note> insert_note(sql::Connection& conn, const std::string& user_id, const CreateNoteInput& in,
                         const std::optional<std::string>& imported_from = std::nullopt);
// None when no row of that id and user exists, or the changed note is deleted.
Result<std::optional<Note>> update_note_fields(sql::Connection& conn, const std::string& id, const std::string& user_id,
                                               const UpdateNoteInput& in);
// Whether a live note was deleted; its links go with it.
Result<bool> soft_delete_note(sql::Connection& conn, const std::string& id, const std::string& user_id);

// ---- Links ----

// "不支持的关联实体类型: {type}" for the first link whose type cannot be linked.
Status check_link_types(const std::vector<NoteEntityLink>& links);
// INSERT OR IGNORE of each link in order; the first statement error ends it.
Status insert_note_links(sql::Connection& conn, const std::string& note_id, const std::string& user_id,
                         const std::vector<NoteEntityLink>& links);

Result<NoteBacklink> map_note_backlink_row(const sql::Statement& st);
Result<NoteEntityLink> map_note_entity_row(const sql::Statement& st);
Result<std::vector<NoteBacklink>> collect_note_backlinks(sql::Statement& st);
Result<std::vector<NoteEntityLink>> collect_note_entities(sql::Statement& st);

// Live, unarchived notes linking the record through a link row of this user, newest first, each
// with the first 200 characters of its body.
Result<std::vector<NoteBacklink>> query_note_backlinks(sql::Connection& conn, const std::string& user_id,
                                                       const std::string& entity_type, const std::string& entity_id);
// A note's links of this user, by type and then id.
Result<std::vector<NoteEntityLink>> query_note_entities(sql::Connection& conn, const std::string& note_id,
                                                        const std::string& user_id);

}  // namespace lumaret::note
