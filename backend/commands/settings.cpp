// Settings and the local user, as answered to the front end.
#include "business/setting.h"
#include "framework/command.h"
#include "records.h"

namespace lumaret {
namespace {

Reply invoke_list_settings(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  return c.with_db([&](sql::Connection& conn) { return query_settings(conn, user_id); });
}

Reply invoke_upsert_setting(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  LUMARET_ARG(key, c.text("key"));
  LUMARET_ARG(value, c.text("value"));
  // Answers with what the upsert returns, while the deletion below goes through with_db_unit
  // because it has no row to show.
  return c.with_db([&](sql::Connection& conn) { return upsert_setting_row(conn, user_id, key, value); });
}

Reply invoke_delete_setting(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  LUMARET_ARG(key, c.text("key"));
  return c.with_db_unit([&](sql::Connection& conn) { return delete_setting_row(conn, user_id, key); });
}

Reply invoke_get_local_user(CommandCall& c) {
  // The return type is spelled out because the two returns differ in type, and a lambda cannot
  // deduce one from both.
  return c.with_db([](sql::Connection& conn) -> Result<LocalUser> {
    auto r = query_local_user(conn);
    // The cause stays behind the prefix: an error "x" reaches the front end as "no local user: x".
    if (!r.ok()) return prefixed("no local user: ", r.error());
    return r;
  });
}

}  // namespace
}  // namespace lumaret

LUMARET_COMMANDS(settings) {
  // There is no using-directive here, so each name is qualified; the handlers' unnamed namespace
  // is still reachable through lumaret.
  t.add_sync("list_settings", &lumaret::invoke_list_settings, lumaret::Takes::db);
  t.add_sync("upsert_setting", &lumaret::invoke_upsert_setting, lumaret::Takes::db);
  t.add_sync("delete_setting", &lumaret::invoke_delete_setting, lumaret::Takes::db);
  t.add_sync("get_local_user", &lumaret::invoke_get_local_user, lumaret::Takes::db);
}
