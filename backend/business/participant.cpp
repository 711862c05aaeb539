/*
 * Stores who takes part in an event as EntityLink rows and copies the earliest one into the
 * event's contact_id. The functions that add or remove links end by calling
 * sync_event_primary_contact, so the copy and the links are written together. add_participant,
 * remove_participant and remove_all_participants open their own write scope, while
 * set_participants leaves that to its caller. A role change does not affect the order of the
 * links, so it needs neither the scope nor the sync.
 */
#include "business/participant.h"

#include <algorithm>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/ids.h"
#include "core/sql_rows.h"

namespace lumaret::participant {

namespace {

// map_participant_row reads these columns by position, so the list and the indexes there must
// change together.
const char* const kLinkColumns =
    "id, user_id, from_type, from_id, to_type, to_id, relation_type, role, label, created_at";

// label and created_at are the two columns read as optional; the others are required.
Result<EntityLink> map_participant_row(const sql::Statement& st) {
  EntityLink l;
  LUMARET_ASSIGN(l.id, sql::req_text(st, 0));
  LUMARET_ASSIGN(l.user_id, sql::req_text(st, 1));
  LUMARET_ASSIGN(l.from_type, sql::req_text(st, 2));
  LUMARET_ASSIGN(l.from_id, sql::req_text(st, 3));
  LUMARET_ASSIGN(l.to_type, sql::req_text(st, 4));
  LUMARET_ASSIGN(l.to_id, sql::req_text(st, 5));
  LUMARET_ASSIGN(l.relation_type, sql::req_text(st, 6));
  LUMARET_ASSIGN(l.role, sql::req_text(st, 7));
  LUMARET_ASSIGN(l.label, sql::opt_text(st, 8));
  LUMARET_ASSIGN(l.created_at, sql::opt_text(st, 9));
  return l;
}

// Reads one text column, the owner's id, from the row that ?1 selects. A missing row comes back as
// an error too, so callers test only ok() and put their conditions for a live record into the SQL.
Result<std::string> owner_of(sql::Connection& conn, const std::string& sql, const std::string& id) {
  LUMARET_ASSIGN(auto st, conn.cached(sql));
  st->bind(1, id);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return sql::no_rows();
  return sql::req_text(*st, 0);
}

}  // namespace

bool is_role(const std::string& role) {
  return role == "participant" || role == "organizer" || role == "mentioned" || role == "referred";
}

// This query and list_participants sort the same way, so the primary contact is the first one
// listed. julianday compares instants instead of text, and rowid settles links made at the same
// moment, such as a batch from set_participants. With no link left, `first` stays empty and
// contact_id becomes NULL.
Status sync_event_primary_contact(sql::Connection& conn, const std::string& event_id, const std::string& user_id) {
  std::optional<std::string> first;
  {
    auto st = conn.cached(
        "SELECT to_id FROM EntityLink WHERE user_id = ?1 AND from_type='event' AND from_id = ?2 AND "
        "relation_type='participated' ORDER BY julianday(created_at) ASC, rowid ASC LIMIT 1");
    if (st.ok()) {
      (*st)->bind_all(user_id, event_id);
      auto row = (*st)->step();
      if (row.ok() && *row) first = (*st)->opt_text(0);
    }
  }
  // updated_at in the program's own form, so "changed since" comparisons see the change.
  return conn.execute("UPDATE \"Event\" SET contact_id = ?1, updated_at = ?2 WHERE id = ?3 AND user_id = ?4", first,
                      clock::now_text(), event_id, user_id);
}

// The link belongs to the event's owner, who is read from the event and not passed in. Adding a
// contact that already takes part changes just its role: the row keeps its id and created_at, and
// so its place in the order.
Result<EntityLink> add_participant(sql::Connection& conn, const std::string& event_id, const std::string& contact_id,
                                   const std::string& role) {
  // Only a live event gains participants, and only a live contact becomes one.
  auto owner = owner_of(
      conn, "SELECT user_id FROM \"Event\" WHERE id = ?1 AND archived_at IS NULL AND deleted_at IS NULL", event_id);
  if (!owner.ok()) return sql::no_rows();
  auto contact_owner =
      owner_of(conn, "SELECT user_id FROM \"Contact\" WHERE id = ?1 AND deleted_at IS NULL", contact_id);
  // Both records must have the same owner, or the link would join the data of two users.
  if (!contact_owner.ok() || *contact_owner != *owner)
    return sql::rule_error(ErrorKind::not_found, "contact " + clip_quoted(contact_id) + " not found or owner mismatch");
  // A role outside the four is stored as "participant" here, whereas set_participant_role refuses
  // it.
  const std::string stored_role = is_role(role) ? role : "participant";

  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  LUMARET_TRY(conn.execute(
      "INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type, role, created_at) "
      "VALUES (?1, ?2, 'event', ?3, 'contact', ?4, 'participated', ?5, ?6) "
      "ON CONFLICT(user_id, from_type, from_id, to_type, to_id, relation_type) DO UPDATE SET role = excluded.role",
      new_uuid(), *owner, event_id, contact_id, stored_role, clock::now_text()));
  LUMARET_TRY(sync_event_primary_contact(conn, event_id, *owner));
  LUMARET_TRY(scope.commit());

  // After a conflict the stored row still has its old id, not the new uuid, so the result is read
  // back by event and contact.
  LUMARET_ASSIGN(auto st, conn.cached(std::string("SELECT ") + kLinkColumns +
                                      " FROM EntityLink WHERE user_id = ?1 AND from_type='event' AND from_id = ?2 AND "
                                      "to_id = ?3 AND relation_type='participated'"));
  st->bind_all(*owner, event_id, contact_id);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return sql::no_rows();
  return map_participant_row(*st);
}

Result<std::vector<EntityLink>> list_participants(sql::Connection& conn, const std::string& event_id,
                                                  const std::string& user_id) {
  LUMARET_ASSIGN(auto st, conn.cached(std::string("SELECT ") + kLinkColumns +
                                      " FROM EntityLink WHERE user_id = ?1 AND from_type='event' AND from_id = ?2 AND "
                                      "relation_type='participated' ORDER BY julianday(created_at) ASC, rowid ASC"));
  st->bind_all(user_id, event_id);
  return sql::collect(*st, map_participant_row);
}

Status set_participant_role(sql::Connection& conn, const std::string& event_id, const std::string& contact_id,
                            const std::string& role, const std::string& user_id) {
  if (!is_role(role)) return sql::rule_error(ErrorKind::invalid_input, "invalid role " + clip_quoted(role));
  LUMARET_TRY(conn.execute(
      "UPDATE EntityLink SET role = ?1 WHERE user_id = ?2 AND from_type='event' AND from_id = ?3 AND to_id = ?4 AND "
      "relation_type='participated'",
      role, user_id, event_id, contact_id));
  // SQLite counts a matched row even when its role stays the same, so zero means there is no such
  // link, not that nothing changed.
  if (conn.changes() == 0) return sql::no_rows();
  return {};
}

Status remove_participant(sql::Connection& conn, const std::string& event_id, const std::string& contact_id,
                          const std::string& user_id) {
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  LUMARET_TRY(conn.execute(
      "DELETE FROM EntityLink WHERE user_id = ?1 AND from_type='event' AND from_id = ?2 AND to_id = ?3 AND "
      "relation_type='participated'",
      user_id, event_id, contact_id));
  // The count has to be read before the sync below runs its own UPDATE. Returning here leaves the
  // scope uncommitted.
  if (conn.changes() == 0) return sql::no_rows();
  LUMARET_TRY(sync_event_primary_contact(conn, event_id, user_id));
  return scope.commit();
}

// With A and B linked and B, C, C asked for, A is deleted, B is left alone, the first C is
// inserted and the second C meets the conflict clause. An empty list removes all participants. An
// error can come after some of the writes, so the caller must roll back when this fails.
Status set_participants(sql::Connection& conn, const std::string& event_id, const std::string& user_id,
                        const std::vector<std::string>& contact_ids) {
  // The links are read to the end before any is deleted, so the query never runs over rows that
  // are being changed.
  std::vector<std::string> linked;
  {
    LUMARET_ASSIGN(auto st, conn.cached("SELECT to_id FROM EntityLink WHERE user_id = ?1 AND from_type='event' AND "
                                        "from_id = ?2 AND relation_type='participated'"));
    st->bind_all(user_id, event_id);
    for (;;) {
      LUMARET_ASSIGN(bool row, st->step());
      if (!row) break;
      if (auto id = st->opt_text(0)) linked.push_back(*id);
    }
  }
  auto listed = [&](const std::string& id) {
    return std::find(contact_ids.begin(), contact_ids.end(), id) != contact_ids.end();
  };
  for (const auto& id : linked) {
    if (listed(id)) continue;
    LUMARET_TRY(conn.execute(
        "DELETE FROM EntityLink WHERE user_id = ?1 AND from_type='event' AND from_id = ?2 AND to_id = ?3 AND "
        "relation_type='participated'",
        user_id, event_id, id));
  }
  // One time serves the whole batch: the new links tie on created_at, and rowid then keeps them in
  // the order listed.
  const std::string now = clock::now_text();
  for (const auto& id : contact_ids) {
    if (std::find(linked.begin(), linked.end(), id) != linked.end()) continue;
    auto owner = owner_of(conn, "SELECT user_id FROM \"Contact\" WHERE id = ?1 AND deleted_at IS NULL", id);
    if (!owner.ok() || *owner != user_id)
      return make_error(ErrorKind::not_found, "联系人不存在或已删除：“" + clip_quoted(id) + "”");
    // A contact listed twice is linked once.
    LUMARET_TRY(conn.execute(
        "INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type, role, created_at) "
        "VALUES (?1, ?2, 'event', ?3, 'contact', ?4, 'participated', 'participant', ?5) "
        "ON CONFLICT(user_id, from_type, from_id, to_type, to_id, relation_type) DO NOTHING",
        new_uuid(), user_id, event_id, id, now));
  }
  return sync_event_primary_contact(conn, event_id, user_id);
}

Status remove_all_participants(sql::Connection& conn, const std::string& event_id, const std::string& user_id) {
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  LUMARET_TRY(
      conn.execute("DELETE FROM EntityLink WHERE user_id = ?1 AND from_type='event' AND from_id = ?2 AND "
                   "relation_type='participated'",
                   user_id, event_id));
  LUMARET_TRY(sync_event_primary_contact(conn, event_id, user_id));
  return scope.commit();
}

}  // namespace lumaret::participant
