/*
 * Puts in the rows a database starts with and corrects the creation time of untouched seed tags.
 * ensure_local_user() has to come first, since each tag row refers to the local user. Both tag
 * functions walk kTags, and either returns at the first failing write.
 */
#include "store/seed.h"

#include "core/clock.h"

namespace lumaret {

Status ensure_local_user(sql::Connection& conn) {
  {
    // Any failure of the lookup counts as "missing": the insert reports a real problem.
    auto st = conn.cached("SELECT id FROM \"User\" WHERE id = ?1 LIMIT 1");
    if (st.ok()) {
      (*st)->bind(1, kLocalUserId);
      auto row = (*st)->step();
      if (row.ok() && *row && (*st)->column_type(0) == SQLITE_TEXT) return {};
    }
  }
  std::string now = clock::now_text();
  return conn.execute(
      "INSERT INTO \"User\" (id, name, email, is_local, created_at, updated_at) VALUES (?1, ?2, ?3, 1, ?4, ?4)",
      kLocalUserId, kLocalUserName, kLocalUserEmail, now);
}

namespace {

struct SeedTag {
  const char* id;
  const char* name;
  const char* color;
};
constexpr SeedTag kTags[] = {
    {"tag-seed-friend", "朋友", "#10b981"},
    {"tag-seed-colleague", "同事", "#3b82f6"},
    {"tag-seed-classmate", "同学", "#f59e0b"},
    {"tag-seed-family", "家人", "#ec4899"},
};

}  // namespace

Status seed_default_tags(sql::Connection& conn) {
  auto count = conn.query_int("SELECT COUNT(*) FROM \"Tag\" WHERE \"user_id\" = ?1", kLocalUserId);
  // A failed count is not returned here: the inserts run anyway and report a lasting problem
  // themselves.
  if (count.ok() && *count > 0) return {};
  for (const auto& t : kTags) {
    // OR IGNORE skips a tag that clashes with an existing id or name instead of failing the
    // set-up.
    LUMARET_TRY(conn.execute(
        "INSERT OR IGNORE INTO \"Tag\" (id, \"user_id\", name, color, \"created_at\") VALUES (?1, ?2, ?3, ?4, ?5)",
        t.id, kLocalUserId, t.name, t.color, kSeedTagCreatedAt));
  }
  return {};
}

Status align_seed_tags(sql::Connection& conn) {
  // One condition for both the count and the update, so they pick the same rows. IS and IS NOT
  // also work with NULL, and once created_at is set the row no longer matches.
  const std::string unchanged =
      " FROM \"Tag\" WHERE \"id\" = ?1 AND \"user_id\" = ?2 AND \"name\" = ?3 AND \"color\" IS ?4 AND "
      "\"deleted_at\" IS NULL AND \"created_at\" IS NOT ?5";
  for (const auto& t : kTags) {
    LUMARET_ASSIGN(int64_t stale, conn.query_int("SELECT COUNT(*)" + unchanged, t.id, kLocalUserId, t.name, t.color,
                                                 kSeedTagCreatedAt));
    if (stale == 0) continue;
    LUMARET_TRY(
        conn.execute("UPDATE \"Tag\" SET \"created_at\" = ?5 WHERE \"rowid\" IN (SELECT \"rowid\"" + unchanged + ")",
                     t.id, kLocalUserId, t.name, t.color, kSeedTagCreatedAt));
  }
  return {};
}

}  // namespace lumaret
