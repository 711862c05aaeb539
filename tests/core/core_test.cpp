#include <gtest/gtest.h>

#include <cmath>

#include "core/base64.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/sha256.h"
#include "core/sqlite.h"

using namespace lumaret;

TEST(JsonWriter, EscapesOnlyWhatMustBeEscaped) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"\x7f/", "\"\x7f/\""},
      {"中文", "\"中文\""},
      {"bad\xff\xfe", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"cut\xE4\xB8", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonWriter::quote(c.in), c.out) << c.in;
}

TEST(JsonWriter, KeepsMemberOrderAndCommas) {
  JsonWriter w;
  w.begin_object().field("b", int64_t{INT64_MIN}).field("a", std::optional<std::string>{});
  w.field_opt("skip", std::optional<std::string>{}).key("l").begin_array().value(true).value(int64_t{INT64_MAX});
  w.end_array().end_object();
  EXPECT_EQ(w.str(), "{\"b\":-9223372036854775808,\"a\":null,\"l\":[true,9223372036854775807]}");
}

TEST(JsonWriter, NumbersUseTheShortestPlainOrExponentForm) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {{1.0, "1.0"},
               {-2.5, "-2.5"},
               {0.1, "0.1"},
               {1e15, "1000000000000000.0"},
               {1e16, "1e16"},
               {1e300, "1e300"},
               {0.00001, "0.00001"},
               {1e-6, "1e-6"},
               {1.5e-7, "1.5e-7"},
               {-0.0, "-0.0"},
               {123456.789, "123456.789"}};
  for (const auto& c : cases) EXPECT_EQ(JsonWriter::format_double(c.in), c.out) << c.in;
  EXPECT_EQ(JsonWriter::format_double(std::nan("")), "null");
}

TEST(Clock, ParsesOffsetsAndFormatsUtcMillis) {
  auto t = clock::parse("2024-03-10T08:00:00.5+08:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(clock::format_utc(*t), "2024-03-10T00:00:00.500Z");
  EXPECT_EQ(clock::format_utc(*clock::parse("2024-03-10 01:02:03")), "2024-03-10T01:02:03.000Z");
  for (const char* bad : {"", "2024-03-10", "2024-13-01T00:00:00Z", "2024-02-30T00:00:00Z", "2024-03-10T00:00:00",
                          "2024-03-10T00:00:00+0800", "2024-03-10T00:00:00Zjunk"})
    EXPECT_FALSE(clock::parse(bad)) << bad;
}

TEST(Sqlite, SqlWithoutAStatementIsANoOpThroughEveryRoad) {
  auto c = std::move(sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)).value();
  for (std::string text : {"", "   \n", "-- only a comment", "/* c */ ;"}) {
    EXPECT_TRUE(c.execute(text).ok()) << text;
    auto n = c.query_int(text);
    ASSERT_FALSE(n.ok()) << text;
    EXPECT_EQ(n.error_text(), sql::kNoRows) << text;
    auto st = c.prepare(text);
    ASSERT_TRUE(st.ok()) << text;
    auto row = st->step();
    ASSERT_TRUE(row.ok()) << text << ": " << row.error_text();
    EXPECT_FALSE(*row) << text;
  }
  EXPECT_EQ(*c.query_int("SELECT 7"), 7);
}

TEST(Sqlite, ABindErrorTravelsWithAMovedStatement) {
  auto c = std::move(sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)).value();
  using Move = sql::Statement (*)(sql::Statement&);
  Move moves[] = {
      [](sql::Statement& s) { return sql::Statement(std::move(s)); },
      [](sql::Statement& s) {
        sql::Statement out;
        out = std::move(s);
        return out;
      },
  };
  for (Move move : moves) {
    auto st = std::move(c.prepare("SELECT ?1")).value();
    st.bind(2, int64_t{1});  // the statement has one parameter only
    sql::Statement moved = move(st);
    auto row = moved.step();
    ASSERT_FALSE(row.ok());
    EXPECT_EQ(row.error_text(), "column index out of range");
  }
}

// The kinds callers branch on come from SQLite's result codes, never from its texts: the disk's and
// the folder's refusals are I/O (a start on a full or read-only disk opens the file another way).
TEST(Sqlite, FailuresCarryTheirKind) {
  auto c = std::move(sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)).value();
  ASSERT_TRUE(c.exec("CREATE TABLE t (k TEXT PRIMARY KEY); INSERT INTO t VALUES ('a')").ok());
  auto ro = std::move(sql::Connection::open(":memory:", SQLITE_OPEN_READONLY)).value();
  auto bind_out_of_range = [&] {
    auto st = std::move(c.prepare("SELECT ?1")).value();
    st.bind(2, int64_t{1});
    return st.step().error();
  };
  struct Case {
    const char* what;
    Error error;
    ErrorKind kind;
  } cases[] = {
      {"no folder for the file", sql::Connection::open("/nonexistent-folder/x.db", SQLITE_OPEN_READWRITE).error(),
       ErrorKind::io},
      {"a write on a read-only connection", ro.exec("CREATE TABLE u (v)").error(), ErrorKind::io},
      {"a key taken", c.execute("INSERT INTO t VALUES ('a')").error(), ErrorKind::conflict},
      {"no row", c.query_int("SELECT 1 FROM t WHERE k = 'b'").error(), ErrorKind::not_found},
      {"bad SQL", c.exec("SELEKT 1").error(), ErrorKind::failed},
      {"a bind out of range", bind_out_of_range(), ErrorKind::failed},
  };
  for (const auto& k : cases) EXPECT_EQ(k.error.kind, k.kind) << k.what << ": " << k.error.text;
  // Context in front of a text keeps the cause's kind.
  Error wrapped = prefixed("读取失败: ", cases[0].error);
  EXPECT_EQ(wrapped.kind, ErrorKind::io);
  EXPECT_EQ(wrapped.text, "读取失败: " + cases[0].error.text);
}

TEST(Sqlite, AWriteScopeIsATransactionOnItsOwnAndASavepointInsideOne) {
  auto c = std::move(sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)).value();
  ASSERT_TRUE(c.exec("CREATE TABLE t (v TEXT)").ok());
  auto rows = [&] { return *c.query_int("SELECT count(*) FROM t"); };
  auto write = [&](const char* v, bool commit) {
    auto scope = sql::WriteScope::begin(c);
    ASSERT_TRUE(scope.ok()) << scope.error_text();
    ASSERT_TRUE(c.execute("INSERT INTO t VALUES (?1)", v).ok());
    if (commit) {
      ASSERT_TRUE(scope->commit().ok());
    }
  };

  write("kept", true);
  write("dropped", false);
  EXPECT_FALSE(c.in_transaction());
  EXPECT_EQ(rows(), 1);

  // Nested in someone else's transaction: a dropped scope undoes only its own writes, and a
  // committed one still goes with the outer transaction.
  ASSERT_TRUE(c.exec("BEGIN").ok());
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES ('outer')").ok());
  write("inner dropped", false);
  write("inner kept", true);
  ASSERT_TRUE(c.in_transaction());
  EXPECT_EQ(rows(), 3);
  ASSERT_TRUE(c.exec("ROLLBACK").ok());
  EXPECT_EQ(rows(), 1);
}

TEST(ErrorText, QuotedValuesAreCutAfter200CharactersOr600Bytes) {
  const std::string dots = "\xE2\x80\xA6";
  const std::string han = "\xE4\xBA\xBA";  // one character, three bytes
  // A family of four: four people joined by three zero-width joiners, 25 bytes and 7 characters.
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
      "\xE2\x80\x8D\xF0\x9F\x91\xA6";
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string families = times(family, 40);  // 280 characters, 1000 bytes
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), std::string(200, 'a') + dots},
      {times(han, 200), times(han, 200)},
      {times(han, 201), times(han, 200) + dots},
      {std::string(199, 'a') + han + "b", std::string(199, 'a') + han + dots},
      // A byte that starts no character counts as one and is never joined to its neighbours.
      {std::string(199, 'a') + "\xE4\xBA" + "bc", std::string(199, 'a') + "\xE4" + dots},
      // 200 characters of emoji would be 800 bytes: the cut comes at 600, between two characters.
      {times("\xF0\x9F\x98\x80", 201), times("\xF0\x9F\x98\x80", 150) + dots},
      {families, families.substr(0, 600) + dots},  // 24 whole families
  };
  for (const auto& c : cases) EXPECT_EQ(clip_quoted(c.in), c.want) << c.in.size();
  for (const auto& c : cases) EXPECT_LE(clip_quoted(c.in).size(), 603u) << c.in.size();
  EXPECT_EQ(printable_name(std::string("a\0b", 3)), "a\\u{0}b");
  // The bound is on the written form: 120 escapes of five bytes make 600.
  EXPECT_EQ(printable_name(std::string(300, '\0')), times("\\u{0}", 120) + dots);
  EXPECT_EQ(quote_debug(std::string(300, '\x01')), "\"" + times("\\u{1}", 120) + dots + "\"");
  EXPECT_EQ(quote_debug(families).size(), 605u);
}

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"h", "aA=="}, {"hi", "aGk="}, {"hi!", "aGkh"}, {std::string("\xff\xfe\x00\x3e", 4), "//4APg=="},
  };
  for (const auto& [raw, text] : cases) EXPECT_EQ(lumaret::encode_base64(raw), text) << text;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (size_t n : {all.size(), all.size() - 1, all.size() - 2}) {
    auto back = lumaret::decode_base64(lumaret::encode_base64(all.substr(0, n)));
    ASSERT_TRUE(back.ok()) << n;
    EXPECT_EQ(*back, all.substr(0, n));
  }
}

// Known digests (a NUL and a high byte among them): a swapped nibble, a cut at a NUL or a digest of
// the wrong length shows as a mismatch, which the server would take for a damaged file.
TEST(Sha256, HexDigestsMatchKnownValues) {
  struct Case {
    std::string bytes, want;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string("\0\xff", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.bytes), c.want) << c.bytes.size();
}
