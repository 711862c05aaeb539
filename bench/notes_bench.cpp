// Notes, search and graph at scale: 100,000 rows of each searchable kind (contacts, interactions,
// events, actions, projects, notes; 10% deleted or archived) of Chinese text, seeded. Prints the
// median and 95th percentile of the global search for a word in about 1% of rows, a rare word and a
// word found nowhere (each answer first checked against a plain substring scan of the same rows),
// and for a pasted query of 100,000 characters and of 10 MB; the entity graph of a contact with
// 1,000 links, the backlinks of a record linked by 1,000 notes and the first page of the note list.
// Never fails on a figure.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "business/graph.h"
#include "business/note.h"
#include "business/search.h"
#include "core/clock.h"
#include "store/database.h"

using namespace lumaret;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 100'000;
const std::string kUser = "local-default";
const std::string kCommon = "琥珀";       // in about 1% of rows
const std::string kRare = "量子纠缠态";   // in 5 rows of each kind
const std::string kNowhere = "麒麟斑马";  // in no row
const std::string kRareShort = "纠缠";    // only inside the rare word
const std::string kSurname = "王";        // one character, in many contacts

const char* const kWords[] = {
    "客户", "会议", "项目", "合作", "讨论",   "方案", "预算", "进度", "市场", "产品", "设计", "开发", "测试",
    "上线", "反馈", "需求", "报告", "总结",   "计划", "安排", "联系", "拜访", "电话", "邮件", "微信", "确认",
    "签约", "付款", "发票", "物流", "供应商", "渠道", "品牌", "活动", "推广", "培训", "招聘", "面试", "团队",
    "领导", "同事", "朋友", "家人", "生日",   "聚餐", "出差", "北京", "上海", "深圳", "杭州", "广州", "成都",
    "周一", "下午", "明天", "上午", "晚上",   "重要", "紧急", "跟进", "价格", "质量", "服务", "合同", "资料",
    "数据", "分析", "目标", "季度", "年度",   "汇报", "沟通", "协调", "资源", "风险", "机会", "竞争", "优势"};
const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱"};
const char* const kGiven[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊",
                              "军", "洋", "勇", "艳", "杰", "涛", "明", "超"};

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Figures {
  double median, p95;
};

Figures time_ms(int runs, const std::function<void()>& fn) {
  std::vector<double> v;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    v.push_back(ms_since(t0));
  }
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)]};
}

void must(const Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, s.error_text().c_str());
    std::exit(1);
  }
}

struct Gen {
  std::mt19937_64 rng{20261217};
  int64_t n(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  std::string words(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
      s += kWords[n(0, std::size(kWords) - 1)];
      if (i + 1 < count && chance(0.15)) s += chance(0.5) ? "，" : "。";
    }
    return s;
  }
  std::string person() {
    std::string s = kSurnames[n(0, std::size(kSurnames) - 1)];
    for (int64_t k = n(1, 2); k > 0; --k) s += kGiven[n(0, std::size(kGiven) - 1)];
    return s;
  }
  // A time in the two years before 2026-12-01, to the millisecond.
  std::string stamp() {
    auto base = *clock::parse("2024-12-01T00:00:00.000Z");
    return clock::format_utc(base + std::chrono::milliseconds(n(0, int64_t{2} * 365 * 86400 * 1000)));
  }
  // Puts the marker words into some texts: the rare word into rows 7, 20007, ... of each kind.
  std::string mark(int row, std::string text) {
    if (row % 20000 == 7) return text + kRare;
    if (chance(0.01)) return text.insert(0, kCommon), text;
    return text;
  }
  // 5% deleted, 5% archived (where the kind can be archived).
  std::pair<std::optional<std::string>, std::optional<std::string>> state(bool archivable) {
    int64_t r = n(0, 99);
    if (r < 5) return {std::nullopt, std::string("2025-01-01T00:00:00.000Z")};
    if (r < 10 && archivable) return {std::string("2025-01-01T00:00:00.000Z"), std::nullopt};
    return {};
  }
};

std::string id_of(const char* kind, int i) { return std::string(kind) + "-" + std::to_string(i); }

void seed(sql::Connection& c) {
  Gen g;
  must(c.exec("PRAGMA synchronous=OFF; BEGIN"), "begin");
  for (int i = 0; i < kRows; ++i) {
    auto [arch, del] = g.state(true);
    std::string nick = g.mark(i, g.person());
    must(c.execute("INSERT INTO Contact (id, user_id, nickname, name, company, email, phone, importance, "
                   "last_interaction_at, created_at, updated_at, archived_at, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                   "?6, ?7, 1, ?8, ?8, ?9, ?10, ?11)",
                   id_of("c", i), kUser, nick, g.person(), g.words(2) + "有限公司", "u" + std::to_string(i) + "@ex.com",
                   "138" + std::to_string(10000000 + i), g.stamp(), g.stamp(), arch, del),
         "contact");
  }
  for (int i = 0; i < kRows; ++i) {
    auto [arch, del] = g.state(false);
    // the first 200 are with the graph's centre contact
    std::optional<std::string> contact = i < 200 ? std::optional<std::string>("c-0") : std::nullopt;
    must(c.execute("INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary, deleted_at) VALUES (?1, "
                   "?2, ?3, ?4, ?5, ?6)",
                   id_of("i", i), kUser, contact, g.stamp(), g.mark(i, g.words(g.n(8, 25))), del),
         "interaction");
  }
  for (int i = 0; i < kRows; ++i) {
    auto [arch, del] = g.state(true);
    std::optional<std::string> contact = i < 200 ? std::optional<std::string>("c-0") : std::nullopt;
    must(c.execute("INSERT INTO Project (id, user_id, title, template, stage, created_at, updated_at, archived_at, "
                   "deleted_at) VALUES (?1, ?2, ?3, 'general', '进行中', ?4, ?4, ?5, ?6)",
                   id_of("p", i), kUser, g.mark(i, g.words(g.n(2, 5))), g.stamp(), arch, del),
         "project");
    if (contact)
      must(c.execute("INSERT INTO ProjectContact (user_id, project_id, contact_id) VALUES (?1, ?2, ?3)", kUser,
                     id_of("p", i), *contact),
           "member");
  }
  for (int i = 0; i < kRows; ++i) {
    auto [arch, del] = g.state(true);
    std::optional<std::string> contact = i < 200 ? std::optional<std::string>("c-0") : std::nullopt;
    must(c.execute("INSERT INTO Event (id, user_id, title, event_type, start_at, location, contact_id, created_at, "
                   "updated_at, archived_at, deleted_at) VALUES (?1, ?2, ?3, 'meeting', ?4, ?5, ?6, ?4, ?4, ?7, ?8)",
                   id_of("e", i), kUser, g.mark(i, g.words(g.n(2, 5))), g.stamp(), g.words(1), contact, arch, del),
         "event");
  }
  for (int i = 0; i < kRows; ++i) {
    auto [arch, del] = g.state(true);
    std::optional<std::string> contact = i < 200 ? std::optional<std::string>("c-0") : std::nullopt;
    must(c.execute("INSERT INTO Action (id, user_id, title, category, due_at, contact_id, updated_at, archived_at, "
                   "deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?5, ?7, ?8)",
                   id_of("a", i), kUser, g.mark(i, g.words(g.n(2, 6))), g.words(1), g.stamp(), contact, arch, del),
         "action");
  }
  for (int i = 0; i < kRows; ++i) {
    auto [arch, del] = g.state(true);
    const std::string id = id_of("n", i);
    std::string body = g.words(g.n(40, 200));
    must(c.execute("INSERT INTO Note (id, user_id, title, body, created_at, updated_at, archived_at, deleted_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7)",
                   id, kUser, g.words(g.n(2, 6)), g.mark(i, body), g.stamp(), arch, del),
         "note");
    // 200 notes link the graph's centre contact; 1,000 link one project
    if (i < 200)
      must(c.execute("INSERT INTO NoteEntity (id, note_id, user_id, entity_type, entity_id) VALUES (?1, ?2, ?3, "
                     "'contact', 'c-0')",
                     "l" + id, id, kUser),
           "link");
    if (i >= 1000 && i < 2000)
      must(c.execute("INSERT INTO NoteEntity (id, note_id, user_id, entity_type, entity_id) VALUES (?1, ?2, ?3, "
                     "'project', 'p-popular')",
                     "m" + id, id, kUser),
           "link");
  }
  must(c.exec("UPDATE Contact SET archived_at = NULL, deleted_at = NULL WHERE id = 'c-0'; COMMIT"), "commit");
}

// The ids of one kind the search should answer, by a substring scan of every row in C++: the LIKE
// definition for a query without wildcards or ASCII letters.
struct Kind {
  const char* name;
  const char* rows_sql;  // id, order key, live flag, searched texts...
  bool descending;
};

const Kind kKinds[] = {
    {"contacts",
     "SELECT id, updated_at, deleted_at IS NULL, nickname, name, company, email, phone FROM Contact WHERE user_id = ?1",
     true},
    {"interactions", "SELECT id, occurred_at, deleted_at IS NULL, summary FROM Interaction WHERE user_id = ?1", true},
    {"events", "SELECT id, start_at, deleted_at IS NULL, title, location FROM Event WHERE user_id = ?1", false},
    {"actions", "SELECT id, due_at, deleted_at IS NULL, title, category FROM Action WHERE user_id = ?1", false},
    {"projects", "SELECT id, updated_at, deleted_at IS NULL, title FROM Project WHERE user_id = ?1", true},
    {"notes", "SELECT id, updated_at, deleted_at IS NULL, title, body FROM Note WHERE user_id = ?1", true},
};

std::vector<std::set<std::string>> expected(sql::Connection& c, const std::string& q, size_t limit) {
  std::vector<std::set<std::string>> out;
  for (const auto& k : kKinds) {
    std::vector<std::pair<std::string, std::string>> hits;  // order key, id
    auto st = c.prepare(k.rows_sql);
    st->bind(1, kUser);
    while (*st->step()) {
      if (st->int64(2) == 0) continue;
      bool hit = false;
      for (int col = 3; col < st->column_count() && !hit; ++col)
        hit = !st->is_null(col) && st->text(col).find(q) != std::string::npos;
      if (hit) hits.emplace_back(st->opt_text(1).value_or(""), st->text(0));
    }
    std::sort(hits.begin(), hits.end());
    if (k.descending) std::reverse(hits.begin(), hits.end());
    std::set<std::string> ids;
    for (size_t i = 0; i < hits.size() && i < limit; ++i) ids.insert(hits[i].second);
    out.push_back(std::move(ids));
  }
  return out;
}

template <class T>
std::set<std::string> id_set(const std::vector<T>& v) {
  std::set<std::string> s;
  for (const auto& r : v) s.insert(r.id);
  return s;
}

bool check(sql::Connection& c, const std::string& q) {
  auto r = search::search_all(c, kUser, q, std::nullopt, true);
  must(r.ok() ? Status{} : Status(r.error()), "search");
  auto want = expected(c, q, search::kDefaultLimit);
  std::vector<std::set<std::string>> got = {id_set(r->contacts), id_set(r->interactions), id_set(r->events),
                                            id_set(r->actions),  id_set(r->projects),     id_set(r->notes)};
  size_t n = 0;
  for (const auto& s : got) n += s.size();
  bool same = got == want;
  std::printf("  check %-12s %s (%zu rows answered)\n", q.c_str(), same ? "equal to the LIKE definition" : "DIFFERS",
              n);
  return same;
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("lumaret-notes-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "dev.db";
  // The second opening is the usual state of a database: the first one's upgrade pass leaves the
  // rebuilt Interaction table without its indexes until the next start.
  (void)Database::open_at(file);
  auto opened = Database::open_at(file);
  if (!opened.ok()) {
    std::fprintf(stderr, "open: %s\n", opened.error_text().c_str());
    return 1;
  }
  auto& c = (*opened)->unlocked_connection();
  auto t0 = std::chrono::steady_clock::now();
  seed(c);
  std::printf("seeded %d rows of each of six kinds in %.1f s\n", kRows, ms_since(t0) / 1000);

  t0 = std::chrono::steady_clock::now();
  (void)search::search_all(c, kUser, kNowhere, std::nullopt, true);
  std::printf("first search (builds the trigram side index over all %d rows): %.1f s\n", 6 * kRows,
              ms_since(t0) / 1000);

  bool all_equal = true;
  for (const auto& q : {kCommon, kRare, kNowhere, kRareShort, kSurname}) all_equal = check(c, q) && all_equal;

  const int runs = 41;
  std::printf("search (6 kinds, limit 20), %d runs:\n", runs);
  for (const auto& [what, q, goal] :
       {std::tuple<const char*, std::string, const char*>{"2-char word in ~1% of rows", kCommon, "median < 20 ms"},
        {"rare 5-char word", kRare, "p95 < 50 ms"},
        {"word found nowhere", kNowhere, "p95 < 50 ms"},
        {"rare 2-char word", kRareShort, "p95 < 50 ms"},
        {"1-char surname", kSurname, "-"}}) {
    auto f = time_ms(runs, [&] { (void)search::search_all(c, kUser, q, std::nullopt, true); });
    std::printf("  %-28s median %7.2f ms  p95 %7.2f ms   (goal: %s)\n", what, f.median, f.p95, goal);
  }

  // A pasted page instead of a typed word: the query is looked for by its first 200 characters.
  for (const auto& [what, q] :
       {std::pair<const char*, std::string>{"100,000-character query", std::string(100000, 'q')},
        {"10 MB query", std::string(10 * 1024 * 1024, 'q')}}) {
    auto f = time_ms(5, [&] { (void)search::search_all(c, kUser, q, std::nullopt, true); });
    std::printf("  %-28s median %7.2f ms  p95 %7.2f ms   (goal: as a typed query)\n", what, f.median, f.p95);
  }

  size_t graph_nodes = 0;
  auto fg = time_ms(runs, [&] {
    auto g = graph::build_entity_graph(c, kUser, "contact", "c-0");
    graph_nodes = g.ok() && *g ? (*g)->nodes.size() : 0;
  });
  std::printf(
      "entity_graph of a contact with 1,000 links: %zu nodes, median %.2f ms  p95 %.2f ms   (goal: median < 10 ms)\n",
      graph_nodes, fg.median, fg.p95);

  size_t backlinks = 0;
  auto fb = time_ms(runs, [&] { backlinks = note::query_note_backlinks(c, kUser, "project", "p-popular")->size(); });
  std::printf("backlinks of a record linked by 1,000 notes: %zu live, median %.2f ms  p95 %.2f ms   (goal: < 15 ms)\n",
              backlinks, fb.median, fb.p95);

  size_t page = 0;
  auto fl = time_ms(runs, [&] { page = note::query_notes_page(c, kUser, std::nullopt)->items.size(); });
  std::printf("list_notes first page at %d notes: %zu notes, median %.3f ms  p95 %.3f ms   (goal: < 5 ms)\n", kRows,
              page, fl.median, fl.p95);

  // What the side index costs a write: a note of about 200 characters, created and deleted again.
  auto fw = time_ms(runs, [&] {
    CreateNoteInput in;
    in.title = "基准笔记";
    in.body = Gen().words(80);
    auto n = note::insert_note(c, kUser, in);
    if (n.ok()) must(c.execute("DELETE FROM Note WHERE id = ?1", n->id), "delete");
  });
  std::printf("create_note (about 200 characters) plus its hard delete: median %.3f ms  p95 %.3f ms\n", fw.median,
              fw.p95);

  if (!all_equal) std::printf("WARNING: a search answer differs from the LIKE definition\n");
  if (!std::getenv("NOTES_BENCH_KEEP")) fs::remove_all(dir);
  else std::printf("kept %s\n", file.c_str());
  return 0;
}
