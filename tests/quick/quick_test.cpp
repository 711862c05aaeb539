// The phrase parser over a fixed "now" and zone: every row is the whole proposal as written to JSON.
#include <gtest/gtest.h>

#include <date/tz.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/json_writer.h"
#include "quick/quick.h"

using namespace lumaret;
using namespace lumaret::quick;

namespace {

Contact person(std::string id, std::optional<std::string> nickname, std::optional<std::string> name = std::nullopt,
               std::optional<std::string> phone = std::nullopt) {
  Contact c;
  c.id = std::move(id);
  c.nickname = std::move(nickname);
  c.name = std::move(name);
  c.phone = std::move(phone);
  return c;
}

const std::vector<Contact>& people() {
  static const std::vector<Contact> list = {
      person("c-zhang", "张三"),
      person("c-li", "李四", std::nullopt, "13800005678"),
      person("c-amy", "amy"),
  };
  return list;
}

std::string written(const ParsedQuick& p) {
  JsonWriter w;
  write_json(w, p);
  return w.take();
}

struct Want {
  const char* kind;
  const char* kind_score;
  const char* due;  // nullptr: null
  const char* contact;
  const char* contact_score;
  const char* summary;  // nullptr: the phrase itself
  const char* confidence;
};

std::string expected(const std::string& raw, const Want& w) {
  auto opt = [](const char* s) { return s ? JsonWriter::quote(s) : std::string("null"); };
  return std::string("{\"kind\":\"") + w.kind + "\",\"kind_score\":" + w.kind_score + ",\"due\":" + opt(w.due) +
         ",\"contact_id\":" + opt(w.contact) + ",\"contact_match_score\":" + w.contact_score +
         ",\"summary\":" + JsonWriter::quote(w.summary ? w.summary : raw) + ",\"raw\":" + JsonWriter::quote(raw) +
         ",\"confidence\":" + w.confidence + "}";
}

struct Row {
  std::string text;
  Want want;
  const char* now = "2024-05-06T06:35:00Z";  // Monday, 14:35 in Shanghai
  const char* zone = "Asia/Shanghai";
};

void check_rows(const std::vector<Row>& rows, const std::vector<Contact>& contacts) {
  for (const auto& r : rows) {
    const auto* zone = date::locate_zone(r.zone);
    auto got = written(parse_quick_text(r.text, contacts, *clock::parse(r.now), zone));
    EXPECT_EQ(got, expected(r.text, r.want)) << r.text << " at " << r.now << " in " << r.zone;
  }
}

TEST(QuickParse, Days) {
  check_rows(
      {
          {"今天开会", {"event", "0.9", "2024-05-06T06:00:00Z", nullptr, "0.0", nullptr, "0.67"}},
          {"today", {"action", "0.6", "2024-05-06T06:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天", {"action", "0.6", "2024-05-07T06:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"TOMORROW", {"action", "0.6", "2024-05-07T06:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"后天", {"action", "0.6", "2024-05-08T06:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"大后天", {"action", "0.6", "2024-05-09T06:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"下周", {"action", "0.6", "2024-05-13T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"next week", {"action", "0.6", "2024-05-13T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"上周", {"action", "0.6", "2024-04-29T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"下个月", {"action", "0.6", "2024-06-05T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"last month", {"action", "0.6", "2024-04-06T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          // The first row that applies wins: 今天 before 明天.
          {"明天或今天", {"action", "0.6", "2024-05-06T06:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"昨天", {"action", "0.6", nullptr, nullptr, "0.0", nullptr, "0.18"}},
          {"3点开会", {"event", "0.9", nullptr, nullptr, "0.0", nullptr, "0.27"}},
      },
      {});
}

TEST(QuickParse, Weekdays) {
  check_rows(
      {
          {"周三", {"action", "0.6", "2024-05-08T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"周一", {"action", "0.6", "2024-05-13T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"周日", {"action", "0.6", "2024-05-12T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"周天", {"action", "0.6", "2024-05-12T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"下个周三", {"action", "0.6", "2024-05-15T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"下周一", {"action", "0.6", "2024-05-13T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"下周三", {"action", "0.6", "2024-05-15T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"下个周一", {"action", "0.6", "2024-05-13T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"周一到周三", {"action", "0.6", "2024-05-13T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          // 下午 is the afternoon, not next week.
          {"周五下午3点", {"action", "0.6", "2024-05-10T07:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"周五3点", {"action", "0.6", "2024-05-09T19:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"星期三", {"action", "0.6", nullptr, nullptr, "0.0", nullptr, "0.18"}},
          {"周末", {"action", "0.6", nullptr, nullptr, "0.0", nullptr, "0.18"}},
          {"wednesday", {"action", "0.6", "2024-05-08T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"Wednesday", {"action", "0.6", "2024-05-08T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"next wednesday", {"action", "0.6", "2024-05-15T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"monday", {"action", "0.6", "2024-05-13T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"next monday", {"action", "0.6", "2024-05-13T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"sunday or monday", {"action", "0.6", "2024-05-13T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
      },
      {});
}

// 下周X and its spellings name weekday X of the next calendar week (weeks start on Monday), seen from
// a Thursday, a Sunday and a Monday; 下周 alone is a week on and 周X the next such weekday.
TEST(QuickParse, NextCalendarWeek) {
  const char* thursday = "2026-12-17T06:35:00Z";  // 14:35 in Shanghai
  const char* sunday = "2026-12-20T06:35:00Z";
  const char* monday = "2026-12-21T06:35:00Z";
  auto day = [](const char* due) { return Want{"action", "0.6", due, nullptr, "0.0", nullptr, "0.58000004"}; };
  check_rows(
      {
          {"下周一", day("2026-12-21T01:00:00Z"), thursday},
          {"下周五交报告", day("2026-12-25T01:00:00Z"), thursday},
          {"下个周三", day("2026-12-23T01:00:00Z"), thursday},
          {"下星期四", day("2026-12-24T01:00:00Z"), thursday},
          {"下个星期二", day("2026-12-22T01:00:00Z"), thursday},
          {"下周日", day("2026-12-27T01:00:00Z"), thursday},
          {"下周天", day("2026-12-27T01:00:00Z"), thursday},
          {"下周", day("2026-12-24T01:00:00Z"), thursday},
          {"下周末", day("2026-12-24T01:00:00Z"), thursday},
          {"周一", day("2026-12-21T01:00:00Z"), thursday},
          {"周四", day("2026-12-24T01:00:00Z"), thursday},
          {"周五", day("2026-12-18T01:00:00Z"), thursday},
          {"周五下午3点", day("2026-12-18T07:00:00Z"), thursday},
          {"下午去周五那个会场", day("2026-12-18T06:00:00Z"), thursday},
          {"下周一上午10点", day("2026-12-21T02:00:00Z"), thursday},
          {"下周一到下周三", day("2026-12-21T01:00:00Z"), thursday},
          {"下周一", day("2026-12-21T01:00:00Z"), sunday},
          {"周一", day("2026-12-21T01:00:00Z"), sunday},
          {"下周日", day("2026-12-27T01:00:00Z"), sunday},
          {"下周一", day("2026-12-28T01:00:00Z"), monday},
          {"下周日", day("2027-01-03T01:00:00Z"), monday},
          {"下周一给李四打电话",
           {"event", "0.85", "2026-12-21T01:00:00Z", "c-li", "1.0", nullptr, "0.95500004"},
           thursday},
      },
      people());
}

TEST(QuickParse, DaysOfTheMonth) {
  check_rows(
      {
          {"6号", {"action", "0.6", "2024-06-06T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"20号", {"action", "0.6", "2024-05-20T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"3月20号", {"action", "0.6", "2024-05-20T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"31号",
           {"action", "0.6", "2024-05-31T01:00:00Z", nullptr, "0.0", nullptr, "0.58000004"},
           "2024-04-10T02:00:00Z"},
          {"0号", {"action", "0.6", nullptr, nullptr, "0.0", nullptr, "0.18"}},
          {"１０号", {"action", "0.6", nullptr, nullptr, "0.0", nullptr, "0.18"}},
          {"20号下午2点", {"action", "0.6", "2024-05-20T06:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
      },
      {});
}

TEST(QuickParse, TimesOfDay) {
  check_rows(
      {
          {"明天3:30pm", {"action", "0.6", "2024-05-07T07:30:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天3 PM", {"action", "0.6", "2024-05-07T07:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天15:30", {"action", "0.6", "2024-05-07T07:30:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天0:30", {"action", "0.6", "2024-05-06T16:30:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天12am", {"action", "0.6", "2024-05-06T16:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天12pm", {"action", "0.6", "2024-05-07T04:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天13pm", {"action", "0.6", "2024-05-07T05:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          // 25pm is no time for the am/pm form, and the phrase holds no other.
          {"明天25pm", {"action", "0.6", "2024-05-07T06:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天上午12点", {"action", "0.6", "2024-05-06T16:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天晚上12点", {"action", "0.6", "2024-05-07T16:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天中午1点", {"action", "0.6", "2024-05-07T05:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天3点半", {"action", "0.6", "2024-05-06T19:30:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天下午3点一刻", {"action", "0.6", "2024-05-07T07:15:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天下午3点三刻", {"action", "0.6", "2024-05-07T07:45:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天下午3点20分", {"action", "0.6", "2024-05-07T07:20:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天3点75分", {"action", "0.6", "2024-05-07T06:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天早8点", {"action", "0.6", "2024-05-07T00:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天0点", {"action", "0.6", "2024-05-06T16:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天13点", {"action", "0.6", "2024-05-07T05:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"明天１０点", {"action", "0.6", "2024-05-07T06:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          // An unreadable hour ends the search: the later 4点 is never looked at.
          {"明天１０:30 4点", {"action", "0.6", "2024-05-07T06:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          // An unreadable minute in pattern 1 counts as 0.
          {"明天3:３０pm", {"action", "0.6", "2024-05-07T07:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"下周一上午10点", {"action", "0.6", "2024-05-13T02:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
      },
      {});
}

// The due never contradicts the phrase's words: Chinese numbers read as digits do, a part of the day
// moves the hour into it (or proposes one inside it), and days of the month and weeks count by the
// calendar. Typed on Friday 2025-01-31 at 05:00 in Shanghai.
TEST(QuickParse, DueFollowsThePhrasesWords) {
  const auto now = *clock::parse("2025-01-30T21:00:00Z");
  const auto* zone = date::locate_zone("Asia/Shanghai");
  struct Case {
    const char* text;
    const char* due;  // nullptr: no due
  };
  const Case cases[] = {
      {"明天中午1点吃饭", "2025-02-01T05:00:00Z"},
      {"明天中午12点", "2025-02-01T04:00:00Z"},
      {"明天晚上12点", "2025-02-01T16:00:00Z"},  // the midnight that ends Saturday
      {"明天夜里两点", "2025-02-01T18:00:00Z"},
      {"明天晚上八点", "2025-02-01T12:00:00Z"},
      {"明天下午三点半", "2025-02-01T07:30:00Z"},
      {"后天上午十点半", "2025-02-02T02:30:00Z"},
      {"下周五 下午两点", "2025-02-07T06:00:00Z"},
      {"明天三点十五分", "2025-01-31T19:15:00Z"},
      {"明天十二点", "2025-02-01T04:00:00Z"},
      {"周一三点", "2025-02-02T19:00:00Z"},  // 一 is the weekday, 三 the hour
      {"明天下午一点", "2025-02-01T05:00:00Z"},
      {"明天早一点出发", "2025-01-31T21:00:00Z"},  // "a little earlier": no hour
      {"明天吃一点东西", "2025-01-31T21:00:00Z"},
      {"明天下午3:30", "2025-02-01T07:30:00Z"},
      {"下午和张三明天三点见", "2025-02-01T07:00:00Z"},
      {"明天下午开会", "2025-02-01T06:00:00Z"},
      {"明天晚上", "2025-02-01T11:00:00Z"},
      {"明天上午", "2025-02-01T01:00:00Z"},
      {"十号", "2025-02-10T01:00:00Z"},
      {"二十五号", "2025-02-25T01:00:00Z"},
      {"15号", "2025-02-15T01:00:00Z"},
      {"31号", "2025-03-31T01:00:00Z"},  // February has none
      {"下下周一", "2025-02-10T01:00:00Z"},
      {"下下个星期三", "2025-02-12T01:00:00Z"},
      {"下下周", "2025-02-14T01:00:00Z"},
      {"下周一", "2025-02-03T01:00:00Z"},
      {"一点", nullptr},
  };
  for (const auto& c : cases) {
    auto p = parse_quick_text(c.text, {}, now, zone);
    EXPECT_EQ(p.due.value_or("-"), c.due ? c.due : "-") << c.text;
  }
}

TEST(QuickParse, Kinds) {
  check_rows(
      {
          {"Meeting tomorrow", {"action", "0.6", "2024-05-07T06:00:00Z", nullptr, "0.0", nullptr, "0.58000004"}},
          {"meeting tomorrow", {"event", "0.9", "2024-05-07T06:00:00Z", nullptr, "0.0", nullptr, "0.67"}},
          // "1:1" inside 11:15 counts for event.
          {"明天11:15吃饭", {"event", "0.9", "2024-05-07T03:15:00Z", nullptr, "0.0", nullptr, "0.67"}},
          // An interaction word with a future due and no event word is an event.
          {"明天吃饭", {"event", "0.85", "2024-05-07T06:00:00Z", nullptr, "0.0", nullptr, "0.65500003"}},
          // ... but not when the due has passed (today at the current hour lies before now).
          {"今天吃饭", {"interaction", "0.85", "2024-05-06T06:00:00Z", nullptr, "0.0", nullptr, "0.65500003"}},
          {"昨天吃饭", {"interaction", "0.85", nullptr, nullptr, "0.0", nullptr, "0.25500003"}},
          {"记一下：周五要交报告", {"note", "0.85", "2024-05-10T01:00:00Z", nullptr, "0.0", nullptr, "0.65500003"}},
          {"买牛奶", {"action", "0.6", nullptr, nullptr, "0.0", nullptr, "0.18"}},
          {"todo: 交报告", {"action", "0.9", nullptr, nullptr, "0.0", nullptr, "0.27"}},
          {"开会 todo", {"event", "0.9", nullptr, nullptr, "0.0", nullptr, "0.27"}},
          {"todo call", {"action", "0.9", nullptr, nullptr, "0.0", nullptr, "0.27"}},
          {"call chat todo", {"interaction", "0.85", nullptr, nullptr, "0.0", nullptr, "0.25500003"}},
          // Each keyword counts once however often it occurs.
          {"开会开会开会 call chat", {"interaction", "0.85", nullptr, nullptr, "0.0", nullptr, "0.25500003"}},
          {"idea: sync", {"note", "0.85", nullptr, nullptr, "0.0", nullptr, "0.25500003"}},
      },
      {});
}

TEST(QuickParse, Summaries) {
  check_rows(
      {
          {"开会。。", {"event", "0.9", nullptr, nullptr, "0.0", "开会", "0.27"}},
          {"  开会。。", {"event", "0.9", nullptr, nullptr, "0.0", "开会", "0.27"}},
          {"开会．.。", {"event", "0.9", nullptr, nullptr, "0.0", "开会", "0.27"}},
          // Stripping comes first: a full stop before trailing space stays.
          {"开会。 ", {"event", "0.9", nullptr, nullptr, "0.0", "开会。", "0.27"}},
          {"\u3000开会\u3000\t", {"event", "0.9", nullptr, nullptr, "0.0", "开会", "0.27"}},
          {"。", {"action", "0.6", nullptr, nullptr, "0.0", "", "0.18"}},
      },
      {});
}

TEST(QuickParse, Contacts) {
  check_rows(
      {
          {"明天下午3点和张三开会", {"event", "0.9", "2024-05-07T07:00:00Z", "c-zhang", "1.0", nullptr, "0.97"}},
          {"明天和李四吃饭", {"event", "0.85", "2024-05-07T06:00:00Z", "c-li", "1.0", nullptr, "0.95500004"}},
          {"昨天和李四吃饭", {"interaction", "0.85", nullptr, "c-li", "1.0", nullptr, "0.55500007"}},
          {"给5678打电话", {"interaction", "0.85", nullptr, "c-li", "0.95", nullptr, "0.54"}},
          // The contact visited later wins: 李四's phone after 张三's name.
          {"张三 5678 见面", {"interaction", "0.85", nullptr, "c-li", "0.95", nullptr, "0.54"}},
          // Fuzzy, case ignored for a lower-case name: 0.68.
          {"call Amy", {"interaction", "0.85", nullptr, "c-amy", "0.68", nullptr, "0.45900005"}},
          {"买牛奶", {"action", "0.6", nullptr, nullptr, "0.0", nullptr, "0.18"}},
      },
      people());
  // Visited the other way round, the later 张三 takes the phrase back.
  std::vector<Contact> reversed(people().rbegin(), people().rend());
  check_rows({{"张三 5678 见面", {"interaction", "0.85", nullptr, "c-zhang", "1.0", nullptr, "0.55500007"}}}, reversed);
}

TEST(QuickParse, ContactRules) {
  const auto now = *clock::parse("2024-05-06T06:35:00Z");
  const auto* zone = date::locate_zone("Asia/Shanghai");
  auto contact_of = [&](const std::string& text, const std::vector<Contact>& list) {
    auto p = parse_quick_text(text, list, now, zone);
    return std::make_pair(p.contact_id.value_or("-"), format_score(p.contact_match_score));
  };
  using P = std::pair<std::string, std::string>;
  // The name is tried before the nickname; an exact name ends the contact's candidates.
  EXPECT_EQ(contact_of("王五来了", {person("c-w", "小王", "王五")}), P("c-w", "1.0"));
  EXPECT_EQ(contact_of("小王来了", {person("c-w", "小王", "王五")}), P("c-w", "1.0"));
  // A contact without a nickname is never a candidate, whatever its name or phone.
  EXPECT_EQ(contact_of("王五 5678", {person("c-w", std::nullopt, "王五", "1234 5678")}), P("-", "0.0"));
  EXPECT_EQ(contact_of("王五 5678", {person("c-w", "", "王五", "1234 5678")}), P("-", "0.0"));
  // Phones of three bytes or fewer, and tails that split a character, are not compared.
  EXPECT_EQ(contact_of("打 567", {person("c-p", "x-nick", std::nullopt, "567")}), P("-", "0.0"));
  EXPECT_EQ(contact_of("\xBC\x98 号码", {person("c-p", "x-nick", std::nullopt, "１２３４５６７８")}), P("-", "0.0"));
  // A fuzzy score never overrides an exact 1.0 of an earlier contact.
  EXPECT_EQ(contact_of("张三 a my", {person("c-zhang", "张三"), person("c-amy", "amy")}), P("c-zhang", "1.0"));
  // A later fuzzy score above 0.95 overrides a phone (here 132, clamped to 1.0); a lower one does not.
  EXPECT_EQ(contact_of("a bcdef 5678", {person("c-li", "李四", std::nullopt, "5678"), person("c-f", "abcdef")}),
            P("c-f", "1.0"));
  EXPECT_EQ(contact_of("a b 5678", {person("c-li", "李四", std::nullopt, "5678"), person("c-ab", "ab")}),
            P("c-li", "0.95"));
}

TEST(QuickParse, FuzzyScores) {
  struct Case {
    const char* pattern;
    const char* text;
    std::optional<int> score;
  } cases[] = {
      {"ab", "ab", 52},            // 16 + 2 x 8 at the start, then 16 + 4 consecutive
      {"ab", "a b", 52},           // a gap of one costs 3; b after a break earns 7
      {"ab", "xaxxb", 28},         // no bonus, a gap of two costs 3 + 1
      {"ab", "a_ab", 50},          // the best alignment, not the leftmost: _ab beats a..b (44)
      {"ab", "aB", 52},            // lower-to-upper step (6) beats consecutive (4); case mismatch costs 2
      {"b", "aB", 26},             // the first character's bonus doubled: 16 + 12 - 2
      {"-b", "-b", 55},            // after a break (7) beats consecutive (4)
      {"aB", "ab", std::nullopt},  // an upper-case letter makes the match case-sensitive
      {"ba", "ab", std::nullopt},
      {"abc", "ab", std::nullopt},
      {"张三", "张三", 52},
      {"张三", "和张三", 36},  // CJK letters are word characters: no break bonus
      {"张三", "，张三", 50},  // a punctuation mark is a break
  };
  for (const auto& c : cases) EXPECT_EQ(fuzzy_score(c.pattern, c.text), c.score) << c.pattern << " in " << c.text;
}

TEST(QuickParse, DaylightSavingChangesGiveNoDue) {
  check_rows(
      {
          // 2024-03-31 02:00 to 03:00 does not exist in Berlin.
          {"明天2:30",
           {"action", "0.6", nullptr, nullptr, "0.0", nullptr, "0.18"},
           "2024-03-30T10:00:00Z",
           "Europe/Berlin"},
          {"明天3:30",
           {"action", "0.6", "2024-03-31T01:30:00Z", nullptr, "0.0", nullptr, "0.58000004"},
           "2024-03-30T10:00:00Z",
           "Europe/Berlin"},
          {"明天1:30",
           {"action", "0.6", "2024-03-31T00:30:00Z", nullptr, "0.0", nullptr, "0.58000004"},
           "2024-03-30T10:00:00Z",
           "Europe/Berlin"},
          // 2024-10-27 02:00 to 03:00 happens twice.
          {"明天2:30",
           {"action", "0.6", nullptr, nullptr, "0.0", nullptr, "0.18"},
           "2024-10-26T10:00:00Z",
           "Europe/Berlin"},
          {"明天1:30",
           {"action", "0.6", "2024-10-26T23:30:00Z", nullptr, "0.0", nullptr, "0.58000004"},
           "2024-10-26T10:00:00Z",
           "Europe/Berlin"},
          {"明天3:30",
           {"action", "0.6", "2024-10-27T02:30:00Z", nullptr, "0.0", nullptr, "0.58000004"},
           "2024-10-26T10:00:00Z",
           "Europe/Berlin"},
          // Today at the current hour: 12:00 CET on the Saturday.
          {"今天",
           {"action", "0.6", "2024-03-30T11:00:00Z", nullptr, "0.0", nullptr, "0.58000004"},
           "2024-03-30T11:59:00Z",
           "Europe/Berlin"},
      },
      {});
}

TEST(QuickParse, LocalZoneFollowsTz) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  ::setenv("TZ", "Asia/Shanghai", 1);
  auto p = parse_quick_text("明天下午3点", {}, *clock::parse("2024-05-06T06:35:00Z"));
  EXPECT_EQ(p.due.value_or("-"), "2024-05-07T07:00:00Z");
  ::setenv("TZ", ":Europe/Berlin", 1);
  p = parse_quick_text("明天下午3点", {}, *clock::parse("2024-05-06T06:35:00Z"));
  EXPECT_EQ(p.due.value_or("-"), "2024-05-07T13:00:00Z");
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
}

TEST(QuickParse, HostileTextIsAnsweredWhole) {
  const auto now = *clock::parse("2024-05-06T06:35:00Z");
  const auto* zone = date::locate_zone("Asia/Shanghai");
  std::vector<Contact> many;
  for (int i = 0; i < 50; ++i) many.push_back(person("c" + std::to_string(i), "张" + std::to_string(i), "三李四"));

  std::string long_text;
  for (int i = 0; i < 4762; ++i) long_text += "明天下午3点和张三开会(.*)*$^[\\d";  // 21 characters
  std::string nul_text = std::string("明天\0下午3点和张三开会", sizeof("明天\0下午3点和张三开会") - 1);
  const std::string emoji = "明天👨‍👩‍👧‍👦下午3点开会👩🏽‍💻";
  const std::string regexy = "((((a+)+)+)+)$ 3点 (?R) \\1 [^] ";
  const std::string bad_utf8 =
      "明天\xE6\x98 下午\xFF"
      "3点 \xC0\xAF 开会";
  for (const std::string& text : {long_text, nul_text, emoji, regexy, bad_utf8}) {
    auto p = parse_quick_text(text, many, now, zone);
    EXPECT_EQ(p.raw, text);
    JsonWriter w;
    write_json(w, p);
    EXPECT_FALSE(w.str().empty());
  }
  EXPECT_EQ(parse_quick_text(long_text, {}, now, zone).due.value_or("-"), "2024-05-07T07:00:00Z");
  // NUL is an ordinary character: the time after it is still read.
  EXPECT_EQ(parse_quick_text(nul_text, {}, now, zone).due.value_or("-"), "2024-05-07T07:00:00Z");
  EXPECT_EQ(parse_quick_text(emoji, {}, now, zone).due.value_or("-"), "2024-05-07T07:00:00Z");
  // Text that is not UTF-8 finds no pattern match, but its words still count.
  auto bad = parse_quick_text(bad_utf8, {}, now, zone);
  EXPECT_EQ(bad.due.value_or("-"), "2024-05-07T06:00:00Z");
  EXPECT_EQ(kind_name(bad.kind), std::string("event"));
}

}  // namespace
