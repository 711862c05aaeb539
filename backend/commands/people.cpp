// Contacts, tags and interactions as answered to the front end, and the two start-up jobs of the
// people records (keep-in-touch re-scheduling and the automatic interaction log).
#include <algorithm>
#include <limits>

#include "business/auto_log.h"
#include "business/contact.h"
#include "business/entry_checks.h"
#include "business/interaction.h"
#include "business/keep_in_touch.h"
#include "business/tag.h"
#include "framework/command.h"
#include "framework/hooks.h"
#include "inputs/contact.h"
#include "inputs/interaction.h"
#include "inputs/tag.h"
#include "records.h"

namespace lumaret {
namespace {

// Connects the front end's contact, tag and interaction commands to the functions that read and
// write those records. A handler first reads its arguments, then passes a callback to with_db, or
// to with_db_unit for deletes, and the outcome of that callback becomes the reply. Creates and
// updates run entry_checks::check on the same connection first, and a failed check keeps the write
// from happening. The registration block ties command names to handlers, and two start-up hooks
// work outside the commands, reporting their counts through as_count.
Reply invoke_get_contact(CommandCall& c) {
  LUMARET_ARG(id, c.text("id"));
  return c.with_db([&](sql::Connection& conn) { return contact::find_contact(conn, id); });
}

Reply invoke_list_contacts(CommandCall& c) {
  LUMARET_ARG(p, c.input<ListContactsParams>("p", read_list_contacts_params));
  return c.with_db([&](sql::Connection& conn) { return contact::query_contacts_page(conn, p); });
}

Reply invoke_create_contact(CommandCall& c) {
  LUMARET_ARG(in, c.input<CreateContactInput>("input", read_create_contact_input));
  return c.with_db([&](sql::Connection& conn) -> Result<Contact> {
    // Runs inside the callback because the check needs the connection, and ahead of the insert so
    // that refused input leaves no row behind.
    LUMARET_TRY(entry_checks::check(conn, in));
    return contact::insert_contact(conn, in);
  });
}

Reply invoke_update_contact(CommandCall& c) {
  LUMARET_ARG(in, c.input<UpdateContactInput>("input", read_update_contact_input));
  return c.with_db([&](sql::Connection& conn) -> Result<Contact> {
    // Updates go through the same gate as creates; keep both in step when a new writing command is
    // added.
    LUMARET_TRY(entry_checks::check(conn, in));
    return contact::update_contact_fields(conn, in);
  });
}

Reply invoke_delete_contact(CommandCall& c) {
  LUMARET_ARG(id, c.text("id"));
  return c.with_db_unit([&](sql::Connection& conn) { return contact::soft_delete_contact(conn, id); });
}

Reply invoke_list_tags(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  return c.with_db([&](sql::Connection& conn) { return tag::list_user_tags(conn, user_id); });
}

Reply invoke_create_tag(CommandCall& c) {
  LUMARET_ARG(in, c.input<CreateTagInput>("input", read_create_tag_input));
  return c.with_db([&](sql::Connection& conn) -> Result<Tag> {
    LUMARET_TRY(entry_checks::check(conn, in));
    return tag::insert_tag(conn, in);
  });
}

Reply invoke_update_tag(CommandCall& c) {
  LUMARET_ARG(in, c.input<UpdateTagInput>("input", read_update_tag_input));
  return c.with_db([&](sql::Connection& conn) -> Result<Tag> {
    LUMARET_TRY(entry_checks::check(conn, in));
    return tag::update_tag_fields(conn, in);
  });
}

Reply invoke_delete_tag(CommandCall& c) {
  LUMARET_ARG(id, c.text("id"));
  return c.with_db_unit([&](sql::Connection& conn) { return tag::soft_delete_tag(conn, id); });
}

Reply invoke_get_interaction(CommandCall& c) {
  LUMARET_ARG(id, c.text("id"));
  return c.with_db([&](sql::Connection& conn) { return interaction::find_interaction(conn, id); });
}

Reply invoke_list_interactions(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  LUMARET_ARG(contact_id, c.opt_text("contact_id"));
  LUMARET_ARG(action_id, c.opt_text("action_id"));
  LUMARET_ARG(event_id, c.opt_text("event_id"));
  LUMARET_ARG(limit, c.opt_int("limit"));
  return c.with_db([&](sql::Connection& conn) {
    // The three optional ids have the same type, so swapping two of them would still compile and
    // filter by the wrong column. The limit is passed on as given, with no default applied here.
    return interaction::query_interactions(conn, user_id, contact_id, action_id, event_id, limit);
  });
}

Reply invoke_create_interaction(CommandCall& c) {
  LUMARET_ARG(in, c.input<CreateInteractionInput>("input", read_create_interaction_input));
  return c.with_db([&](sql::Connection& conn) -> Result<Interaction> {
    LUMARET_TRY(entry_checks::check(conn, in));
    return interaction::insert_interaction(conn, in);
  });
}

Reply invoke_update_interaction(CommandCall& c) {
  LUMARET_ARG(in, c.input<UpdateInteractionInput>("input", read_update_interaction_input));
  return c.with_db([&](sql::Connection& conn) -> Result<Interaction> {
    LUMARET_TRY(entry_checks::check(conn, in));
    return interaction::update_interaction_fields(conn, in);
  });
}

Reply invoke_delete_interaction(CommandCall& c) {
  LUMARET_ARG(id, c.text("id"));
  return c.with_db_unit([&](sql::Connection& conn) { return interaction::soft_delete_interaction(conn, id); });
}

// Fits an unsigned count into the signed result that the hooks return; an error passes through
// unchanged.
Result<int64_t> as_count(Result<uint64_t> r) {
  if (!r.ok()) return r.error();
  // Capping comes before the cast, since a count of 2^63 would otherwise turn negative; it becomes
  // 9223372036854775807, and 42 stays 42. The template argument is spelled out because the two
  // operands differ in type.
  return static_cast<int64_t>(std::min<uint64_t>(*r, std::numeric_limits<int64_t>::max()));
}

}  // namespace
}  // namespace lumaret

// The strings are the names callers use, so renaming one breaks them even though the code still
// compiles. The block stands outside the namespace and reaches the handlers through the using
// directive.
LUMARET_COMMANDS(people) {
  using namespace lumaret;
  t.add_sync("list_contacts", &invoke_list_contacts, Takes::db);
  t.add_sync("get_contact", &invoke_get_contact, Takes::db);
  t.add_sync("create_contact", &invoke_create_contact, Takes::db);
  t.add_sync("update_contact", &invoke_update_contact, Takes::db);
  t.add_sync("delete_contact", &invoke_delete_contact, Takes::db);
  t.add_sync("list_tags", &invoke_list_tags, Takes::db);
  t.add_sync("create_tag", &invoke_create_tag, Takes::db);
  t.add_sync("update_tag", &invoke_update_tag, Takes::db);
  t.add_sync("delete_tag", &invoke_delete_tag, Takes::db);
  t.add_sync("get_interaction", &invoke_get_interaction, Takes::db);
  t.add_sync("list_interactions", &invoke_list_interactions, Takes::db);
  t.add_sync("create_interaction", &invoke_create_interaction, Takes::db);
  t.add_sync("update_interaction", &invoke_update_interaction, Takes::db);
  t.add_sync("delete_interaction", &invoke_delete_interaction, Takes::db);
}

LUMARET_STARTUP_HOOK(KeepInTouch, keep_in_touch) {
  return lumaret::as_count(lumaret::keep_in_touch::schedule_all(*ctx.conn));
}

LUMARET_STARTUP_HOOK(AutoLog, auto_log) {
  // The window is signed in the context but unsigned for the log. Negative values become 0 here;
  // cast directly, -1 would turn into 18446744073709551615 seconds.
  uint64_t window = ctx.window_seconds > 0 ? static_cast<uint64_t>(ctx.window_seconds) : 0;
  return lumaret::as_count(lumaret::auto_log::run(*ctx.conn, window));
}
