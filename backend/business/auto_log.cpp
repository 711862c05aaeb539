/*
 * Moves contacts' last-contact times up to the end of events they took part in. It first reads the
 * ended events of the window into memory, then handles them one by one, each in its own
 * transaction that moves the participants' times and re-computes their reminders. A reminder that
 * fails is reported on stderr and does not stop the rest, while another error ends the run with
 * the earlier events already committed.
 */
#include "business/auto_log.h"

#include <cstdio>
#include <string>
#include <vector>

#include "business/interaction.h"
#include "business/keep_in_touch.h"
#include "core/clock.h"

namespace lumaret::auto_log {

namespace {
struct EndedEvent {
  std::string id;
  std::string user_id;
  std::string end_at;  // the program's UTC form
};

// Participants' reminders are rebuilt whole or left as they were.
Status reschedule(sql::Connection& conn, const std::string& contact_id) {
  // Sits inside the event's own scope in run, so a failure here undoes the reminder work alone and
  // leaves the moved time in place.
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  LUMARET_TRY(keep_in_touch::reschedule_contact(conn, contact_id));
  return scope.commit();
}
}  // namespace

Result<uint64_t> run(sql::Connection& conn, uint64_t window_seconds) {
  // Archived events count too: the start-up archive sweep runs first and would otherwise leave only
  // the events of the last day.
  std::vector<EndedEvent> events;
  {
    // Dividing by 86400.0 turns seconds into julianday's days, so a window of 43200 gives 0.5; an
    // integer divisor would drop the fraction. Both ends of the window use the same ?2 and so the
    // same now.
    LUMARET_ASSIGN(auto st,
                   conn.prepare("SELECT e.id, e.user_id, e.title, e.end_at FROM \"Event\" e WHERE e.deleted_at IS NULL "
                                "AND e.end_at IS NOT NULL AND julianday(e.end_at) >= julianday(?2) - (?1 / 86400.0) "
                                "AND julianday(e.end_at) < julianday(?2) AND EXISTS (SELECT 1 FROM EntityLink el WHERE "
                                "el.user_id = e.user_id AND el.from_type = 'event' AND el.from_id = e.id AND "
                                "el.relation_type = 'participated') ORDER BY e.end_at ASC"));
    st.bind(1, static_cast<int64_t>(window_seconds)).bind(2, clock::now_text());
    for (;;) {
      LUMARET_ASSIGN(bool row, st.step());
      if (!row) break;
      if (st.column_type(0) != SQLITE_TEXT || st.column_type(1) != SQLITE_TEXT || st.column_type(2) != SQLITE_TEXT ||
          st.column_type(3) != SQLITE_TEXT)
        continue;
      // Only an end that reads as an instant can be written as one.
      auto end = clock::parse(st.text(3));
      if (!end) continue;
      events.push_back({st.text(0), st.text(1), clock::format_utc(*end)});
    }
  }

  uint64_t moved = 0;
  for (const auto& ev : events) {
    std::vector<std::string> participants;
    {
      // The list is complete before the first write, so the loop below does not depend on an open
      // read.
      LUMARET_ASSIGN(auto st, conn.cached("SELECT el.to_id FROM EntityLink el WHERE el.user_id = ?1 AND el.from_type = "
                                          "'event' AND el.from_id = ?2 AND el.relation_type = 'participated'"));
      st->bind_all(ev.user_id, ev.id);
      for (;;) {
        LUMARET_ASSIGN(bool row, st->step());
        if (!row) break;
        if (st->column_type(0) == SQLITE_TEXT) participants.push_back(st->text(0));
      }
    }
    LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
    uint64_t moved_here = 0;
    for (const auto& cid : participants) {
      LUMARET_ASSIGN(auto m, interaction::move_last_interaction(conn, cid, ev.end_at, ev.user_id));
      if (m == interaction::Move::moved) ++moved_here;
      // The reminder is re-computed even when the last-contact time did not move.
      auto kit = reschedule(conn, cid);
      if (!kit.ok())
        std::fprintf(stderr, "[auto_log::touch_contacts] keep_in_touch re-schedule for %s failed: %s\n", cid.c_str(),
                     kit.error_text().c_str());
    }
    LUMARET_TRY(scope.commit());
    moved += moved_here;
  }
  return moved;
}

}  // namespace lumaret::auto_log
