/*
 * Tests the input of a create or update command against the database and returns the first broken
 * rule as an error, or an empty status when the write may go ahead. A create is checked in a fixed
 * order: the user, then names and texts, then enumerated values or times, then the ids of other
 * records. An update first looks up the row's owner; most of its rules then compare a value with
 * the stored column and refuse it just when it differs. The checks write nothing and must run
 * before the write, since afterwards the stored row would already hold the new value and every
 * value would look unchanged.
 */
#include "business/entry_checks.h"

#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/utf8.h"

namespace lumaret::entry_checks {

namespace {

// A new kind needs its case in info, and a word in link_kind too if notes may link to it.
enum class Kind { contact, tag, event, action, project, interaction };

// The table name goes into SQL text and the label opens the error message. Both point at string
// literals, so the pointers stay valid after info returns.
struct KindInfo {
  const char* table;
  const char* label;
};

KindInfo info(Kind k) {
  switch (k) {
    case Kind::contact: return {"Contact", "联系人"};
    case Kind::tag: return {"Tag", "标签"};
    case Kind::event: return {"Event", "日程"};
    case Kind::action: return {"Action", "待办"};
    case Kind::project: return {"Project", "项目"};
    case Kind::interaction: return {"Interaction", "互动"};
  }
  // Reached just when the value is none of the enumerators. The switch has no default, so a
  // compiler can warn about a kind left out.
  return {"", ""};
}

// The kinds a note may link to, by the words the links use.
std::optional<Kind> link_kind(std::string_view type) {
  // The match is exact and case-sensitive: "contact" gives a kind, "Contact" gives none. Tag has
  // no word, so a link of type "tag" gives none either.
  if (type == "contact") return Kind::contact;
  if (type == "event") return Kind::event;
  if (type == "action") return Kind::action;
  if (type == "project") return Kind::project;
  if (type == "interaction") return Kind::interaction;
  return std::nullopt;
}

std::string quoted(const std::string& value) { return "“" + clip_quoted(value) + "”"; }

// The SQL must take two text parameters, ?1 and ?2. One step is enough, since a single row settles
// the answer, and a failed query comes back as an error rather than as false.
Result<bool> exists(sql::Connection& conn, const std::string& sql, const std::string& a, const std::string& b) {
  LUMARET_ASSIGN(auto st, conn.cached(sql));
  st->bind_all(a, b);
  return st->step();
}

// A live record of the kind that belongs to `owner`.
Status live(sql::Connection& conn, Kind kind, const std::string& id, const std::string& owner) {
  const KindInfo k = info(kind);
  // SQLite cannot bind a table name, so it is joined into the text from info's fixed literals,
  // while the id and owner are bound.
  LUMARET_ASSIGN(bool found, exists(conn,
                                    std::string("SELECT 1 FROM \"") + k.table +
                                        "\" WHERE id = ?1 AND user_id = ?2 AND deleted_at IS NULL",
                                    id, owner));
  // A missing id, a deleted record and another user's record all give this same message.
  if (!found) return make_error(ErrorKind::not_found, std::string(k.label) + "不存在或已删除：" + quoted(id));
  return {};
}

// An absent id names no record and passes. With the id unwrapped, the call resolves to the
// std::string overload above, so it does not recurse.
Status live(sql::Connection& conn, Kind kind, const std::optional<std::string>& id, const std::string& owner) {
  return id ? live(conn, kind, *id, owner) : Status{};
}

// The owner of the row an update names; none when there is no such row (the update then answers
// for that itself).
Result<std::optional<std::string>> owner_of(sql::Connection& conn, const char* table, const std::string& id) {
  // There is no deleted_at condition, so a soft-deleted row still gives its owner. A NULL user_id
  // reads the same as no row.
  LUMARET_ASSIGN(auto st, conn.cached(std::string("SELECT user_id FROM \"") + table + "\" WHERE id = ?1"));
  st->bind(1, id);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return std::optional<std::string>{};
  return st->opt_text(0);
}

// Whether an update would change the column: a value sent back as stored is no new value.
template <class V>
Result<bool> changes(sql::Connection& conn, const char* table, const char* column, const std::string& id,
                     const V& value) {
  // IS yields 1 or 0 even when the column is NULL, where = would yield NULL. A stored NULL against
  // "a" gives 0, a change; a stored "a" against "a" gives 1, no change. Table and column come from
  // literals in the callers, and the value is bound.
  LUMARET_ASSIGN(auto st, conn.cached(std::string("SELECT ") + column + " IS ?2 FROM \"" + table + "\" WHERE id = ?1"));
  st->bind(1, id);
  st->bind(2, value);
  LUMARET_ASSIGN(bool row, st->step());
  // A missing row counts as a change, so the caller's rule applies to the value.
  return !row || st->int64(0) == 0;
}

// A new id for a column of an existing row: live, of the row's owner.
template <class Given>
Status live_if_changed(sql::Connection& conn, const char* table, const char* column, const std::string& row_id,
                       const std::optional<std::string>& owner, Kind kind, const Given& value) {
  // Without an owner there is no row to compare with, and without a value the link is untouched or
  // being cleared. Both pass.
  if (!owner || !value) return {};
  LUMARET_ASSIGN(bool changed, changes(conn, table, column, row_id, *value));
  // An unchanged id is not looked up, so a record whose linked contact was deleted later can still
  // be edited.
  return changed ? live(conn, kind, *value, *owner) : Status{};
}

// The list grows while the search runs, so it is complete just when nothing matched. An importance
// of "urgent" is refused with the choices "high、medium、low"; so is an empty string.
Status one_of(const char* what, const std::string& value, std::initializer_list<std::string_view> allowed) {
  std::string list;
  for (std::string_view a : allowed) {
    if (a == value) return {};
    list += (list.empty() ? "" : "、") + std::string(a);
  }
  return make_error(ErrorKind::invalid_input,
                    std::string("无效的") + what + "：" + quoted(value) + "（可选：" + list + "）");
}

Status importance(const std::string& v) { return one_of("重要程度", v, {"high", "medium", "low"}); }
Status status(const std::string& v) { return one_of("状态", v, {"inbox", "open", "waiting", "done"}); }
Status priority(int64_t p) {
  if (p >= 0 && p <= 3) return {};
  return make_error(ErrorKind::invalid_input, "无效的优先级：" + std::to_string(p) + "（可选：0、1、2、3）");
}

// Characters that show nothing: Unicode's default-ignorable ones (zero-width spaces and joiners,
// the byte-order mark, the Mongolian vowel separator, variation selectors, bidirectional marks,
// fillers, tags), besides white space.
bool shows_nothing(char32_t cp) {
  if (utf8::is_white_space(cp)) return true;
  // Both bounds are inclusive, and a single code point is written twice. For example, 0x200D falls
  // within 0x200B to 0x200F and shows nothing. The scan visits the ranges one by one, so their
  // order does not matter.
  static constexpr std::pair<char32_t, char32_t> kIgnorable[] = {
      {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
      {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x2800, 0x2800},
      {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},
      {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  for (const auto& [lo, hi] : kIgnorable)
    if (cp >= lo && cp <= hi) return true;
  return false;
}

// A name the screens ask for: one of nothing but white space and invisible characters is no name.
Status named(const char* what, const std::string& text) {
  // Trimming strips both ends, so one visible character anywhere leaves something and the name
  // passes. The result serves just this test; the input keeps its outer spaces.
  if (utf8::trim(text, {.space = shows_nothing}).empty())
    return make_error(ErrorKind::invalid_input, std::string(what) + "不能为空");
  return {};
}
// An update that does not send the name passes.
Status named(const char* what, const std::optional<std::string>& text) { return text ? named(what, *text) : Status{}; }

// The same for an update: a name sent back as stored passes.
Status named_if_changed(sql::Connection& conn, const char* table, const char* column, const std::string& id,
                        const char* what, const std::optional<std::string>& text) {
  // The rule runs first, so the database is asked just about a name that would be refused. When it
  // did change, named runs again to build the message.
  if (!text || named(what, *text).ok()) return {};
  LUMARET_ASSIGN(bool changed, changes(conn, table, column, id, *text));
  return changed ? named(what, *text) : Status{};
}

// A text holding U+0000: no screen can type it, and C strings and files end at it.
Status no_nul(const char* what, const std::optional<std::string>& text) {
  // The search covers the string's full length, so it finds a zero character that c_str() readers
  // would stop at.
  if (!text || text->find('\0') == std::string::npos) return {};
  return make_error(ErrorKind::invalid_input, std::string(what) + "含有空字符（U+0000），无法保存");
}

// The column is used by the update path, to compare with the stored text; plain_texts reads just
// the label and the value.
struct TextField {
  const char* column;
  const char* what;
  std::optional<std::string> value;
};

// Fields are tested in the order listed, so the first bad one is the one reported.
Status plain_texts(std::initializer_list<TextField> fields) {
  for (const auto& f : fields) LUMARET_TRY(no_nul(f.what, f.value));
  return {};
}

// For an update: a text sent back as stored passes.
Status plain_texts_if_changed(sql::Connection& conn, const char* table, const std::string& id,
                              std::initializer_list<TextField> fields) {
  for (const auto& f : fields) {
    // An absent value passes no_nul, so beyond this line f.value is known to hold a text.
    if (no_nul(f.what, f.value).ok()) continue;
    LUMARET_ASSIGN(bool changed, changes(conn, table, f.column, id, *f.value));
    if (changed) return no_nul(f.what, f.value);
  }
  return {};
}

// Turns a clearable field into the optional text the checks take. When stored() is empty there is
// no text to test.
template <class V>
std::optional<std::string> text_of(const Clearable<V>& v) {
  return v.stored();
}

// How long before its start an event reminds: nothing the form offers lies before the start.
Status lead(std::optional<int64_t> minutes) {
  // No lead passes, and so does 0, a reminder at the start itself; -5 is refused.
  if (!minutes || *minutes >= 0) return {};
  return make_error(ErrorKind::invalid_input, "提醒提前时间不能为负数：" + std::to_string(*minutes) + " 分钟");
}

// Equal times pass. If either time is missing there is nothing to compare, so that passes too.
Status ends_after_start(const std::optional<clock::TimePoint>& start, const std::optional<clock::TimePoint>& end) {
  if (start && end && *end < *start) return make_error(ErrorKind::invalid_input, "结束时间不能早于开始时间");
  return {};
}

// Text that does not parse gives no instant, just like absent text, so the order check lets it
// through.
std::optional<clock::TimePoint> instant(const std::optional<std::string>& text) {
  return text ? clock::parse(*text) : std::nullopt;
}

// Each tag the contact is given: live and the owner's, unless the contact carries it already.
Status tags(sql::Connection& conn, const std::vector<std::string>& ids, const std::string& owner,
            const std::string* contact_id) {
  for (const auto& id : ids) {
    // Null for a new contact, which carries no tags yet. For an existing one, a tag it already has
    // is skipped before the live check, so a contact keeping a since-deleted tag can still be
    // saved.
    if (contact_id) {
      LUMARET_ASSIGN(bool carried,
                     exists(conn, "SELECT 1 FROM ContactTag WHERE contact_id = ?1 AND tag_id = ?2", *contact_id, id));
      if (carried) continue;
    }
    LUMARET_TRY(live(conn, Kind::tag, id, owner));
  }
  return {};
}

// Each linked record live, unless the note links to it already or another note of the owner does:
// a copy of a note keeps the links its original holds, the ones to deleted records included.
Status links(sql::Connection& conn, const std::vector<NoteEntityLink>& list, const std::string& owner,
             const std::string* note_id) {
  for (const auto& l : list) {
    // A word the notes do not link by is the note module's to refuse.
    auto kind = link_kind(l.entity_type);
    if (!kind) continue;
    // Null for a new note, which has no links of its own to compare with.
    if (note_id) {
      LUMARET_ASSIGN(auto st, conn.cached("SELECT 1 FROM NoteEntity WHERE note_id = ?1 AND entity_type = ?2 AND "
                                          "entity_id = ?3"));
      st->bind_all(*note_id, l.entity_type, l.entity_id);
      LUMARET_ASSIGN(bool linked, st->step());
      if (linked) continue;
    }
    // The failure is dropped here because another note of the owner may still hold the link. A new
    // note copying a link to a deleted contact fails this test but passes the next query, which
    // finds the original's row.
    if (live(conn, *kind, l.entity_id, owner).ok()) continue;
    LUMARET_ASSIGN(auto st, conn.cached("SELECT 1 FROM NoteEntity WHERE entity_type = ?1 AND entity_id = ?2 AND "
                                        "user_id = ?3"));
    st->bind_all(l.entity_type, l.entity_id, owner);
    LUMARET_ASSIGN(bool held, st->step());
    // Runs the failed lookup again to return its not-found message.
    if (!held) return live(conn, *kind, l.entity_id, owner);
  }
  return {};
}

// An event's end lies at or after its start. An edit is held to it only when it moves one of the
// two (a pair stored otherwise, sent back as it is, passes); a stored time that is not one is left
// to the event's own rules.
Status event_times(sql::Connection& conn, const UpdateEventInput& in) {
  // Clearing the end without giving a start cannot put the two out of order, so no query is
  // needed.
  if (!in.start_at && !in.end_at.stored()) return {};
  LUMARET_ASSIGN(auto st, conn.cached("SELECT start_at, end_at FROM Event WHERE id = ?1"));
  st->bind(1, in.id);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return {};
  const auto stored_start = instant(st->opt_text(0));
  const auto stored_end = instant(st->opt_text(1));
  // Builds the pair as it would stand after the edit, a field not given keeping its stored time. A
  // cleared end becomes no instant, which ends_after_start accepts.
  const auto start = in.start_at ? clock::parse(*in.start_at) : stored_start;
  const auto end = in.end_at ? instant(in.end_at.stored()) : stored_end;
  // Compares instants rather than text, so the same moment written differently is not a move. A
  // stored 10:00 to 09:00 passes when sent back; moving its end to 09:30 is refused, and to 11:00
  // passes.
  if (start == stored_start && end == stored_end) return {};
  return ends_after_start(start, end);
}

}  // namespace

Status user(sql::Connection& conn, const std::string& user_id) {
  // Asks just whether the row is there; unlike live, it does not look at deleted_at.
  LUMARET_ASSIGN(auto st, conn.cached("SELECT 1 FROM \"User\" WHERE id = ?1"));
  st->bind(1, user_id);
  LUMARET_ASSIGN(bool found, st->step());
  if (!found) return make_error(ErrorKind::not_found, "用户不存在：" + quoted(user_id));
  return {};
}

Status check(sql::Connection& conn, const CreateContactInput& in) {
  // Comes first because the tag check below matches records against this user id.
  LUMARET_TRY(user(conn, in.user_id));
  LUMARET_TRY(named("昵称", in.nickname));
  LUMARET_TRY(plain_texts({{"nickname", "昵称", in.nickname},
                           {"name", "姓名", in.name},
                           {"company", "公司", in.company},
                           {"title", "职位", in.title},
                           {"address", "地址", in.address},
                           {"email", "邮箱", in.email},
                           {"phone", "电话", in.phone},
                           {"wechat", "微信", in.wechat}}));
  if (in.importance) LUMARET_TRY(importance(*in.importance));
  if (in.tag_ids) LUMARET_TRY(tags(conn, *in.tag_ids, in.user_id, nullptr));
  return {};
}

Status check(sql::Connection& conn, const UpdateContactInput& in) {
  LUMARET_ASSIGN(auto owner, owner_of(conn, "Contact", in.id));
  // With no row to compare with, just the nickname is tested; the update itself reports the
  // missing row.
  if (!owner) return named("昵称", in.nickname);
  LUMARET_TRY(named_if_changed(conn, "Contact", "nickname", in.id, "昵称", in.nickname));
  LUMARET_TRY(plain_texts_if_changed(conn, "Contact", in.id,
                                     {{"nickname", "昵称", in.nickname},
                                      {"name", "姓名", text_of(in.name)},
                                      {"company", "公司", text_of(in.company)},
                                      {"title", "职位", text_of(in.title)},
                                      {"address", "地址", text_of(in.address)},
                                      {"email", "邮箱", text_of(in.email)},
                                      {"phone", "电话", text_of(in.phone)},
                                      {"wechat", "微信", text_of(in.wechat)}}));
  if (in.importance) {
    // Compared before the rule, so an importance outside the list passes if the row already holds
    // it.
    LUMARET_ASSIGN(bool changed, changes(conn, "Contact", "importance", in.id, *in.importance));
    if (changed) LUMARET_TRY(importance(*in.importance));
  }
  // Tags must belong to the owner read from the row. Passing the contact's id lets the tags it
  // already carries through.
  if (in.tag_ids) LUMARET_TRY(tags(conn, *in.tag_ids, *owner, &in.id));
  return {};
}

Status check(sql::Connection& conn, const CreateTagInput& in) {
  LUMARET_TRY(user(conn, in.user_id));
  LUMARET_TRY(named("标签名称", in.name));
  return no_nul("标签名称", in.name);
}

Status check(sql::Connection& conn, const UpdateTagInput& in) {
  LUMARET_ASSIGN(auto owner, owner_of(conn, "Tag", in.id));
  // As for contacts, a missing row leaves just the name to test.
  if (!owner) return named("标签名称", in.name);
  LUMARET_TRY(named_if_changed(conn, "Tag", "name", in.id, "标签名称", in.name));
  return plain_texts_if_changed(conn, "Tag", in.id, {{"name", "标签名称", in.name}});
}

Status check(sql::Connection& conn, const CreateInteractionInput& in) {
  LUMARET_TRY(user(conn, in.user_id));
  LUMARET_TRY(plain_texts({{"summary", "摘要", in.summary}, {"channel", "渠道", in.channel}}));
  // The three ids must all belong to the interaction's user, so it cannot join records of
  // different owners.
  LUMARET_TRY(live(conn, Kind::contact, in.contact_id, in.user_id));
  LUMARET_TRY(live(conn, Kind::action, in.action_id, in.user_id));
  return live(conn, Kind::event, in.event_id, in.user_id);
}

Status check(sql::Connection& conn, const UpdateInteractionInput& in) {
  LUMARET_ASSIGN(auto owner, owner_of(conn, "Interaction", in.id));
  if (owner)
    LUMARET_TRY(plain_texts_if_changed(conn, "Interaction", in.id,
                                       {{"summary", "摘要", in.summary}, {"channel", "渠道", text_of(in.channel)}}));
  // These calls need no test of owner: live_if_changed passes when it is empty, so an update
  // naming no row gets through this whole check.
  LUMARET_TRY(live_if_changed(conn, "Interaction", "contact_id", in.id, owner, Kind::contact, in.contact_id));
  LUMARET_TRY(live_if_changed(conn, "Interaction", "action_id", in.id, owner, Kind::action, in.action_id));
  return live_if_changed(conn, "Interaction", "event_id", in.id, owner, Kind::event, in.event_id);
}

Status check(sql::Connection& conn, const CreateActionInput& in) {
  LUMARET_TRY(user(conn, in.user_id));
  LUMARET_TRY(named("标题", in.title));
  LUMARET_TRY(plain_texts({{"title", "标题", in.title}, {"category", "分类", in.category}}));
  // An absent status or priority is not checked here.
  if (in.status) LUMARET_TRY(status(*in.status));
  if (in.priority) LUMARET_TRY(priority(*in.priority));
  LUMARET_TRY(live(conn, Kind::contact, in.contact_id, in.user_id));
  return live(conn, Kind::project, in.project_id, in.user_id);
}

Status check(sql::Connection& conn, const UpdateActionInput& in) {
  LUMARET_ASSIGN(auto owner, owner_of(conn, "Action", in.id));
  if (!owner) return named("标题", in.title);
  LUMARET_TRY(named_if_changed(conn, "Action", "title", in.id, "标题", in.title));
  LUMARET_TRY(plain_texts_if_changed(conn, "Action", in.id,
                                     {{"title", "标题", in.title}, {"category", "分类", text_of(in.category)}}));
  if (in.status) {
    LUMARET_ASSIGN(bool changed, changes(conn, "Action", "status", in.id, *in.status));
    if (changed) LUMARET_TRY(status(*in.status));
  }
  if (in.priority) {
    LUMARET_ASSIGN(bool changed, changes(conn, "Action", "priority", in.id, *in.priority));
    if (changed) LUMARET_TRY(priority(*in.priority));
  }
  // stored() is empty for a cleared link, so removing a contact or project passes without a
  // lookup.
  LUMARET_TRY(live_if_changed(conn, "Action", "contact_id", in.id, owner, Kind::contact, in.contact_id.stored()));
  return live_if_changed(conn, "Action", "project_id", in.id, owner, Kind::project, in.project_id.stored());
}

Status check(sql::Connection& conn, const CreateEventInput& in) {
  LUMARET_TRY(user(conn, in.user_id));
  LUMARET_TRY(named("标题", in.title));
  LUMARET_TRY(plain_texts({{"title", "标题", in.title}, {"event_type", "类型", in.type}, {"location", "地点", in.location}}));
  LUMARET_TRY(lead(in.reminder_lead_minutes));
  // A start or end that does not parse gives no instant, so just a readable pair in the wrong
  // order is refused here.
  LUMARET_TRY(ends_after_start(clock::parse(in.start_at), instant(in.end_at)));
  LUMARET_TRY(live(conn, Kind::contact, in.contact_id, in.user_id));
  return live(conn, Kind::project, in.project_id, in.user_id);
}

Status check(sql::Connection& conn, const UpdateEventInput& in) {
  LUMARET_ASSIGN(auto owner, owner_of(conn, "Event", in.id));
  // Does not return when the title passes: the link checks at the end still run, and pass because
  // owner is empty.
  if (!owner) LUMARET_TRY(named("标题", in.title));
  if (owner) {
    LUMARET_TRY(named_if_changed(conn, "Event", "title", in.id, "标题", in.title));
    LUMARET_TRY(plain_texts_if_changed(
        conn, "Event", in.id,
        {{"title", "标题", in.title}, {"event_type", "类型", in.type}, {"location", "地点", text_of(in.location)}}));
    // The stored lead is read just when the new one is negative. A stored -5 sent back passes;
    // changing it to -10 is refused.
    if (auto minutes = in.reminder_lead_minutes.stored(); minutes && !lead(minutes).ok()) {
      LUMARET_ASSIGN(bool changed, changes(conn, "Event", "reminder_lead_minutes", in.id, *minutes));
      if (changed) LUMARET_TRY(lead(minutes));
    }
    // Needs the row, because an edit may give one of the two times and the other is read from the
    // store.
    LUMARET_TRY(event_times(conn, in));
  }
  LUMARET_TRY(live_if_changed(conn, "Event", "contact_id", in.id, owner, Kind::contact, in.contact_id.stored()));
  return live_if_changed(conn, "Event", "project_id", in.id, owner, Kind::project, in.project_id.stored());
}

Status check(sql::Connection& conn, const CreateReminderInput& in) {
  LUMARET_TRY(user(conn, in.user_id));
  // A reminder is held to its user and its links; no text or time is tested here.
  LUMARET_TRY(live(conn, Kind::contact, in.contact_id, in.user_id));
  return live(conn, Kind::event, in.event_id, in.user_id);
}

Status check(sql::Connection& conn, const CreateProjectInput& in) {
  LUMARET_TRY(user(conn, in.user_id));
  LUMARET_TRY(named("标题", in.title));
  return no_nul("标题", in.title);
}

Status check(sql::Connection& conn, const UpdateProjectInput& in) {
  LUMARET_ASSIGN(auto owner, owner_of(conn, "Project", in.id));
  // Without a row, the title is tested for showing something but not for U+0000.
  if (!owner) return named("标题", in.title);
  LUMARET_TRY(named_if_changed(conn, "Project", "title", in.id, "标题", in.title));
  return plain_texts_if_changed(conn, "Project", in.id, {{"title", "标题", in.title}});
}

Status check(sql::Connection& conn, const CreateNoteInput& in) {
  LUMARET_TRY(user(conn, in.user_id));
  // Neither text goes through named, so a note may have a blank title or body.
  LUMARET_TRY(plain_texts({{"title", "标题", in.title}, {"body", "正文", in.body}}));
  return links(conn, in.entity_links, in.user_id, nullptr);
}

Status check(sql::Connection& conn, const UpdateNoteInput& in) {
  LUMARET_ASSIGN(auto owner, owner_of(conn, "Note", in.id));
  if (owner) LUMARET_TRY(plain_texts_if_changed(conn, "Note", in.id, {{"title", "标题", in.title}, {"body", "正文", in.body}}));
  // No list means the links stay as they are. An empty list goes on to links and passes, having
  // nothing to test.
  if (!in.entity_links) return {};
  // The note's id lets links it already holds pass, even where their records have since been
  // deleted.
  return links(conn, *in.entity_links, in.user_id, &in.id);
}

}  // namespace lumaret::entry_checks
