#include "business/search.h"

#include <cstdio>

#include "business/contact.h"
#include "business/interaction.h"
#include "business/lenient_rows.h"
#include "business/note.h"
#include "business/search_index.h"

namespace lumaret::search {

namespace {

// One kind's query in pieces, so the same text can run over all of the user's rows or over the rows
// the trigram index names. The pieces joined in order are the query exactly.
struct KindQuery {
  const char* select;         // "SELECT ..."
  const char* narrow_select;  // the same columns when another table comes first in FROM
  const char* table;
  const char* joins;  // LEFT JOINs after the table
  const char* where;  // the conditions after WHERE: user and LIKE
  const char* archive;
  const char* tail;  // deletion filter, order and limit
};

const char* const kEventColumns =
    "SELECT Event.id, Event.user_id, Event.title, Event.event_type, Event.start_at, Event.end_at, Event.location, "
    "Event.contact_id, Event.project_id, Event.reminder_lead_minutes, Event.archived_at, Event.created_at, "
    "Event.updated_at, Event.deleted_at, c.nickname AS contact_nickname, p.title AS project_title";
const char* const kActionColumns =
    "SELECT Action.id, Action.user_id, Action.title, Action.status, Action.priority, Action.category, Action.due_at, "
    "Action.contact_id, Action.project_id, Action.completed_at, Action.archived_at, Action.created_at, "
    "Action.updated_at, Action.deleted_at, c.nickname AS contact_nickname, p.title AS project_title";
const std::string kInteractionColumns = std::string("SELECT ") + interaction::kColumns;
const char* const kProjectColumns =
    "SELECT id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, created_at, "
    "updated_at, deleted_at";
const char* const kNoteColumns =
    "SELECT id, user_id, title, substr(body, 1, 200), archived_at, created_at, updated_at, imported_from, "
    "imported_at, deleted_at";

const KindQuery kContacts{
    "SELECT *", "SELECT Contact.*", "Contact", "",
    "user_id = ?1 AND (nickname LIKE ?2 OR name LIKE ?2 OR company LIKE ?2 OR email LIKE ?2 OR phone LIKE ?2)",
    "", " AND deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?3"};
const KindQuery kInteractions{
    kInteractionColumns.c_str(), kInteractionColumns.c_str(), "Interaction",
    " LEFT JOIN \"Contact\" c ON c.id = Interaction.contact_id AND c.user_id = Interaction.user_id",
    "Interaction.user_id = ?1 AND Interaction.summary LIKE ?2", "",
    " AND Interaction.deleted_at IS NULL ORDER BY Interaction.occurred_at DESC LIMIT ?3"};
const KindQuery kEvents{
    kEventColumns, kEventColumns, "Event",
    " LEFT JOIN \"Contact\" c ON c.id = Event.contact_id AND c.user_id = Event.user_id LEFT JOIN \"Project\" p ON "
    "p.id = Event.project_id AND p.user_id = Event.user_id",
    "Event.user_id = ?1 AND (Event.title LIKE ?2 OR Event.location LIKE ?2)", " AND Event.archived_at IS NULL",
    " AND Event.deleted_at IS NULL ORDER BY Event.start_at ASC LIMIT ?3"};
const KindQuery kActions{
    kActionColumns, kActionColumns, "Action",
    " LEFT JOIN \"Contact\" c ON c.id = Action.contact_id AND c.user_id = Action.user_id LEFT JOIN \"Project\" p "
    "ON p.id = Action.project_id AND p.user_id = Action.user_id",
    "Action.user_id = ?1 AND (Action.title LIKE ?2 OR Action.category LIKE ?2)",
    " AND Action.archived_at IS NULL", " AND Action.deleted_at IS NULL ORDER BY Action.due_at ASC LIMIT ?3"};
const KindQuery kProjects{kProjectColumns, kProjectColumns, "Project", "", "user_id = ?1 AND (title LIKE ?2)",
                          " AND archived_at IS NULL", " AND deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?3"};
const KindQuery kNotes{kNoteColumns, kNoteColumns, "Note", "",
                       "user_id = ?1 AND (title LIKE ?2 OR body LIKE ?2)", " AND archived_at IS NULL",
                       " AND deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?3"};

struct Search {
  sql::Connection& conn;
  const std::string& user_id;
  const std::string& query;
  std::string pattern;
  int64_t limit;
  bool include_archived;
  bool indexed;  // the side index is there to narrow with

  template <class Collect>
  auto run(const KindQuery& k, Collect&& collect) -> Result<decltype(collect(std::declval<sql::Statement&>()))> {
    using Way = search_index::Plan::Way;
    search_index::Plan plan;
    if (indexed) {
      LUMARET_ASSIGN(plan, search_index::plan(conn, k.table, query));
    }
    if (plan.way == Way::none) return decltype(collect(std::declval<sql::Statement&>())){};
    // The candidates only choose which rows are read; the WHERE clause below still decides every match.
    const std::string candidates =
        "SELECT rowid AS cand FROM \"" + plan.side + "\" WHERE \"" + plan.side + "\" MATCH ?4";
    std::string sql;
    if (plan.way == Way::lookup) {
      sql = std::string(k.narrow_select) + " FROM (" + candidates + ") AS m CROSS JOIN " + k.table + " ON " +
            k.table + ".rowid = m.cand" + k.joins + " WHERE " + k.where;
    } else if (plan.way == Way::filter) {
      // Tested first, on the index entry alone, so only candidate rows are read from the table.
      sql = std::string(k.select) + " FROM " + k.table + k.joins + " WHERE +" + k.table + ".rowid IN (" + candidates +
            ") AND " + k.where;
    } else {
      sql = std::string(k.select) + " FROM " + k.table + k.joins + " WHERE " + k.where;
    }
    sql += std::string(include_archived ? "" : k.archive) + k.tail;
    LUMARET_ASSIGN(auto st, conn.cached(sql));
    st->bind_all(user_id, pattern, limit);
    if (plan.way != Way::scan) st->bind(4, plan.match);
    return collect(*st);
  }
};

}  // namespace

Result<Event> map_event_search_row(const sql::Statement& st) {
  Event e;
  LUMARET_ASSIGN(e.id, sql::req_text(st, 0));
  LUMARET_ASSIGN(e.user_id, sql::req_text(st, 1));
  LUMARET_ASSIGN(e.title, sql::req_text(st, 2));
  LUMARET_ASSIGN(e.type, sql::req_text(st, 3));
  // An event without a start time is still found; its start reads as the empty text.
  LUMARET_ASSIGN(auto start, sql::opt_text(st, 4));
  e.start_at = start.value_or("");
  LUMARET_ASSIGN(e.end_at, sql::opt_text(st, 5));
  LUMARET_ASSIGN(e.location, sql::opt_text(st, 6));
  LUMARET_ASSIGN(e.contact_id, sql::opt_text(st, 7));
  LUMARET_ASSIGN(e.project_id, sql::opt_text(st, 8));
  if (!st.is_null(9)) {
    if (st.column_type(9) != SQLITE_INTEGER) return make_error(st.column_type_error(9));
    e.reminder_lead_minutes = st.int64(9);
  }
  LUMARET_ASSIGN(e.archived_at, sql::opt_text(st, 10));
  LUMARET_ASSIGN(e.created_at, sql::req_text(st, 11));
  LUMARET_ASSIGN(e.updated_at, sql::req_text(st, 12));
  LUMARET_ASSIGN(e.deleted_at, sql::opt_text(st, 13));
  LUMARET_ASSIGN(e.contact_nickname, sql::opt_text(st, 14));
  LUMARET_ASSIGN(e.project_title, sql::opt_text(st, 15));
  return e;
}

Result<Action> map_action_search_row(const sql::Statement& st) {
  Action a;
  LUMARET_ASSIGN(a.id, sql::req_text(st, 0));
  LUMARET_ASSIGN(a.user_id, sql::req_text(st, 1));
  LUMARET_ASSIGN(a.title, sql::req_text(st, 2));
  LUMARET_ASSIGN(a.status, sql::req_text(st, 3));
  if (st.column_type(4) != SQLITE_INTEGER) return make_error(st.column_type_error(4));
  a.priority = st.int64(4);
  LUMARET_ASSIGN(a.category, sql::opt_text(st, 5));
  LUMARET_ASSIGN(a.due_at, sql::opt_text(st, 6));
  LUMARET_ASSIGN(a.contact_id, sql::opt_text(st, 7));
  LUMARET_ASSIGN(a.project_id, sql::opt_text(st, 8));
  LUMARET_ASSIGN(a.completed_at, sql::opt_text(st, 9));
  LUMARET_ASSIGN(a.archived_at, sql::opt_text(st, 10));
  LUMARET_ASSIGN(a.created_at, sql::req_text(st, 11));
  LUMARET_ASSIGN(a.updated_at, sql::req_text(st, 12));
  LUMARET_ASSIGN(a.deleted_at, sql::opt_text(st, 13));
  LUMARET_ASSIGN(a.contact_nickname, sql::opt_text(st, 14));
  LUMARET_ASSIGN(a.project_title, sql::opt_text(st, 15));
  return a;
}

Result<Project> map_project_row(const sql::Statement& st) {
  Project p;
  LUMARET_ASSIGN(p.id, sql::req_text(st, 0));
  LUMARET_ASSIGN(p.user_id, sql::req_text(st, 1));
  LUMARET_ASSIGN(p.title, sql::req_text(st, 2));
  LUMARET_ASSIGN(p.template_, sql::req_text(st, 3));
  LUMARET_ASSIGN(p.stage, sql::req_text(st, 4));
  LUMARET_ASSIGN(p.start_at, sql::opt_text(st, 5));
  LUMARET_ASSIGN(p.due_at, sql::opt_text(st, 6));
  LUMARET_ASSIGN(p.completed_at, sql::opt_text(st, 7));
  LUMARET_ASSIGN(p.archived_at, sql::opt_text(st, 8));
  LUMARET_ASSIGN(p.created_at, sql::req_text(st, 9));
  LUMARET_ASSIGN(p.updated_at, sql::req_text(st, 10));
  LUMARET_ASSIGN(p.deleted_at, sql::opt_text(st, 11));
  return p;
}

std::vector<Project> collect_project_rows_for_search(sql::Statement& st) {
  return rows::collect_lenient(st, map_project_row);
}

Result<SearchResults> search_all(sql::Connection& conn, const std::string& user_id, const std::string& query,
                                 std::optional<int64_t> limit, bool include_archived) {
  // Without its side index (an SQLite built without FTS5, say) the search still answers, reading
  // every row as the plain LIKE does.
  Status indexed = search_index::ensure(conn);
  if (!indexed.ok()) std::fprintf(stderr, "[search] side index unavailable: %s\n", indexed.error_text().c_str());
  Search q{conn, user_id, query, "%" + query + "%", limit.value_or(kDefaultLimit), include_archived, indexed.ok()};
  SearchResults r;
  LUMARET_ASSIGN(r.contacts, q.run(kContacts, [](sql::Statement& st) {
    return rows::collect_lenient(st, contact::map_contact_row);
  }));
  LUMARET_ASSIGN(r.interactions, q.run(kInteractions, [](sql::Statement& st) {
    return rows::collect_lenient(st, interaction::map_interaction_row);
  }));
  LUMARET_ASSIGN(r.events, q.run(kEvents, [](sql::Statement& st) {
    return rows::collect_lenient(st, map_event_search_row);
  }));
  LUMARET_ASSIGN(r.actions, q.run(kActions, [](sql::Statement& st) {
    return rows::collect_lenient(st, map_action_search_row);
  }));
  LUMARET_ASSIGN(r.projects, q.run(kProjects, collect_project_rows_for_search));
  LUMARET_ASSIGN(r.notes, q.run(kNotes, note::collect_note_rows));
  return r;
}

}  // namespace lumaret::search
