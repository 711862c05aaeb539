#pragma once
// A fresh in-memory database with the full schema, the local user and the seeded tags, plus
// small helpers to put rows in place for the people tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/clock.h"
#include "core/sqlite.h"
#include "store/database.h"
#include "store/migration.h"

namespace lumaret::fixture {

inline std::unique_ptr<Database> people_db() {
  auto db = Database::open_in_memory();
  EXPECT_TRUE(db.ok());
  auto& c = (*db)->unlocked_connection();
  EXPECT_TRUE(run_migrations(c).ok());
  return std::move(db).value();
}

inline void exec(sql::Connection& c, const std::string& sql) {
  auto s = c.exec(sql);
  ASSERT_TRUE(s.ok()) << s.error_text() << "\n" << sql;
}

// A contact row written directly, so tests control every timestamp.
struct Row {
  std::string id;
  std::string nickname = "n";
  std::string importance = "low";
  std::string last = "2024-01-01T00:00:00.000Z";
  std::string created = "2024-01-01T00:00:00.000Z";
  std::string updated = "2024-01-01T00:00:00.000Z";
  std::optional<int64_t> cadence = std::nullopt;
  std::string user = "local-default";
};

inline void put_contact(sql::Connection& c, const Row& r) {
  auto s = c.execute(
      "INSERT INTO Contact (id, user_id, nickname, importance, last_interaction_at, keep_in_touch_cadence_days, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      r.id, r.user, r.nickname, r.importance, r.last, r.cadence, r.created, r.updated);
  ASSERT_TRUE(s.ok()) << s.error_text();
}

inline std::string text_of(sql::Connection& c, const std::string& sql, const std::string& arg) {
  auto st = c.prepare(sql);
  if (!st.ok()) return "<" + st.error_text() + ">";
  st->bind(1, arg);
  auto r = st->step();
  if (!r.ok()) return "<" + r.error_text() + ">";
  if (!*r) return "<none>";
  if (st->is_null(0)) return "<null>";
  return st->text(0);
}

// Pins the clock for the test's lifetime.
struct FixedClock {
  explicit FixedClock(const std::string& at) {
    auto t = *clock::parse(at);
    clock::set_now_for_tests([t] { return t; });
  }
  ~FixedClock() { clock::set_now_for_tests({}); }
};

}  // namespace lumaret::fixture
