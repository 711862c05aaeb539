// Events with their participants, actions, projects with their members, and the archive, as
// answered to the front end. Event writes arm the event's reminder once the lock is released.
#include <optional>

#include "business/action.h"
#include "business/archive.h"
#include "business/entry_checks.h"
#include "business/event.h"
#include "business/participant.h"
#include "business/project.h"
#include "business/reminder.h"
#include "framework/command.h"
#include "framework/hooks.h"
#include "inputs/action.h"
#include "inputs/event.h"
#include "inputs/project.h"
#include "records.h"
#include "reminders/timers.h"

namespace lumaret {
namespace {

// The event's own reminder when it still waits to fire.
std::optional<Reminder> waiting_auto_reminder(sql::Connection& conn, const std::string& event_id) {
  // The reminder's id is computed from the event's id, so no search is needed. A failed lookup is
  // treated like having no reminder, which keeps it from failing the event write that asked.
  auto r = reminder::find_reminder(conn, reminder::auto_reminder_id(event_id));
  // The ok test must stay first, because the other tests read through the result. A reminder that
  // was dispatched, dismissed or deleted has nothing left to arm.
  if (!r.ok() || r->dispatched || r->dismissed || r->deleted_at) return std::nullopt;
  return std::move(r).value();
}

// Shared by event creation and update. `write` does the checks and the change and returns the
// stored event, whose id leads to the reminder.
template <class Write>
Reply event_write(CommandCall& c, Write&& write) {
  // Lives outside the callback so that the reminder found under the lock is still at hand after
  // with_db returns.
  std::optional<Reminder> armed;
  Reply reply = c.with_db([&](sql::Connection& conn) -> Result<Event> {
    LUMARET_ASSIGN(Event e, write(conn));
    // Read on the same connection right after the write, so it reflects the reminder as the write
    // left it. It is not reached when the write fails.
    armed = waiting_auto_reminder(conn, e.id);
    return e;
  });
  // Both conditions are needed: armed is filled before with_db has finished, so on its own it does
  // not prove that the command succeeded. An event without a waiting reminder makes no call to the
  // timers.
  if (reply.ok && armed) reminder_timers::schedule_reminder_notification(c.state(), *armed);
  return reply;
}

Reply invoke_list_events(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  event::EventFilter f;
  LUMARET_ARG(contact_id, c.opt_text("contact_id"));
  LUMARET_ARG(project_id, c.opt_text("project_id"));
  LUMARET_ARG(start_after, c.opt_text("start_after"));
  LUMARET_ARG(start_before, c.opt_text("start_before"));
  LUMARET_ARG(archived, c.opt_text("archived"));
  LUMARET_ARG(limit, c.opt_int("limit"));
  // Filled by position, so the order must follow the fields of EventFilter. The first five values
  // share a type, and a swap among them would compile and filter wrongly.
  f = {contact_id, project_id, start_after, start_before, archived, limit};
  return c.with_db([&](sql::Connection& conn) { return event::query_events(conn, user_id, f); });
}

Reply invoke_get_upcoming_events(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  LUMARET_ARG(limit, c.opt_int("limit"));
  return c.with_db([&](sql::Connection& conn) { return event::query_upcoming_events(conn, user_id, limit); });
}

Reply invoke_get_event(CommandCall& c) {
  LUMARET_ARG(id, c.text("id"));
  return c.with_db([&](sql::Connection& conn) { return event::find_event(conn, id); });
}

// The contacts chosen in the event form travel in the event input as `participant_contact_ids`.
// The input record leaves the key out, so its positional form stays as callers know it; it is
// read here, by the same value rules. Absent or null: not given.
Result<std::optional<std::vector<std::string>>> chosen_participants(const CommandCall& c) {
  LUMARET_ASSIGN(const nlohmann::json* input, c.value("input"));
  // The positional form of the input is an array and has no slot for the contacts, so it counts as
  // not given rather than as an error.
  if (!input->is_object()) return std::optional<std::vector<std::string>>{};
  auto it = input->find("participant_contact_ids");
  if (it == input->end()) return std::optional<std::vector<std::string>>{};
  // The optional keeps "not given" apart from a list that was given, so callers must not collapse
  // the two.
  auto ids = ValueRule<std::optional<std::vector<std::string>>>::read(*it);
  if (!ids.ok())
    return make_error(ErrorKind::invalid_input, c.invalid_args("input", "participant_contact_ids: " + ids.error_text()));
  return ids;
}

Reply invoke_create_event(CommandCall& c) {
  LUMARET_ARG(in, c.input<CreateEventInput>("input", read_create_event_input));
  // Reads the same input argument a second time, for the one member the record reader leaves out.
  // A bad list is refused here, before the database is used.
  LUMARET_ARG(chosen, chosen_participants(c));
  // Has to happen before event_write, whose callback hands `in` to both the check and the insert;
  // otherwise the chosen contacts would reach neither.
  in.participant_contact_ids = std::move(chosen);
  return event_write(c, [&](sql::Connection& conn) -> Result<Event> {
    LUMARET_TRY(entry_checks::check(conn, in));
    return event::insert_event(conn, in);
  });
}

Reply invoke_update_event(CommandCall& c) {
  LUMARET_ARG(in, c.input<UpdateEventInput>("input", read_update_event_input));
  LUMARET_ARG(chosen, chosen_participants(c));
  // Same order as in creation: the choice is merged into the input first, so the check sees the
  // participants that the update will get.
  in.participant_contact_ids = std::move(chosen);
  return event_write(c, [&](sql::Connection& conn) -> Result<Event> {
    LUMARET_TRY(entry_checks::check(conn, in));
    return event::update_event_fields(conn, in);
  });
}

// Does not go through event_write, as no reminder has to be armed after a delete.
Reply invoke_delete_event(CommandCall& c) {
  LUMARET_ARG(id, c.text("id"));
  return c.with_db_unit([&](sql::Connection& conn) { return event::soft_delete_event(conn, id); });
}

Reply invoke_add_event_participant(CommandCall& c) {
  // This command takes eventId and contactId in camel case, while the other participant commands
  // use event_id and contact_id. The keys are part of what callers send and have to stay as they
  // are.
  LUMARET_ARG(event_id, c.text("eventId"));
  LUMARET_ARG(contact_id, c.text("contactId"));
  LUMARET_ARG(role, c.text("role"));
  return c.with_db(
      [&](sql::Connection& conn) { return participant::add_participant(conn, event_id, contact_id, role); });
}

Reply invoke_list_event_participants(CommandCall& c) {
  LUMARET_ARG(event_id, c.text("event_id"));
  LUMARET_ARG(user_id, c.text("user_id"));
  return c.with_db([&](sql::Connection& conn) { return participant::list_participants(conn, event_id, user_id); });
}

Reply invoke_remove_event_participant(CommandCall& c) {
  LUMARET_ARG(event_id, c.text("event_id"));
  LUMARET_ARG(contact_id, c.text("contact_id"));
  LUMARET_ARG(user_id, c.text("user_id"));
  return c.with_db_unit(
      [&](sql::Connection& conn) { return participant::remove_participant(conn, event_id, contact_id, user_id); });
}

Reply invoke_set_event_participant_role(CommandCall& c) {
  LUMARET_ARG(event_id, c.text("event_id"));
  LUMARET_ARG(contact_id, c.text("contact_id"));
  LUMARET_ARG(role, c.text("role"));
  LUMARET_ARG(user_id, c.text("user_id"));
  return c.with_db_unit([&](sql::Connection& conn) {
    // The order differs from the order in remove_participant: role comes third and user_id last.
    // Both are text, so mixing them up would compile.
    return participant::set_participant_role(conn, event_id, contact_id, role, user_id);
  });
}

Reply invoke_get_action(CommandCall& c) {
  LUMARET_ARG(id, c.text("id"));
  return c.with_db([&](sql::Connection& conn) { return action::find_action(conn, id); });
}

Reply invoke_list_actions(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  LUMARET_ARG(status, c.opt_text("status"));
  LUMARET_ARG(contact_id, c.opt_text("contact_id"));
  LUMARET_ARG(project_id, c.opt_text("project_id"));
  LUMARET_ARG(archived, c.opt_text("archived"));
  LUMARET_ARG(limit, c.opt_int("limit"));
  // Built by position like the event filter: status, contact and project must keep this order, as
  // all three are optional text.
  action::ActionFilter f{status, contact_id, project_id, archived, limit};
  return c.with_db([&](sql::Connection& conn) { return action::query_actions(conn, user_id, f); });
}

Reply invoke_create_action(CommandCall& c) {
  LUMARET_ARG(in, c.input<CreateActionInput>("input", read_create_action_input));
  return c.with_db([&](sql::Connection& conn) -> Result<Action> {
    // A failed check leaves the callback at once, so insert_action only sees input that passed.
    LUMARET_TRY(entry_checks::check(conn, in));
    return action::insert_action(conn, in);
  });
}

Reply invoke_update_action(CommandCall& c) {
  LUMARET_ARG(in, c.input<UpdateActionInput>("input", read_update_action_input));
  return c.with_db([&](sql::Connection& conn) -> Result<Action> {
    LUMARET_TRY(entry_checks::check(conn, in));
    return action::update_action_fields(conn, in);
  });
}

Reply invoke_delete_action(CommandCall& c) {
  LUMARET_ARG(id, c.text("id"));
  return c.with_db_unit([&](sql::Connection& conn) { return action::soft_delete_action(conn, id); });
}

Reply invoke_list_projects(CommandCall& c) {
  // The reader gets the whole call instead of a named argument, so how the parameters are found in
  // it is decided there and not here.
  LUMARET_ARG(p, read_list_projects_params_arg(c));
  return c.with_db([&](sql::Connection& conn) { return project::query_projects(conn, p); });
}

Reply invoke_get_project(CommandCall& c) {
  LUMARET_ARG(id, c.text("id"));
  return c.with_db([&](sql::Connection& conn) { return project::find_project(conn, id); });
}

Reply invoke_create_project(CommandCall& c) {
  LUMARET_ARG(in, c.input<CreateProjectInput>("input", read_create_project_input));
  return c.with_db([&](sql::Connection& conn) -> Result<Project> {
    LUMARET_TRY(entry_checks::check(conn, in));
    return project::insert_project(conn, in);
  });
}

Reply invoke_update_project(CommandCall& c) {
  LUMARET_ARG(in, c.input<UpdateProjectInput>("input", read_update_project_input));
  return c.with_db([&](sql::Connection& conn) -> Result<Project> {
    LUMARET_TRY(entry_checks::check(conn, in));
    return project::update_project_fields(conn, in);
  });
}

Reply invoke_delete_project(CommandCall& c) {
  LUMARET_ARG(id, c.text("id"));
  return c.with_db_unit([&](sql::Connection& conn) { return project::soft_delete_project(conn, id); });
}

// Needs no connection, since the stages follow from the template's name alone. That is why the
// array is written by hand here instead of through with_db.
Reply invoke_list_project_stages(CommandCall& c) {
  LUMARET_ARG(tmpl, c.text("template"));
  auto stages = project::template_stages(tmpl);
  // Passes the error object on rather than its text alone, so whatever else it carries is kept for
  // the reply.
  if (!stages.ok()) return Reply::error(stages.error());
  JsonWriter w;
  w.begin_array();
  for (const auto& s : *stages) w.value(s);
  w.end_array();
  return Reply::json(w.take());
}

Reply invoke_list_project_contacts(CommandCall& c) {
  LUMARET_ARG(project_id, c.text("project_id"));
  return c.with_db([&](sql::Connection& conn) { return project::list_contacts_of_project(conn, project_id); });
}

Reply invoke_add_project_contact(CommandCall& c) {
  LUMARET_ARG(in, read_add_project_contact_input_arg(c));
  return c.with_db([&](sql::Connection& conn) {
    // The input is taken apart into single arguments; project_id and contact_id stand next to each
    // other and must not be swapped.
    return project::upsert_project_contact(conn, in.project_id, in.contact_id, in.role);
  });
}

Reply invoke_remove_project_contact(CommandCall& c) {
  LUMARET_ARG(project_id, c.text("project_id"));
  LUMARET_ARG(contact_id, c.text("contact_id"));
  return c.with_db_unit(
      [&](sql::Connection& conn) { return project::remove_project_contact(conn, project_id, contact_id); });
}

Reply invoke_archive_sweep(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  (void)user_id;  // every user's finished work is swept
  return c.with_db(
      [&](sql::Connection& conn) -> Result<int64_t> {
        LUMARET_ASSIGN(uint64_t n, archive::sweep(conn, clock::now()));
        // The sweep counts unsigned while the reply is typed as signed. The second callback then
        // writes the number bare, not wrapped in an object.
        return static_cast<int64_t>(n);
      },
      [](JsonWriter& w, int64_t n) { w.value(n); });
}

// The suffix is joined to each key, so one writer serves two replies: "" gives action, event and
// project, and "_30d" gives action_30d, event_30d and project_30d. The keys are read by callers,
// so a changed suffix changes the reply's shape.
void write_counts(JsonWriter& w, const archive::Counts& n, const char* suffix) {
  const std::string s(suffix);
  w.begin_object();
  w.key("action" + s).value(n.action);
  w.key("event" + s).value(n.event);
  w.key("project" + s).value(n.project);
  w.end_object();
}

Reply invoke_archive_counts(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  return c.with_db([&](sql::Connection& conn) { return archive::counts(conn, user_id); },
                   [](JsonWriter& w, const archive::Counts& n) { write_counts(w, n, ""); });
}

Reply invoke_archive_summary(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  return c.with_db(
      [&](sql::Connection& conn) {
        // A sliding window of 24 * 30 = 720 hours back from the moment the callback runs, not a
        // calendar month. The "_30d" suffix below states this length, so the two have to change
        // together.
        return archive::counts_since(conn, user_id, clock::now() - std::chrono::hours(24 * 30));
      },
      [](JsonWriter& w, const archive::Counts& n) { write_counts(w, n, "_30d"); });
}

Reply invoke_unarchive_one(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  LUMARET_ARG(entity, c.text("entity"));
  LUMARET_ARG(id, c.text("id"));
  // The entity is forwarded as plain text and not checked in this handler; an error from
  // unarchive_one is what the caller gets to see.
  return c.with_db_unit([&](sql::Connection& conn) { return archive::unarchive_one(conn, user_id, entity, id); });
}

Reply invoke_bulk_unarchive(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  LUMARET_ARG(entity, c.text("entity"));
  // The count is wrapped in an object, unlike the sweep's bare number: three restored records
  // answer {"unarchived":3}.
  return c.with_db([&](sql::Connection& conn) { return archive::bulk_unarchive(conn, user_id, entity); },
                   [](JsonWriter& w, int64_t n) {
                     w.begin_object();
                     w.key("unarchived").value(n);
                     w.end_object();
                   });
}

}  // namespace
}  // namespace lumaret

// Names are matched as text, so each string must stay equal to what callers send. Handlers that
// use with_db or with_db_unit are registered with Takes::db; a new one needs it as well.
LUMARET_COMMANDS(planning) {
  using namespace lumaret;
  t.add_sync("list_events", &invoke_list_events, Takes::db);
  t.add_sync("get_upcoming_events", &invoke_get_upcoming_events, Takes::db);
  t.add_sync("get_event", &invoke_get_event, Takes::db);
  t.add_sync("create_event", &invoke_create_event, Takes::db);
  t.add_sync("update_event", &invoke_update_event, Takes::db);
  t.add_sync("delete_event", &invoke_delete_event, Takes::db);
  t.add_sync("add_event_participant", &invoke_add_event_participant, Takes::db);
  t.add_sync("list_event_participants", &invoke_list_event_participants, Takes::db);
  t.add_sync("remove_event_participant", &invoke_remove_event_participant, Takes::db);
  t.add_sync("set_event_participant_role", &invoke_set_event_participant_role, Takes::db);
  t.add_sync("get_action", &invoke_get_action, Takes::db);
  t.add_sync("list_actions", &invoke_list_actions, Takes::db);
  t.add_sync("create_action", &invoke_create_action, Takes::db);
  t.add_sync("update_action", &invoke_update_action, Takes::db);
  t.add_sync("delete_action", &invoke_delete_action, Takes::db);
  t.add_sync("list_projects", &invoke_list_projects, Takes::db);
  t.add_sync("get_project", &invoke_get_project, Takes::db);
  t.add_sync("create_project", &invoke_create_project, Takes::db);
  t.add_sync("update_project", &invoke_update_project, Takes::db);
  t.add_sync("delete_project", &invoke_delete_project, Takes::db);
  // The only entry without Takes::db, because its handler never touches the database.
  t.add_sync("list_project_stages", &invoke_list_project_stages);
  t.add_sync("list_project_contacts", &invoke_list_project_contacts, Takes::db);
  t.add_sync("add_project_contact", &invoke_add_project_contact, Takes::db);
  t.add_sync("remove_project_contact", &invoke_remove_project_contact, Takes::db);
  t.add_sync("archive_sweep", &invoke_archive_sweep, Takes::db);
  t.add_sync("archive_counts", &invoke_archive_counts, Takes::db);
  t.add_sync("archive_summary", &invoke_archive_summary, Takes::db);
  t.add_sync("unarchive_one", &invoke_unarchive_one, Takes::db);
  t.add_sync("bulk_unarchive", &invoke_bulk_unarchive, Takes::db);
}

LUMARET_STARTUP_HOOK(ArchiveSweep, archive_sweep) {
  // Uses the time from the start-up context, where the archive_sweep command takes the current
  // clock. Both call the same sweep, so a change to its rules affects start-up and command alike.
  auto n = lumaret::archive::sweep(*ctx.conn, ctx.now);
  if (!n.ok()) return n.error();
  return static_cast<int64_t>(*n);
}
