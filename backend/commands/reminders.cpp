// Reminder commands and the notification commands. Writes that leave a reminder waiting arm its
// timer once the Database lock is released.
#include "business/entry_checks.h"
#include "business/reminder.h"
#include "core/error_text.h"
#include "framework/command.h"
#include "inputs/notification.h"
#include "inputs/reminder.h"
#include "records.h"
#include "reminders/timers.h"

namespace lumaret {
namespace {

// Answers the reminder and arms it when it still waits to fire.
template <class Write>
Reply reminder_write(CommandCall& c, Write&& write) {
  // Filled inside the callback and read after it, so the reminder outlives the connection it was
  // read with. It stays empty when the write fails.
  std::optional<Reminder> armed;
  Reply reply = c.with_db([&](sql::Connection& conn) -> Result<Reminder> {
    LUMARET_ASSIGN(Reminder r, write(conn));
    // Tested on the row the write returned, not on the input: an update that leaves the reminder
    // dismissed, dispatched or deleted still succeeds but arms no timer.
    if (!r.dispatched && !r.dismissed && !r.deleted_at) armed = r;
    return r;
  });
  // The reply is tested as well as the copy, because the copy is made before with_db has finished
  // turning the result into a reply.
  if (reply.ok && armed) reminder_timers::schedule_reminder_notification(c.state(), *armed);
  return reply;
}

Reply invoke_list_reminders(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  LUMARET_ARG(contact_id, c.opt_text("contact_id"));
  LUMARET_ARG(event_id, c.opt_text("event_id"));
  LUMARET_ARG(include_dismissed, c.opt_bool("include_dismissed"));
  LUMARET_ARG(limit, c.opt_int("limit"));
  LUMARET_ARG(kind, c.opt_text("kind"));
  // Checked before with_db, so an unknown kind is refused without reaching the database. A call
  // that gives no kind passes and hands the empty optional on to the query.
  if (kind && *kind != "time" && *kind != "cadence" && *kind != "keep_in_touch")
    return Reply::error(ErrorKind::invalid_input,
                        c.invalid_args("kind", "unknown reminder kind `" + clip_quoted(*kind) + "`"));
  return c.with_db([&](sql::Connection& conn) {
    return reminder::query_reminders(conn, user_id, contact_id, event_id, include_dismissed, limit, kind);
  });
}

Reply invoke_create_reminder(CommandCall& c) {
  LUMARET_ARG(in, c.input<CreateReminderInput>("input", read_create_reminder_input));
  return reminder_write(c, [&](sql::Connection& conn) -> Result<Reminder> {
    // The check shares the callback and the connection with the insert. When it fails, the
    // callback returns its error at once, so nothing is inserted and no timer is armed.
    LUMARET_TRY(entry_checks::check(conn, in));
    return reminder::insert_reminder(conn, in);
  });
}

Reply invoke_update_reminder(CommandCall& c) {
  LUMARET_ARG(in, c.input<UpdateReminderInput>("input", read_update_reminder_input));
  // Goes through reminder_write like a creation, since a changed reminder may still be waiting,
  // for instance with a new time.
  return reminder_write(c, [&](sql::Connection& conn) { return reminder::update_reminder_fields(conn, in); });
}

Reply invoke_delete_reminder(CommandCall& c) {
  LUMARET_ARG(id, c.text("id"));
  // Deleting and dismissing leave nothing waiting to fire, so neither goes through reminder_write.
  return c.with_db_unit([&](sql::Connection& conn) { return reminder::soft_delete_reminder(conn, id); });
}

Reply invoke_dismiss_reminder(CommandCall& c) {
  LUMARET_ARG(id, c.text("id"));
  return c.with_db_unit([&](sql::Connection& conn) { return reminder::dismiss_reminder(conn, id); });
}

Reply invoke_schedule_notification(CommandCall& c) {
  LUMARET_ARG(args, read_schedule_args_arg(c));
  // Of the parsed arguments only the trigger time is used here, and no reminder row is read or
  // written.
  Status s = reminder_timers::schedule_at(c.state(), args.trigger_at);
  return s.ok() ? Reply::json("null") : Reply::error(s.error());
}

Reply invoke_fire_notification(CommandCall& c) {
  LUMARET_ARG(title, c.text("title"));
  LUMARET_ARG(body, c.text("body"));
  LUMARET_ARG(tag, c.text("tag"));
  (void)tag;  // required by the front end's call shape; the desktop needs no tag
  Status s = reminder_timers::show_notification(c.state(), title, body);
  return s.ok() ? Reply::json("null") : Reply::error(s.error());
}

}  // namespace
}  // namespace lumaret

LUMARET_COMMANDS(reminders) {
  using namespace lumaret;
  // The handlers that call with_db are registered with Takes::db; the two notification commands at
  // the end never call it and go without.
  t.add_sync("list_reminders", &invoke_list_reminders, Takes::db);
  t.add_sync("create_reminder", &invoke_create_reminder, Takes::db);
  t.add_sync("update_reminder", &invoke_update_reminder, Takes::db);
  t.add_sync("delete_reminder", &invoke_delete_reminder, Takes::db);
  t.add_sync("dismiss_reminder", &invoke_dismiss_reminder, Takes::db);
  t.add_sync("schedule_notification", &invoke_schedule_notification);
  t.add_sync("fire_notification", &invoke_fire_notification);
}
