// The quick-capture parser as the overlay calls it: the phrase, the user's newest contacts and now.
#include "quick/quick.h"
#include "business/contact.h"
#include "core/clock.h"
#include "framework/command.h"

namespace lumaret {
namespace {

// The contacts a phrase is matched against: the user's 50 most recently created live contacts.
std::vector<Contact> newest_contacts(sql::Connection& conn, const std::string& user_id) {
  ListContactsParams p;
  p.user_id = user_id;
  p.sort_by = "created_at";
  p.limit = 50;
  auto page = contact::query_contacts_page(conn, p);
  // A failed load only means that no contact is proposed.
  if (!page.ok()) return {};
  return std::move(page->items);
}

Reply invoke_quick_parse(CommandCall& c) {
  LUMARET_ARG(user_id, c.text("user_id"));
  LUMARET_ARG(text, c.text("text"));
  LUMARET_ARG(contact_names, c.texts("contact_names"));
  return c.with_db([&](sql::Connection& conn) -> Result<quick::ParsedQuick> {
    std::vector<Contact> contacts;
    if (!contact_names.empty()) contacts = newest_contacts(conn, user_id);
    return quick::parse_quick_text(text, contacts, clock::now());
  });
}

}  // namespace
}  // namespace lumaret

LUMARET_COMMANDS(quick) {
  using namespace lumaret;
  t.add_sync("quick_parse", &invoke_quick_parse, Takes::db);
}
