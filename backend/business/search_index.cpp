#include "business/search_index.h"

#include <vector>

namespace lumaret::search_index {

namespace {

struct Kind {
  const char* table;
  const char* side;
  std::vector<const char*> columns;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> k = {
      {"Contact", "search_contact", {"nickname", "name", "company", "email", "phone"}},
      {"Interaction", "search_interaction", {"summary"}},
      {"Event", "search_event", {"title", "location"}},
      {"Action", "search_action", {"title", "category"}},
      {"Project", "search_project", {"title"}},
      {"Note", "search_note", {"title", "body"}},
  };
  return k;
}

// Indexes that yield each kind's search order, so a common word stops after the limit's rows.
const char* const kOrderIndexes =
    "CREATE INDEX IF NOT EXISTS \"search_Contact_user_updated\" ON \"Contact\"(\"user_id\", \"updated_at\");"
    "CREATE INDEX IF NOT EXISTS \"search_Project_user_updated\" ON \"Project\"(\"user_id\", \"updated_at\");"
    "CREATE INDEX IF NOT EXISTS \"search_Action_user_due\" ON \"Action\"(\"user_id\", \"due_at\");";

std::string joined(const Kind& k, const char* prefix) {
  std::string out;
  for (const char* c : k.columns) out += std::string(out.empty() ? "" : ", ") + prefix + "\"" + c + "\"";
  return out;
}

std::string trigger_name(const Kind& k, const char* suffix) { return std::string(k.side) + "_" + suffix; }

std::string create_triggers(const Kind& k) {
  const std::string cols = joined(k, "");
  const std::string side = std::string("\"") + k.side + "\"";
  const std::string put = "INSERT INTO " + side + "(rowid, " + cols + ") VALUES (new.rowid, " + joined(k, "new.") + ");";
  const std::string drop = "INSERT INTO " + side + "(" + side + ", rowid, " + cols + ") VALUES ('delete', old.rowid, " +
                           joined(k, "old.") + ");";
  const std::string on = std::string(" ON \"") + k.table + "\" BEGIN ";
  return "CREATE TRIGGER \"" + trigger_name(k, "ai") + "\" AFTER INSERT" + on + put + " END;" +
         "CREATE TRIGGER \"" + trigger_name(k, "ad") + "\" AFTER DELETE" + on + drop + " END;" +
         "CREATE TRIGGER \"" + trigger_name(k, "au") + "\" AFTER UPDATE OF " + cols + on + drop + put + " END;";
}

Result<int64_t> count_present(sql::Connection& conn, const std::vector<std::string>& names) {
  std::string sql = "SELECT count(*) FROM sqlite_master WHERE name IN (";
  for (size_t i = 0; i < names.size(); ++i) sql += (i ? ", ?" : "?") + std::to_string(i + 1);
  sql += ")";
  LUMARET_ASSIGN(auto st, conn.cached(sql));
  for (size_t i = 0; i < names.size(); ++i) st->bind(static_cast<int>(i + 1), names[i]);
  LUMARET_ASSIGN(bool row, st->step());
  return row ? st->int64(0) : 0;
}

Status ensure_kind(sql::Connection& conn, const Kind& k) {
  LUMARET_ASSIGN(int64_t present, count_present(conn, {k.side, trigger_name(k, "ai"), trigger_name(k, "ad"),
                                                       trigger_name(k, "au")}));
  if (present == 4) return {};
  const std::string side = std::string("\"") + k.side + "\"";
  LUMARET_TRY(conn.exec("CREATE VIRTUAL TABLE IF NOT EXISTS " + side + " USING fts5(" + joined(k, "") +
                        ", content='" + k.table + "', content_rowid='rowid', tokenize='trigram', detail='none');"));
  for (const char* suffix : {"ai", "ad", "au"})
    LUMARET_TRY(conn.exec("DROP TRIGGER IF EXISTS \"" + trigger_name(k, suffix) + "\""));
  LUMARET_TRY(conn.exec(create_triggers(k)));
  // Rows written while the triggers were missing are not in the side table: read them all again.
  return conn.exec("INSERT INTO " + side + "(" + side + ") VALUES ('rebuild')");
}

// Code points of a UTF-8 text as byte ranges; none when the text is not valid UTF-8.
std::optional<std::vector<std::string_view>> code_points(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return std::nullopt;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return std::nullopt;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

std::string side_table(std::string_view record_table) {
  for (const auto& k : kinds())
    if (record_table == k.table) return k.side;
  return {};
}

Status ensure(sql::Connection& conn) {
  std::vector<std::string> names;
  for (const auto& k : kinds())
    for (const char* suffix : {"ai", "ad", "au"}) names.push_back(trigger_name(k, suffix));
  for (const auto& k : kinds()) names.push_back(k.side);
  for (const char* i : {"search_Contact_user_updated", "search_Project_user_updated", "search_Action_user_due"})
    names.push_back(i);
  LUMARET_ASSIGN(int64_t present, count_present(conn, names));
  if (present == static_cast<int64_t>(names.size())) return {};

  LUMARET_TRY(conn.exec("SAVEPOINT search_index"));
  Status made = [&]() -> Status {
    LUMARET_TRY(conn.exec(kOrderIndexes));
    for (const auto& k : kinds()) LUMARET_TRY(ensure_kind(conn, k));
    return {};
  }();
  if (!made.ok()) {
    (void)conn.exec("ROLLBACK TO search_index; RELEASE search_index");
    return made;
  }
  return conn.exec("RELEASE search_index");
}

std::optional<std::string> candidate_match(std::string_view query) {
  auto cps = code_points(query);
  if (!cps) return std::nullopt;
  // The longest run of characters that LIKE compares literally.
  size_t best_start = 0, best_len = 0, start = 0;
  for (size_t i = 0; i <= cps->size(); ++i) {
    if (i == cps->size() || (*cps)[i] == "%" || (*cps)[i] == "_") {
      if (i - start > best_len) best_start = start, best_len = i - start;
      start = i + 1;
    }
  }
  if (best_len < 3) return std::nullopt;
  std::string match;
  for (size_t i = best_start; i + 3 <= best_start + best_len; ++i) {
    if (!match.empty()) match += " AND ";
    match += '"';
    for (size_t k = i; k < i + 3; ++k)
      for (char ch : (*cps)[k]) match += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    match += '"';
  }
  return match;
}

}  // namespace lumaret::search_index
