// Notes, their links and backlinks, the global search and the entity graph as answered to the
// front end. Every command locks the database for the whole call.
#include "business/entry_checks.h"
#include "business/graph.h"
#include "business/note.h"
#include "business/search.h"
#include "core/error_text.h"
#include "framework/command.h"
#include "inputs/graph.h"
#include "inputs/note.h"
#include "records.h"
#include "results/encoders.h"

namespace lumaret {
namespace {

// The pattern of the handlers below: the input is decoded first, and a malformed one is answered
// before the database is taken. The callback's result, value or error, then becomes the reply.
Reply invoke_list_notes(CommandCall& c) {
  LUMARET_ARG(in, c.input<ListNotesInput>("input", read_list_notes_input));
  return c.with_db([&](sql::Connection& conn) { return note::query_notes_page(conn, in.user_id, in.cursor); });
}

Reply invoke_get_note(CommandCall& c) {
  LUMARET_ARG(in, c.input<GetNoteInput>("input", read_get_note_input));
  // The encoder returns finished JSON, so it goes in with raw; value would write it as a quoted
  // string. A note that is not found is still a successful answer, encoded from the empty
  // optional.
  return c.with_db([&](sql::Connection& conn) { return note::find_note(conn, in.id, in.user_id); },
                   [](JsonWriter& w, const std::optional<Note>& n) { w.raw(encode_optional_note_response(n)); });
}

Reply invoke_create_note(CommandCall& c) {
  LUMARET_ARG(in, c.input<CreateNoteInput>("input", read_create_note_input));
  return c.with_db([&](sql::Connection& conn) -> Result<Note> {
    // The check and the insert share one database call, so no other command can change the checked
    // records in between. A failed check returns before anything is inserted.
    LUMARET_TRY(entry_checks::check(conn, in));
    return note::insert_note(conn, in.user_id, in);
  });
}

Reply invoke_update_note(CommandCall& c) {
  LUMARET_ARG(in, c.input<UpdateNoteInput>("input", read_update_note_input));
  // The explicit return type lets LUMARET_TRY return the check's error from the same lambda that
  // returns the optional note. An empty optional goes through the encoder as an answer and is not
  // turned into an error.
  return c.with_db(
      [&](sql::Connection& conn) -> Result<std::optional<Note>> {
        LUMARET_TRY(entry_checks::check(conn, in));
        return note::update_note_fields(conn, in.id, in.user_id, in);
      },
      [](JsonWriter& w, const std::optional<Note>& n) { w.raw(encode_optional_note_response(n)); });
}

Reply invoke_delete_note(CommandCall& c) {
  LUMARET_ARG(in, c.input<DeleteNoteInput>("input", read_delete_note_input));
  // Answers with the bare boolean from the delete, so the front end can tell from false that no
  // note was deleted.
  return c.with_db([&](sql::Connection& conn) { return note::soft_delete_note(conn, in.id, in.user_id); },
                   [](JsonWriter& w, bool deleted) { w.value(deleted); });
}

Reply invoke_list_note_backlinks(CommandCall& c) {
  LUMARET_ARG(in, c.input<ListNoteBacklinksInput>("input", read_list_note_backlinks_input));
  return c.with_db([&](sql::Connection& conn) {
    return note::query_note_backlinks(conn, in.user_id, in.entity_type, in.entity_id);
  });
}

Reply invoke_list_note_entities(CommandCall& c) {
  LUMARET_ARG(in, c.input<ListNoteEntitiesInput>("input", read_list_note_entities_input));
  return c.with_db([&](sql::Connection& conn) { return note::query_note_entities(conn, in.note_id, in.user_id); });
}

// Unlike its neighbours, search takes its arguments one by one at the top level, not inside an
// "input" object.
Reply invoke_search(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  LUMARET_ARG(query, c.text("query"));
  LUMARET_ARG(limit, c.opt_int("limit"));
  LUMARET_ARG(include_archived, c.opt_bool("include_archived"));
  return c.with_db([&](sql::Connection& conn) {
    // Archived records are included unless the caller passes false. The limit is handed on as an
    // optional, so a missing one is left for search_all to settle.
    return search::search_all(conn, user_id, query, limit, include_archived.value_or(true));
  });
}

Reply invoke_entity_graph(CommandCall& c) {
  LUMARET_ARG(in, c.input<EntityGraphInput>("input", read_entity_graph_input));
  return c.with_db([&](sql::Connection& conn) -> Result<EntityGraphResponse> {
    // Two kinds of failure are kept apart: a database error returns from this line, while an empty
    // result means there is no such entity for this user and becomes not_found below.
    LUMARET_ASSIGN(auto g, graph::build_entity_graph(conn, in.user_id, in.entity_type, in.entity_id));
    // One message covers both a missing entity and one of another user, so the reply does not tell
    // which it was. The type is the caller's own text, so it is clipped before it is echoed.
    if (!g) return make_error(ErrorKind::not_found, clip_quoted(in.entity_type) + " not found or not owned by user");
    // Moved out of the local optional, so a large graph is not copied into the Result.
    return std::move(*g);
  });
}

}  // namespace
}  // namespace lumaret

// Binds the names the front end calls to the handlers above; the strings are the contract, so
// renaming a function leaves callers unaffected. Each entry carries Takes::db because each handler
// goes through with_db, and a new database command here needs it as well.
LUMARET_COMMANDS(notes) {
  using namespace lumaret;
  t.add_sync("list_notes", &invoke_list_notes, Takes::db);
  t.add_sync("get_note", &invoke_get_note, Takes::db);
  t.add_sync("create_note", &invoke_create_note, Takes::db);
  t.add_sync("update_note", &invoke_update_note, Takes::db);
  t.add_sync("delete_note", &invoke_delete_note, Takes::db);
  t.add_sync("list_note_backlinks", &invoke_list_note_backlinks, Takes::db);
  t.add_sync("list_note_entities", &invoke_list_note_entities, Takes::db);
  t.add_sync("search", &invoke_search, Takes::db);
  t.add_sync("entity_graph", &invoke_entity_graph, Takes::db);
}
