#include "business/keep_in_touch.h"

#include <date/date.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/clock.h"

namespace lumaret::keep_in_touch {

namespace {
constexpr int64_t kMaxCadenceDays = 3'700'000;  // beyond ten thousand years nothing is representable
constexpr size_t kBatch = 5000;                 // contacts per commit in schedule_all

const char* kContactColumns = "importance, last_interaction_at, keep_in_touch_cadence_days, user_id, deleted_at";

enum class Act { keep, remove, write };

// What the rule decides for one contact row. `owner` is kept whenever user_id reads as text, so
// a removal can go through the (user_id, contact_id, kind, ...) index.
struct Plan {
  Act act = Act::remove;
  std::optional<std::string> owner;
  clock::TimePoint due{};
};

std::optional<clock::TimePoint> due_at(std::string_view last_interaction_at, int64_t cadence) {
  auto last = clock::parse(last_interaction_at);
  if (!last || cadence < 0 || cadence > kMaxCadenceDays) return std::nullopt;
  auto due = *last + date::days(cadence);
  auto ymd = date::year_month_day(date::floor<date::days>(due));
  if (ymd.year() < date::year(0) || ymd.year() > date::year(9999)) return std::nullopt;
  return due;
}

// Reads kContactColumns starting at column `f`. A row the rule cannot read loses its reminder.
Plan plan_row(const sql::Statement& s, int f) {
  Plan p;
  if (s.column_type(f + 3) == SQLITE_TEXT) p.owner = s.text(f + 3);
  int ct = s.column_type(f + 2);
  if (!p.owner || s.column_type(f) != SQLITE_TEXT || s.column_type(f + 1) != SQLITE_TEXT ||
      (ct != SQLITE_NULL && ct != SQLITE_INTEGER) || !s.is_null(f + 4))
    return p;  // unreadable, or soft-deleted
  auto cadence = cadence_days(s.text(f), s.opt_int64(f + 2));
  if (!cadence) return p;
  const std::string last = s.text(f + 1);
  if (!clock::parse(last)) {
    p.act = Act::keep;  // an unreadable date leaves the reminder as it is
    return p;
  }
  auto due = due_at(last, *cadence);
  if (!due) return p;
  p.act = Act::write;
  p.due = *due;
  return p;
}

std::mutex& written_mu() {
  static std::mutex mu;
  return mu;
}
WrittenFn& written_fn() {
  static WrittenFn fn;
  return fn;
}
void written(const std::string& trigger_at) {
  WrittenFn fn;
  {
    std::lock_guard lk(written_mu());
    fn = written_fn();
  }
  if (fn) fn(trigger_at);
}

Plan plan_contact(sql::Connection& conn, const std::string& id) {
  auto st = conn.cached(std::string("SELECT ") + kContactColumns + " FROM Contact WHERE id = ?1");
  if (!st.ok()) return {};
  (*st)->bind(1, id);
  auto r = (*st)->step();
  if (!r.ok() || !*r) return {};
  return plan_row(**st, 0);
}

// One keep-in-touch row already in the table.
struct Held {
  std::string id, user_id, contact_id, trigger_at;
};

// The rows that belong to the contact: its "kit-" row and, with an owner, the owner's rows for it;
// without one, every row for it.
bool belongs(const Held& h, const std::string& contact_id, const std::optional<std::string>& owner) {
  if (!owner) return h.contact_id == contact_id;
  return h.id == reminder_id(contact_id) || (h.user_id == *owner && h.contact_id == contact_id);
}

// True when `text` is `t` written in the program's UTC form, without formatting `t`.
bool is_text_of(const std::string& text, clock::TimePoint t) {
  if (text.size() != 24 || text[10] != 'T' || text[19] != '.' || text[23] != 'Z') return false;
  auto parsed = clock::parse(text);
  return parsed && *parsed == t;
}

Result<std::vector<Held>> read_held(sql::Connection& conn, const std::string& contact_id,
                                    const std::optional<std::string>& owner) {
  auto st = owner ? conn.cached(
                        "SELECT id, user_id, contact_id, trigger_at FROM Reminder WHERE kind = "
                        "'keep_in_touch' AND (id = ?1 OR (user_id = ?2 AND contact_id = ?3))")
                  : conn.cached(
                        "SELECT id, user_id, contact_id, trigger_at FROM Reminder WHERE kind = "
                        "'keep_in_touch' AND contact_id = ?3");
  if (!st.ok()) return st.error();
  if (owner) (*st)->bind(1, reminder_id(contact_id)).bind(2, *owner);
  (*st)->bind(3, contact_id);
  std::vector<Held> out;
  for (;;) {
    LUMARET_ASSIGN(bool row, (*st)->step());
    if (!row) break;
    out.push_back({(*st)->text(0), (*st)->text(1), (*st)->text(2), (*st)->text(3)});
  }
  return out;
}

// How many statements apply() runs: a contact whose change takes more than one needs a savepoint
// to change whole or not at all.
size_t statements(const std::string& contact_id, const Plan& plan, const std::vector<Held>& held) {
  if (plan.act == Act::keep) return 0;
  if (plan.act == Act::remove) return held.size();
  if (held.size() == 1 && held[0].id == reminder_id(contact_id)) {
    bool same = held[0].user_id == *plan.owner && is_text_of(held[0].trigger_at, plan.due);
    return same ? 0 : 1;
  }
  return held.size() + 1;
}

// Brings the contact's rows in line with the plan, given the rows that belong to it.
Status apply(sql::Connection& conn, const std::string& contact_id, const Plan& plan, const std::vector<Held>& held) {
  if (plan.act == Act::keep) return {};
  const std::string kit = reminder_id(contact_id);
  if (plan.act == Act::write && held.size() == 1 && held[0].id == kit) {
    // Unchanged: dismissed and dispatched stay as the user left them.
    if (held[0].user_id == *plan.owner && is_text_of(held[0].trigger_at, plan.due)) return {};
    // A new trigger makes a new reminder: every column as a fresh insert would write it.
    LUMARET_TRY(conn.execute(
        "UPDATE Reminder SET user_id = ?2, contact_id = ?3, event_id = NULL, trigger_at = ?4, dispatched = 0, "
        "dismissed = 0, invitation_token = NULL, created_at = ?5, deleted_at = NULL, updated_at = ?5 WHERE id = ?1",
        kit, *plan.owner, contact_id, clock::format_utc(plan.due), clock::now_text()));
    written(clock::format_utc(plan.due));
    return {};
  }
  for (const auto& h : held)
    LUMARET_TRY(conn.execute("DELETE FROM Reminder WHERE id = ?1 AND kind = 'keep_in_touch'", h.id));
  if (plan.act == Act::remove) return {};
  LUMARET_TRY(conn.execute(
      "INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind, dispatched, dismissed, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, 'keep_in_touch', 0, 0, ?5, ?5)",
      kit, *plan.owner, contact_id, clock::format_utc(plan.due), clock::now_text()));
  written(clock::format_utc(plan.due));
  return {};
}

Status apply_whole(sql::Connection& conn, const std::string& contact_id, const Plan& plan,
                   const std::vector<Held>& held) {
  if (statements(contact_id, plan, held) <= 1) return apply(conn, contact_id, plan, held);
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  LUMARET_TRY(apply(conn, contact_id, plan, held));
  return scope.commit();
}
}  // namespace

void on_reminder_written(WrittenFn fn) {
  std::lock_guard lk(written_mu());
  written_fn() = std::move(fn);
}

std::optional<int64_t> cadence_days(std::string_view importance, std::optional<int64_t> override_days) {
  if (override_days && *override_days > 0) return *override_days;
  if (importance == "high") return 30;
  if (importance == "medium") return 90;
  return std::nullopt;
}

std::optional<std::string> trigger_at(std::string_view last_interaction_at, int64_t cadence) {
  auto due = due_at(last_interaction_at, cadence);
  if (!due) return std::nullopt;
  return clock::format_utc(*due);
}

std::string reminder_id(std::string_view contact_id) { return "kit-" + std::string(contact_id); }

Status reschedule_contact(sql::Connection& conn, const std::string& contact_id) {
  Plan plan = plan_contact(conn, contact_id);
  if (plan.act == Act::keep) return {};
  LUMARET_ASSIGN(auto held, read_held(conn, contact_id, plan.owner));
  return apply_whole(conn, contact_id, plan, held);
}

Status reschedule_contact_in_tx(sql::Connection& conn, const std::string& contact_id) {
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  LUMARET_TRY(reschedule_contact(conn, contact_id));
  return scope.commit();
}

Result<uint64_t> schedule_all(sql::Connection& conn) {
  // The rule of reschedule_contact, fed by one scan of each table instead of lookups per contact:
  // at start-up most reminders are already right and need no statement at all.
  struct Item {
    std::string id;
    Plan plan;
  };
  std::vector<Item> contacts;
  {
    LUMARET_ASSIGN(auto st, conn.prepare(std::string("SELECT id, ") + kContactColumns + " FROM Contact"));
    for (;;) {
      LUMARET_ASSIGN(bool row, st.step());
      if (!row) break;
      if (st.column_type(0) == SQLITE_TEXT) contacts.push_back({st.text(0), plan_row(st, 1)});
    }
  }
  // In id order the "kit-" keys and the per-contact index entries are written in key order rather
  // than scattered over the indexes.
  std::sort(contacts.begin(), contacts.end(), [](const Item& a, const Item& b) { return a.id < b.id; });

  // Each held row under the contact it may belong to (its contact_id, and the id its "kit-" names).
  std::vector<std::pair<std::string, Held>> held;
  {
    LUMARET_ASSIGN(
        auto st, conn.prepare("SELECT id, user_id, contact_id, trigger_at FROM Reminder WHERE kind = 'keep_in_touch'"));
    for (;;) {
      LUMARET_ASSIGN(bool row, st.step());
      if (!row) break;
      Held h{st.text(0), st.text(1), st.text(2), st.text(3)};
      if (h.id.rfind("kit-", 0) == 0 && h.id.compare(4, std::string::npos, h.contact_id) != 0)
        held.emplace_back(h.id.substr(4), h);
      if (!st.is_null(2)) held.emplace_back(h.contact_id, std::move(h));
    }
  }
  std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  uint64_t done = 0;
  size_t i = 0, h = 0;
  std::vector<Held> mine;
  while (i < contacts.size()) {
    LUMARET_ASSIGN(auto batch, sql::WriteScope::begin(conn));
    size_t end = std::min(contacts.size(), i + kBatch);
    uint64_t in_batch = 0;
    for (; i < end; ++i) {
      const Item& c = contacts[i];
      mine.clear();
      while (h < held.size() && held[h].first < c.id) ++h;
      for (size_t k = h; k < held.size() && held[k].first == c.id; ++k)
        if (belongs(held[k].second, c.id, c.plan.owner)) mine.push_back(held[k].second);
      Status s = apply_whole(conn, c.id, c.plan, mine);
      if (!s.ok()) {
        (void)batch.commit();  // contacts before this one keep their reminders
        return s.error();
      }
      ++in_batch;
    }
    LUMARET_TRY(batch.commit());
    done += in_batch;
  }
  return done;
}

}  // namespace lumaret::keep_in_touch
