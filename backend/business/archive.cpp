/*
 * Archives finished work, takes it back out, counts it, and records in the interaction history
 * that an action or event was archived. The sweep runs in one transaction over every user's rows:
 * actions and events by a single UPDATE each, projects one by one, since their terminal stages
 * depend on the template. Counting and bulk unarchiving share one WHERE text for a user's live
 * archived rows.
 */
#include "business/archive.h"

#include <algorithm>
#include <chrono>

#include "business/project.h"
#include "core/error_text.h"
#include "core/ids.h"
#include "core/sql_rows.h"

namespace lumaret::archive {

namespace {
constexpr auto kDay = std::chrono::seconds(86400);
constexpr auto kWeek = std::chrono::seconds(604800);

// Uses ?1 for the user, so a statement that appends it numbers its other values from ?2.
const std::string kLive = " WHERE user_id = ?1 AND deleted_at IS NULL AND archived_at IS NOT NULL";

Result<int64_t> count(sql::Connection& conn, std::string_view table, const std::string& user_id,
                      const std::optional<std::string>& since) {
  std::string sql = "SELECT COUNT(*) FROM " + sql::quoted_name(table) + kLive;
  // julianday compares instants, not spellings: 10:00+02:00 equals 08:00Z here, while as text it
  // would sort later.
  if (since)
    return conn.query_int(sql + " AND archived_at <> '' AND julianday(archived_at) >= julianday(?2)", user_id, *since);
  return conn.query_int(sql, user_id);
}

Result<Counts> counts_of(sql::Connection& conn, const std::string& user_id, const std::optional<std::string>& since) {
  Counts c;
  LUMARET_ASSIGN(c.action, count(conn, "Action", user_id, since));
  LUMARET_ASSIGN(c.event, count(conn, "Event", user_id, since));
  LUMARET_ASSIGN(c.project, count(conn, "Project", user_id, since));
  return c;
}
}  // namespace

ListFilter read_list_filter(const std::optional<std::string>& archived) {
  // An absent optional equals none of these texts and so falls through to unarchived.
  if (archived == "all") return ListFilter::all;
  if (archived == "1" || archived == "true") return ListFilter::archived;
  return ListFilter::unarchived;
}

std::string list_condition(ListFilter filter, std::string_view column, bool plain_unarchived_test) {
  switch (filter) {
    case ListFilter::archived: return " AND " + std::string(column) + " IS NOT NULL";
    case ListFilter::unarchived: return (plain_unarchived_test ? " AND " : " AND +") + std::string(column) + " IS NULL";
    case ListFilter::all: break;
  }
  return {};
}

Result<std::vector<SweepProjectRow>> collect_sweep_project_rows(sql::Statement& st) {
  return sql::collect_lenient(st, [](const sql::Statement& row) -> Result<SweepProjectRow> {
    for (int i = 0; i < 4; ++i)
      if (row.column_type(i) != SQLITE_TEXT) return make_error(ErrorKind::failed, row.column_type_error(i));
    return SweepProjectRow{row.text(0), row.text(1), row.text(2), row.text(3)};
  });
}

Result<uint64_t> sweep(sql::Connection& conn, clock::TimePoint now) {
  const std::string now_text = clock::format_utc(now);
  const std::string day_cut = clock::format_utc(now - kDay);
  const std::string week_cut = clock::format_utc(now - kWeek);
  uint64_t total = 0;

  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  // Candidates come from the unarchived rows' time indexes up to the cut-off plus the widest
  // offset (a time written with an offset sorts within 14 hours of its instant); datetime()
  // then compares the instants, to the whole second.
  const std::string candidate_cut = clock::format_utc(now - kDay + std::chrono::hours(14));
  // With now at noon on the 10th, day_cut is noon on the 9th and candidate_cut 02:00 on the 10th.
  // A completion at 20:00+14:00 on the 9th sorts after day_cut as text but is 06:00 UTC that day,
  // so it passes both tests. INDEXED BY makes the statement fail when the index cannot serve it,
  // so the WHERE terms and the index must change together.
  LUMARET_TRY(conn.execute(
      "UPDATE Action INDEXED BY Action_unarchived_done_idx SET archived_at = ?1, updated_at = ?1 WHERE archived_at IS "
      "NULL AND status = 'done' AND "
      "completed_at IS NOT NULL AND completed_at < ?3 AND datetime(completed_at) < datetime(?2)",
      now_text, day_cut, candidate_cut));
  // changes() tells of the latest statement only, so it is read before the next one runs.
  total += static_cast<uint64_t>(conn.changes());
  LUMARET_TRY(conn.execute(
      "UPDATE Event INDEXED BY Event_unarchived_ends_idx SET archived_at = ?1, updated_at = ?1 WHERE archived_at IS NULL AND "
      "COALESCE(end_at, start_at) < ?3 AND datetime(COALESCE(end_at, start_at)) < datetime(?2)",
      now_text, day_cut, candidate_cut));
  total += static_cast<uint64_t>(conn.changes());

  std::vector<SweepProjectRow> rows;
  {
    // Only a terminal stage of some template can qualify; the template is checked below.
    LUMARET_ASSIGN(auto st,
                   conn.cached("SELECT id, template, stage, updated_at FROM \"Project\" WHERE archived_at IS NULL "
                               "AND stage IN ('已完成', '中标', '丢单', '终止')"));
    // All candidates are read before the first update, so no row changes under an open read of the
    // same table.
    LUMARET_ASSIGN(rows, collect_sweep_project_rows(*st));
  }
  for (const auto& r : rows) {
    const auto terminal = project::terminal_stages(r.template_);
    // A stage that ends one template need not end another. A new terminal stage must also join the
    // SQL list above, or its projects never become candidates.
    if (std::find(terminal.begin(), terminal.end(), r.stage) == terminal.end()) continue;
    // A text comparison, which needs both times in the same UTC form. The week counts from the
    // project's last change, not from its move into the stage, and a project changed exactly seven
    // days ago stays.
    if (!(r.updated_at < week_cut)) continue;
    LUMARET_TRY(
        conn.execute("UPDATE \"Project\" SET archived_at = ?1, updated_at = ?1 WHERE id = ?2 AND archived_at IS NULL",
                     now_text, r.id));
    total += static_cast<uint64_t>(conn.changes());
  }
  LUMARET_TRY(scope.commit());
  return total;
}

Result<Counts> counts(sql::Connection& conn, const std::string& user_id) {
  return counts_of(conn, user_id, std::nullopt);
}

Result<Counts> counts_since(sql::Connection& conn, const std::string& user_id, clock::TimePoint since) {
  return counts_of(conn, user_id, clock::format_utc(since));
}

// Opens no transaction itself: a caller that needs the archive time, the interaction and its links
// to stand together calls it inside its own, as update_action_fields does.
Status log_archive_interaction(sql::Connection& conn, const ArchiveLog& log) {
  const std::string now = clock::now_text();
  std::string iid;
  {
    // With a contact the unique source index answers; without one the record's own column does.
    LUMARET_ASSIGN(auto st, conn.cached(log.contact_id
                                            ? "SELECT id, deleted_at IS NULL FROM Interaction WHERE source = 'archive' "
                                              "AND source_ref = ?1 AND contact_id = ?2"
                                            : "SELECT id, deleted_at IS NULL FROM Interaction WHERE source = 'archive' "
                                              "AND source_ref = ?1 AND contact_id IS NULL"));
    st->bind(1, log.record_id);
    if (log.contact_id) st->bind(2, *log.contact_id);
    LUMARET_ASSIGN(bool logged, st->step());
    if (logged) {
      // One the person deleted stays deleted.
      if (st->int64(1) == 0) return {};
      iid = st->text(0);
    }
  }
  if (iid.empty()) {
    iid = new_uuid();
    const bool action = log.kind == "action";
    // The record goes into action_id or event_id by kind and the other stays NULL; source_ref
    // holds it in both cases, which is what the lookup above searches.
    LUMARET_TRY(conn.execute(
        "INSERT INTO Interaction (id, user_id, contact_id, action_id, event_id, occurred_at, channel, summary, "
        "source, source_ref, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, 'archive', ?8, ?9)",
        iid, log.user_id, log.contact_id, action ? std::optional(log.record_id) : std::nullopt,
        action ? std::nullopt : std::optional(log.record_id), log.occurred_at, log.summary, log.record_id, now));
  }
  // Runs for an interaction found above too. OR IGNORE passes over links that would break a unique
  // key, and randomblob gives each copied row its own id of 32 hex digits.
  return conn.execute(
      "INSERT OR IGNORE INTO NoteEntity (id, note_id, user_id, entity_type, entity_id, created_at) "
      "SELECT lower(hex(randomblob(16))), ne.note_id, ne.user_id, 'interaction', ?1, ?2 FROM NoteEntity ne "
      "WHERE ne.user_id = ?3 AND ne.entity_type = ?4 AND ne.entity_id = ?5",
      iid, now, log.user_id, std::string(log.kind), log.record_id);
}

// Table names cannot be bound as parameters, so only these fixed names reach the SQL text of the
// unarchive statements.
Result<std::string_view> table_of(std::string_view entity) {
  if (entity == "action") return std::string_view("Action");
  if (entity == "event") return std::string_view("Event");
  if (entity == "project") return std::string_view("Project");
  return make_error(ErrorKind::invalid_input, "不支持的归档类型: " + clip_quoted(entity));
}

Status unarchive_one(sql::Connection& conn, const std::string& user_id, std::string_view entity,
                     const std::string& id) {
  LUMARET_ASSIGN(std::string_view table, table_of(entity));
  // The new updated_at also restarts a project's week, so the next sweep does not archive it again
  // at once.
  LUMARET_TRY(conn.execute("UPDATE \"" + std::string(table) +
                               "\" SET archived_at = NULL, updated_at = ?1 WHERE id = ?2 AND user_id = ?3 AND "
                               "deleted_at IS NULL",
                           clock::now_text(), id, user_id));
  // A missing, deleted or other user's row ends here alike; a row that was not archived still
  // matches and succeeds.
  if (conn.changes() == 0) return sql::no_rows();
  return {};
}

Result<int64_t> bulk_unarchive(sql::Connection& conn, const std::string& user_id, std::string_view entity) {
  LUMARET_ASSIGN(std::string_view table, table_of(entity));
  LUMARET_TRY(conn.execute("UPDATE \"" + std::string(table) + "\" SET archived_at = NULL, updated_at = ?2" + kLive,
                           user_id, clock::now_text()));
  return conn.changes();
}

}  // namespace lumaret::archive
