// Feeds seeded random and mutated JSON documents to every input reader. Built with AddressSanitizer
// and UndefinedBehaviorSanitizer: the readers must answer every document with a record or an error
// text, never crash, read out of bounds, overflow or throw.
//
//   inputs_fuzz [documents=6000] [seconds=30] [seed=20261217]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/json_reader.h"
#include "inputs/action.h"
#include "inputs/contact.h"
#include "inputs/cursor.h"
#include "inputs/event.h"
#include "inputs/graph.h"
#include "inputs/interaction.h"
#include "inputs/md_import.h"
#include "inputs/note.h"
#include "inputs/notification.h"
#include "inputs/project.h"
#include "inputs/reminder.h"
#include "inputs/tag.h"

using namespace lumaret;

namespace {

// One generator feeds every helper, so a seed fixes the whole sequence of documents. Adding or
// removing a single draw changes everything generated after it.
std::mt19937_64 rng;

// Returns 0 to n - 1. For n = 0 it returns 0 without drawing, which avoids a division by zero.
uint64_t pick(uint64_t n) { return n ? rng() % n : 0; }

// Every member key of every input, plus near misses, so generated objects hit the tables often.
// clang-format off
const std::vector<std::string> kKeys = {
    "user_id", "id", "name", "tag_id", "search", "importance", "sort_by", "limit", "cursor", "nickname",
    "company", "title", "address", "email", "phone", "wechat", "tag_ids", "keep_in_touch_cadence_days",
    "status", "priority", "category", "due_at", "contact_id", "project_id", "completed_at", "archived_at",
    "action_id", "event_id", "occurred_at", "channel", "summary", "source", "source_ref", "type", "start_at",
    "end_at", "location", "reminder_lead_minutes", "created_at", "updated_at", "trigger_at", "kind",
    "invitation_token", "dispatched", "dismissed", "template", "stage", "archived", "role", "body", "tag",
    "entity_type", "entity_id", "entity_links", "note_id", "path", "mode", "existing_note_id", "time",
    "cadence", "keep_in_touch", "Limit", "", "user_id ", "\xff"};
// clang-format on

std::string random_string() {
  // A quarter of the strings are known keys, a quarter are decimal integers, and half are 0 to 11
  // raw characters.
  switch (pick(4)) {
    case 0: return kKeys[pick(kKeys.size())];
    case 1: return std::to_string(static_cast<int64_t>(rng()));
    default: {
      std::string s(pick(12), '\0');
      // Two characters in three are printable ASCII, 0x20 to 0x7e; the rest can be any byte, so
      // NUL and invalid UTF-8 both occur.
      for (auto& c : s) c = static_cast<char>(pick(3) ? 0x20 + pick(0x5f) : pick(256));
      return s;
    }
  }
}

// Builds a document recursively. Objects and arrays can appear at depths 0 to 3; from depth 4 on
// only the six scalar cases can be drawn, which bounds the nesting.
Json random_value(int depth) {
  // Values at the edges of conversion to an integer: negative zero, fractions, the smallest
  // subnormal, and 2^64, which is one past the uint64 maximum. NaN and infinity have no JSON
  // spelling, so the readers meet them only in built documents. The pick(12) below must match the
  // number of entries.
  static const double kFloats[] = {0.0,
                                   -0.0,
                                   5.0,
                                   5.5,
                                   1e20,
                                   1e-7,
                                   1e308,
                                   5e-324,
                                   -1e16,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   18446744073709551616.0};
  static const int64_t kInts[] = {
      0, -1, 1, 15, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  switch (pick(depth > 3 ? 6 : 9)) {
    case 0: return nullptr;
    case 1: return pick(2) == 1;
    case 2: return pick(2) ? Json(kInts[pick(6)]) : Json(static_cast<int64_t>(rng()));
    // Unsigned values near the top of the range do not fit in int64, so a reader that narrows
    // without checking would show up here.
    case 3: return pick(2) ? Json(std::numeric_limits<uint64_t>::max() - pick(3)) : Json(rng());
    case 4:
      // Shifting by 11 leaves 53 bits, which a double holds exactly; the exponent then scales the
      // value by 2^-100 to 2^99.
      return pick(2) ? Json(kFloats[pick(12)])
                     : Json(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(pick(200)) - 100));
    case 5: return random_string();
    case 6:
    case 7: {
      Json o = Json::object();
      // A key drawn twice overwrites its earlier value, so the object can end up with fewer
      // members than draws.
      for (uint64_t i = pick(14); i > 0; --i) o[random_string()] = random_value(depth + 1);
      return o;
    }
    default: {
      Json a = Json::array();
      for (uint64_t i = pick(15); i > 0; --i) a.push_back(random_value(depth + 1));
      return a;
    }
  }
}

// Applies one to four edits to a text, which usually leaves it close to valid JSON and so gets
// past the first characters of the parser.
std::string mutate(std::string s) {
  for (uint64_t n = 1 + pick(4); n > 0; --n) {
    // The position may equal the length. That is valid for an insert, but not for overwriting a
    // character, hence the bounds checks below.
    const uint64_t at = pick(s.size() + 1);
    switch (pick(5)) {
      case 0:
        if (at < s.size()) s[at] = static_cast<char>(rng());
        break;
      // The literal has 12 characters, so index 12 picks its terminating NUL as a thirteenth
      // choice.
      case 1: s.insert(at, 1, "{}[],:\"\\0-e."[pick(13)]); break;
      case 2:
        if (at < s.size()) s.erase(at, 1 + pick(4));
        break;
      case 3: s.insert(at, s.substr(pick(s.size() + 1), pick(20))); break;  // repeats a chunk: duplicate keys
      default: s.insert(at, "\"user_id\":\"u\","); break;
    }
  }
  return s;
}

// Reduces a result to a number: 1 for a record, the length of the error text for a failure.
template <class T>
std::size_t touch(const Result<T>& r) {
  return r.ok() ? 1 : r.error_text().size();
}

// Total of all the touched results. It is printed so that they count as used; its value does not
// decide whether the run passes.
std::size_t sink = 0;

// Gives the same value to each reader, whatever shape that reader expects, so most calls exercise
// the error paths.
void read_all(const Json& v) {
  sink += touch(read_create_tag_input(v)) + touch(read_update_tag_input(v)) + touch(read_list_contacts_params(v)) +
          touch(read_create_contact_input(v)) + touch(read_update_contact_input(v));
  sink += touch(read_create_action_input(v)) + touch(read_update_action_input(v)) +
          touch(read_create_interaction_input(v)) + touch(read_update_interaction_input(v));
  sink += touch(read_create_event_input(v)) + touch(read_update_event_input(v)) + touch(read_create_reminder_input(v)) +
          touch(read_update_reminder_input(v)) + touch(read_reminder_kind(v)) + touch(reminder_kind_deserialize(v));
  sink += touch(read_create_project_input(v)) + touch(read_update_project_input(v)) +
          touch(read_list_projects_params(v)) + touch(read_add_project_contact_input(v));
  auto sched = read_schedule_args(v);
  sink += touch(sched);
  // The schedule may be read only after ok(). The instant is any 64-bit count of milliseconds, so
  // very distant times before and after the epoch are covered.
  if (sched.ok()) sink += touch(schedule_delay_seconds(*sched, clock::TimePoint(std::chrono::milliseconds(rng()))));
  sink += touch(read_note_entity_link(v)) + touch(read_create_note_input(v)) + touch(read_update_note_input(v)) +
          touch(read_list_notes_input(v)) + touch(read_get_note_input(v)) + touch(read_delete_note_input(v)) +
          touch(read_list_note_backlinks_input(v)) + touch(read_list_note_entities_input(v)) +
          touch(read_entity_graph_input(v)) + touch(read_import_input(v));
  sink += describe_value(v).size() + touch(read_i64(v)) + touch(read_text(v)) + touch(read_bool(v));
  // get_ref throws when the value is not a string, and main would report that as a failing reader.
  if (v.is_string()) sink += touch(split_cursor(v.get_ref<const std::string&>()));
}

// Covers the second way in, where records are built from entries parsed straight from the text and
// not from a Json value.
void read_entries(const KeyedEntries& e) {
  sink += touch(create_contact_input_from_entries(e)) + touch(update_event_input_from_entries(e)) +
          touch(create_reminder_input_from_entries(e)) + touch(list_projects_params_from_entries(e)) +
          touch(create_note_input_from_entries(e)) + touch(update_note_input_from_entries(e)) +
          touch(create_interaction_input_from_entries(e));
}

}  // namespace

int main(int argc, char** argv) {
  const long docs = argc > 1 ? std::atol(argv[1]) : 6000;
  const long seconds = argc > 2 ? std::atol(argv[2]) : 30;
  const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261217ULL;
  rng.seed(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);

  std::vector<std::string> corpus = {
      R"({"user_id":"u","nickname":"n","tag_ids":["a"],"limit":5,"kind":{"cadence":null}})",
      R"(["u",null,null,"t",{"time":null},null])",
      R"({"title":"t","body":"b","entity_links":[["contact","c"],{"entity_type":"e","entity_id":"i"}]})",
      R"({"trigger_at":"2024-05-01T09:00:00+08:00","title":"","body":"","tag":""})",
      R"(["e",null,null,null,null,null,null,null,9223372036854775807,"","c","u"])",
  };
  long done = 0, parsed = 0, entries = 0;
  // Even documents are built as values, odd ones are mutated from text. The run ends at the count
  // or at the deadline, whichever comes first.
  for (; done < docs && std::chrono::steady_clock::now() < deadline; ++done) {
    try {
      if (done % 2 == 0) {
        Json v = random_value(0);
        read_all(v);
        // About one built document in four joins the corpus, so later mutations start from richer
        // texts. The replace handler is needed because random strings hold invalid UTF-8, on which
        // the default dump throws.
        if (pick(4) == 0) corpus.push_back(v.dump(-1, ' ', false, Json::error_handler_t::replace));
        continue;
      }
      const std::string text = mutate(corpus[pick(corpus.size())]);
      auto e = parse_keyed_entries(text);
      if (e.ok()) {
        ++entries;
        read_entries(*e);
      }
      // With exceptions turned off, broken text comes back as a discarded value. Otherwise the
      // catch below would blame a reader for an ordinary syntax error.
      Json v = Json::parse(text, nullptr, false);
      if (!v.is_discarded()) {
        ++parsed;
        read_all(v);
      }
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "document %ld: a reader threw: %s\n", done, ex.what());
      return 1;
    }
  }
  // Extreme lead values: the int64 minimum has no positive counterpart, so a plain negation would
  // overflow. The braces around -1 give it the same type as the others, which the list needs.
  for (int64_t lead : {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), int64_t{-1}})
    sink += touch(reminder_due_at(clock::TimePoint(std::chrono::milliseconds(static_cast<int64_t>(rng()))), lead));
  std::printf("inputs_fuzz: %ld documents (%ld mutated texts parsed, %ld as key/value entries), seed %llu, sink %zu\n",
              done, parsed, entries, seed, sink);
  // A run cut short by the deadline still passes if it got through a tenth of the documents, 600
  // of the default 6000.
  return done >= docs / 10 ? 0 : 1;
}
