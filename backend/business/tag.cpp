/*
 * Keeps tags as rows that are marked deleted instead of removed, with a colour computed from the
 * name and stored in the row. Creating a tag first looks for a deleted row of the same user and
 * name, and revives it or inserts a new one. Create and update both end by reading the row again
 * through one helper, so their answer comes from the table. The SELECT lists and the row mapper
 * share one column order and must change together.
 */
#include "business/tag.h"

#include <array>
#include <cstdint>

#include "core/clock.h"
#include "core/ids.h"
#include "core/sql_rows.h"

namespace lumaret::tag {

namespace {
// Both the order and the length decide which colour a name gets. Colours are stored when a tag is
// made or renamed, so a change here leaves existing rows with their old colour.
constexpr std::array<std::string_view, 12> kPalette = {"#3b82f6", "#22c55e", "#f59e0b", "#ef4444",
                                                       "#a855f7", "#06b6d4", "#ec4899", "#84cc16",
                                                       "#f97316", "#14b8a6", "#6366f1", "#f43f5e"};

const char* kSelectById = "SELECT id, user_id, name, color, created_at, deleted_at FROM Tag WHERE id = ?1";
const char* kSelectLiveById =
    "SELECT id, user_id, name, color, created_at, deleted_at FROM Tag WHERE id = ?1 AND deleted_at IS NULL";

// The SQL must take the id as ?1 and select the six columns in the mapper's order.
Result<Tag> read_one(sql::Connection& conn, const char* sql, const std::string& id) {
  LUMARET_ASSIGN(auto st, conn.cached(sql));
  st->bind(1, id);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return sql::no_rows();
  return map_tag_row(*st);
}
}  // namespace

// The empty name skips the loop: 2166136261 % 12 is 1, which gives "#22c55e". For "a" the hash is
// 3826002220, and % 12 gives 4, so "#a855f7".
std::string_view color_for_name(std::string_view name) {
  uint32_t h = 2166136261u;
  // Read as unsigned char: a signed byte above 127 would sign-extend and flip the upper bits of h
  // as well. The multiplication relies on uint32_t wrapping around.
  for (unsigned char b : name) {
    h ^= b;
    h *= 16777619u;
  }
  return kPalette[h % kPalette.size()];
}

Result<Tag> map_tag_row(const sql::Statement& st) {
  Tag t;
  LUMARET_ASSIGN(t.id, sql::req_text(st, 0));
  LUMARET_ASSIGN(t.user_id, sql::req_text(st, 1));
  LUMARET_ASSIGN(t.name, sql::req_text(st, 2));
  LUMARET_ASSIGN(t.color, sql::opt_text(st, 3));
  LUMARET_ASSIGN(t.created_at, sql::req_text(st, 4));
  LUMARET_ASSIGN(t.deleted_at, sql::opt_text(st, 5));
  return t;
}

Result<std::vector<Tag>> list_user_tags(sql::Connection& conn, const std::string& user_id) {
  LUMARET_ASSIGN(auto st, conn.cached("SELECT id, user_id, name, color, created_at, deleted_at FROM Tag WHERE "
                                      "user_id = ?1 AND deleted_at IS NULL ORDER BY name ASC"));
  st->bind(1, user_id);
  return sql::collect(*st, map_tag_row);
}

Result<Tag> insert_tag(sql::Connection& conn, const CreateTagInput& in) {
  const std::string color(color_for_name(in.name));
  std::optional<std::string> deleted_id;
  {
    // Only deleted rows match, so the name of a live tag falls through to the INSERT below.
    LUMARET_ASSIGN(auto st,
                   conn.cached("SELECT id FROM Tag WHERE user_id = ?1 AND name = ?2 AND deleted_at IS NOT NULL"));
    st->bind_all(in.user_id, in.name);
    LUMARET_ASSIGN(bool row, st->step());
    if (row) deleted_id = st->text(0);
  }
  if (deleted_id) {
    // The name stays taken by the deleted row; creating it again revives that row as a fresh tag.
    LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
    LUMARET_TRY(
        conn.execute("UPDATE Tag SET deleted_at = NULL, color = ?1, created_at = CURRENT_TIMESTAMP WHERE id = ?2",
                     color, *deleted_id));
    // Deleting a tag leaves its ContactTag rows in place, so without this the revived tag would
    // reappear on its old contacts.
    LUMARET_TRY(conn.execute("DELETE FROM ContactTag WHERE tag_id = ?1", *deleted_id));
    LUMARET_ASSIGN(Tag t, read_one(conn, kSelectById, *deleted_id));
    LUMARET_TRY(scope.commit());
    return t;
  }
  const std::string id = new_uuid();
  // created_at and deleted_at are left to the table's defaults, so the row has to be read back to
  // answer with them.
  LUMARET_TRY(conn.execute("INSERT INTO Tag (id, user_id, name, color) VALUES (?1, ?2, ?3, ?4)", id, in.user_id,
                           in.name, color));
  return read_one(conn, kSelectById, id);
}

Result<Tag> update_tag_fields(sql::Connection& conn, const UpdateTagInput& in) {
  if (in.name) {
    // A deleted tag is not renamed: the answer for it is "no rows", and nothing may change behind it.
    LUMARET_TRY(conn.execute("UPDATE Tag SET name = ?1, color = ?2 WHERE id = ?3 AND deleted_at IS NULL", *in.name,
                             std::string(color_for_name(*in.name)), in.id));
  }
  // Without a name nothing was written and this is a plain read. An unknown or deleted id matched
  // no row in the UPDATE and turns into "no rows" here.
  return read_one(conn, kSelectLiveById, in.id);
}

Status soft_delete_tag(sql::Connection& conn, const std::string& id) {
  // The deleted_at condition keeps the first deletion time when a tag is deleted again.
  return conn.execute("UPDATE Tag SET deleted_at = ?1 WHERE id = ?2 AND deleted_at IS NULL", clock::now_text(), id);
}

}  // namespace lumaret::tag
