// Writing record lists as JSON: bytes per second for a page of contacts with tags and a list of
// events with joined names, the two largest answers the front end asks for routinely.
#include <benchmark/benchmark.h>

#include <random>

#include "records.h"
#include "results/encoders.h"

using namespace lumaret;

namespace {

// Joins n random pieces, so n is not a byte count: six pieces take 6 to 36 bytes. The mix has
// multi-byte characters plus a quote and a newline, which JSON must escape. The modulus has to
// match the number of pieces.
std::string text(std::mt19937& rng, size_t n) {
  static const char* pieces[] = {"张", "伟", "a", "b", "\"", "\n", "z", "公司"};
  std::string s;
  for (size_t i = 0; i < n; ++i) s += pieces[rng() % 8];
  return s;
}

// Reseeds on each call, so the 20 contacts of the small page equal the first 20 of the large one,
// and the two sizes differ in amount rather than in kind of data.
std::vector<Contact> contacts(size_t n) {
  std::mt19937 rng(7);
  std::vector<Contact> out;
  for (size_t i = 0; i < n; ++i) {
    Contact c{.id = "c" + std::to_string(i),
              .user_id = "local-default",
              .nickname = text(rng, 6),
              .company = text(rng, 10),
              .email = "x@example.com",
              .importance = "medium",
              .last_interaction_at = "2024-05-01T08:00:00.000Z",
              .keep_in_touch_cadence_days = 30,
              .created_at = "2024-05-01T08:00:00.000Z",
              .updated_at = "2024-05-01T08:00:00.000Z"};
    for (int t = 0; t < 3; ++t)
      c.tags.push_back(Tag{.id = "tag-" + std::to_string(t),
                           .user_id = "local-default",
                           .name = text(rng, 2),
                           .color = "#10b981",
                           .created_at = "2024-05-01 08:00:00"});
    out.push_back(std::move(c));
  }
  return out;
}

void BM_ContactPage(benchmark::State& state) {
  // Built before the loop, so creating the contacts is not timed.
  ContactPage page{contacts(static_cast<size_t>(state.range(0))), true};
  size_t bytes = 0;
  for (auto _ : state) {
    std::string s = encode_contact_page_response(page);
    // Summed over all iterations because SetBytesProcessed expects the total, from which the
    // library derives bytes per second.
    bytes += s.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
// A small page and one fifty times larger show whether throughput holds as the output grows.
BENCHMARK(BM_ContactPage)->Arg(20)->Arg(1000);

// Follows the same scheme as the contact benchmark: fixed seed, events made before the timed loop,
// and the bytes of each encoded list added up.
void BM_EventList(benchmark::State& state) {
  std::mt19937 rng(11);
  std::vector<Event> events;
  for (int i = 0; i < state.range(0); ++i)
    events.push_back(Event{.id = "e" + std::to_string(i),
                           .user_id = "local-default",
                           .title = text(rng, 12),
                           .type = "meeting",
                           .start_at = "2024-05-01T08:00:00.000Z",
                           .contact_id = "c1",
                           .reminder_lead_minutes = 15,
                           .created_at = "c",
                           .updated_at = "u",
                           .contact_nickname = text(rng, 4)});
  size_t bytes = 0;
  for (auto _ : state) {
    std::string s = encode_event_list_response(events);
    bytes += s.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_EventList)->Arg(1000);

}  // namespace

// Supplies main, which runs the benchmarks registered above.
BENCHMARK_MAIN();
