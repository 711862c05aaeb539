// Inputs of the contact commands.
#include <gtest/gtest.h>

#include "inputs/contact.h"
#include "read_cases.h"

using namespace lumaret;

// Checks how the contact readers treat list parameters, new contacts and updates. Tables of JSON
// texts with their expected errors come first in each part, then accepted inputs are read directly
// to look at defaults and stored values. The readers share the object and array forms but differ
// in what may be missing: the list parameters have defaults for sort_by and limit, while an update
// may even lack its id.
TEST(ContactInputs, ListContactsParams) {
  // A default replaces a missing key, not a null, so sort_by and limit refuse null while tag_id,
  // search and cursor take it. In the array form the reported length is the first position that
  // cannot be filled: with 4 elements, positions 4 and 5 take their defaults and cursor at 6
  // fails, so the error says 6. With 3 elements nothing can stand in for position 3, so it says 3.
  expect_reads(
      read_list_contacts_params,
      {
          {"null", "invalid type: null, expected struct ListContactsParams"},
          {"{}", "missing field `user_id`"},
          {R"({"user_id":"u"})", ""},
          {R"({"user_id":"u","sort_by":null})", "invalid type: null, expected a string"},
          {R"({"user_id":"u","limit":null})", "invalid type: null, expected i64"},
          {R"({"user_id":"u","limit":20.5})", "invalid type: floating point `20.5`, expected i64"},
          {R"({"user_id":"u","limit":1e3})", "invalid type: floating point `1000.0`, expected i64"},
          {R"({"user_id":"u","limit":1000000,"tag_id":null,"search":null,"cursor":null})", ""},
          // array form: only sort_by and limit may stand in for a missing element, and cursor follows them
          {R"(["u",null,null,null,"nickname",5,null])", ""},
          {R"(["u",null,null,null,null,5,null])", "invalid type: null, expected a string"},
          {R"(["u",null,null])", "invalid length 3, expected struct ListContactsParams with 7 elements"},
          {R"(["u",null,null,null])", "invalid length 6, expected struct ListContactsParams with 7 elements"},
          {R"(["u",null,null,null,"x"])", "invalid length 6, expected struct ListContactsParams with 7 elements"},
          {R"(["u",null,null,null,"x",1])", "invalid length 6, expected struct ListContactsParams with 7 elements"},
          {R"(["u",null,null,null,"x",1,null,null])", "invalid length 8, expected fewer elements in array"},
      });
  auto d = read_list_contacts_params(J(R"({"user_id":"u","search":""})"));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->sort_by, "last_interaction_at");
  // With no limit key the reader fills in 20, just as sort_by falls back to last_interaction_at.
  EXPECT_EQ(d->limit, 20);
  EXPECT_EQ(d->search, "");
  EXPECT_FALSE(d->tag_id);
  EXPECT_FALSE(d->cursor);
  // Given values replace the defaults unchanged: the reader does no range check on -3 and does not
  // split the cursor at its comma.
  auto a = read_list_contacts_params(J(R"(["u","t","s","high","",-3,"c,1"])"));
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->sort_by, "");
  EXPECT_EQ(a->limit, -3);
  EXPECT_EQ(a->cursor, "c,1");
}

TEST(ContactInputs, CreateAndUpdate) {
  // Null is fine for tag_ids as a whole but not for an element inside it. The key nickName differs
  // from nickname only in case, counts as unknown, and its number is not checked.
  expect_reads(
      read_create_contact_input,
      {
          {R"("x")", R"(invalid type: string "x", expected struct CreateContactInput)"},
          {"{}", "missing field `user_id`"},
          {R"({"user_id":"u"})", "missing field `nickname`"},
          // a wrong type under a given key comes before a missing key
          {R"({"name":5})", "invalid type: integer `5`, expected a string"},
          // among several bad keys the smallest one wins
          {R"({"user_id":"u","nickname":"n","name":1,"email":2})", "invalid type: integer `2`, expected a string"},
          {R"({"user_id":"u","nickname":"n","tag_ids":"t"})", R"(invalid type: string "t", expected a sequence)"},
          {R"({"user_id":"u","nickname":"n","tag_ids":["a",null]})", "invalid type: null, expected a string"},
          {R"({"user_id":"u","nickname":"n","keep_in_touch_cadence_days":"45"})",
           R"(invalid type: string "45", expected i64)"},
          {R"({"user_id":"u","nickname":"","tag_ids":null,"importance":null,"nickName":1})", ""},
          {R"(["u","n",null,null,null,null,null,null,null,null,null,null])", ""},
          {R"(["u","n",null,null,null,null,null,null,null,null,null])",
           "invalid length 11, expected struct CreateContactInput with 12 elements"},
          {R"(["u","n",null,null,null,null,null,null,null,null,null,null,null])",
           "invalid length 13, expected fewer elements in array"},
      });
  // A negative cadence is stored as it is; only the type is checked at this stage.
  auto c = read_create_contact_input(
      J(R"({"user_id":"u","nickname":"n","tag_ids":["a","b"],"keep_in_touch_cadence_days":-5,"wechat":""})"));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->tag_ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(c->keep_in_touch_cadence_days, -5);
  EXPECT_EQ(c->wechat, "");
  EXPECT_FALSE(c->importance);

  // [] and ["c"] give the same error: a missing id is tolerated, so both fail at position 1.
  expect_reads(read_update_contact_input,
               {
                   {"{}", ""},
                   {R"({"id":null})", "invalid type: null, expected a string"},
                   {R"({"id":"c","company":null,"tag_ids":[]})", ""},
                   {"[]", "invalid length 1, expected struct UpdateContactInput with 12 elements"},
                   {R"(["c"])", "invalid length 1, expected struct UpdateContactInput with 12 elements"},
                   {R"(["c",null,null,null,null,null,null,null,null,null,[],0])", ""},
               });
  // Tells three outcomes apart: company is emptied by null, title and tag_ids hold given values,
  // and the cadence was never sent.
  auto u = read_update_contact_input(J(R"({"id":"c","company":null,"title":"","tag_ids":[]})"));
  ASSERT_TRUE(u.ok());
  EXPECT_TRUE(u->company.clears());
  EXPECT_EQ(u->title, "");
  // An unset optional would not equal an empty list, so this shows that [] counts as given.
  EXPECT_EQ(u->tag_ids, std::vector<std::string>{});
  EXPECT_FALSE(u->keep_in_touch_cadence_days);
}
