/*
 * Keeps projects within fixed stage templates: the template gives a new project its first stage,
 * and decides which stages an update accepts and which of them complete the project. Project rows
 * are read through one column list and one mapper, and insert and update return the row as stored.
 * Deleting marks the project, erases its member rows and detaches its actions and events in one
 * write scope. Members are listed by joining ProjectContact with the contacts.
 */
#include "business/project.h"

#include <algorithm>

#include "business/archive.h"
#include "business/contact.h"
#include "business/time_text.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/ids.h"
#include "core/partial_update.h"
#include "core/sql_rows.h"

namespace lumaret::project {

// map_project_row reads these by position, from id at 0 to deleted_at at 11, so a column put in
// the middle shifts the indexes there.
const char* const kColumns =
    "id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, created_at, updated_at, "
    "deleted_at";

namespace {

// The first entry of stages is where a new project starts, so the list must not be empty. A
// terminal entry must also be in stages, since an update accepts no other stage.
struct Template {
  std::string_view name;
  std::vector<std::string> stages;
  std::vector<std::string> terminal;
};

// Built once and kept for the life of the program, so the pointers find_template returns stay
// valid. Stage names are stored in project rows as text: renaming one here leaves stored projects
// on a stage their template no longer has.
const std::vector<Template>& templates() {
  static const std::vector<Template> t{
      {"general", {"待启动", "进行中", "待收尾", "已完成"}, {"已完成"}},
      {"sales", {"线索", "商机", "沟通", "报价", "丢单", "中标"}, {"中标", "丢单"}},
      {"product_dev", {"立项", "设计", "开发", "发布", "推广", "终止"}, {"终止"}},
  };
  return t;
}

// An unknown name gives nullptr, which terminal_stages turns into an empty list and the other
// callers into an error.
const Template* find_template(std::string_view name) {
  for (const auto& t : templates())
    if (t.name == name) return &t;
  return nullptr;
}

// live_only is false where insert and update read their own row back, and true for find_project,
// which treats a deleted project as missing.
Result<Project> read_by_id(sql::Connection& conn, const std::string& id, bool live_only) {
  LUMARET_ASSIGN(auto st, conn.cached(std::string("SELECT ") + kColumns + " FROM \"Project\" WHERE id = ?1" +
                                      (live_only ? " AND deleted_at IS NULL" : "")));
  st->bind(1, id);
  return query_project_row(*st);
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

Result<std::vector<std::string>> template_stages(std::string_view tmpl) {
  if (const Template* t = find_template(tmpl)) return t->stages;
  return make_error(ErrorKind::invalid_input, "unknown template: " + clip_quoted(tmpl));
}

std::vector<std::string> terminal_stages(std::string_view tmpl) {
  if (const Template* t = find_template(tmpl)) return t->terminal;
  return {};
}

Result<Project> map_project_row(const sql::Statement& st) {
  Project r;
  LUMARET_ASSIGN(r.id, sql::req_text(st, 0));
  LUMARET_ASSIGN(r.user_id, sql::req_text(st, 1));
  LUMARET_ASSIGN(r.title, sql::req_text(st, 2));
  LUMARET_ASSIGN(r.template_, sql::req_text(st, 3));
  LUMARET_ASSIGN(r.stage, sql::req_text(st, 4));
  LUMARET_ASSIGN(r.start_at, sql::opt_text(st, 5));
  LUMARET_ASSIGN(r.due_at, sql::opt_text(st, 6));
  LUMARET_ASSIGN(r.completed_at, sql::opt_text(st, 7));
  LUMARET_ASSIGN(r.archived_at, sql::opt_text(st, 8));
  LUMARET_ASSIGN(r.created_at, sql::req_text(st, 9));
  LUMARET_ASSIGN(r.updated_at, sql::req_text(st, 10));
  r.deleted_at = sql::lenient_text(st, 11);
  return r;
}

Result<Project> query_project_row(sql::Statement& st) { return sql::first_row(st, map_project_row); }

Result<std::vector<Project>> collect_project_rows(sql::Statement& st) {
  return sql::collect_lenient(st, map_project_row);
}

Result<Project> find_project(sql::Connection& conn, const std::string& id) { return read_by_id(conn, id, true); }

// Each filter given takes the next parameter number, which is the size of params after the push.
// With a stage but no template, user_id is ?1, the stage ?2 and the limit ?3. The values are bound
// in that same order.
Result<std::vector<Project>> query_projects(sql::Connection& conn, const ListProjectsParams& p) {
  std::string sql = std::string("SELECT ") + kColumns + " FROM \"Project\" WHERE user_id = ?1";
  std::vector<std::string> params{p.user_id};
  if (p.template_) {
    params.push_back(*p.template_);
    sql += " AND template = ?" + std::to_string(params.size());
  }
  if (p.stage) {
    params.push_back(*p.stage);
    sql += " AND stage = ?" + std::to_string(params.size());
  }
  // The archive condition must bring no parameter of its own, because the limit takes the number
  // right after params.
  sql += archive::list_condition(archive::read_list_filter(p.archived), "archived_at");
  // The unary plus keeps SQLite from using an index on deleted_at for this term.
  sql += " AND +deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?" + std::to_string(params.size() + 1);
  LUMARET_ASSIGN(auto st, conn.cached(sql));
  int i = 1;
  for (const auto& v : params) st->bind(i++, v);
  st->bind(i, p.limit.value_or(100));
  return collect_project_rows(*st);
}

// The template and both dates are checked before anything is written. created_at and updated_at
// get the same time, since both use ?8.
Result<Project> insert_project(sql::Connection& conn, const CreateProjectInput& in) {
  const Template* t = find_template(in.template_);
  if (!t) return sql::rule_error(ErrorKind::invalid_input, "unknown template: " + clip_quoted(in.template_));
  LUMARET_ASSIGN(auto start, time_text::utc(in.start_at));
  LUMARET_ASSIGN(auto due, time_text::utc(in.due_at));
  const std::string id = new_uuid();
  const std::string now = clock::now_text();
  LUMARET_TRY(conn.execute(
      "INSERT INTO \"Project\" (id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL, NULL, ?8, ?8)",
      id, in.user_id, in.title, in.template_, t->stages.front(), start, due, now));
  return read_by_id(conn, id, false);
}

// The stage is checked against the template of the stored project, which this update cannot
// change. Dates are converted first, so a bad one fails before the project is even read. A deleted
// project is not found and so cannot be updated.
Result<Project> update_project_fields(sql::Connection& conn, const UpdateProjectInput& in) {
  LUMARET_ASSIGN(auto start, time_text::utc(in.start_at));
  LUMARET_ASSIGN(auto due, time_text::utc(in.due_at));
  LUMARET_ASSIGN(auto completed, time_text::utc(in.completed_at));
  LUMARET_ASSIGN(auto archived, time_text::utc(in.archived_at));
  const std::string now = clock::now_text();
  LUMARET_ASSIGN(Project cur, find_project(conn, in.id));
  const Template* t = find_template(cur.template_);
  if (!t)
    return sql::rule_error(ErrorKind::failed, "unknown template in stored project: " + clip_quoted(cur.template_));
  if (in.stage && !contains(t->stages, *in.stage))
    return sql::rule_error(
        ErrorKind::invalid_input,
        "stage '" + clip_quoted(*in.stage) + "' is not valid for template '" + clip_quoted(cur.template_) + "'");

  sql::PartialUpdate update("\"Project\"");
  update.set_given("title", in.title);
  update.set_given("stage", in.stage);
  // An emptied date is NULL, as on a project created without it.
  update.set_given("start_at", start);
  update.set_given("due_at", due);
  // A completed_at in the input wins over the stage. Otherwise a sales project moved from 报价 to 中标
  // is stamped with now, a further move to 丢单 keeps that first time because both are terminal, and
  // a move back to 沟通 clears it. With neither a date nor a stage in the input the column is left
  // alone.
  if (completed) {
    update.set("completed_at", *completed);
  } else if (in.stage) {
    const bool terminal = contains(t->terminal, *in.stage);
    if (terminal && !cur.completed_at) update.set("completed_at", now);
    if (!terminal && cur.completed_at) update.set("completed_at", sql::Null{});
  }
  update.set_given("archived_at", archived);
  update.set("updated_at", now);
  LUMARET_TRY(update.run(conn, in.id));
  return read_by_id(conn, in.id, false);
}

// Deleting twice keeps the first deleted_at, because the UPDATE matches only a live row; the other
// statements still run and the call succeeds. Member rows are erased, not marked.
Status soft_delete_project(sql::Connection& conn, const std::string& id) {
  const std::string now = clock::now_text();
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  LUMARET_TRY(conn.execute(
      "UPDATE \"Project\" SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL", now, id));
  LUMARET_TRY(conn.execute("DELETE FROM \"ProjectContact\" WHERE project_id = ?1", id));
  // The delete confirmation promises that linked records are detached: none may point at a deleted project.
  for (const char* table : {"Action", "Event"})
    LUMARET_TRY(conn.execute(
        std::string("UPDATE \"") + table + "\" SET project_id = NULL, updated_at = ?1 WHERE project_id = ?2", now, id));
  return scope.commit();
}

// The query sets no condition on the contact's deleted_at, so a member whose contact has been
// deleted is still listed. One row that fails to map fails the whole call.
Result<std::vector<ProjectContactWithContact>> list_contacts_of_project(sql::Connection& conn,
                                                                        const std::string& project_id) {
  LUMARET_ASSIGN(auto st, conn.cached("SELECT c.*, pc.role AS pc_role, pc.added_at AS pc_added_at FROM Contact c "
                                      "INNER JOIN ProjectContact pc ON pc.contact_id = c.id WHERE pc.project_id = ?1 "
                                      "ORDER BY pc.added_at DESC"));
  st->bind(1, project_id);
  // contacts and extra grow together row by row and are matched by index at the end, so they must
  // keep the same length and order.
  std::vector<Contact> contacts;
  std::vector<std::pair<std::optional<std::string>, std::string>> extra;
  // role and added_at come after all of c.*, so counting from the end finds them however many
  // columns Contact has. With 20 columns in the result they are 18 and 19.
  const int n = st->column_count();
  for (;;) {
    LUMARET_ASSIGN(bool row, st->step());
    if (!row) break;
    LUMARET_ASSIGN(Contact c, contact::map_contact_row(*st));
    LUMARET_ASSIGN(auto role, sql::opt_text(*st, n - 2));
    LUMARET_ASSIGN(auto added, sql::req_text(*st, n - 1));
    contacts.push_back(std::move(c));
    extra.emplace_back(std::move(role), std::move(added));
  }
  // Tags are attached in one call once the rows are read. The pairing below relies on the contacts
  // coming back in the order they went in.
  LUMARET_ASSIGN(contacts, contact::attach_contact_tags(conn, std::move(contacts)));
  std::vector<ProjectContactWithContact> out;
  out.reserve(contacts.size());
  for (size_t i = 0; i < contacts.size(); ++i)
    out.push_back({std::move(contacts[i]), std::move(extra[i].first), std::move(extra[i].second)});
  return out;
}

// Adds a member, or changes the role of one already there. On a conflict only the role is
// replaced, so added_at and the place in the list stay as they were, and an absent role clears the
// stored one. A new row takes its user_id from the project's owner.
Result<ProjectContact> upsert_project_contact(sql::Connection& conn, const std::string& project_id,
                                              const std::string& contact_id, const std::optional<std::string>& role) {
  std::string owner;
  const std::string project = "project " + clip_quoted(project_id);
  {
    // A deleted project or contact gains no member.
    auto st = conn.cached("SELECT user_id FROM \"Project\" WHERE id = ?1 AND deleted_at IS NULL");
    // Each failure keeps its own kind but names the project in its text, which a bare "no rows"
    // would not do.
    if (!st.ok()) return sql::rule_error(st.error_kind(), project + " not found: " + st.error_text());
    (*st)->bind(1, project_id);
    auto row = (*st)->step();
    if (!row.ok()) return sql::rule_error(row.error_kind(), project + " not found: " + row.error_text());
    if (!*row) return sql::rule_error(ErrorKind::not_found, project + " not found: " + sql::kNoRows);
    auto u = sql::req_text(**st, 0);
    if (!u.ok()) return sql::rule_error(u.error_kind(), project + " not found: " + u.error_text());
    owner = *u;
  }
  {
    // A member already listed (its contact deleted since) can still have its role changed.
    auto st = conn.cached(
        "SELECT 1 FROM Contact WHERE id = ?1 AND (deleted_at IS NULL OR EXISTS (SELECT 1 FROM ProjectContact WHERE "
        "project_id = ?2 AND contact_id = ?1))");
    if (!st.ok()) return sql::rule_error(st.error_kind(), "contact lookup failed: " + st.error_text());
    (*st)->bind_all(contact_id, project_id);
    auto row = (*st)->step();
    if (!row.ok()) return sql::rule_error(row.error_kind(), "contact lookup failed: " + row.error_text());
    if (!*row) return sql::rule_error(ErrorKind::not_found, "contact " + clip_quoted(contact_id) + " not found");
  }
  LUMARET_TRY(conn.execute(
      "INSERT INTO ProjectContact (user_id, project_id, contact_id, role, added_at) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(project_id, contact_id) DO UPDATE SET role = excluded.role",
      owner, project_id, contact_id, role, clock::now_text()));
  // Read back instead of built from the arguments, since an existing member keeps an older
  // added_at.
  LUMARET_ASSIGN(auto st, conn.cached("SELECT user_id, project_id, contact_id, role, added_at FROM ProjectContact "
                                      "WHERE project_id = ?1 AND contact_id = ?2"));
  st->bind_all(project_id, contact_id);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return sql::no_rows();
  ProjectContact pc;
  LUMARET_ASSIGN(pc.user_id, sql::req_text(*st, 0));
  LUMARET_ASSIGN(pc.project_id, sql::req_text(*st, 1));
  LUMARET_ASSIGN(pc.contact_id, sql::req_text(*st, 2));
  LUMARET_ASSIGN(pc.role, sql::opt_text(*st, 3));
  LUMARET_ASSIGN(pc.added_at, sql::req_text(*st, 4));
  return pc;
}

// A contact that is not a member matches no row, and that counts as success, unlike removing an
// event participant.
Status remove_project_contact(sql::Connection& conn, const std::string& project_id, const std::string& contact_id) {
  return conn.execute("DELETE FROM ProjectContact WHERE project_id = ?1 AND contact_id = ?2", project_id, contact_id);
}

}  // namespace lumaret::project
