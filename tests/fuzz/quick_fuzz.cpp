// Feeds seeded random phrases to the quick-capture parser: pieces of the phrases it understands, digits
// of other scripts, emoji sequences, NUL, bytes that are not UTF-8 and pattern syntax, spliced and
// mutated, with random contacts, instants and zones. Built with AddressSanitizer and
// UndefinedBehaviorSanitizer: every phrase must be answered with a well-formed proposal.
//
//   quick_fuzz [phrases=40000] [seconds=30] [seed=20261217]
#include <date/tz.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/json_writer.h"
#include "quick/quick.h"

using namespace lumaret;

namespace {

// Shared by all helpers, so a phrase can be reproduced only by replaying the run from its seed.
std::mt19937_64 rng;

uint64_t pick(uint64_t n) { return n ? rng() % n : 0; }

// clang-format off
const std::vector<std::string> kPieces = {
    "今天", "明天", "后天", "大后天", "下周", "上周", "下个月", "上个月", "today", "Tomorrow", "next week",
    "last month", "周一", "周三", "周日", "周天", "下个", "下", "星期三", "MONDAY", "friday", "next", "号", "31号",
    "0号", "点", "点半", "一刻", "三刻", "分", "上午", "下午", "晚上", "凌晨", "中午", ":", "am", "pm", "PM", "12",
    "0", "3", "99", "１０", "٣", "߁", "开会", "约", "meeting", "1:1", "待办", "要", "todo", "吃饭", "call", "聊",
    "记一下", "idea", "张三", "李四", "Amy", "5678", "。", ".", "．", " ", "\u3000", "\t", "\n",
    "👨‍👩‍👧‍👦", "👩🏽‍💻", "\u200d", "\u0130", "\u03a3", std::string("\0", 1), "\xff", "\xe6\x98", "\xc0\xaf",
    "\xed\xa0\x80", "\xf4\x90\x80\x80", "(.*)*", "$^[", "\\d", "(?R)", "\\", "((a+)+)+"};
// clang-format on

std::string random_phrase() {
  // Joins up to 23 parts, about one in six being a single random byte. One phrase in fifty also
  // gets at least 20000 bytes of pieces appended, to show how the parser copes with long input.
  std::string s;
  for (uint64_t n = pick(24); n > 0; --n) {
    if (pick(6) == 0) s.push_back(static_cast<char>(rng()));
    else s += kPieces[pick(kPieces.size())];
  }
  if (pick(50) == 0) {
    std::string big;
    while (big.size() < 20000) big += kPieces[pick(kPieces.size())];
    s += big;
  }
  return s;
}

std::string mutate(std::string s) {
  for (uint64_t n = 1 + pick(4); n > 0; --n) {
    const uint64_t at = pick(s.size() + 1);
    switch (pick(3)) {
      case 0:
        if (at < s.size()) s[at] = static_cast<char>(rng());
        break;
      case 1:
        if (at < s.size()) s.erase(at, 1 + pick(3));
        break;
      default: s.insert(at, kPieces[pick(kPieces.size())]); break;
    }
  }
  return s;
}

// Gives no value a quarter of the time, one known piece half of the time, and otherwise the start
// of a random phrase. That cut counts bytes, so it can split a UTF-8 character.
std::optional<std::string> maybe_text() {
  if (pick(4) == 0) return std::nullopt;
  return pick(3) ? kPieces[pick(kPieces.size())] : random_phrase().substr(0, 12);
}

// Seconds are 00 except under the local mean time offsets of the early 1900s, which carry seconds.
bool well_formed_due(const std::string& d) {
  // The length is tested first, which keeps the fixed positions in range. The shape is that of
  // 2024-05-01T09:00:00Z, 20 characters.
  return d.size() == 20 && d[4] == '-' && d[7] == '-' && d[10] == 'T' && d[13] == ':' && d[16] == ':' && d[19] == 'Z';
}

// Without a contact the score must be exactly 0; with one, its id must come from the list passed
// to the parser.
bool names_a_contact(const quick::ParsedQuick& p, const std::vector<Contact>& contacts) {
  if (!p.contact_id) return p.contact_match_score == 0;
  for (const auto& c : contacts)
    if (c.id == *p.contact_id) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const long phrases = argc > 1 ? std::atol(argv[1]) : 40000;
  const long seconds = argc > 2 ? std::atol(argv[2]) : 30;
  const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261217ULL;
  rng.seed(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);

  // The zones differ in their clock changes: UTC has none, while Lord Howe shifts by half an hour
  // rather than a full one.
  std::vector<const date::time_zone*> zones;
  for (const char* z : {"UTC", "Asia/Shanghai", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe"})
    zones.push_back(date::locate_zone(z));

  std::vector<std::string> corpus = {"明天下午3点和张三开会", "记一下：周五要交报告", "next wednesday 3:30pm call Amy"};
  long done = 0, with_due = 0, with_contact = 0;
  std::size_t sink = 0;
  // Exceptions are not caught in this loop, so a throwing parser ends the program abnormally.
  for (; done < phrases && std::chrono::steady_clock::now() < deadline; ++done) {
    const std::string text = pick(2) ? random_phrase() : mutate(corpus[pick(corpus.size())]);
    // Only the first 200 bytes are kept, so the very long phrases do not swell the corpus.
    if (pick(8) == 0) corpus.push_back(text.substr(0, 200));

    // Zero to five contacts, with ids c0 to c4. Any of their texts may be absent.
    std::vector<Contact> contacts(pick(6));
    for (size_t i = 0; i < contacts.size(); ++i) {
      contacts[i].id = "c" + std::to_string(i);
      contacts[i].nickname = maybe_text();
      contacts[i].name = maybe_text();
      contacts[i].phone = maybe_text();
    }
    // Instants from 1900 to 2200.
    const auto now = clock::TimePoint(
        std::chrono::milliseconds(static_cast<int64_t>(pick(9'500'000'000'000ULL)) - 2'200'000'000'000LL));
    const auto p = quick::parse_quick_text(text, contacts, now, zones[pick(zones.size())]);

    // Compares whole strings, so bytes after a NUL and invalid UTF-8 must come back unchanged too.
    if (p.raw != text) {
      std::fprintf(stderr, "phrase %ld: raw differs from the phrase\n", done);
      return 1;
    }
    // The ranges are written as a negated "inside" test so that NaN is rejected; asking for below
    // 0 or above 1 would let it through.
    if (!(p.confidence >= 0 && p.confidence <= 1) || !(p.contact_match_score >= 0 && p.contact_match_score <= 1) ||
        !names_a_contact(p, contacts) || (p.due && !well_formed_due(*p.due))) {
      std::fprintf(stderr, "phrase %ld: malformed proposal (due %s)\n", done, p.due.value_or("null").c_str());
      return 1;
    }
    with_due += p.due ? 1 : 0;
    with_contact += p.contact_id ? 1 : 0;
    JsonWriter w;
    // Serialises the proposal as well, since its raw text can hold bytes that are not UTF-8.
    quick::write_json(w, p);
    sink += w.str().size();

    const std::string a = kPieces[pick(kPieces.size())] + kPieces[pick(kPieces.size())];
    // Masking to the low byte adds 0 to 255 even for a negative score.
    if (auto s = quick::fuzzy_score(a, text)) sink += static_cast<std::size_t>(*s & 0xff);
  }
  std::printf("quick_fuzz: %ld phrases (%ld with a due, %ld with a contact), seed %llu, sink %zu\n", done, with_due,
              with_contact, seed, sink);
  // With the default 40000 phrases, at least 4000 must finish before the deadline.
  return done >= phrases / 10 ? 0 : 1;
}
