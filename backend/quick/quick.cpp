#include "quick/quick.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <date/date.h>
#include <date/tz.h>
#include <locale.h>
#include <pcre2.h>
#include <wctype.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "core/utf8.h"

namespace lumaret::quick {

namespace {

// ---- UTF-8 --------------------------------------------------------------------------------------

constexpr char32_t kBad = 0xFFFFFFFF;  // a byte that starts no valid sequence

// Decodes one code point at `i` and advances; a bad byte decodes to kBad and advances by one.
char32_t decode_at(std::string_view s, size_t& i) {
  const utf8::Unit u = utf8::decode(s, i);
  i += u.len;
  return u.valid ? u.cp : kBad;
}

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(decode_at(s, i));
  return out;
}

// ---- character classes (the C library's Unicode tables, independent of the process locale) ------

locale_t utf8_locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

char32_t lower(char32_t c) {
  if (c == kBad) return c;
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  locale_t loc = utf8_locale();
  return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

bool is_upper(char32_t c) {
  if (c == kBad) return false;
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  locale_t loc = utf8_locale();
  return loc && iswupper_l(static_cast<wint_t>(c), loc);
}

bool is_lower(char32_t c) {
  if (c == kBad) return false;
  if (c < 0x80) return c >= 'a' && c <= 'z';
  locale_t loc = utf8_locale();
  return loc && iswlower_l(static_cast<wint_t>(c), loc);
}

bool is_alnum(char32_t c) {
  if (c == kBad) return false;
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  locale_t loc = utf8_locale();
  return loc && iswalnum_l(static_cast<wint_t>(c), loc);
}

// Full lower-casing: the simple mapping, except that U+0130 becomes "i" and a combining dot above.
std::string lower_text(const std::u32string& cps, std::string_view original) {
  std::string out;
  out.reserve(original.size());
  size_t byte = 0;
  for (char32_t c : cps) {
    size_t start = byte;
    decode_at(original, byte);
    if (c == kBad) {
      out.push_back(original[start]);  // kept as is; the patterns' UTF check refuses it
    } else if (c == 0x130) {
      out += "i\xCC\x87";
    } else {
      utf8::append(out, lower(c));
    }
  }
  return out;
}

bool contains(std::string_view hay, std::string_view word) { return hay.find(word) != std::string_view::npos; }

// ---- regular expressions ------------------------------------------------------------------------

class Pattern {
 public:
  explicit Pattern(const char* src) {
    int err = 0;
    PCRE2_SIZE off = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(src), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP, &err, &off,
                          nullptr);
    if (code_) pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // the interpreter serves when JIT is unavailable
  }
  ~Pattern() { pcre2_code_free(code_); }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The leftmost match's groups (group 0 first); an unset group is nullopt. Any negative result
  // (no match, bad UTF-8, a resource limit) is no match.
  std::optional<std::vector<std::optional<std::string_view>>> search(std::string_view subject) const {
    if (!code_) return std::nullopt;
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_, nullptr);
    if (!md) return std::nullopt;
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md, nullptr);
    std::optional<std::vector<std::optional<std::string_view>>> out;
    if (rc > 0) {
      uint32_t count = 0;
      pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &count);
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
      out.emplace();
      for (uint32_t g = 0; g <= count; ++g) {
        if (g >= static_cast<uint32_t>(rc) || ov[2 * g] == PCRE2_UNSET) {
          out->push_back(std::nullopt);
        } else {
          out->push_back(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
        }
      }
    }
    pcre2_match_data_free(md);
    return out;
  }

 private:
  pcre2_code* code_ = nullptr;
};

const Pattern& am_pm() {
  static const Pattern p(R"((\d{1,2})(?::(\d{2}))?\s*(am|pm))");
  return p;
}
const Pattern& colon_time() {
  static const Pattern p(R"((\d{1,2}):(\d{2}))");
  return p;
}
const Pattern& chinese_time() {
  static const Pattern p(
      R"((凌晨|清晨|早上|早晨|上午|中午|下午|傍晚|晚上|夜里|早)?\s?(\d{1,2})\s*点(\s*半|\s*一刻|\s*三刻|\s*(\d{1,2})\s*分)?)");
  return p;
}
const Pattern& day_of_month() {
  static const Pattern p(R"((\d{1,2})号)");
  return p;
}

// "\d" matches any decimal digit, but only ASCII digits are read as numbers.
std::optional<int> read_number(std::optional<std::string_view> s) {
  if (!s || s->empty()) return std::nullopt;
  int v = 0;
  for (char c : *s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// ---- Chinese numerals ---------------------------------------------------------------------------

// The value of one Chinese digit, or -1.
int chinese_digit(char32_t c) {
  switch (c) {
    case U'零': case U'〇': return 0;
    case U'一': return 1;
    case U'二': case U'两': return 2;
    case U'三': return 3;
    case U'四': return 4;
    case U'五': return 5;
    case U'六': return 6;
    case U'七': return 7;
    case U'八': return 8;
    case U'九': return 9;
    default: return -1;
  }
}

bool is_chinese_numeral(char32_t c) { return c == U'十' || chinese_digit(c) >= 0; }

// A number as people write hours, minutes and days of the month: 三, 十, 十五, 二十, 二十五, 零五.
std::optional<int> chinese_number(const std::u32string& run) {
  const size_t ten = run.find(U'十');
  if (ten == std::u32string::npos) {
    if (run.size() == 1) return chinese_digit(run[0]);
    if (run.size() == 2 && run[0] == U'零' && chinese_digit(run[1]) > 0) return chinese_digit(run[1]);
    return std::nullopt;
  }
  if (ten > 1 || run.size() - ten > 2) return std::nullopt;
  int tens = 1, ones = 0;
  if (ten == 1) {
    tens = chinese_digit(run[0]);
    if (tens < 1) return std::nullopt;
  }
  if (ten + 1 < run.size()) {
    ones = chinese_digit(run[ten + 1]);
    if (ones < 1) return std::nullopt;
  }
  return tens * 10 + ones;
}

// The phrase with the Chinese numbers of clock times, minutes and days of the month written in
// ASCII digits (下午三点半 -> 下午3点半, 十号 -> 10号), so that the patterns read them as they read
// digits. A weekday's name before the number stays (周一三点 -> 周一3点), and 一点 alone ("a little")
// counts as a time only next to a part of the day or a minute. Bytes that are not UTF-8 are kept.
std::string with_ascii_numbers(std::string_view text) {
  struct Char {
    char32_t cp;
    size_t start, len;
  };
  std::vector<Char> chars;
  for (size_t i = 0; i < text.size();) {
    const utf8::Unit u = utf8::decode(text, i);
    chars.push_back({u.valid ? u.cp : kBad, i, u.len});
    i += u.len;
  }
  auto at = [&](size_t k) { return k < chars.size() ? chars[k].cp : char32_t(0); };
  auto after_period = [&](size_t k) {
    // The two characters before position k spell a part of the day.
    static const std::u32string kPeriods[] = {U"凌晨", U"清晨", U"早上", U"早晨", U"上午",
                                              U"中午", U"下午", U"傍晚", U"晚上", U"夜里"};
    size_t j = k;
    while (j > 0 && (chars[j - 1].cp == U' ' || chars[j - 1].cp == U'\u3000')) --j;
    if (j < 2) return false;
    const std::u32string two{chars[j - 2].cp, chars[j - 1].cp};
    return std::find(std::begin(kPeriods), std::end(kPeriods), two) != std::end(kPeriods);
  };
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < chars.size();) {
    if (!is_chinese_numeral(chars[k].cp)) {
      out.append(text.substr(chars[k].start, chars[k].len));
      ++k;
      continue;
    }
    size_t end = k;
    while (end < chars.size() && is_chinese_numeral(chars[end].cp)) ++end;
    size_t first = k;
    const char32_t before = k > 0 ? chars[k - 1].cp : 0;
    if ((before == U'周' || before == U'期' || before == U'拜') && end - first > 1) ++first;  // 周一, 星期三, 礼拜五
    const char32_t next = at(end);
    std::optional<int> value;
    if (next == U'点' || next == U'号' || next == U'分') {
      // The longest tail of the run that is a number: 一两点 reads as 两点.
      for (size_t from = first; from < end && !value; ++from) {
        std::u32string run;
        for (size_t j = from; j < end; ++j) run.push_back(chars[j].cp);
        value = chinese_number(run);
        if (value) first = from;
      }
    }
    if (value && next == U'点' && *value == 1 && end - first == 1) {
      const char32_t then = at(end + 1);
      const bool clock = after_period(first) || then == U'钟' || then == U'半' || then == U'一' || then == U'三' ||
                         (then >= U'0' && then <= U'9') || is_chinese_numeral(then);
      if (!clock) value.reset();
    }
    if (!value) {
      for (; k < end; ++k) out.append(text.substr(chars[k].start, chars[k].len));
      continue;
    }
    for (; k < first; ++k) out.append(text.substr(chars[k].start, chars[k].len));
    out += std::to_string(*value);
    k = end;
  }
  return out;
}

// ---- the day ------------------------------------------------------------------------------------

struct Day {
  date::local_days day;
  int default_hour;
};

// The Chinese weekday names' last characters with the day each names, Monday 1 .. Sunday 7, in
// the order they are tried.
struct WeekdayName {
  const char* tail;
  unsigned iso;
};
constexpr WeekdayName kChineseWeekdays[] = {{"一", 1}, {"二", 2}, {"三", 3}, {"四", 4},
                                            {"五", 5}, {"六", 6}, {"日", 7}, {"天", 7}};

// 下周X, 下个周X, 下星期X and 下个星期X name weekday X of the next calendar week (weeks start on
// Monday), whatever today is: on a Thursday 下周一 is four days on and 下周五 eight. Only these
// words written together count, so the 下 of 下午 or 记一下 says nothing about the week.
// 下下周X and its spellings go one week further.
std::optional<date::local_days> next_week_weekday(std::string_view lowered, date::local_days today) {
  static constexpr std::string_view kLeads[] = {"下周", "下个周", "下星期", "下个星期"};
  for (const auto& w : kChineseWeekdays) {
    for (auto lead : kLeads) {
      const std::string word = std::string(lead) + w.tail;
      const size_t at = lowered.find(word);
      if (at == std::string_view::npos) continue;
      const bool week_after = lowered.substr(0, at).ends_with("下");
      const date::local_days monday = today - date::days(date::weekday(today).iso_encoding() - 1);
      return monday + date::days((week_after ? 14 : 7) + w.iso - 1);
    }
  }
  return std::nullopt;
}

date::local_days weekday_day(date::local_days today, unsigned named_iso, bool next_week) {
  const unsigned today_iso = date::weekday(today).iso_encoding();  // Monday 1 .. Sunday 7
  const int d = static_cast<int>((named_iso + 7 - today_iso) % 7);
  if (next_week) return today + date::days(d + 7);
  return today + date::days(d == 0 ? 7 : d);
}

std::optional<Day> find_day(std::string_view lowered, std::string_view raw, date::local_days today, int hour) {
  auto any = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains(lowered, w); });
  };
  if (any({"今天", "today"})) return Day{today, hour};
  if (any({"明天", "tomorrow"})) return Day{today + date::days(1), hour};
  // 大后天 (three days on) holds 后天 (two days on).
  if (contains(lowered, "大后天")) return Day{today + date::days(3), hour};
  if (contains(lowered, "后天")) return Day{today + date::days(2), hour};
  if (auto day = next_week_weekday(lowered, today)) return Day{*day, 9};
  if (any({"下下周", "下下个周", "下下星期"})) return Day{today + date::days(14), 9};
  if (any({"下周", "next week"})) return Day{today + date::days(7), 9};
  if (any({"上周", "last week"})) return Day{today - date::days(7), 9};
  if (any({"下个月", "next month"})) return Day{today + date::days(30), 9};
  if (any({"上个月", "last month"})) return Day{today - date::days(30), 9};

  for (const auto& w : kChineseWeekdays) {
    if (contains(lowered, std::string("周") + w.tail)) return Day{weekday_day(today, w.iso, false), 9};
  }
  static const char* const kEnglish[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
  for (int i = 0; i < 7; ++i) {
    if (!contains(lowered, kEnglish[i])) continue;
    return Day{weekday_day(today, static_cast<unsigned>(i + 1), contains(lowered, "next")), 9};
  }

  // N号 is the next day N of a month that has one: later this month, else in the months after
  // (on 01-31 15号 is 02-15, and 31号 on 04-10 is 05-31). 0号 names no day.
  if (auto m = day_of_month().search(raw)) {
    auto n = read_number((*m)[1]);
    if (!n || *n < 1 || *n > 31) return std::nullopt;
    const date::year_month_day t{today};
    date::year_month month = t.year() / t.month();
    if (static_cast<unsigned>(t.day()) >= static_cast<unsigned>(*n)) month += date::months(1);
    for (int tries = 0; tries < 12; ++tries, month += date::months(1)) {
      const date::year_month_day wanted = month / date::day(static_cast<unsigned>(*n));
      if (wanted.ok()) return Day{date::local_days(wanted), 9};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// ---- the time of day ----------------------------------------------------------------------------

struct HourMinute {
  int h;
  int m;
  int next_day = 0;  // 晚上12点 is the midnight that ends the day
};

// The parts of the day a phrase may name, with the hour proposed when it names no hour. The bare 早
// counts only right before an hour (早8点): elsewhere it is too often another word's part.
struct Period {
  std::string_view word;
  int default_hour;
};
constexpr Period kPeriods[] = {{"凌晨", 5},  {"清晨", 6},  {"早上", 8},  {"早晨", 8}, {"上午", 9}, {"中午", 12},
                               {"下午", 14}, {"傍晚", 18}, {"晚上", 19}, {"夜里", 22}, {"早", 8}};

const Period* period_named(std::string_view word) {
  for (const auto& p : kPeriods)
    if (p.word == word) return &p;
  return nullptr;
}

// The part of the day the phrase names first, the bare 早 left out.
const Period* period_in(std::string_view raw) {
  const Period* first = nullptr;
  size_t first_at = std::string_view::npos;
  for (const auto& p : kPeriods) {
    if (p.word == "早") continue;
    const size_t at = raw.find(p.word);
    if (at < first_at) first = &p, first_at = at;
  }
  return first;
}

// A clock hour of 0 to 12 moved into the part of the day: 下午3点 is 15:00, 中午1点 13:00,
// 晚上12点 the midnight after the evening, 夜里2点 the small hours after it.
HourMinute in_period(const Period* period, HourMinute t) {
  if (!period || t.h > 12) return t;
  const std::string_view w = period->word;
  if (w == "早" || w == "凌晨" || w == "清晨" || w == "早上" || w == "早晨" || w == "上午") {
    if (t.h == 12) t.h = 0;
  } else if (w == "中午") {
    if (t.h >= 1 && t.h < 6) t.h += 12;
  } else if (w == "下午" || w == "傍晚") {
    if (t.h < 12) t.h += 12;
  } else if (w == "晚上" || w == "夜里") {
    if (t.h == 12 || t.h == 0) t.h = 0, t.next_day = 1;
    else if (t.h < 5) t.next_day = 1;
    else t.h += 12;
  }
  return t;
}

// nullopt: no time. The three patterns are tried in order; an unreadable hour ends the search. A
// part of the day named elsewhere in the phrase (下午和张三3:30) moves the hour as well; an hour
// written in 24-hour form (13点, 0:30) is taken as it stands.
std::optional<HourMinute> find_time(std::string_view lowered, std::string_view raw) {
  if (auto g = am_pm().search(lowered)) {
    auto h = read_number((*g)[1]);
    if (!h) return std::nullopt;
    int m = (*g)[2] ? read_number((*g)[2]).value_or(0) : 0;
    int hour = *h;
    if (*(*g)[3] == "pm" && hour < 12) hour += 12;
    if (*(*g)[3] == "am" && hour == 12) hour = 0;
    if (hour <= 23 && m <= 59) return HourMinute{hour, m, 0};
  }
  if (auto g = colon_time().search(raw)) {
    auto h = read_number((*g)[1]);
    auto m = read_number((*g)[2]);
    if (!h || !m) return std::nullopt;
    if (*h <= 23 && *m <= 59) return in_period(period_in(raw), HourMinute{*h, *m, 0});
  }
  if (auto g = chinese_time().search(raw)) {
    auto h = read_number((*g)[2]);
    if (!h || *h > 23) return std::nullopt;
    int m = 0;
    if (auto tail = (*g)[3]) {
      if (contains(*tail, "半")) m = 30;
      else if (contains(*tail, "一刻")) m = 15;
      else if (contains(*tail, "三刻")) m = 45;
      else if (contains(*tail, "分")) m = read_number((*g)[4]).value_or(0);
    }
    if (m > 59) return std::nullopt;
    const Period* period = (*g)[1] ? period_named(*(*g)[1]) : period_in(raw);
    return in_period(period, HourMinute{*h, m, 0});
  }
  return std::nullopt;
}

std::string format_whole_seconds(date::sys_seconds t) { return date::format("%Y-%m-%dT%H:%M:%SZ", t); }

// ---- the kind -----------------------------------------------------------------------------------

int count_words(std::string_view raw, std::initializer_list<std::string_view> words) {
  int n = 0;
  for (auto w : words) n += contains(raw, w) ? 1 : 0;
  return n;
}

// ---- the fuzzy name match -----------------------------------------------------------------------

constexpr int kMatch = 16;
constexpr int kGapStart = 3;
constexpr int kGapExtend = 1;
constexpr int kFirstCharMultiplier = 2;
constexpr int kBonusHead = 8;
constexpr int kBonusBreak = 7;
constexpr int kBonusCamel = 6;
constexpr int kBonusConsecutive = 4;
constexpr int kCaseMismatch = 2;

// The phrase decoded once and shared by every candidate name.
struct FuzzyText {
  std::u32string cps;
  std::u32string lowered;  // simple per-code-point lower case, same length as cps
  std::vector<int8_t> bonus;

  explicit FuzzyText(std::u32string text) : cps(std::move(text)) {
    lowered.resize(cps.size());
    bonus.resize(cps.size());
    for (size_t j = 0; j < cps.size(); ++j) {
      lowered[j] = lower(cps[j]);
      int b = 0;
      if (j == 0) {
        b = kBonusHead;
      } else {
        const char32_t prev = cps[j - 1];
        if (!is_alnum(prev)) b = kBonusBreak;
        else if (is_lower(prev) && is_upper(cps[j])) b = kBonusCamel;
      }
      bonus[j] = static_cast<int8_t>(b);
    }
  }
};

std::optional<int> fuzzy(const std::u32string& pattern, const FuzzyText& t) {
  const size_t m = pattern.size(), n = t.cps.size();
  if (m == 0 || m > n) return std::nullopt;
  const bool ignore_case = std::none_of(pattern.begin(), pattern.end(), is_upper);
  std::u32string p = pattern;
  if (ignore_case)
    for (auto& c : p) c = lower(c);
  const std::u32string& hay = ignore_case ? t.lowered : t.cps;

  // The characters must occur in order; this also bounds the columns each pattern character can take.
  size_t first = n, j = 0;
  for (size_t i = 0; i < m; ++i, ++j) {
    while (j < n && hay[j] != p[i]) ++j;
    if (j == n) return std::nullopt;
    if (i == 0) first = j;
  }

  constexpr int64_t kNone = std::numeric_limits<int64_t>::min() / 4;
  std::vector<int64_t> prev(n, kNone), cur(n, kNone);
  auto char_score = [&](size_t i, size_t col, int bonus) -> int64_t {
    int64_t s = kMatch + bonus;
    if (ignore_case && t.cps[col] != pattern[i]) s -= kCaseMismatch;
    return s;
  };
  for (size_t col = first; col < n; ++col)
    if (hay[col] == p[0]) prev[col] = char_score(0, col, t.bonus[col] * kFirstCharMultiplier);

  for (size_t i = 1; i < m; ++i) {
    std::fill(cur.begin(), cur.end(), kNone);
    // Best of prev[j'] + j' over j' <= col - 2, for a match after a gap of col - j' - 1 characters,
    // which costs kGapStart + (gap - 1) * kGapExtend = col - j' + 1.
    static_assert(kGapStart == 3 && kGapExtend == 1, "the running maximum folds the gap costs in");
    int64_t best_gap = kNone;
    for (size_t col = first + i; col < n; ++col) {
      if (col >= 2 && prev[col - 2] != kNone)
        best_gap = std::max(best_gap, prev[col - 2] + static_cast<int64_t>(col - 2));
      if (hay[col] != p[i]) continue;
      int64_t v = kNone;
      if (prev[col - 1] != kNone)
        v = prev[col - 1] + char_score(i, col, std::max<int>(t.bonus[col], kBonusConsecutive));
      if (best_gap != kNone)
        v = std::max(v, best_gap - static_cast<int64_t>(col) - 1 + char_score(i, col, t.bonus[col]));
      cur[col] = v;
    }
    std::swap(prev, cur);
  }
  int64_t best = kNone;
  for (size_t col = 0; col < n; ++col) best = std::max(best, prev[col]);
  if (best == kNone) return std::nullopt;
  best = std::clamp<int64_t>(best, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  return static_cast<int>(best);
}

bool whole_characters(std::string_view tail) {
  if (tail.empty()) return true;
  if (utf8::is_continuation(static_cast<unsigned char>(tail.front()))) return false;
  for (size_t i = 0; i < tail.size();)
    if (decode_at(tail, i) == kBad) return false;
  return true;
}

struct Match {
  std::string id;
  float score;
};

std::optional<Match> match_contact(std::string_view raw, const FuzzyText& text, const std::vector<Contact>& contacts) {
  std::optional<Match> best;
  for (const Contact& c : contacts) {
    if (!c.nickname || c.nickname->empty()) continue;
    std::vector<const std::string*> names;
    if (c.name && !c.name->empty()) names.push_back(&*c.name);
    names.push_back(&*c.nickname);
    for (const std::string* name : names) {
      if (auto s = fuzzy(decode(*name), text)) {
        const float v = std::clamp(static_cast<float>(*s) / 100.0f, 0.0f, 1.0f);
        if (!best || v > best->score) best = Match{c.id, v};
      }
      if (contains(raw, *name)) {
        best = Match{c.id, 1.0f};
        break;
      }
    }
    if (c.phone && c.phone->size() > 3) {
      // A number whose last four bytes split a character (full-width digits, say) is not compared.
      std::string_view tail = std::string_view(*c.phone).substr(c.phone->size() - 4);
      if (whole_characters(tail) && contains(raw, tail)) best = Match{c.id, 0.95f};
    }
  }
  return best;
}

// ---- the summary --------------------------------------------------------------------------------

std::string summarize(std::string_view raw) {
  std::string_view s = raw;
  for (;;) {
    if (s.ends_with(".")) s.remove_suffix(1);
    else if (s.ends_with("\xEF\xBC\x8E")) s.remove_suffix(3);  // U+FF0E
    else if (s.ends_with("\xE3\x80\x82")) s.remove_suffix(3);  // U+3002
    else break;
  }
  return std::string(utf8::trim(s));
}

}  // namespace

const char* kind_name(QuickKind k) {
  switch (k) {
    case QuickKind::event: return "event";
    case QuickKind::action: return "action";
    case QuickKind::interaction: return "interaction";
    case QuickKind::note: return "note";
  }
  return "action";
}

std::optional<int> fuzzy_score(std::string_view pattern, std::string_view text) {
  return fuzzy(decode(pattern), FuzzyText(decode(text)));
}

ParsedQuick parse_quick_text(std::string_view text, const std::vector<Contact>& contacts, clock::TimePoint now) {
  return parse_quick_text(text, contacts, now, clock::local_zone());
}

ParsedQuick parse_quick_text(std::string_view text, const std::vector<Contact>& contacts, clock::TimePoint now,
                             const date::time_zone* zone) {
  ParsedQuick out;
  out.raw = std::string(text);
  std::u32string cps = decode(text);

  // 1-3: the day, the time of day and the due.
  if (zone) {
    const auto now_s = std::chrono::floor<std::chrono::seconds>(now);
    const auto local_now = zone->to_local(now_s);
    const auto today = std::chrono::floor<date::days>(local_now);
    const int hour = static_cast<int>(std::chrono::floor<std::chrono::hours>(local_now - today).count());
    // Chinese numbers are read as digits: 下午三点半 is 下午3点半.
    const std::string digits = with_ascii_numbers(text);
    const std::string digits_lowered = lower_text(decode(digits), digits);
    if (auto day = find_day(digits_lowered, digits, today, hour)) {
      // A part of the day without an hour proposes an hour inside it: 明天下午 is not the current hour.
      const Period* period = period_in(digits);
      const HourMinute fallback{period ? period->default_hour : day->default_hour, 0, 0};
      auto hm = find_time(digits_lowered, digits).value_or(fallback);
      const date::local_seconds wall =
          day->day + date::days(hm.next_day) + std::chrono::hours(hm.h) + std::chrono::minutes(hm.m);
      const date::local_info info = zone->get_info(wall);
      // A wall time skipped or repeated by a daylight-saving change names no single instant.
      if (info.result == date::local_info::unique)
        out.due = format_whole_seconds(date::sys_seconds(wall.time_since_epoch()) - info.first.offset);
    }
  }

  // 4: the kind.
  const int e =
      count_words(text, {"开会", "约", "meeting", "meet", "conference", "sync", "standup", "1:1", "一对一", "碰头"});
  const int a = count_words(text, {"待办", "记得", "要", "todo", "task", "remind", "follow up", "别忘了", "记得做"});
  const int i = count_words(
      text, {"吃饭", "通话", "打电话", "聊", "call", "dinner", "lunch", "chat", "coffee", "喝咖啡", "见面", "联系"});
  const int n = count_words(text, {"记一下", "记一笔", "想法", "灵感", "备注", "备忘", "随手记", "note", "thought",
                                   "idea", "memo", "remember"});
  const int most = std::max({e, a, i, n});
  auto due_in_future = [&] {
    if (!out.due) return false;
    auto t = clock::parse(*out.due);
    return t && *t > now;
  };
  if (most == 0) {
    out.kind = QuickKind::action, out.kind_score = 0.6f;
  } else if (out.due && e == 0 && i > 0 && due_in_future()) {
    out.kind = QuickKind::event, out.kind_score = 0.85f;
  } else if (n >= std::max({e, a, i})) {
    out.kind = QuickKind::note, out.kind_score = 0.85f;
  } else if (e == most) {
    out.kind = QuickKind::event, out.kind_score = 0.9f;
  } else if (a == most) {
    out.kind = QuickKind::action, out.kind_score = 0.9f;
  } else {
    out.kind = QuickKind::interaction, out.kind_score = 0.85f;
  }

  // 5: the contact.
  if (!contacts.empty()) {
    FuzzyText fuzzy_text(std::move(cps));
    if (auto m = match_contact(text, fuzzy_text, contacts)) {
      out.contact_id = m->id;
      out.contact_match_score = m->score;
    }
  }

  // 6, 7: summary and confidence, in 32-bit floats left to right.
  out.summary = summarize(text);
  float conf = 0.3f * out.kind_score + 0.3f * out.contact_match_score;
  conf = conf + (out.due ? 0.4f : 0.0f);
  out.confidence = std::clamp(conf, 0.0f, 1.0f);
  return out;
}

std::string format_score(float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return JsonWriter::format_double(d);
}

void write_json(JsonWriter& w, const ParsedQuick& p) {
  w.begin_object();
  w.field("kind", kind_name(p.kind));
  w.key("kind_score").raw(format_score(p.kind_score));
  w.field("due", p.due);
  w.field("contact_id", p.contact_id);
  w.key("contact_match_score").raw(format_score(p.contact_match_score));
  w.field("summary", p.summary);
  w.field("raw", p.raw);
  w.key("confidence").raw(format_score(p.confidence));
  w.end_object();
}

}  // namespace lumaret::quick
