// The shared reading rules: value descriptions, value rules, keyed and positional forms, the
// duplicate-aware parses, and the command layer's argument lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json_reader.h"
#include "framework/command.h"
#include "inputs/cursor.h"
#include "inputs/notification.h"
#include "inputs/project.h"
#include "read_cases.h"

using namespace lumaret;

// Works through the reading rules from the smallest piece upward: how values are worded, how
// single values are read, then whole records, duplicate-aware parses, cursors and command
// arguments. The error texts build on each other: the wording of a described value appears inside
// value errors, record readers pass those on unchanged, and the command layer puts the argument
// and command name in front. A change of wording low down therefore breaks expectations in many
// later tests. The tests share no state and can run in any order.
TEST(Describe, FloatsUseShortestFormWithPointOrExponent) {
  // The rows sit on both sides of the switch to exponent form: 1e15 is still written out and 1e16
  // is not, 0.00001 is written out and 1e-6 is not. Whole numbers written out keep ".0", which
  // sets them apart from integers in messages.
  struct {
    double in;
    const char* out;
  } cases[] = {
      {5.0, "5.0"},
      {5.5, "5.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e20, "1e20"},
      {1.5e17, "1.5e17"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::nan(""), "NaN"},
      {-INFINITY, "-inf"},
  };
  // The comparison is on text because the doubles would not do: NaN equals nothing, and -0.0
  // equals 0.0.
  for (const auto& c : cases) EXPECT_EQ(format_float(c.in), c.out) << c.out;
}

TEST(Describe, EveryKindOfValue) {
  struct {
    const char* json;
    const char* out;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"42", "integer `42`"},
      {"-7", "integer `-7`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"5.0", "floating point `5.0`"},
      {"1e2", "floating point `100.0`"},
      {"1E20", "floating point `1e20`"},
      {"-1e-7", "floating point `-1e-7`"},
      {R"("x")", R"(string "x")"},
      {R"("")", R"(string "")"},
      {R"("q\"b\\s/")", R"(string "q\"b\\s/")"},
      {R"("\n\r\t\b\f\u0000\u001b\u007f\u0085")", R"(string "\n\r\t\u{8}\u{c}\u{0}\u{1b}\u{7f}\u{85}")"},
      {R"("中文 é ")", R"(string "中文 é ")"},
      {"[]", "sequence"},
      {"[1,2]", "sequence"},
      {"{}", "map"},
      {R"({"a":1})", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_value(J(c.json)), c.out) << c.json;
  // This goes straight to quote_debug because the JSON parser rejects invalid UTF-8. The stray
  // byte 0xff comes out as the replacement character U+FFFD.
  EXPECT_EQ(quote_debug("bad\xff"), "\"bad\xEF\xBF\xBD\"");
}

TEST(ValueRules, TextIntegerBooleanSequence) {
  // Numbers are not turned into text, and an empty text is a valid one. Rules against blank values
  // have to live elsewhere.
  expect_reads(read_text, {
                              {R"("")", ""},
                              {R"(" a ")", ""},
                              {"null", "invalid type: null, expected a string"},
                              {"5", "invalid type: integer `5`, expected a string"},
                              {"[]", "invalid type: sequence, expected a string"},
                          });
  // Two kinds of overflow give two messages. 9223372036854775808 still fits an unsigned 64-bit
  // integer, so it is an integer with an invalid value. 18446744073709551616 fits no integer type,
  // so the parser makes it a double and the type is wrong. Below the minimum there is no wider
  // integer, so that goes straight to a double. A whole float such as 5.0 is refused too.
  expect_reads(read_i64,
               {
                   {"-1", ""},
                   {"9223372036854775807", ""},
                   {"-9223372036854775808", ""},
                   {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
                   {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
                   {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected i64"},
                   {"-9223372036854775809", "invalid type: floating point `-9.223372036854776e18`, expected i64"},
                   {"5.0", "invalid type: floating point `5.0`, expected i64"},
                   {"5.5", "invalid type: floating point `5.5`, expected i64"},
                   {"1e2", "invalid type: floating point `100.0`, expected i64"},
                   {R"("10")", R"(invalid type: string "10", expected i64)"},
                   {"true", "invalid type: boolean `true`, expected i64"},
                   {"null", "invalid type: null, expected i64"},
               });
  // The table sees only error texts, so the lowest value is checked here to arrive intact.
  EXPECT_EQ(read_i64(J("-9223372036854775808")).value(), std::numeric_limits<int64_t>::min());
  // There is no truthiness: 0 and the text "true" are type errors.
  expect_reads(read_bool, {
                              {"false", ""},
                              {"0", "invalid type: integer `0`, expected a boolean"},
                              {R"("true")", R"(invalid type: string "true", expected a boolean)"},
                          });
  // The first bad element ends the read, so the null is reported and the 3 after it is not.
  expect_reads(ValueRule<std::vector<std::string>>::read,
               {
                   {"[]", ""},
                   {R"(["a","b"])", ""},
                   {R"(["a",null,3])", "invalid type: null, expected a string"},
                   {R"("a")", R"(invalid type: string "a", expected a sequence)"},
                   {"{}", "invalid type: map, expected a sequence"},
               });
}

TEST(ValueRules, UnitVariantNames) {
  const std::string_view one[] = {"a"}, two[] = {"a", "b"}, three[] = {"a", "b", "c"};
  // The wording depends on how many names exist: one stands alone, two are joined by "or", three
  // follow "one of", and an empty list has a sentence of its own.
  EXPECT_EQ(unknown_variant_text("x", one), "unknown variant `x`, expected `a`");
  EXPECT_EQ(unknown_variant_text("x", two), "unknown variant `x`, expected `a` or `b`");
  EXPECT_EQ(unknown_variant_text("x", three), "unknown variant `x`, expected one of `a`, `b`, `c`");
  EXPECT_EQ(unknown_variant_text("x", {}), "unknown variant `x`, there are no variants");
}

// ListProjectsParams stands for every record here: the rules are the same for all of them.
TEST(Records, KeyedFormRulesAndErrorOrder) {
  // Keys match by exact case, so "Limit" with a text value is skipped like any unknown key,
  // although limit itself must be an integer. Null is fine for the optional template and limit;
  // for user_id it is a wrong type, not a missing field.
  expect_reads(read_list_projects_params,
               {
                   {"null", "invalid type: null, expected struct ListProjectsParams"},
                   {R"("x")", R"(invalid type: string "x", expected struct ListProjectsParams)"},
                   {"3", "invalid type: integer `3`, expected struct ListProjectsParams"},
                   {"{}", "missing field `user_id`"},
                   {R"({"user_id":"u"})", ""},
                   {R"({"user_id":null})", "invalid type: null, expected a string"},
                   // "limit" sorts before "user_id", whatever order the sender wrote them in.
                   {R"({"user_id":5,"limit":"10"})", R"(invalid type: string "10", expected i64)"},
                   {R"({"limit":"10","user_id":5})", R"(invalid type: string "10", expected i64)"},
                   {R"({"user_id":5})", "invalid type: integer `5`, expected a string"},
                   // a wrong value is reported before a missing key
                   {R"({"limit":true})", "invalid type: boolean `true`, expected i64"},
                   {R"({"user_id":"u","Limit":"x","zzz":[],"":null})", ""},
                   {R"({"user_id":"u","template":null,"limit":null})", ""},
                   {R"({"user_id":"u","limit":5.5})", "invalid type: floating point `5.5`, expected i64"},
                   {R"({"user_id":"u","limit":5.0})", "invalid type: floating point `5.0`, expected i64"},
                   {R"({"user_id":"u","limit":-1})", ""},
               });
  // Both "Limit" and "limit" are sent, and the result must come from the second. An empty stage
  // stays a present, empty text, while a null template gives no value.
  auto r = read_list_projects_params(J(R"({"user_id":"u","Limit":7,"template":null,"stage":"","limit":-1})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->user_id, "u");
  EXPECT_FALSE(r->template_);
  EXPECT_EQ(r->stage, "");
  EXPECT_EQ(r->limit, -1);
  // The last of two equal keys in JSON text is the one the command road sees.
  EXPECT_EQ(read_list_projects_params(J(R"({"user_id":1,"user_id":"u"})"))->user_id, "u");
}

TEST(Records, PositionalFormLengths) {
  // Being optional does not shorten an array: {"user_id":"u"} reads, but ["u"] fails at index 1.
  // With too few elements the length names the first place that could not be filled; with too many
  // it is the size of the array.
  expect_reads(read_list_projects_params,
               {
                   {R"(["u",null,null,null,null])", ""},
                   {R"(["u","general","s","all",3])", ""},
                   {"[]", "invalid length 0, expected struct ListProjectsParams with 5 elements"},
                   {R"(["u"])", "invalid length 1, expected struct ListProjectsParams with 5 elements"},
                   {R"(["u",null,null,null])", "invalid length 4, expected struct ListProjectsParams with 5 elements"},
                   {R"(["u",null,null,null,null,null])", "invalid length 6, expected fewer elements in array"},
                   // a bad member is reported before the array's excess length
                   {R"(["u",null,null,null,"x",null])", R"(invalid type: string "x", expected i64)"},
                   {R"([null,null,null,null,null])", "invalid type: null, expected a string"},
               });
  // A defaulted first member may be left off; the next one may not.
  expect_reads(read_update_project_input,
               {
                   {"{}", ""},
                   {"[]", "invalid length 1, expected struct UpdateProjectInput with 7 elements"},
                   {R"({"id":null})", "invalid type: null, expected a string"},
               });
  // That {} reads is known from the table; this shows the defaulted id is an empty text.
  EXPECT_EQ(read_update_project_input(J("{}"))->id, "");
  // Missing members are named in declaration order.
  expect_reads(read_schedule_args, {
                                       {"{}", "missing field `trigger_at`"},
                                       {R"({"trigger_at":"t","title":"","body":""})", "missing field `tag`"},
                                   });
}

TEST(Records, OperationsNamedAfterTheInput) {
  // These are the pieces the reader offers separately: the expected-type wording, the lookup from
  // key to position, and one function per form.
  EXPECT_EQ(list_projects_params_expecting(), "struct ListProjectsParams");
  // Positions count from 0 in declaration order, so limit, the last of five, is 4. A name in the
  // wrong case has no position, which is why such a key is ignored.
  EXPECT_EQ(list_projects_params_field("limit"), std::optional<std::size_t>(4));
  EXPECT_EQ(list_projects_params_field("template"), std::optional<std::size_t>(1));
  EXPECT_EQ(list_projects_params_field("Limit"), std::nullopt);
  EXPECT_EQ(outcome(list_projects_params_from_map(J("{}"))), "missing field `user_id`");
  EXPECT_EQ(outcome(list_projects_params_from_seq(J(R"(["u"])"))),
            "invalid length 1, expected struct ListProjectsParams with 5 elements");
  // The map function does not fall back to the positional form: an array handed to it is a type
  // error.
  EXPECT_EQ(outcome(list_projects_params_from_map(J("[]"))),
            "invalid type: sequence, expected struct ListProjectsParams");
}

TEST(Records, DuplicateAwareSource) {
  // A parsed nlohmann object holds one value per key, so a repeat would be gone before a reader
  // saw it. These rows start from text and go through a list of pairs instead.
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"user_id":"u","user_id":"v"})", "duplicate field `user_id`"},
      {R"({"limit":1,"user_id":"u","limit":2})", "duplicate field `limit`"},
      // the first of two equal keys is read first: its bad value wins over the duplicate
      {R"({"limit":"x","limit":2,"user_id":"u"})", R"(invalid type: string "x", expected i64)"},
      // a smaller key's bad value is reported before a larger key's duplicate
      {R"({"user_id":"u","user_id":"v","stage":1})", "invalid type: integer `1`, expected a string"},
      // keys that name no member may repeat
      {R"({"x":1,"x":2,"user_id":"u"})", ""},
      {R"({"user_id":"u","template":{"a":[1,{"b":null}]}})", "invalid type: map, expected a string"},
      {"{}", "missing field `user_id`"},
  };
  for (const auto& c : cases) {
    auto e = parse_keyed_entries(c.text);
    // Parsing must succeed even with repeated keys; the repeat is reported later, when the entries
    // are read as a record.
    ASSERT_TRUE(e.ok()) << c.text << ": " << e.error_text();
    EXPECT_EQ(outcome(list_projects_params_from_entries(*e)), c.want) << c.text;
  }
  // Entries keep the order and repeats of the text, here b, a, b. That holds for the top level
  // only: the inner object keeps the last of its two c values.
  auto e = parse_keyed_entries(R"({"b":[1,{"c":"d","c":"e"}],"a":null,"b":2.5})");
  ASSERT_TRUE(e.ok());
  ASSERT_EQ(e->size(), 3u);
  EXPECT_EQ(e->at(0).first, "b");
  EXPECT_EQ(e->at(0).second.dump(), R"([1,{"c":"e"}])");
  EXPECT_EQ(e->at(2).second.dump(), "2.5");
  // Only a complete object is accepted. Other JSON values, trailing text, unfinished input and
  // empty input all fail.
  for (const char* bad : {"[]", "1", "\"s\"", "{", R"({"a":1} x)", R"({"a":})", ""})
    EXPECT_FALSE(parse_keyed_entries(bad).ok()) << bad;
}

// The strict parse behind the server's answers: a repeated key at any depth is refused, a syntax
// error wins over a repeat, and equal keys in sibling objects are no repeat.
TEST(StrictJson, RepeatedKeysAtAnyDepth) {
  // Repeats are judged per object, so k may appear in two siblings and again in their parent. With
  // several repeats the one completed first in the text is reported: c inside b comes before the
  // second a.
  struct {
    const char* text;
    const char* want;  // "ok", the exact error, or a prefix ending in "..."
  } cases[] = {
      {R"({"a":1,"b":{"c":1,"c":2}})", "duplicate field `c`"},
      {R"({"b":{"c":1,"c":2},"a":1,"a":2})", "duplicate field `c`"},
      {R"([{"k":1,"k":1}])", "duplicate field `k`"},
      {R"({"x":[{"k":1},{"k":2}],"k":3})", "ok"},
      {R"("just a text")", "ok"},
      {R"({"a":1,"a":2)", "[json.exception.parse_error..."},
      {R"({"a":1} x)", "[json.exception.parse_error..."},
      {"", "[json.exception.parse_error..."},
  };
  for (const auto& c : cases) {
    auto r = parse_strict_json(c.text);
    const std::string got = r.ok() ? "ok" : r.error_text();
    std::string want = c.want;
    // A trailing "..." marks a prefix match. The three dots are cut off and the same number of
    // leading characters is compared, which leaves the rest of the JSON library's message, such as
    // the position, unpinned.
    if (want.ends_with("...")) {
      want.resize(want.size() - 3);
      EXPECT_EQ(got.substr(0, want.size()), want) << c.text;
    } else {
      EXPECT_EQ(got, want) << c.text;
    }
  }
  // A clean parse must not alter values: the largest unsigned 64-bit integer stays exact instead
  // of becoming a float. The dump lists keys sorted, so n moves to the end.
  auto v = parse_strict_json(R"({"n":18446744073709551615,"f":1.5,"l":[true,null,{"s":"t"}]})");
  ASSERT_TRUE(v.ok()) << v.error_text();
  EXPECT_EQ(v->dump(), R"({"f":1.5,"l":[true,null,{"s":"t"}],"n":18446744073709551615})");
}

TEST(Cursor, SplitsAtTheLastComma) {
  // Splitting at the last comma lets the sort value contain commas, but not the id: "a,b,c" gives
  // "a,b" and "c". Either half may be empty, as long as there is a comma.
  struct {
    const char* in;
    const char* first;
    const char* id;
  } cases[] = {
      {"2024-01-01T00:00:00.000Z,abc", "2024-01-01T00:00:00.000Z", "abc"},
      {"a,b,c", "a,b", "c"},
      {",", "", ""},
      {"x,", "x", ""},
  };
  for (const auto& c : cases) {
    auto r = split_cursor(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(r->updated_at, c.first);
    EXPECT_EQ(r->id, c.id);
  }
  EXPECT_EQ(outcome(split_cursor("nocomma")),
            "invalid cursor \"nocomma\": expected a sort value and an id joined by a comma");
  EXPECT_FALSE(split_cursor("").ok());
  // The error quotes only the first 200 characters of a long cursor and then an ellipsis, the
  // three bytes E2 80 A6, so huge input does not make a huge message.
  EXPECT_EQ(outcome(split_cursor(std::string(100000, 'n'))),
            "invalid cursor \"" + std::string(200, 'n') +
                "\xE2\x80\xA6\": expected a sort value and an id joined by a comma");
}

namespace {
// Bundles a command call with the state it is built from. The state must be declared first,
// because members are initialised in declaration order and the call's constructor takes it.
struct Call {
  AppState state;
  CommandCall call;
  // A null args leaves the call without any JSON, which goes with the bytes flag for a payload
  // that is not JSON.
  Call(const char* cmd, const char* args, bool bytes = false)
      : call(cmd, args ? std::make_shared<const nlohmann::json>(J(args)) : nullptr, bytes, state) {}
};
}  // namespace

TEST(CommandArgs, PlainArgumentKinds) {
  const std::string cmd = "invalid args `k` for command `c`: ";
  struct {
    const char* args;
    const char* kind;
    std::string want;
  } cases[] = {
      {R"({"k":"v","x":1})", "text", ""},
      {R"({})", "text", cmd + "command c missing required key k"},
      {R"({"K":"v"})", "text", cmd + "command c missing required key k"},
      {R"({"k":null})", "text", cmd + "invalid type: null, expected a string"},
      {R"(["k"])", "text", cmd + "command c missing required key k"},
      {R"({})", "opt_text", ""},
      {R"({"k":null})", "opt_text", ""},
      {R"({"k":1})", "opt_text", cmd + "invalid type: integer `1`, expected a string"},
      {R"("k")", "opt_text", ""},
      {R"({"k":-3})", "opt_int", ""},
      {R"({"k":null})", "opt_int", ""},
      {R"({"k":2.5})", "opt_int", cmd + "invalid type: floating point `2.5`, expected i64"},
      {R"({"k":9223372036854775808})", "opt_int", cmd + "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"k":true})", "opt_bool", ""},
      {R"({"k":"true"})", "opt_bool", cmd + R"(invalid type: string "true", expected a boolean)"},
      {R"({"k":[]})", "texts", ""},
      {R"({"k":null})", "texts", cmd + "invalid type: null, expected a sequence"},
      {R"({"k":["a",1]})", "texts", cmd + "invalid type: integer `1`, expected a string"},
      {R"({})", "texts", cmd + "command c missing required key k"},
      {R"({"k":null})", "value", ""},
      {R"({})", "value", cmd + "command c missing required key k"},
  };
  for (const auto& c : cases) {
    Call call("c", c.args);
    const auto& cc = call.call;
    // The kind column picks the accessor under test. A new kind needs its own line below, since
    // got stays empty until one of them matches.
    std::string kind = c.kind, got;
    if (kind == "text") got = outcome(cc.text("k"));
    if (kind == "opt_text") got = outcome(cc.opt_text("k"));
    if (kind == "opt_int") got = outcome(cc.opt_int("k"));
    if (kind == "opt_bool") got = outcome(cc.opt_bool("k"));
    if (kind == "texts") got = outcome(cc.texts("k"));
    if (kind == "value") got = outcome(cc.value("k"));
    EXPECT_EQ(got, c.want) << c.kind << " " << c.args;
  }
  // Null and absent optional arguments are both not given; values come through.
  Call call("c", R"({"i":-3,"b":false,"s":"","l":["x","y"]})");
  EXPECT_EQ(call.call.opt_int("i").value(), std::optional<int64_t>(-3));
  // False and the empty text are real values and must not collapse into "not given", which the
  // absent key "none" shows as an empty optional.
  EXPECT_EQ(call.call.opt_bool("b").value(), std::optional<bool>(false));
  EXPECT_EQ(call.call.opt_text("s").value(), std::optional<std::string>(""));
  EXPECT_EQ(call.call.opt_text("none").value(), std::nullopt);
  EXPECT_EQ(call.call.texts("l").value(), (std::vector<std::string>{"x", "y"}));
}

TEST(CommandArgs, BytesPayloadFailsEveryKey) {
  // With a bytes payload there are no keys to look up, so even the optional accessors fail rather
  // than report "not given".
  Call call("c", nullptr, true);
  const std::string want =
      "invalid args `k` for command `c`: command c expected a value for key k but the IPC call used a bytes payload";
  EXPECT_EQ(outcome(call.call.text("k")), want);
  EXPECT_EQ(outcome(call.call.opt_text("k")), want);
  EXPECT_EQ(outcome(call.call.opt_int("k")), want);
  EXPECT_EQ(outcome(call.call.opt_bool("k")), want);
  EXPECT_EQ(outcome(call.call.texts("k")), want);
  EXPECT_EQ(outcome(call.call.value("k")), want);
}

TEST(CommandArgs, RecordArgumentsAreWrapped) {
  // The text after this prefix is exactly what the plain record reader gives, so the wrapper adds
  // the place of the error and leaves its wording alone.
  const std::string pre = "invalid args `params` for command `list_projects`: ";
  struct {
    const char* args;
    std::string want;
  } cases[] = {
      {R"({})", pre + "command list_projects missing required key params"},
      {R"({"params":null})", pre + "invalid type: null, expected struct ListProjectsParams"},
      {R"({"params":"x"})", pre + R"(invalid type: string "x", expected struct ListProjectsParams)"},
      {R"({"params":{}})", pre + "missing field `user_id`"},
      {R"({"params":{"user_id":"u"},"extra":1})", ""},
  };
  for (const auto& c : cases) {
    Call call("list_projects", c.args);
    // The function is given just the call and looks up "params" itself. Other arguments, such as
    // "extra", do not disturb it.
    EXPECT_EQ(outcome(read_list_projects_params_arg(call.call)), c.want) << c.args;
  }
  // The key that holds the record differs per input: "args" here and "input" below, and the
  // message names the one that was used.
  Call sched("schedule_notification", R"({"args":{"trigger_at":"t","title":"","body":""}})");
  EXPECT_EQ(outcome(read_schedule_args_arg(sched.call)),
            "invalid args `args` for command `schedule_notification`: missing field `tag`");
  // The positional form also works inside an argument: "p" fills project_id, and contact_id at
  // index 1 is absent, hence length 1.
  Call add("add_project_contact", R"({"input":["p"]})");
  EXPECT_EQ(outcome(read_add_project_contact_input_arg(add.call)),
            "invalid args `input` for command `add_project_contact`: invalid length 1, expected struct "
            "AddProjectContactInput with 3 elements");
}
