#include "business/contact.h"

#include <array>
#include <cstring>
#include <unordered_map>

#include "business/keep_in_touch.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/ids.h"
#include "core/json_writer.h"
#include "core/partial_update.h"
#include "core/sql_rows.h"

namespace lumaret::contact {

using sql::lenient_int;
using sql::lenient_text;
using sql::opt_int;
using sql::opt_text;
using sql::req_text;

namespace {

// clang-format off
enum Col {
  kId, kUserId, kNickname, kName, kCompany, kTitle, kAddress, kEmail, kPhone, kWechat, kImportance,
  kLastInteractionAt, kCadence, kCreatedAt, kUpdatedAt, kDeletedAt, kAvatarKey, kAvatarMime, kAvatarWidth,
  kAvatarHeight, kAvatarAlt, kColCount
};

constexpr std::array<const char*, kColCount> kColNames = {
    "id", "user_id", "nickname", "name", "company", "title", "address", "email", "phone", "wechat", "importance",
    "last_interaction_at", "keep_in_touch_cadence_days", "created_at", "updated_at", "deleted_at",
    "avatar_storage_key", "avatar_mime", "avatar_width", "avatar_height", "avatar_alt_text"};
// clang-format on

// Column positions of the contact's own columns; the first column of a name wins, so columns a
// join puts behind "c.*" never shadow the contact's.
struct ColumnMap {
  std::array<int, kColCount> at;
  explicit ColumnMap(const sql::Statement& st) {
    at.fill(-1);
    int n = st.column_count();
    for (int c = 0; c < n; ++c) {
      const char* name = sqlite3_column_name(st.raw(), c);
      if (!name) continue;
      for (int k = 0; k < kColCount; ++k) {
        if (at[k] < 0 && std::strcmp(name, kColNames[k]) == 0) {
          at[k] = c;
          break;
        }
      }
    }
  }
};

Result<Contact> map_with(const sql::Statement& st, const ColumnMap& m) {
  auto col = [&](Col k) -> Result<int> {
    if (m.at[k] < 0) return make_error(ErrorKind::failed, sql::column_name_error(kColNames[k]));
    return m.at[k];
  };
  auto req = [&](Col k) -> Result<std::string> {
    LUMARET_ASSIGN(int c, col(k));
    return req_text(st, c);
  };
  auto opt = [&](Col k) -> Result<std::optional<std::string>> {
    LUMARET_ASSIGN(int c, col(k));
    return opt_text(st, c);
  };

  Contact r;
  LUMARET_ASSIGN(r.id, req(kId));
  LUMARET_ASSIGN(r.user_id, req(kUserId));
  // Older rows may hold no nickname; such a contact is still listed, with a null nickname.
  LUMARET_ASSIGN(r.nickname, opt(kNickname));
  LUMARET_ASSIGN(r.name, opt(kName));
  LUMARET_ASSIGN(r.company, opt(kCompany));
  LUMARET_ASSIGN(r.title, opt(kTitle));
  LUMARET_ASSIGN(r.address, opt(kAddress));
  LUMARET_ASSIGN(r.email, opt(kEmail));
  LUMARET_ASSIGN(r.phone, opt(kPhone));
  LUMARET_ASSIGN(r.wechat, opt(kWechat));
  LUMARET_ASSIGN(r.importance, req(kImportance));
  // NULL in rows of older releases and of sync peers: such a contact is listed, never met.
  LUMARET_ASSIGN(r.last_interaction_at, opt(kLastInteractionAt));
  {
    LUMARET_ASSIGN(int c, col(kCadence));
    LUMARET_ASSIGN(r.keep_in_touch_cadence_days, opt_int(st, c));
  }
  LUMARET_ASSIGN(r.created_at, req(kCreatedAt));
  LUMARET_ASSIGN(r.updated_at, req(kUpdatedAt));
  r.deleted_at = lenient_text(st, m.at[kDeletedAt]);
  r.avatar_storage_key = lenient_text(st, m.at[kAvatarKey]);
  r.avatar_mime = lenient_text(st, m.at[kAvatarMime]);
  r.avatar_width = lenient_int(st, m.at[kAvatarWidth]);
  r.avatar_height = lenient_int(st, m.at[kAvatarHeight]);
  r.avatar_alt_text = lenient_text(st, m.at[kAvatarAlt]);
  return r;
}

const char* kTagSelect =
    "SELECT t.id, t.user_id, t.name, t.color, t.created_at FROM Tag t INNER JOIN ContactTag ct ON ct.tag_id = t.id "
    "WHERE ct.contact_id = ?1 AND t.deleted_at IS NULL ORDER BY t.name ASC";

// Sort texts and the keyset condition that resumes after the cursor row in the same order. {v} is
// the cursor's sort-key value, {i} its id. Each order has a (user_id, key, ...) index that yields
// it, so a page stops after its own rows and a cursor seeks into the index instead of walking to it.
struct SortPlan {
  const char* order_by;
  const char* after;
};

SortPlan sort_plan(const std::string& sort_by) {
  if (sort_by == "last_interaction_at")
    // created_at breaks ties on the key; the cursor names its row, whose created_at is read back.
    // A row never met (NULL) reaches the cursor as the empty text; when the cursor row itself is
    // such a row, the page goes on among the NULLs only, which come last.
    return {"last_interaction_at DESC NULLS LAST, created_at DESC, id ASC",
            "(CASE WHEN ?{v} = '' AND (SELECT last_interaction_at FROM Contact WHERE id = ?{i}) IS NULL "
            "THEN last_interaction_at IS NULL AND (created_at < (SELECT created_at FROM Contact WHERE id = ?{i}) OR "
            "(created_at = (SELECT created_at FROM Contact WHERE id = ?{i}) AND id > ?{i})) "
            "ELSE (last_interaction_at < ?{v} OR last_interaction_at IS NULL OR (last_interaction_at = ?{v} AND "
            "(created_at < (SELECT created_at FROM Contact WHERE id = ?{i}) OR (created_at = (SELECT created_at "
            "FROM Contact WHERE id = ?{i}) AND id > ?{i})))) END)"};
  if (sort_by == "created_at")
    // The leading range lets the (user_id, created_at) index seek to the cursor instead of walking to it.
    return {"created_at DESC, id ASC",
            "created_at <= ?{v} AND (created_at < ?{v} OR (created_at = ?{v} AND id > ?{i}))"};
  if (sort_by == "nickname")
    // NULL nicknames sort first and reach the cursor as the empty text; the cursor row itself tells
    // whether it stood among them.
    return {"nickname COLLATE NOCASE ASC, id ASC",
            "(nickname COLLATE NOCASE > ?{v} OR (nickname COLLATE NOCASE = ?{v} AND id > ?{i}) OR (?{v} = '' AND "
            "(SELECT nickname FROM Contact WHERE id = ?{i}) IS NULL AND (nickname IS NOT NULL OR id > ?{i})))"};
  return {"updated_at DESC, id ASC", "(updated_at < ?{v} OR (updated_at = ?{v} AND id > ?{i}))"};
}

std::string fill(std::string tpl, int v, int i) {
  for (auto [mark, num] : {std::pair{"?{v}", v}, std::pair{"?{i}", i}}) {
    std::string rep = "?" + std::to_string(num);
    for (size_t p = tpl.find(mark); p != std::string::npos; p = tpl.find(mark, p + rep.size()))
      tpl.replace(p, std::strlen(mark), rep);
  }
  return tpl;
}

Status insert_links(sql::Connection& conn, const std::string& user_id, const std::string& contact_id,
                    const std::vector<std::string>& tag_ids) {
  for (const auto& tag_id : tag_ids)
    LUMARET_TRY(conn.execute("INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES (?1, ?2, ?3)", user_id,
                             contact_id, tag_id));
  return {};
}

// The unique key on (user_id, email) also covers soft-deleted rows; a deleted person keeps no claim
// on the address, so re-adding, re-importing or giving it to another contact frees it first.
Status release_deleted_email(sql::Connection& conn, const std::string& user_id, const std::string& email) {
  return conn.execute("UPDATE Contact SET email = NULL WHERE user_id = ?1 AND email = ?2 AND deleted_at IS NOT NULL",
                      user_id, email);
}

// The unique key on (user_id, email) would refuse a second live contact with an address in
// SQLite's own words; a person is told which contact already has it.
Status check_email_free(sql::Connection& conn, const std::string& user_id, const std::string& email,
                        const std::string& self_id) {
  LUMARET_ASSIGN(auto st, conn.cached("SELECT nickname, name FROM Contact WHERE user_id = ?1 AND email = ?2 AND "
                                      "id <> ?3 AND deleted_at IS NULL LIMIT 1"));
  st->bind_all(user_id, email, self_id);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return {};
  std::string who = lenient_text(*st, 0).value_or("");
  if (who.empty()) who = lenient_text(*st, 1).value_or("");
  return make_error(ErrorKind::conflict,
                    "邮箱“" + clip_quoted(email) + "”已被联系人“" + clip_quoted(who) + "”使用，请换一个邮箱");
}

Result<Contact> read_back(sql::Connection& conn, const std::string& id) {
  LUMARET_ASSIGN(auto st, conn.cached("SELECT * FROM Contact WHERE id = ?1"));
  st->bind(1, id);
  LUMARET_ASSIGN(Contact c, query_contact_row(*st));
  LUMARET_ASSIGN(c.tags, query_contact_tags(conn, id));
  return c;
}

}  // namespace

Result<Contact> map_contact_row(const sql::Statement& st) { return map_with(st, ColumnMap(st)); }

Result<Contact> query_contact_row(sql::Statement& st) {
  LUMARET_ASSIGN(bool row, st.step());
  if (!row) return sql::no_rows();
  return map_contact_row(st);
}

Result<std::vector<Contact>> collect_contact_rows(sql::Statement& st) {
  ColumnMap m(st);
  return sql::collect(st, [&](const sql::Statement& row) { return map_with(row, m); });
}

Result<Tag> map_contact_tag_row(const sql::Statement& st, int f) {
  Tag t;
  LUMARET_ASSIGN(t.id, req_text(st, f));
  LUMARET_ASSIGN(t.user_id, req_text(st, f + 1));
  LUMARET_ASSIGN(t.name, req_text(st, f + 2));
  LUMARET_ASSIGN(t.color, opt_text(st, f + 3));
  LUMARET_ASSIGN(t.created_at, req_text(st, f + 4));
  return t;
}

Result<std::vector<Tag>> collect_contact_tag_rows(sql::Statement& st) {
  return sql::collect(st, [](const sql::Statement& row) { return map_contact_tag_row(row); });
}

Result<std::vector<Tag>> query_contact_tags(sql::Connection& conn, const std::string& contact_id) {
  LUMARET_ASSIGN(auto st, conn.cached(kTagSelect));
  st->bind(1, contact_id);
  return collect_contact_tag_rows(*st);
}

Result<std::vector<Contact>> attach_contact_tags(sql::Connection& conn, std::vector<Contact> contacts) {
  if (contacts.empty()) return contacts;
  if (contacts.size() == 1) {
    LUMARET_ASSIGN(contacts[0].tags, query_contact_tags(conn, contacts[0].id));
    return contacts;
  }
  std::unordered_map<std::string, std::vector<size_t>> by_id;
  JsonWriter ids;
  ids.begin_array();
  for (size_t i = 0; i < contacts.size(); ++i) {
    contacts[i].tags.clear();
    auto& slot = by_id[contacts[i].id];
    if (slot.empty()) ids.value(contacts[i].id);
    slot.push_back(i);
  }
  ids.end_array();
  LUMARET_ASSIGN(auto st,
                 conn.cached("SELECT ct.contact_id, t.id, t.user_id, t.name, t.color, t.created_at FROM ContactTag ct "
                             "INNER JOIN Tag t ON t.id = ct.tag_id WHERE ct.contact_id IN (SELECT value FROM "
                             "json_each(?1)) AND t.deleted_at IS NULL ORDER BY t.name ASC"));
  st->bind(1, ids.str());
  for (;;) {
    LUMARET_ASSIGN(bool row, st->step());
    if (!row) break;
    LUMARET_ASSIGN(Tag t, map_contact_tag_row(*st, 1));
    auto it = by_id.find(st->text(0));
    if (it == by_id.end()) continue;
    for (size_t i : it->second) contacts[i].tags.push_back(t);
  }
  return contacts;
}

Result<Contact> find_contact(sql::Connection& conn, const std::string& id) {
  LUMARET_ASSIGN(auto st, conn.cached("SELECT * FROM Contact WHERE id = ?1 AND deleted_at IS NULL"));
  st->bind(1, id);
  LUMARET_ASSIGN(Contact c, query_contact_row(*st));
  LUMARET_ASSIGN(c.tags, query_contact_tags(conn, id));
  return c;
}

int64_t page_size(int64_t limit) {
  if (limit <= 0) return 20;
  if (limit >= 200) return 200;
  return limit;
}

Result<ContactPage> query_contacts_page(sql::Connection& conn, const ListContactsParams& p) {
  SortPlan plan = sort_plan(p.sort_by);
  std::string sql = "SELECT * FROM Contact WHERE user_id = ?1 AND deleted_at IS NULL";
  std::vector<std::string> params{p.user_id};
  int n = 2;
  if (p.search && !p.search->empty()) {
    std::string ph = "?" + std::to_string(n++);
    sql += " AND (nickname LIKE " + ph + " OR name LIKE " + ph + " OR company LIKE " + ph + ")";
    params.push_back("%" + *p.search + "%");
  }
  if (p.importance) {
    sql += " AND importance = ?" + std::to_string(n++);
    params.push_back(*p.importance);
  }
  if (p.tag_id) {
    sql += " AND id IN (SELECT contact_id FROM ContactTag WHERE tag_id = ?" + std::to_string(n++) + ")";
    params.push_back(*p.tag_id);
  }
  if (p.cursor) {
    size_t comma = p.cursor->rfind(',');
    if (comma != std::string::npos) {
      sql += " AND " + fill(plan.after, n, n + 1);
      params.push_back(p.cursor->substr(0, comma));
      params.push_back(p.cursor->substr(comma + 1));
      n += 2;
    }
  }
  sql += " ORDER BY ";
  sql += plan.order_by;
  sql += " LIMIT ?" + std::to_string(n);
  const int64_t size = page_size(p.limit);

  LUMARET_ASSIGN(auto st, conn.cached(sql));
  for (size_t i = 0; i < params.size(); ++i) st->bind(static_cast<int>(i + 1), params[i]);
  st->bind(n, size + 1);
  LUMARET_ASSIGN(auto rows, collect_contact_rows(*st));

  ContactPage page;
  page.has_more = static_cast<int64_t>(rows.size()) > size;
  if (page.has_more) rows.resize(static_cast<size_t>(size));
  LUMARET_ASSIGN(page.items, attach_contact_tags(conn, std::move(rows)));
  return page;
}

Result<Contact> insert_contact(sql::Connection& conn, const CreateContactInput& in) {
  const std::string id = new_uuid();
  const std::string now = clock::now_text();
  std::optional<int64_t> cadence;
  if (in.keep_in_touch_cadence_days && *in.keep_in_touch_cadence_days > 0) cadence = in.keep_in_touch_cadence_days;

  // The row, its links and the read-back stand or fall together: an error never leaves a contact
  // behind that a retry would duplicate.
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  if (in.email) {
    LUMARET_TRY(check_email_free(conn, in.user_id, *in.email, id));
    LUMARET_TRY(release_deleted_email(conn, in.user_id, *in.email));
  }
  LUMARET_TRY(conn.execute(
      "INSERT INTO Contact (id, user_id, nickname, name, company, title, address, email, phone, wechat, importance, "
      "keep_in_touch_cadence_days, last_interaction_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
      "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
      id, in.user_id, in.nickname, in.name, in.company, in.title, in.address, in.email, in.phone, in.wechat,
      in.importance ? *in.importance : std::string("low"), cadence, now, now, now));
  if (in.tag_ids) LUMARET_TRY(insert_links(conn, in.user_id, id, *in.tag_ids));
  // A contact that starts with a cadence is owed its keep-in-touch reminder from the start.
  LUMARET_TRY(keep_in_touch::reschedule_contact(conn, id));
  LUMARET_ASSIGN(Contact c, read_back(conn, id));
  LUMARET_TRY(scope.commit());
  return c;
}

Result<std::string> read_contact_owner(sql::Connection& conn, const std::string& id) {
  LUMARET_ASSIGN(auto st, conn.cached("SELECT user_id FROM Contact WHERE id = ?1"));
  st->bind(1, id);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return sql::no_rows();
  return req_text(*st, 0);
}

Result<Contact> update_contact_fields(sql::Connection& conn, const UpdateContactInput& in) {
  const std::string now = clock::now_text();
  sql::PartialUpdate update("Contact");
  update.set_given("nickname", in.nickname);
  // An emptied field is NULL, as on a contact created without it.
  const std::pair<const char*, const Clearable<std::string>*> clearable[] = {
      {"name", &in.name},   {"company", &in.company}, {"title", &in.title},  {"address", &in.address},
      {"email", &in.email}, {"phone", &in.phone},     {"wechat", &in.wechat}};
  for (const auto& [column, value] : clearable) update.set_given(column, *value);
  update.set_given("importance", in.importance);
  // A cadence below one day is no cadence: the contact falls back to its importance's.
  if (const auto& days = in.keep_in_touch_cadence_days)
    update.set("keep_in_touch_cadence_days", *days >= 1 ? days : std::nullopt);
  update.set("updated_at", now);

  {
    // The fields, the tag replacement and the keep-in-touch reminder they decide change together
    // or not at all.
    LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
    if (in.email.stored()) {
      auto owner = read_contact_owner(conn, in.id);
      if (owner.ok()) {
        LUMARET_TRY(check_email_free(conn, *owner, *in.email.stored(), in.id));
        LUMARET_TRY(release_deleted_email(conn, *owner, *in.email.stored()));
      }
    }
    LUMARET_TRY(update.run(conn, in.id));
    if (in.tag_ids) {
      LUMARET_ASSIGN(std::string owner, read_contact_owner(conn, in.id));
      LUMARET_TRY(conn.execute("DELETE FROM ContactTag WHERE contact_id = ?1", in.id));
      LUMARET_TRY(insert_links(conn, owner, in.id, *in.tag_ids));
    }
    LUMARET_TRY(keep_in_touch::reschedule_contact(conn, in.id));
    LUMARET_TRY(scope.commit());
  }
  return read_back(conn, in.id);
}

Status soft_delete_contact(sql::Connection& conn, const std::string& id) {
  const std::string now = clock::now_text();
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  LUMARET_TRY(conn.execute("UPDATE Contact SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                           now, id));
  LUMARET_TRY(conn.execute("DELETE FROM ContactTag WHERE contact_id = ?1", id));
  // A deleted contact is owed no keep-in-touch reminder, and none of its other reminders may fire.
  LUMARET_TRY(keep_in_touch::reschedule_contact(conn, id));
  LUMARET_TRY(conn.execute(
      "UPDATE Reminder SET deleted_at = ?1, updated_at = ?1 WHERE contact_id = ?2 AND deleted_at IS NULL", now, id));
  return scope.commit();
}

}  // namespace lumaret::contact
