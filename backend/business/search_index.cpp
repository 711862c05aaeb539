#include "business/search_index.h"

#include <vector>

#include "core/utf8.h"

namespace lumaret::search_index {

namespace {

// Up to this many candidates are fetched one by one; up to kMaxFilter they filter the ordered walk;
// beyond that the rows are dense enough for the plain ordered walk to meet the limit early.
constexpr int64_t kMaxLookup = 300;
constexpr int64_t kMaxFilter = 5000;
// A short query whose prefix names more trigrams than this is left to the ordered walk.
constexpr int64_t kMaxTerms = 400;

struct Kind {
  const char* table;
  const char* side;
  std::vector<const char*> columns;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> k = {
      {"Contact", "search_tri_contact", {"nickname", "name", "company", "email", "phone"}},
      {"Interaction", "search_tri_interaction", {"summary"}},
      {"Event", "search_tri_event", {"title", "location"}},
      {"Action", "search_tri_action", {"title", "category"}},
      {"Project", "search_tri_project", {"title"}},
      {"Note", "search_tri_note", {"title", "body"}},
  };
  return k;
}

const Kind* kind_of(std::string_view table) {
  for (const auto& k : kinds())
    if (table == k.table) return &k;
  return nullptr;
}

// Indexes that yield each kind's search order, so a common word stops after the limit's rows.
const char* const kOrderIndexes[] = {"search_Contact_user_updated", "search_Project_user_updated",
                                     "search_Action_user_due"};
const char* const kOrderIndexScript =
    "CREATE INDEX IF NOT EXISTS \"search_Contact_user_updated\" ON \"Contact\"(\"user_id\", \"updated_at\");"
    "CREATE INDEX IF NOT EXISTS \"search_Project_user_updated\" ON \"Project\"(\"user_id\", \"updated_at\");"
    "CREATE INDEX IF NOT EXISTS \"search_Action_user_due\" ON \"Action\"(\"user_id\", \"due_at\");";

std::string vocab(const Kind& k) { return std::string(k.side) + "_vocab"; }
std::string trigger_name(const Kind& k, const char* suffix) { return std::string(k.side) + "_" + suffix; }

std::string column_list(const Kind& k) {
  std::string out;
  for (const char* c : k.columns) out += (out.empty() ? "" : ", ") + sql::quoted_name(c);
  return out;
}
// The indexed form of each column: its text and the two sentinels (NULL stays NULL, unindexed).
std::string indexed_values(const Kind& k, const char* row) {
  std::string out;
  for (const char* c : k.columns) out += std::string(out.empty() ? "" : ", ") + row + sql::quoted_name(c) + " || char(1, 1)";
  return out;
}

std::string create_triggers(const Kind& k) {
  const std::string side = sql::quoted_name(k.side);
  const std::string put =
      "INSERT INTO " + side + "(rowid, " + column_list(k) + ") VALUES (new.rowid, " + indexed_values(k, "new.") + ");";
  const std::string drop = "INSERT INTO " + side + "(" + side + ", rowid, " + column_list(k) +
                           ") VALUES ('delete', old.rowid, " + indexed_values(k, "old.") + ");";
  const std::string on = " ON " + sql::quoted_name(k.table) + " BEGIN ";
  return "CREATE TRIGGER " + sql::quoted_name(trigger_name(k, "ai")) + " AFTER INSERT" + on + put + " END;" + "CREATE TRIGGER " +
         sql::quoted_name(trigger_name(k, "ad")) + " AFTER DELETE" + on + drop + " END;" + "CREATE TRIGGER " +
         sql::quoted_name(trigger_name(k, "au")) + " AFTER UPDATE OF " + column_list(k) + on + drop + put + " END;";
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

std::vector<std::string> object_names(const Kind& k) {
  return {k.side, vocab(k), trigger_name(k, "ai"), trigger_name(k, "ad"), trigger_name(k, "au")};
}

Status ensure_kind(sql::Connection& conn, const Kind& k) {
  auto names = object_names(k);
  LUMARET_ASSIGN(int64_t present, count_present(conn, names));
  if (present == static_cast<int64_t>(names.size())) return {};
  const std::string side = sql::quoted_name(k.side);
  LUMARET_TRY(conn.exec("CREATE VIRTUAL TABLE IF NOT EXISTS " + side + " USING fts5(" + column_list(k) +
                        ", content='', tokenize='trigram', detail='none');"
                        "CREATE VIRTUAL TABLE IF NOT EXISTS " +
                        sql::quoted_name(vocab(k)) + " USING fts5vocab(" + side + ", 'row');"));
  for (const char* suffix : {"ai", "ad", "au"})
    LUMARET_TRY(conn.exec("DROP TRIGGER IF EXISTS " + sql::quoted_name(trigger_name(k, suffix))));
  LUMARET_TRY(conn.exec(create_triggers(k)));
  // Rows written while the triggers were missing are not in the side table: index them all again.
  return conn.exec("INSERT INTO " + side + "(" + side + ") VALUES ('delete-all');" + "INSERT INTO " + side +
                   "(rowid, " + column_list(k) + ") SELECT rowid, " + indexed_values(k, "") + " FROM " +
                   sql::quoted_name(k.table) + ";");
}

// Characters of a query as byte ranges; none when the text is not UTF-8 even by its bytes' shape
// (the query is then looked for by a scan). Read by shape, a query keeps the grams it always had.
std::optional<std::vector<std::string_view>> code_points(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    const utf8::Unit u = utf8::decode_by_shape(s, i);
    if (!u.valid) return std::nullopt;
    out.push_back(s.substr(i, u.len));
    i += u.len;
  }
  return out;
}

char32_t decode(std::string_view cp) { return utf8::decode_by_shape(cp, 0).cp; }

// Characters the tokenizer's case folding leaves alone, so a term list can be searched for them as
// typed: CJK ideographs, kana, hangul, CJK punctuation, and ASCII other than letters.
bool caseless(char32_t c) {
  if (c < 0x80) return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && c >= 0x20;
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  out += '"';
}

struct Run {
  size_t start = 0, len = 0;
};

Run longest_literal_run(const std::vector<std::string_view>& cps) {
  Run best;
  size_t start = 0;
  for (size_t i = 0; i <= cps.size(); ++i) {
    if (i == cps.size() || cps[i] == "%" || cps[i] == "_") {
      if (i - start > best.len) best = {start, i - start};
      start = i + 1;
    }
  }
  return best;
}

Plan::Way by_count(int64_t n) {
  if (n == 0) return Plan::Way::none;
  if (n <= kMaxLookup) return Plan::Way::lookup;
  if (n <= kMaxFilter) return Plan::Way::filter;
  return Plan::Way::scan;
}

}  // namespace

Status ensure(sql::Connection& conn) {
  std::vector<std::string> names(std::begin(kOrderIndexes), std::end(kOrderIndexes));
  for (const auto& k : kinds())
    for (auto& n : object_names(k)) names.push_back(std::move(n));
  LUMARET_ASSIGN(int64_t present, count_present(conn, names));
  if (present == static_cast<int64_t>(names.size())) return {};

  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  LUMARET_TRY(conn.exec(kOrderIndexScript));
  for (const auto& k : kinds()) LUMARET_TRY(ensure_kind(conn, k));
  return scope.commit();
}

std::optional<std::string> trigram_match(std::string_view query) {
  auto cps = code_points(query);
  if (!cps) return std::nullopt;
  Run run = longest_literal_run(*cps);
  if (run.len < 3) return std::nullopt;
  std::string match;
  for (size_t i = run.start; i + 3 <= run.start + run.len; ++i) {
    if (!match.empty()) match += " AND ";
    std::string gram;
    for (size_t k = i; k < i + 3; ++k) gram += (*cps)[k];
    append_quoted(match, gram);
  }
  return match;
}

Result<Plan> plan(sql::Connection& conn, std::string_view record_table, std::string_view query) {
  Plan p;
  const Kind* k = kind_of(record_table);
  auto cps = code_points(query);
  if (!k || !cps) return p;
  p.side = k->side;
  Run run = longest_literal_run(*cps);
  if (run.len == 0) return p;

  if (run.len >= 3) {
    p.match = *trigram_match(query);
    LUMARET_ASSIGN(auto st, conn.cached("SELECT count(*) FROM (SELECT 1 FROM " + sql::quoted_name(k->side) + " WHERE " +
                                        sql::quoted_name(k->side) + " MATCH ?1 LIMIT ?2)"));
    st->bind_all(p.match, kMaxFilter + 1);
    LUMARET_ASSIGN(bool row, st->step());
    p.way = by_count(row ? st->int64(0) : kMaxFilter + 1);
    return p;
  }

  // One or two characters: every occurrence begins a trigram (the sentinels see to that), so the
  // trigrams starting with them name every row that can match.
  std::string prefix;
  for (size_t i = run.start; i < run.start + run.len; ++i) {
    if (!caseless(decode((*cps)[i]))) return p;
    prefix += (*cps)[i];
  }
  LUMARET_ASSIGN(
      auto st, conn.cached("SELECT term, doc FROM " + sql::quoted_name(vocab(*k)) + " WHERE term >= ?1 AND term < ?2 LIMIT ?3"));
  // Every term that starts with the prefix sorts below the prefix and a byte no UTF-8 text holds.
  st->bind_all(prefix, prefix + "\xF5", kMaxTerms + 1);
  int64_t terms = 0, docs = 0;
  for (;;) {
    LUMARET_ASSIGN(bool row, st->step());
    if (!row) break;
    if (++terms > kMaxTerms) return p;
    docs += st->int64(1);
    if (!p.match.empty()) p.match += " OR ";
    append_quoted(p.match, st->text(0));
  }
  p.way = by_count(docs);
  return p;
}

}  // namespace lumaret::search_index
