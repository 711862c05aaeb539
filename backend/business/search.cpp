#include "business/search.h"

#include <cstdio>
#include <string_view>

#include "business/action.h"
#include "business/contact.h"
#include "business/event.h"
#include "business/interaction.h"
#include "business/note.h"
#include "business/project.h"
#include "business/search_index.h"
#include "core/error_text.h"
#include "core/sql_rows.h"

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

const std::string kEventColumns = std::string("SELECT ") + event::kColumns;
const std::string kActionColumns = std::string("SELECT ") + action::kColumns;
const std::string kInteractionColumns = std::string("SELECT ") + interaction::kColumns;
const std::string kProjectColumns = std::string("SELECT ") + project::kColumns;
const char* const kNoteColumns =
    "SELECT id, user_id, title, substr(body, 1, 200), archived_at, created_at, updated_at, imported_from, "
    "imported_at, deleted_at";

const KindQuery kContacts{
    "SELECT *",
    "SELECT Contact.*",
    "Contact",
    "",
    "user_id = ?1 AND (nickname LIKE ?2 OR name LIKE ?2 OR company LIKE ?2 OR email LIKE ?2 OR phone LIKE ?2)",
    "",
    " AND deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?3"};
const KindQuery kInteractions{
    kInteractionColumns.c_str(),
    kInteractionColumns.c_str(),
    "Interaction",
    " LEFT JOIN \"Contact\" c ON c.id = Interaction.contact_id AND c.user_id = Interaction.user_id",
    "Interaction.user_id = ?1 AND Interaction.summary LIKE ?2",
    "",
    " AND Interaction.deleted_at IS NULL ORDER BY Interaction.occurred_at DESC LIMIT ?3"};
const KindQuery kEvents{kEventColumns.c_str(),
                        kEventColumns.c_str(),
                        "Event",
                        event::kJoins,
                        "Event.user_id = ?1 AND (Event.title LIKE ?2 OR Event.location LIKE ?2)",
                        " AND Event.archived_at IS NULL",
                        " AND Event.deleted_at IS NULL ORDER BY Event.start_at ASC LIMIT ?3"};
const KindQuery kActions{kActionColumns.c_str(),
                         kActionColumns.c_str(),
                         "Action",
                         action::kJoins,
                         "Action.user_id = ?1 AND (Action.title LIKE ?2 OR Action.category LIKE ?2)",
                         " AND Action.archived_at IS NULL",
                         " AND Action.deleted_at IS NULL ORDER BY Action.due_at ASC LIMIT ?3"};
const KindQuery kProjects{kProjectColumns.c_str(),
                          kProjectColumns.c_str(),
                          "Project",
                          "",
                          "user_id = ?1 AND (title LIKE ?2)",
                          " AND archived_at IS NULL",
                          " AND deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?3"};
const KindQuery kNotes{kNoteColumns,
                       kNoteColumns,
                       "Note",
                       "",
                       "user_id = ?1 AND (title LIKE ?2 OR body LIKE ?2)",
                       " AND archived_at IS NULL",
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
  auto run(const KindQuery& k, Collect&& collect) -> decltype(collect(std::declval<sql::Statement&>())) {
    using Way = search_index::Plan::Way;
    search_index::Plan plan;
    if (indexed) {
      LUMARET_ASSIGN(plan, search_index::plan(conn, k.table, query));
    }
    if (plan.way == Way::none) return typename decltype(collect(std::declval<sql::Statement&>()))::value_type{};
    // The candidates only choose which rows are read; the WHERE clause below still decides every match.
    const std::string candidates =
        "SELECT rowid AS cand FROM \"" + plan.side + "\" WHERE \"" + plan.side + "\" MATCH ?4";
    std::string sql;
    if (plan.way == Way::lookup) {
      sql = std::string(k.narrow_select) + " FROM (" + candidates + ") AS m CROSS JOIN " + k.table + " ON " + k.table +
            ".rowid = m.cand" + k.joins + " WHERE " + k.where;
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

Result<SearchResults> search_all(sql::Connection& conn, const std::string& user_id, const std::string& query,
                                 std::optional<int64_t> limit, bool include_archived) {
  // Without its side index (an SQLite built without FTS5, say) the search still answers, reading
  // every row as the plain LIKE does.
  Status indexed = search_index::ensure(conn);
  if (!indexed.ok()) std::fprintf(stderr, "[search] side index unavailable: %s\n", indexed.error_text().c_str());
  // A person types a few words; a pasted page of text would make every pattern scan and index
  // lookup cost its square. The first characters decide the answer.
  const std::string typed(first_chars(query, kMaxQueryChars));
  Search q{conn, user_id, typed, "%" + typed + "%", limit.value_or(kDefaultLimit), include_archived, indexed.ok()};
  SearchResults r;
  LUMARET_ASSIGN(r.contacts, q.run(kContacts, [](sql::Statement& st) {
    return sql::collect_lenient(st, contact::map_contact_row);
  }));
  LUMARET_ASSIGN(r.interactions, q.run(kInteractions, [](sql::Statement& st) {
    return sql::collect_lenient(st, interaction::map_interaction_row);
  }));
  LUMARET_ASSIGN(r.events, q.run(kEvents, event::collect_event_rows));
  LUMARET_ASSIGN(r.actions, q.run(kActions, action::collect_action_rows));
  LUMARET_ASSIGN(r.projects, q.run(kProjects, project::collect_project_rows));
  LUMARET_ASSIGN(r.notes, q.run(kNotes, note::collect_note_rows));
  return r;
}

}  // namespace lumaret::search
