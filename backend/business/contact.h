#pragma once
// Contacts: row mapping, lookups, the paged list, and the writes behind the five contact commands.
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"
#include "inputs/contact.h"
#include "records.h"
#include "results/page.h"

namespace lumaret::contact {

// Maps a row of "SELECT * FROM Contact" (or "c.*" followed by other columns) by column name.
// `tags` is left empty.
Result<Contact> map_contact_row(const sql::Statement& st);
// Steps a bound single-row statement and maps its row; no row is "Query returned no rows".
Result<Contact> query_contact_row(sql::Statement& st);
// Maps every remaining row of a running query; the first bad row fails the whole list.
Result<std::vector<Contact>> collect_contact_rows(sql::Statement& st);

// A contact's live tags, by name.
Result<std::vector<Tag>> query_contact_tags(sql::Connection& conn, const std::string& contact_id);
// Fills `tags` of every contact with one query for the whole list.
Result<std::vector<Contact>> attach_contact_tags(sql::Connection& conn, std::vector<Contact> contacts);
// Row of "SELECT t.id, t.user_id, t.name, t.color, t.created_at" (deleted_at is left null).
Result<Tag> map_contact_tag_row(const sql::Statement& st, int first_col = 0);
Result<std::vector<Tag>> collect_contact_tag_rows(sql::Statement& st);

// The live contact with this id (any owner), with its tags.
Result<Contact> find_contact(sql::Connection& conn, const std::string& id);

// One page of a user's live contacts. The cursor is the last row's sort-key value and id joined by a
// comma (split at the last comma, since a nickname may hold one); the page resumes after that row
// in the active sort order.
Result<ContactPage> query_contacts_page(sql::Connection& conn, const ListContactsParams& p);

// The page size a requested limit gives: 20 for 0 or less, at most 200.
int64_t page_size(int64_t limit);

Result<Contact> insert_contact(sql::Connection& conn, const CreateContactInput& in);
Result<Contact> update_contact_fields(sql::Connection& conn, const UpdateContactInput& in);
Status soft_delete_contact(sql::Connection& conn, const std::string& id);
Result<std::string> read_contact_owner(sql::Connection& conn, const std::string& id);

}  // namespace lumaret::contact
