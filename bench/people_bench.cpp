// Contacts at scale: 100,000 contacts with 3 tags each and 300,000 interactions (seeded), then the
// list's first page per sort, a nickname search, logging an interaction and the start-up
// keep-in-touch pass. Prints median times; never fails on a figure.
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "business/contact.h"
#include "business/interaction.h"
#include "business/keep_in_touch.h"
#include "core/clock.h"
#include "core/ids.h"
#include "store/database.h"

using namespace lumaret;
namespace fs = std::filesystem;

namespace {

// main seeds a database, or copies the one named by PEOPLE_BENCH_DB, opens it again and runs the
// timed operations one after another on a single connection. The order matters: the list queries
// come before the benchmark adds interactions of its own, and the keep-in-touch reminders are
// deleted just before the first schedule_all, so that this pass has rows to write and the second
// finds them in place. must ends the program when a set-up statement fails, whereas goals are only
// printed.
constexpr int kContacts = 100'000;
constexpr int kTagsPerContact = 3;
constexpr int kInteractions = 300'000;
// Must not be less than kTagsPerContact: seed draws until it has that many different tags and
// would otherwise never finish.
constexpr int kTags = 40;

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Median of `runs` timings of fn, in milliseconds.
double median_ms(int runs, const std::function<void()>& fn) {
  // runs must be above zero. The callers pass odd counts, which have a true middle: index 10 of
  // 21, or 100 of 201. A slow first run on cold caches hardly moves the median.
  std::vector<double> v;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    v.push_back(ms_since(t0));
  }
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void must(const Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, s.error_text().c_str());
    std::exit(1);
  }
}

std::string stamp(std::mt19937_64& rng) {
  // Somewhere in the two years before 2026-12-01, to the millisecond.
  auto base = *clock::parse("2024-12-01T00:00:00.000Z");
  // Both ends are included. The upper one is 63,072,000,000 ms, or 730 days, which does not fit in
  // 32 bits; hence the int64_t at the start of the product.
  std::uniform_int_distribution<int64_t> d(0, int64_t{2} * 365 * 86400 * 1000);
  return clock::format_utc(base + std::chrono::milliseconds(d(rng)));
}

void seed(sql::Connection& c) {
  std::mt19937_64 rng(20261217);
  const char* syll[] = {"zhang", "wang", "li", "zhao", "chen", "liu", "yang", "huang", "wu",  "zhou",
                        "xu",    "sun",  "ma", "zhu",  "hu",   "guo", "he",   "lin",   "gao", "luo"};
  // Repeated entries act as weights: one in six contacts is high, two are medium and three are
  // low, so about 16,700 of the 100,000 are high.
  const char* imp[] = {"high", "medium", "medium", "low", "low", "low"};
  must(c.exec("PRAGMA synchronous=OFF; BEGIN"), "begin");
  std::vector<std::string> tags;
  for (int i = 0; i < kTags; ++i) {
    tags.push_back(new_uuid());
    must(c.execute("INSERT INTO Tag (id, user_id, name, color) VALUES (?1, 'local-default', ?2, '#3b82f6')",
                   tags.back(), "tag" + std::to_string(i)),
         "tag");
  }
  std::vector<std::string> ids;
  std::uniform_int_distribution<size_t> pick_syll(0, std::size(syll) - 1), pick_imp(0, std::size(imp) - 1),
      pick_tag(0, tags.size() - 1);
  for (int i = 0; i < kContacts; ++i) {
    ids.push_back(new_uuid());
    // Two syllables and a number from 0 to 996, so contact 1000 ends in 3 and might be "wangli3".
    // Nicknames may repeat.
    std::string nick = std::string(syll[pick_syll(rng)]) + syll[pick_syll(rng)] + std::to_string(i % 997);
    // Drawn independently, so updated may be earlier than created. The three sorts by time
    // therefore each see a different order of the rows.
    std::string created = stamp(rng), updated = stamp(rng), last = stamp(rng);
    must(c.execute("INSERT INTO Contact (id, user_id, nickname, company, importance, last_interaction_at, "
                   "created_at, updated_at) VALUES (?1, 'local-default', ?2, ?3, ?4, ?5, ?6, ?7)",
                   ids.back(), nick, std::string("company ") + syll[pick_syll(rng)], imp[pick_imp(rng)], last, created,
                   updated),
         "contact");
    // A tag already chosen is drawn again, so each contact gets three different tags and no link
    // is inserted twice.
    std::vector<size_t> chosen;
    while (chosen.size() < kTagsPerContact) {
      size_t t = pick_tag(rng);
      if (std::find(chosen.begin(), chosen.end(), t) == chosen.end()) chosen.push_back(t);
    }
    for (size_t t : chosen)
      must(c.execute("INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', ?1, ?2)",
                     ids.back(), tags[t]),
           "link");
  }
  // 300,000 draws over 100,000 contacts average three interactions each, but a single contact may
  // have more or none.
  std::uniform_int_distribution<size_t> pick_contact(0, ids.size() - 1);
  for (int i = 0; i < kInteractions; ++i)
    must(c.execute("INSERT INTO Interaction (id, user_id, contact_id, occurred_at, channel, summary, created_at) "
                   "VALUES (?1, 'local-default', ?2, ?3, '微信', 'bench', ?4)",
                   new_uuid(), ids[pick_contact(rng)], stamp(rng), stamp(rng)),
         "interaction");
  must(c.exec("COMMIT; PRAGMA synchronous=FULL"), "commit");
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("lumaret-people-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "dev.db";
  if (const char* reuse = std::getenv("PEOPLE_BENCH_DB")) {
    // A database seeded by an earlier run (kept with PEOPLE_BENCH_KEEP=1), copied so it stays as it was.
    fs::copy_file(reuse, file);
  } else {
    // This db lives only in the block, so the seeded file is closed before it is opened again
    // below.
    auto db = Database::open_at(file);
    if (!db.ok()) return std::fprintf(stderr, "open: %s\n", db.error_text().c_str()), 1;
    auto t0 = std::chrono::steady_clock::now();
    seed((*db)->unlocked_connection());
    std::printf("seeded %d contacts x %d tags, %d interactions in %.0f ms\n", kContacts, kTagsPerContact, kInteractions,
                ms_since(t0));
  }
  // A second open, as at the next start: the set-up recreates the interaction indexes.
  auto db = Database::open_at(file);
  if (!db.ok()) return std::fprintf(stderr, "reopen: %s\n", db.error_text().c_str()), 1;
  auto& c = (*db)->unlocked_connection();
  // SQLite reads a negative cache_size as KiB and a positive one as a number of pages, hence the
  // minus sign put before the value.
  if (const char* kib = std::getenv("PEOPLE_BENCH_CACHE_KIB")) {
    // What a larger page cache would change (SQLite's default is 2,000 KiB).
    must(c.exec(std::string("PRAGMA cache_size = -") + kib), "cache_size");
    std::printf("page cache %s KiB\n", kib);
  }

  std::printf("%-50s %10s %8s\n", "operation", "median ms", "goal ms");
  for (const char* sort_by : {"last_interaction_at", "created_at", "nickname", "updated_at"}) {
    ListContactsParams p;
    p.user_id = "local-default";
    p.sort_by = sort_by;
    double m = median_ms(21, [&] {
      auto r = contact::query_contacts_page(c, p);
      // p sets no limit, so the check counts on a default page of 20. A failed or short answer is
      // reported, but its time stays in the median.
      if (!r.ok() || r->items.size() != 20)
        std::fprintf(stderr, "list failed: %s\n", r.ok() ? "size" : r.error_text().c_str());
    });
    std::printf("%-50s %10.3f %8s\n", (std::string("list_contacts first page, sort ") + sort_by).c_str(), m, "5");
  }
  {
    ListContactsParams p;
    p.user_id = "local-default";
    // Matches across the two syllables: four of the twenty end in "ang" and four begin with "zh",
    // so 16 of 400 pairs, about 4,000 contacts, contain it. No nickname starts with it, so looking
    // up a prefix would find nothing.
    p.search = "angzh";
    size_t hits = 0;
    double m = median_ms(21, [&] { hits = contact::query_contacts_page(c, p)->items.size(); });
    std::printf("%-50s %10.3f %8s  (%zu on page)\n", "list_contacts nickname search", m, "30", hits);
  }
  std::vector<std::string> some;
  {
    // These contacts receive the interactions below. There must be at least one, since the list's
    // size is used as a divisor.
    auto st = c.prepare("SELECT id FROM Contact WHERE importance = 'high' LIMIT 500");
    while (*st->step()) some.push_back(st->text(0));
  }
  // With synchronous=FULL (SQLite's default) every commit waits for the disk; NORMAL shows the work
  // itself.
  for (const char* sync : {"FULL", "NORMAL"}) {
    must(c.exec(std::string("PRAGMA synchronous=") + sync), "synchronous");
    // Starts again at 0 for each level, so FULL and NORMAL write to the same contacts. With 500 in
    // the list, the 201 runs use each one at most once per level.
    size_t i = 0;
    double m = median_ms(201, [&] {
      CreateInteractionInput in;
      in.user_id = "local-default";
      in.contact_id = some[i++ % some.size()];
      in.occurred_at = clock::now_text();
      in.summary = "bench";
      auto r = interaction::insert_interaction(c, in);
      if (!r.ok()) std::fprintf(stderr, "create_interaction: %s\n", r.error_text().c_str());
    });
    std::printf("%-50s %10.3f %8s\n", (std::string("create_interaction, synchronous=") + sync).c_str(), m, "1");
  }
  // The loop above ends on NORMAL; going back to FULL makes the schedule_all figures include the
  // wait for the disk.
  must(c.exec("PRAGMA synchronous=FULL"), "synchronous");
  must(c.exec("DELETE FROM Reminder WHERE kind = 'keep_in_touch'"), "clear reminders");
  for (const char* label : {"schedule_all, first start (all rows written)", "schedule_all, next start (unchanged)"}) {
    auto t0 = std::chrono::steady_clock::now();
    auto n = keep_in_touch::schedule_all(c);
    double m = ms_since(t0);
    if (!n.ok()) std::fprintf(stderr, "schedule_all: %s\n", n.error_text().c_str());
    std::printf("%-50s %10.3f %8s  (%llu contacts)\n", label, m, "1500",
                static_cast<unsigned long long>(n.ok() ? *n : 0));
  }
  // Replacing the result with an error destroys the Database it held, which closes the file before
  // its directory is removed. The reference c is invalid from here on.
  db = Result<std::unique_ptr<Database>>(make_error(ErrorKind::failed, "closed"));
  if (!std::getenv("PEOPLE_BENCH_KEEP")) fs::remove_all(dir);
  else std::printf("kept %s\n", file.c_str());
  return 0;
}
