/*
 * Reads, lists and writes rows of the Action table. A read that yields an Action goes through one
 * SELECT text and one mapper that takes columns by position, so the two must change together.
 * Inserts and updates turn their times into UTC text before they write, and answer with the row
 * read back, joined names included. An update first looks up the earlier state, because archiving
 * a row that was not archived also logs an interaction in the same transaction.
 */
#include "business/action.h"

#include "business/archive.h"
#include "business/time_text.h"
#include "core/clock.h"
#include "core/ids.h"
#include "core/partial_update.h"
#include "core/sql_rows.h"

namespace lumaret::action {

// map_action_row reads these 16 columns by position, id at 0 up to project_title at 15, so a
// column added or moved here shifts the numbers there.
const char* const kColumns =
    "Action.id, Action.user_id, Action.title, Action.status, Action.priority, Action.category, Action.due_at, "
    "Action.contact_id, Action.project_id, Action.completed_at, Action.archived_at, Action.created_at, "
    "Action.updated_at, Action.deleted_at, c.nickname AS contact_nickname, p.title AS project_title";
// Left joins keep an action that has no contact or project, with a NULL display name. The user_id
// test stops an action from showing a name out of another user's data; a soft-deleted contact
// still lends its nickname.
const char* const kJoins =
    " LEFT JOIN \"Contact\" c ON c.id = Action.contact_id AND c.user_id = Action.user_id"
    " LEFT JOIN \"Project\" p ON p.id = Action.project_id AND p.user_id = Action.user_id";

namespace {

const std::string kSelect = std::string("SELECT ") + kColumns + " FROM Action" + kJoins;

// The writers pass false for live_only, so a row updated while soft-deleted can still be read
// back.
Result<Action> read_by_id(sql::Connection& conn, const std::string& id, bool live_only) {
  LUMARET_ASSIGN(auto st,
                 conn.cached(kSelect + " WHERE Action.id = ?1" + (live_only ? " AND Action.deleted_at IS NULL" : "")));
  st->bind(1, id);
  return query_action_row(*st);
}

using time_text::utc;

bool given(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

Result<Action> map_action_row(const sql::Statement& st) {
  Action r;
  LUMARET_ASSIGN(r.id, sql::req_text(st, 0));
  LUMARET_ASSIGN(r.user_id, sql::req_text(st, 1));
  LUMARET_ASSIGN(r.title, sql::req_text(st, 2));
  LUMARET_ASSIGN(r.status, sql::req_text(st, 3));
  // Checked by hand because SQLite would turn a NULL or a text into a number, often 0, instead of
  // reporting it.
  if (st.column_type(4) != SQLITE_INTEGER) return make_error(ErrorKind::failed, st.column_type_error(4));
  r.priority = st.int64(4);
  LUMARET_ASSIGN(r.category, sql::opt_text(st, 5));
  LUMARET_ASSIGN(r.due_at, sql::opt_text(st, 6));
  LUMARET_ASSIGN(r.contact_id, sql::opt_text(st, 7));
  LUMARET_ASSIGN(r.project_id, sql::opt_text(st, 8));
  LUMARET_ASSIGN(r.completed_at, sql::opt_text(st, 9));
  LUMARET_ASSIGN(r.archived_at, sql::opt_text(st, 10));
  LUMARET_ASSIGN(r.created_at, sql::req_text(st, 11));
  LUMARET_ASSIGN(r.updated_at, sql::req_text(st, 12));
  r.deleted_at = sql::lenient_text(st, 13);
  LUMARET_ASSIGN(r.contact_nickname, sql::opt_text(st, 14));
  LUMARET_ASSIGN(r.project_title, sql::opt_text(st, 15));
  return r;
}

Result<Action> query_action_row(sql::Statement& st) { return sql::first_row(st, map_action_row); }

// A row the mapper refuses is left out, so one malformed action does not cost the whole list.
Result<std::vector<Action>> collect_action_rows(sql::Statement& st) { return sql::collect_lenient(st, map_action_row); }

Result<PriorState> read_action_prior_state(sql::Connection& conn, const std::string& id) {
  LUMARET_ASSIGN(auto st, conn.cached("SELECT contact_id, archived_at, user_id FROM Action WHERE id = ?1"));
  st->bind(1, id);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return sql::no_rows();
  PriorState p;
  LUMARET_ASSIGN(p.contact_id, sql::opt_text(*st, 0));
  LUMARET_ASSIGN(p.archived_at, sql::opt_text(*st, 1));
  LUMARET_ASSIGN(p.user_id, sql::req_text(*st, 2));
  return p;
}

Result<Action> find_action(sql::Connection& conn, const std::string& id) { return read_by_id(conn, id, true); }

Result<std::vector<Action>> query_actions(sql::Connection& conn, const std::string& user_id, const ActionFilter& f) {
  std::string sql = kSelect + " WHERE Action.user_id = ?1";
  std::vector<std::string> params{user_id};
  const std::pair<const char*, const std::optional<std::string>*> filters[] = {
      {" AND Action.status = ?", &f.status},
      {" AND Action.contact_id = ?", &f.contact_id},
      {" AND Action.project_id = ?", &f.project_id}};
  for (const auto& [clause, value] : filters) {
    // Only an absent filter is skipped; an empty text is still compared. The placeholder number is
    // the list's size after the push: with status and project_id given they become ?2 and ?3, and
    // the limit takes ?4.
    if (!*value) continue;
    params.push_back(**value);
    sql += clause + std::to_string(params.size());
  }
  sql += archive::list_condition(archive::read_list_filter(f.archived), "Action.archived_at");
  sql += " AND +Action.deleted_at IS NULL ORDER BY Action.due_at ASC, Action.priority DESC LIMIT ?" +
         std::to_string(params.size() + 1);
  LUMARET_ASSIGN(auto st, conn.cached(sql));
  int i = 1;
  for (const auto& p : params) st->bind(i++, p);
  st->bind(i, f.limit.value_or(100));
  return collect_action_rows(*st);
}

Result<Action> insert_action(sql::Connection& conn, const CreateActionInput& in) {
  LUMARET_ASSIGN(auto due, utc(in.due_at));
  const std::string id = new_uuid();
  const std::string now = clock::now_text();
  LUMARET_TRY(conn.execute(
      "INSERT INTO Action (id, user_id, title, status, priority, category, due_at, contact_id, project_id, "
      "completed_at, archived_at, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, NULL, NULL, ?10, ?10)",
      id, in.user_id, in.title, in.status.value_or("inbox"), in.priority.value_or(0), in.category, due, in.contact_id,
      in.project_id, now));
  return read_by_id(conn, id, false);
}

Status soft_delete_action(sql::Connection& conn, const std::string& id) {
  return conn.execute("UPDATE Action SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                      clock::now_text(), id);
}

Result<Action> update_action_fields(sql::Connection& conn, const UpdateActionInput& in) {
  LUMARET_ASSIGN(auto due, utc(in.due_at));
  LUMARET_ASSIGN(auto completed, utc(in.completed_at));
  LUMARET_ASSIGN(auto archived, utc(in.archived_at));
  const std::string now = clock::now_text();
  // Taken before the update, which may overwrite the contact and archive time that the steps below
  // need.
  auto prior = read_action_prior_state(conn, in.id);
  if (!prior.ok()) return sql::no_rows();

  sql::PartialUpdate update("Action");
  update.set_given("title", in.title);
  update.set_given("status", in.status);
  update.set_given("priority", in.priority);
  update.set_given("category", in.category);
  update.set_given("due_at", due);
  update.set_given("contact_id", in.contact_id);
  update.set_given("project_id", in.project_id);
  update.set_given("completed_at", completed);
  update.set_given("archived_at", archived);
  update.set("updated_at", now);

  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  LUMARET_TRY(update.run(conn, in.id));
  // Only the step from unarchived to archived is logged. A new archive time on a row already
  // archived is stored without a log entry.
  if (given(archived) && !given(prior->archived_at)) {
    // Read after the update, so a title or completion time given in the same call is the one
    // logged.
    LUMARET_ASSIGN(Action a, read_by_id(conn, in.id, false));
    // The contact as it stands after this update: one given now wins, a cleared one leaves none,
    // and an absent field keeps the earlier one.
    std::optional<std::string> contact = in.contact_id ? in.contact_id.stored() : prior->contact_id;
    if (contact && contact->empty()) contact.reset();
    // An action completed on Monday and archived on Wednesday enters the history on Monday;
    // without a completion time it enters on Wednesday.
    const std::string occurred = given(a.completed_at) ? *a.completed_at : *archived;
    LUMARET_TRY(archive::log_archive_interaction(conn, {.kind = "action",
                                                        .record_id = in.id,
                                                        .user_id = prior->user_id,
                                                        .contact_id = contact,
                                                        .occurred_at = occurred,
                                                        .summary = a.title}));
  }
  LUMARET_TRY(scope.commit());
  return read_by_id(conn, in.id, false);
}

}  // namespace lumaret::action
