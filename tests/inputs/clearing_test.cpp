// Update inputs: what an absent key, a null and a value give for every member a caller may send.
// The fields an edit form can empty take null as "empty it"; every other member keeps null as
// "not given". The positional form has no absent key, so there null never empties.
#include <gtest/gtest.h>

#include <functional>

#include "inputs/action.h"
#include "inputs/contact.h"
#include "inputs/event.h"
#include "inputs/interaction.h"
#include "inputs/project.h"
#include "inputs/read_cases.h"
#include "inputs/reminder.h"
#include "inputs/tag.h"

using namespace lumaret;

namespace {

// Checks what the update readers make of an absent key, a null and a value, for one table row per
// member. A row names its struct and member as text; the text picks an entry from a map, and that
// entry runs the reader and turns the member into a short string. The members are of different
// types, either std::optional or Clearable, and this string form is what lets one loop compare
// them all. Names must therefore be spelled the same in the case table and in the map. A second
// test checks the error texts for values of the wrong type.
std::string shown(const std::string& s) { return s; }
std::string shown(int64_t n) { return std::to_string(n); }
// Uses the same words as a JSON dump of a boolean, because the expected text for a flag comes from
// dump.
std::string shown(bool b) { return b ? "true" : "false"; }
// Turns the parsed kind back into its text, so that it can be compared with the JSON string of the
// case, such as cadence.
std::string shown(ReminderKind k) { return std::string(reminder_kind_text(k)); }
// Lists have their own format without quotes: ["t1","t2"] becomes [t1,t2]. The test formats the
// expected list with this same function.
std::string shown(const std::vector<std::string>& v) {
  std::string out = "[";
  // The text starts as a lone bracket of size 1, so t1 gets no comma; after it the text is [t1
  // with size 3, so t2 is put in as ,t2.
  for (const auto& s : v) out += (out.size() > 1 ? "," : "") + s;
  return out + "]";
}

// "-" not given, "null" emptied, else the value read.
template <class V>
std::string state(const std::optional<V>& o) {
  // An optional has only two states, so an absent key and a null look alike here and both give
  // "-".
  return o ? shown(*o) : "-";
}
template <class V>
std::string state(const Clearable<V>& c) {
  // The order matters: the stored value is dereferenced only after both the not-given and the
  // emptied state are ruled out.
  if (!c.given()) return "-";
  return c.clears() ? "null" : shown(*c.stored());
}

// Hides the concrete struct behind two callables, so that inputs of unrelated types can sit in one
// map.
struct Input {
  std::function<std::string(const Json&, const std::string& key)> state;  // a member's state, or the error
  // Gives the index of a key in the array form, or nothing for a key it does not know.
  std::function<std::optional<std::size_t>(std::string_view)> field;
  std::size_t positions;  // array length that carries every member a caller may send
};

// T is deduced from the reader and each M from a member pointer, so a single call can mix optional
// and Clearable members.
template <class T, class... M>
Input input(Result<T> (*read)(const Json&), std::optional<std::size_t> (*field)(std::string_view), std::size_t n,
            std::pair<const char*, M T::*>... members) {
  // Everything is captured by value, since the lambda is kept in a static map and outlives this
  // call along with its parameters.
  return {[=](const Json& j, const std::string& key) -> std::string {
            auto r = read(j);
            // A failed read comes back as text instead of stopping the test, so the comparison in
            // the caller fails and prints the reader's own message.
            if (!r.ok()) return "error: " + r.error_text();
            // This text stays if no listed name equals the key, so a misspelled row fails rather
            // than passing as not given. The fold below compares the key with each name in turn
            // and overwrites the text on a match; the void casts give both branches one type.
            std::string out = "<no member " + key + ">";
            ((key == members.first ? (void)(out = state((*r).*members.second)) : (void)0), ...);
            return out;
          },
          field, n};
}

// Builds the key text and the member pointer from one token, so the two cannot drift apart.
// decltype keeps the exact member type, which decides the overload of state that is called.
#define M(T, m) std::pair<const char*, decltype(&T::m)>(#m, &T::m)

// The map is built on the first call and lives until the program ends, so references to its
// entries stay valid.
const std::map<std::string, Input>& inputs() {
  // The number counts id plus the members listed: 11 and id make 12 for UpdateContactInput.
  // UpdateEventInput has 9 and id, so 10, although its full array form has 12 elements, because
  // the last two may be left off.
  static const std::map<std::string, Input> all{
      {"UpdateContactInput",
       input(read_update_contact_input, update_contact_input_field, 12, M(UpdateContactInput, nickname),
             M(UpdateContactInput, name), M(UpdateContactInput, company), M(UpdateContactInput, title),
             M(UpdateContactInput, address), M(UpdateContactInput, email), M(UpdateContactInput, phone),
             M(UpdateContactInput, wechat), M(UpdateContactInput, importance), M(UpdateContactInput, tag_ids),
             M(UpdateContactInput, keep_in_touch_cadence_days))},
      {"UpdateTagInput", input(read_update_tag_input, update_tag_input_field, 2, M(UpdateTagInput, name))},
      {"UpdateInteractionInput", input(read_update_interaction_input, update_interaction_input_field, 7,
                                       M(UpdateInteractionInput, contact_id), M(UpdateInteractionInput, action_id),
                                       M(UpdateInteractionInput, event_id), M(UpdateInteractionInput, occurred_at),
                                       M(UpdateInteractionInput, channel), M(UpdateInteractionInput, summary))},
      {"UpdateActionInput",
       input(read_update_action_input, update_action_input_field, 10, M(UpdateActionInput, title),
             M(UpdateActionInput, status), M(UpdateActionInput, priority), M(UpdateActionInput, category),
             M(UpdateActionInput, due_at), M(UpdateActionInput, contact_id), M(UpdateActionInput, project_id),
             M(UpdateActionInput, completed_at), M(UpdateActionInput, archived_at))},
      {"UpdateEventInput",
       input(read_update_event_input, update_event_input_field, 10, M(UpdateEventInput, title),
             M(UpdateEventInput, type), M(UpdateEventInput, start_at), M(UpdateEventInput, end_at),
             M(UpdateEventInput, location), M(UpdateEventInput, contact_id), M(UpdateEventInput, project_id),
             M(UpdateEventInput, reminder_lead_minutes), M(UpdateEventInput, archived_at))},
      {"UpdateReminderInput",
       input(read_update_reminder_input, update_reminder_input_field, 5, M(UpdateReminderInput, trigger_at),
             M(UpdateReminderInput, kind), M(UpdateReminderInput, dispatched), M(UpdateReminderInput, dismissed))},
      {"UpdateProjectInput",
       input(read_update_project_input, update_project_input_field, 7, M(UpdateProjectInput, title),
             M(UpdateProjectInput, stage), M(UpdateProjectInput, start_at), M(UpdateProjectInput, due_at),
             M(UpdateProjectInput, completed_at), M(UpdateProjectInput, archived_at))},
  };
  return all;
}

// A row is plain text, so members of any type fit in one table. The null column depends on the
// member's type: changing a member between std::optional and Clearable means changing its row as
// well.
struct Case {
  const char* input;
  const char* key;
  const char* value;  // JSON of a given value
  const char* null;   // what null gives in the keyed form: "null" (emptied) or "-" (not given)
};

// Every member a caller may send, with what its null means.
const Case kCases[] = {
    {"UpdateContactInput", "nickname", R"("阿李")", "-"},
    {"UpdateContactInput", "name", R"("李雷")", "null"},
    {"UpdateContactInput", "company", R"("ACME")", "null"},
    {"UpdateContactInput", "title", R"("")", "null"},
    {"UpdateContactInput", "address", R"("北京")", "null"},
    {"UpdateContactInput", "email", R"("a@b.c")", "null"},
    {"UpdateContactInput", "phone", R"("110")", "null"},
    {"UpdateContactInput", "wechat", R"("wx")", "null"},
    {"UpdateContactInput", "importance", R"("high")", "-"},
    {"UpdateContactInput", "tag_ids", R"(["t1","t2"])", "-"},
    {"UpdateContactInput", "keep_in_touch_cadence_days", "30", "-"},
    {"UpdateTagInput", "name", R"("朋友")", "-"},
    {"UpdateInteractionInput", "contact_id", R"("c1")", "-"},
    {"UpdateInteractionInput", "action_id", R"("a1")", "-"},
    {"UpdateInteractionInput", "event_id", R"("e1")", "-"},
    {"UpdateInteractionInput", "occurred_at", R"("2024-06-01T00:00:00.000Z")", "-"},
    {"UpdateInteractionInput", "channel", R"("电话")", "null"},
    {"UpdateInteractionInput", "summary", R"("聊了")", "-"},
    {"UpdateActionInput", "title", R"("t")", "-"},
    {"UpdateActionInput", "status", R"("open")", "-"},
    {"UpdateActionInput", "priority", "2", "-"},
    {"UpdateActionInput", "category", R"("工作")", "null"},
    {"UpdateActionInput", "due_at", R"("2024-06-01T00:00:00.000Z")", "null"},
    {"UpdateActionInput", "contact_id", R"("c1")", "null"},
    {"UpdateActionInput", "project_id", R"("p1")", "null"},
    {"UpdateActionInput", "completed_at", R"("2024-06-01T00:00:00.000Z")", "-"},
    {"UpdateActionInput", "archived_at", R"("2024-06-01T00:00:00.000Z")", "-"},
    {"UpdateEventInput", "title", R"("t")", "-"},
    {"UpdateEventInput", "type", R"("会议")", "-"},
    {"UpdateEventInput", "start_at", R"("2024-06-01T00:00:00.000Z")", "-"},
    {"UpdateEventInput", "end_at", R"("2024-06-01T01:00:00.000Z")", "null"},
    {"UpdateEventInput", "location", R"("会议室")", "null"},
    {"UpdateEventInput", "contact_id", R"("c1")", "null"},
    {"UpdateEventInput", "project_id", R"("p1")", "null"},
    {"UpdateEventInput", "reminder_lead_minutes", "15", "null"},
    {"UpdateEventInput", "archived_at", R"("2024-06-01T00:00:00.000Z")", "-"},
    {"UpdateReminderInput", "trigger_at", R"("2024-06-01T00:00:00.000Z")", "-"},
    {"UpdateReminderInput", "kind", R"("cadence")", "-"},
    {"UpdateReminderInput", "dispatched", "true", "-"},
    {"UpdateReminderInput", "dismissed", "false", "-"},
    {"UpdateProjectInput", "title", R"("t")", "-"},
    {"UpdateProjectInput", "stage", R"("进行中")", "-"},
    {"UpdateProjectInput", "start_at", R"("2024-06-01T00:00:00.000Z")", "null"},
    {"UpdateProjectInput", "due_at", R"("2024-06-01T00:00:00.000Z")", "null"},
    {"UpdateProjectInput", "completed_at", R"("2024-06-01T00:00:00.000Z")", "-"},
    {"UpdateProjectInput", "archived_at", R"("2024-06-01T00:00:00.000Z")", "-"},
};

TEST(UpdateInputs, AbsentNullAndValuePerMember) {
  for (const Case& k : kCases) {
    // The rows all run through the same assertions, so a failure needs this label, such as
    // UpdateTagInput.name, to tell which row it belongs to.
    SCOPED_TRACE(std::string(k.input) + "." + k.key);
    // at throws for a struct name that the map does not hold.
    const Input& in = inputs().at(k.input);
    const Json value = J(k.value);
    // The expected text must have the format that shown produces. A string is taken without
    // quotes, which dump would add; a list goes through shown; numbers and booleans are dumped, so
    // 30 stays 30.
    const std::string want_value = value.is_string()  ? value.get<std::string>()
                                   : value.is_array() ? shown(value.get<std::vector<std::string>>())
                                                      : value.dump();

    // Keyed form.
    EXPECT_EQ(in.state(J(R"({"id":"x"})"), k.key), "-");
    // A brace list of pairs that start with a string becomes a JSON object, here
    // {"id":"x","nickname":null} for the first row.
    EXPECT_EQ(in.state(Json{{"id", "x"}, {k.key, nullptr}}, k.key), k.null);
    EXPECT_EQ(in.state(Json{{"id", "x"}, {k.key, value}}, k.key), want_value);

    // Positional form: null keeps "not given", a value is read as in the keyed form.
    auto at = in.field(k.key);
    // The index is dereferenced below, so an unknown key has to stop the test here; the rows after
    // it are then not run.
    ASSERT_TRUE(at);
    Json arr = Json::array();
    arr.push_back("x");
    // Starts at 1 because position 0 already holds the id. With 2 positions, as for
    // UpdateTagInput, the array becomes ["x",null].
    for (std::size_t i = 1; i < in.positions; ++i) arr.push_back(nullptr);
    EXPECT_EQ(in.state(arr, k.key), "-");
    // Only this slot differs from null, so an index that disagreed with the reader's own order
    // would show up as a member that is still not given.
    arr[*at] = value;
    EXPECT_EQ(in.state(arr, k.key), want_value);
  }
}

// A member emptied by null still refuses a value of the wrong type with the usual text.
TEST(UpdateInputs, ClearableMembersKeepTheirTypeErrors) {
  // The id is left out on purpose of no case here being about it: update readers accept that, so
  // the type error is what surfaces. With two bad members, company is reported before email.
  expect_reads(read_update_contact_input,
               {{R"({"company":5})", "invalid type: integer `5`, expected a string"},
                {R"({"company":false,"email":[]})", "invalid type: boolean `false`, expected a string"}});
  // 15.0 is refused although it is whole, because it parses as a float. An object is called a map
  // in the error text.
  expect_reads(read_update_event_input,
               {{R"({"reminder_lead_minutes":"15"})", R"(invalid type: string "15", expected i64)"},
                {R"({"reminder_lead_minutes":15.0})", "invalid type: floating point `15.0`, expected i64"},
                {R"({"end_at":{}})", "invalid type: map, expected a string"}});
  expect_reads(read_update_interaction_input, {{R"({"channel":1})", "invalid type: integer `1`, expected a string"}});
  // An array is called a sequence in the error text.
  expect_reads(read_update_action_input, {{R"({"due_at":[]})", "invalid type: sequence, expected a string"}});
  expect_reads(read_update_project_input, {{R"({"start_at":0})", "invalid type: integer `0`, expected a string"}});
}

}  // namespace
