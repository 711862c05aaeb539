/*
 * Stores and reads logged moments of contact in the Interaction table. Reads that return
 * interactions share one select list and one row mapper, so a column changed in one has to change
 * at the same position in the other. Inserting opens a write scope in which the new row, the
 * contact's last_interaction_at and the keep-in-touch reminder go in together. Field updates and
 * soft deletes take no step for the contact. Insert and update answer with the row read back from
 * the table, nickname included.
 */
#include "business/interaction.h"

#include <cstdio>

#include "business/keep_in_touch.h"
#include "business/time_text.h"
#include "core/clock.h"
#include "core/ids.h"
#include "core/partial_update.h"
#include "core/sql_rows.h"

namespace lumaret::interaction {

// The table prefix is needed because the joined Contact table has id, user_id and deleted_at
// columns too.
const char* const kColumns =
    "Interaction.id, Interaction.user_id, Interaction.contact_id, Interaction.action_id, Interaction.event_id, "
    "Interaction.occurred_at, Interaction.channel, Interaction.summary, Interaction.source, Interaction.source_ref, "
    "Interaction.created_at, Interaction.deleted_at, c.nickname AS contact_nickname";
// The left join keeps interactions that have no contact, with a null nickname. The user_id
// condition keeps out the nickname of another user's contact, while a soft-deleted contact still
// supplies its own.
const char* const kJoin = " LEFT JOIN Contact c ON c.id = Interaction.contact_id AND c.user_id = Interaction.user_id";

namespace {
const std::string kSelect = std::string("SELECT ") + kColumns + " FROM Interaction" + kJoin;

// With live_only false a soft-deleted row is returned as well.
Result<Interaction> read_by_id(sql::Connection& conn, const std::string& id, bool live_only) {
  LUMARET_ASSIGN(auto st, conn.cached(kSelect + " WHERE Interaction.id = ?1" +
                                      (live_only ? " AND Interaction.deleted_at IS NULL" : "")));
  st->bind(1, id);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return sql::no_rows();
  return map_interaction_row(*st);
}

}  // namespace

Result<Interaction> map_interaction_row(const sql::Statement& st) {
  Interaction r;
  LUMARET_ASSIGN(r.id, sql::req_text(st, 0));
  LUMARET_ASSIGN(r.user_id, sql::req_text(st, 1));
  LUMARET_ASSIGN(r.contact_id, sql::opt_text(st, 2));
  LUMARET_ASSIGN(r.action_id, sql::opt_text(st, 3));
  LUMARET_ASSIGN(r.event_id, sql::opt_text(st, 4));
  LUMARET_ASSIGN(r.occurred_at, sql::req_text(st, 5));
  LUMARET_ASSIGN(r.channel, sql::opt_text(st, 6));
  LUMARET_ASSIGN(r.summary, sql::req_text(st, 7));
  LUMARET_ASSIGN(r.source, sql::req_text(st, 8));
  LUMARET_ASSIGN(r.source_ref, sql::opt_text(st, 9));
  LUMARET_ASSIGN(r.created_at, sql::req_text(st, 10));
  LUMARET_ASSIGN(r.deleted_at, sql::opt_text(st, 11));
  LUMARET_ASSIGN(r.contact_nickname, sql::opt_text(st, 12));
  return r;
}

Result<Interaction> find_interaction(sql::Connection& conn, const std::string& id) {
  return read_by_id(conn, id, true);
}

Result<std::vector<Interaction>> query_interactions(sql::Connection& conn, const std::string& user_id,
                                                    const std::optional<std::string>& contact_id,
                                                    const std::optional<std::string>& action_id,
                                                    const std::optional<std::string>& event_id,
                                                    std::optional<int64_t> limit) {
  std::string sql = kSelect + " WHERE Interaction.user_id = ?1";
  std::vector<std::string> params{user_id};
  // Each given value is pushed before its clause is numbered, so the list size is the placeholder
  // number: with only event_id given, params holds two values and the clause ends in ?2. Values
  // are bound rather than written into the text, so at most eight distinct statements reach the
  // cache.
  const std::pair<const char*, const std::optional<std::string>*> filters[] = {
      {" AND contact_id = ?", &contact_id}, {" AND action_id = ?", &action_id}, {" AND event_id = ?", &event_id}};
  for (const auto& [clause, value] : filters) {
    if (!*value) continue;
    params.push_back(**value);
    sql += clause + std::to_string(params.size());
  }
  // The limit takes the number after the last text parameter: ?2 without filters, ?5 with all
  // three.
  sql += " AND Interaction.deleted_at IS NULL ORDER BY occurred_at DESC LIMIT ?" + std::to_string(params.size() + 1);
  LUMARET_ASSIGN(auto st, conn.cached(sql));
  int i = 1;
  for (const auto& p : params) st->bind(i++, p);
  st->bind(i, limit.value_or(50));
  return sql::collect(*st, map_interaction_row);
}

Result<Move> move_last_interaction(sql::Connection& conn, const std::string& contact_id, const std::string& when,
                                   const std::optional<std::string>& user_id) {
  std::optional<std::string> current;
  {
    // The read's handle goes out of scope before the UPDATE of the same table runs.
    LUMARET_ASSIGN(auto st,
                   conn.cached(user_id ? "SELECT last_interaction_at FROM Contact WHERE id = ?1 AND user_id = ?2"
                                       : "SELECT last_interaction_at FROM Contact WHERE id = ?1"));
    st->bind(1, contact_id);
    if (user_id) st->bind(2, *user_id);
    LUMARET_ASSIGN(bool row, st->step());
    if (!row) return Move::missing;
    current = st->opt_text(0);
  }
  // The times are compared as instants, not as text, so a stored value with another offset still
  // orders correctly. A contact holding 10 March keeps it when 9 March is logged late; one holding
  // null takes the new time.
  auto target = clock::parse(when);
  if (current && target) {
    auto held = clock::parse(*current);
    // An unreadable stored value is replaced; a readable one only by a later instant.
    if (held && *held >= *target) return Move::kept;
  }
  LUMARET_TRY(conn.execute("UPDATE Contact SET last_interaction_at = ?1 WHERE id = ?2", when, contact_id));
  return Move::moved;
}

Result<Interaction> insert_interaction(sql::Connection& conn, const CreateInteractionInput& in) {
  // Normalised before the write scope opens, so a time that is refused leaves nothing to undo.
  LUMARET_ASSIGN(std::string occurred_at, time_text::utc(in.occurred_at));
  const std::string id = new_uuid();
  const std::string now = clock::now_text();

  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  LUMARET_TRY(conn.execute(
      "INSERT INTO Interaction (id, user_id, contact_id, action_id, event_id, occurred_at, channel, summary, source, "
      "source_ref, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'manual', NULL, ?9)",
      id, in.user_id, in.contact_id, in.action_id, in.event_id, occurred_at, in.channel, in.summary, now));
  if (in.contact_id) {
    const std::string& cid = *in.contact_id;
    // This must come before the reschedule, which reads last_interaction_at from the Contact row.
    // For a "high" contact without a cadence of its own, a move to 1 March makes the reminder due
    // on 31 March. A missing contact is only logged and the interaction is still stored.
    LUMARET_ASSIGN(Move moved, move_last_interaction(conn, cid, occurred_at));
    if (moved == Move::missing)
      std::fprintf(stderr, "[interaction::create] contact %s not found for last_interaction_at bump\n", cid.c_str());
    // The contact's keep-in-touch reminder moves with its last interaction, in the same write.
    LUMARET_TRY(keep_in_touch::reschedule_contact(conn, cid));
  }
  // Read inside the scope, so a failed read-back returns before the commit.
  LUMARET_ASSIGN(Interaction r, read_by_id(conn, id, false));
  LUMARET_TRY(scope.commit());
  return r;
}

Result<Interaction> update_interaction_fields(sql::Connection& conn, const UpdateInteractionInput& in) {
  LUMARET_ASSIGN(std::optional<std::string> occurred_at, time_text::utc(in.occurred_at));
  sql::PartialUpdate update("Interaction");
  update.set_given("contact_id", in.contact_id);
  update.set_given("action_id", in.action_id);
  update.set_given("event_id", in.event_id);
  update.set_given("occurred_at", occurred_at);
  // "无" on the edit form empties the channel.
  update.set_given("channel", in.channel);
  update.set_given("summary", in.summary);
  // An interaction keeps no updated_at: an update that names nothing writes nothing.
  if (!update.empty()) LUMARET_TRY(update.run(conn, in.id));
  // After an empty update this answers with the row as it stands.
  return read_by_id(conn, in.id, false);
}

// The deleted_at condition keeps the time of the first deletion: a second call matches no row.
Status soft_delete_interaction(sql::Connection& conn, const std::string& id) {
  return conn.execute("UPDATE Interaction SET deleted_at = ?1 WHERE id = ?2 AND deleted_at IS NULL", clock::now_text(),
                      id);
}

}  // namespace lumaret::interaction
