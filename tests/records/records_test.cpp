/*
 * Pins the exact JSON text of the stored records, including key order, and the text form of
 * reminder kinds. Small builders give records with few optional members set; the tests copy these,
 * fill in more members and compare the output with a literal. The central rule is how an absent
 * value appears: some keys are written as null and others are left out, and this is fixed per key.
 * Further tests cover string escaping, list punctuation and the refusal of unknown kind texts.
 */
#include <gtest/gtest.h>

#include <climits>

#include "records.h"

using namespace lumaret;

namespace {

Tag friend_tag() {
  return Tag{.id = "t1", .user_id = "u", .name = "朋友", .color = "#10b981", .created_at = "2024-01-01 00:00:00"};
}

// Leaves the optional members unset, so its golden text shows their absent form: null for single
// values and [] for tags. The cadence and avatar keys are written as null too, not dropped.
Contact bare_contact() {
  return Contact{.id = "c1",
                 .user_id = "u",
                 .nickname = "小明",
                 .importance = "medium",
                 .last_interaction_at = "t0",
                 .created_at = "t1",
                 .updated_at = "t2"};
}

// The counterpart of the bare contact: the members left unset there are filled here, while the
// nickname is cleared. Between them, the nickname and the optional members are seen both present
// and null.
Contact full_contact() {
  Contact c = bare_contact();
  c.nickname.reset();  // older rows may hold NULL here
  c.name = "N";
  c.company = "Co";
  c.title = "T";
  c.address = "A";
  c.email = "e@x";
  c.phone = "1";
  c.wechat = "w";
  c.keep_in_touch_cadence_days = 30;
  c.deleted_at = "t3";
  // The second tag has no colour but a deletion time, the reverse of the first, so both nullable
  // tag keys are seen in both states inside a nested list.
  c.tags = {friend_tag(), Tag{.id = "t2", .user_id = "u", .name = "x", .created_at = "c", .deleted_at = "d"}};
  c.avatar_storage_key = "media/a.png";
  c.avatar_mime = "image/png";
  // Zero is a present value and must be written as 0, not null. A writer that tested the number
  // itself instead of its presence would fail here.
  c.avatar_width = 0;
  // This is 2 to the power 32, one more than an unsigned 32-bit integer can hold. Narrowing it to
  // 32 bits would write 0.
  c.avatar_height = 4294967296;
  c.avatar_alt_text = "alt";
  return c;
}

// Names no contact or project, so the output must keep contact_id and project_id as null but have
// no contact_nickname or project_title key at all.
Event bare_event() {
  return Event{.id = "e1",
               .user_id = "u",
               .title = "会",
               .type = "meeting",
               .start_at = "s",
               .created_at = "c",
               .updated_at = "u2"};
}

// The empty storage_key is deliberate input: it must appear as "" because the key is always part
// of the eight written here. The unset members, such as width and sha256, are omitted instead of
// written as null.
MediaItem bare_media() {
  return MediaItem{.id = "m1",
                   .user_id = "u",
                   .kind = "avatar",
                   .owner_type = "contact",
                   .owner_id = "c1",
                   .mime = "image/png",
                   .size_bytes = 12,
                   .storage_key = ""};
}

// One row of the golden table. got is filled while the table is being built, so the records must
// be complete before that point; changing one afterwards has no effect on its row.
struct Golden {
  const char* name;
  std::string got;
  std::string want;
};

}  // namespace

// Records are varied by copying a bare one and setting members on the copy, so the bare form stays
// intact for its own row. The expected texts are compared as strings, not as parsed JSON, so a
// changed key order or added space counts as a failure.
TEST(RecordJson, GoldenForms) {
  Event linked = bare_event();
  linked.contact_id = "c-missing";  // a contact that does not exist: id written, no nickname key
  Event joined = bare_event();
  joined.end_at = "e";
  joined.location = "L";
  joined.contact_id = "c1";
  joined.project_id = "p1";
  // A negative lead must keep its sign; nothing clamps it to zero on the way out.
  joined.reminder_lead_minutes = -15;
  joined.archived_at = "a";
  joined.deleted_at = "d";
  joined.contact_nickname = "小明";
  joined.project_title = "P";
  // The two joined names are independent. Here the title is written while the nickname key is left
  // out, which would fail if both hung on one condition.
  Event project_only = bare_event();
  project_only.project_id = "p1";
  project_only.project_title = "P";

  // Two absent members behave differently here: channel is written as null, but source_ref is left
  // out entirely. When set, source_ref stands between source and created_at, not at the end.
  Interaction bare_ix{
      .id = "i1", .user_id = "u", .occurred_at = "o", .summary = "s", .source = "manual", .created_at = "c"};
  Interaction full_ix = bare_ix;
  full_ix.contact_id = "c1";
  full_ix.action_id = "a1";
  full_ix.event_id = "e1";
  full_ix.channel = "wechat";
  full_ix.source = "event";
  full_ix.source_ref = "e1";
  full_ix.deleted_at = "d";
  full_ix.contact_nickname = "小明";

  // An empty body is still a body and is written as "", while the unset import members are written
  // as null.
  Note note{.id = "n1", .user_id = "u", .title = "T", .body = "", .created_at = "c", .updated_at = "u2"};
  Note imported = note;
  imported.archived_at = "a";
  imported.deleted_at = "d";
  imported.imported_from = "/x/a.md";
  imported.imported_at = "i";

  // template is a C++ keyword, hence the trailing underscore in the member name; the JSON key is
  // plain "template".
  Project project{.id = "p1",
                  .user_id = "u",
                  .title = "P",
                  .template_ = "general",
                  .stage = "todo",
                  .created_at = "c",
                  .updated_at = "u2"};
  Project done = project;
  done.start_at = "s";
  done.due_at = "d1";
  done.completed_at = "d2";
  done.archived_at = "a";
  done.deleted_at = "d3";

  // Starts with a negative priority to show that the number is signed.
  Action action{.id = "a1",
                .user_id = "u",
                .title = "A",
                .status = "inbox",
                .priority = -1,
                .created_at = "c",
                .updated_at = "u2"};
  Action big = action;
  // The lowest 64-bit value needs all its digits in the output. A route through double would be
  // exact for this power of two, but would round the highest value used below, so the two limits
  // are tested separately.
  big.priority = INT64_MIN;
  big.category = "k";
  big.due_at = "d";
  big.contact_id = "c1";
  big.project_id = "p1";
  big.completed_at = "x";
  big.archived_at = "y";
  big.deleted_at = "z";
  big.contact_nickname = "N";
  big.project_title = "P";
  // 9223372036854775807 has no exact double; the nearest one is 9223372036854775808. The expected
  // text therefore holds only if the number is written as an integer.
  Action max_prio = action;
  max_prio.priority = INT64_MAX;

  // With neither label nor created_at set, the object must close directly after role, with no
  // trailing comma and no null keys.
  EntityLink link{.id = "l1",
                  .user_id = "u",
                  .from_type = "event",
                  .from_id = "e1",
                  .to_type = "contact",
                  .to_id = "c1",
                  .relation_type = "participated",
                  .role = "participant"};
  EntityLink labelled = link;
  labelled.label = "host";
  labelled.created_at = "c";
  // Sets the time without the label, so the comma before created_at must not depend on label
  // having been written.
  EntityLink created_only = link;
  created_only.created_at = "c";

  // Width 0 must produce a key, because omission here means unset, not zero. Height stays unset
  // and gets no key, which also shows that the two are handled separately.
  MediaItem zero_size = bare_media();
  zero_size.width = 0;
  MediaItem full_media = bare_media();
  // Five billion is beyond 32 bits, so the size must stay 64 bits wide up to the output. The width
  // and height below sit at the two ends of the 32-bit signed range.
  full_media.size_bytes = 5000000000;
  full_media.width = INT32_MAX;
  full_media.height = INT32_MIN;
  full_media.sha256 = "ab";
  full_media.filename = "a.png";
  full_media.alt_text = "t";
  full_media.created_at = "c";
  full_media.updated_at = "u2";

  // Sets no kind and no flags, so its row also pins the defaults of the record: kind "time", with
  // dispatched and dismissed both false.
  Reminder reminder{.id = "r1", .user_id = "u", .trigger_at = "t", .created_at = "c"};
  Reminder kit = reminder;
  kit.contact_id = "c1";
  kit.event_id = "e1";
  kit.kind = ReminderKind::keep_in_touch;
  // Only dispatched is set here and only dismissed in the cadence reminder. If the writer swapped
  // the two flags, both rows would fail.
  kit.dispatched = true;
  kit.invitation_token = "tok";
  kit.deleted_at = "d";
  kit.contact_nickname = "小明";
  Reminder cadence = reminder;
  cadence.kind = ReminderKind::cadence;
  cadence.dismissed = true;

  // Each row's text fixes what happens to absent values. Nullable columns such as end_at stay as
  // null, while joined names, source_ref, the link's label and time, and the optional media keys
  // disappear. Moving a key from one group to the other changes the output even when the record
  // holds the same data.
  Golden cases[] = {
      {"tag", to_json(friend_tag()),
       R"({"id":"t1","user_id":"u","name":"朋友","color":"#10b981","created_at":"2024-01-01 00:00:00","deleted_at":null})"},
      {"contact without tags or cadence", to_json(bare_contact()),
       R"({"id":"c1","user_id":"u","nickname":"小明","name":null,"company":null,"title":null,"address":null,)"
       R"("email":null,"phone":null,"wechat":null,"importance":"medium","last_interaction_at":"t0",)"
       R"("keep_in_touch_cadence_days":null,"created_at":"t1","updated_at":"t2","deleted_at":null,"tags":[],)"
       R"("avatar_storage_key":null,"avatar_mime":null,"avatar_width":null,"avatar_height":null,"avatar_alt_text":null})"},
      {"contact with everything, null nickname", to_json(full_contact()),
       R"({"id":"c1","user_id":"u","nickname":null,"name":"N","company":"Co","title":"T","address":"A",)"
       R"("email":"e@x","phone":"1","wechat":"w","importance":"medium","last_interaction_at":"t0",)"
       R"("keep_in_touch_cadence_days":30,"created_at":"t1","updated_at":"t2","deleted_at":"t3","tags":[)"
       R"({"id":"t1","user_id":"u","name":"朋友","color":"#10b981","created_at":"2024-01-01 00:00:00","deleted_at":null},)"
       R"({"id":"t2","user_id":"u","name":"x","color":null,"created_at":"c","deleted_at":"d"}],)"
       R"("avatar_storage_key":"media/a.png","avatar_mime":"image/png","avatar_width":0,)"
       R"("avatar_height":4294967296,"avatar_alt_text":"alt"})"},
      {"event naming nothing", to_json(bare_event()),
       R"({"id":"e1","user_id":"u","title":"会","type":"meeting","start_at":"s","end_at":null,"location":null,)"
       R"("contact_id":null,"project_id":null,"reminder_lead_minutes":null,"archived_at":null,"created_at":"c",)"
       R"("updated_at":"u2","deleted_at":null})"},
      {"event naming a missing contact", to_json(linked),
       R"({"id":"e1","user_id":"u","title":"会","type":"meeting","start_at":"s","end_at":null,"location":null,)"
       R"("contact_id":"c-missing","project_id":null,"reminder_lead_minutes":null,"archived_at":null,)"
       R"("created_at":"c","updated_at":"u2","deleted_at":null})"},
      {"event with both joined names", to_json(joined),
       R"({"id":"e1","user_id":"u","title":"会","type":"meeting","start_at":"s","end_at":"e","location":"L",)"
       R"("contact_id":"c1","project_id":"p1","reminder_lead_minutes":-15,"archived_at":"a","created_at":"c",)"
       R"("updated_at":"u2","deleted_at":"d","contact_nickname":"小明","project_title":"P"})"},
      {"event with only a project title", to_json(project_only),
       R"({"id":"e1","user_id":"u","title":"会","type":"meeting","start_at":"s","end_at":null,"location":null,)"
       R"("contact_id":null,"project_id":"p1","reminder_lead_minutes":null,"archived_at":null,"created_at":"c",)"
       R"("updated_at":"u2","deleted_at":null,"project_title":"P"})"},
      {"interaction without source_ref or channel", to_json(bare_ix),
       R"({"id":"i1","user_id":"u","contact_id":null,"action_id":null,"event_id":null,"occurred_at":"o",)"
       R"("channel":null,"summary":"s","source":"manual","created_at":"c","deleted_at":null})"},
      {"interaction with everything", to_json(full_ix),
       R"({"id":"i1","user_id":"u","contact_id":"c1","action_id":"a1","event_id":"e1","occurred_at":"o",)"
       R"("channel":"wechat","summary":"s","source":"event","source_ref":"e1","created_at":"c","deleted_at":"d",)"
       R"("contact_nickname":"小明"})"},
      {"note", to_json(note),
       R"({"id":"n1","user_id":"u","title":"T","body":"","archived_at":null,"created_at":"c","updated_at":"u2",)"
       R"("deleted_at":null,"imported_from":null,"imported_at":null})"},
      {"imported note", to_json(imported),
       R"({"id":"n1","user_id":"u","title":"T","body":"","archived_at":"a","created_at":"c","updated_at":"u2",)"
       R"("deleted_at":"d","imported_from":"/x/a.md","imported_at":"i"})"},
      {"project", to_json(project),
       R"({"id":"p1","user_id":"u","title":"P","template":"general","stage":"todo","start_at":null,"due_at":null,)"
       R"("completed_at":null,"archived_at":null,"created_at":"c","updated_at":"u2","deleted_at":null})"},
      {"finished project", to_json(done),
       R"({"id":"p1","user_id":"u","title":"P","template":"general","stage":"todo","start_at":"s","due_at":"d1",)"
       R"("completed_at":"d2","archived_at":"a","created_at":"c","updated_at":"u2","deleted_at":"d3"})"},
      {"action with negative priority", to_json(action),
       R"({"id":"a1","user_id":"u","title":"A","status":"inbox","priority":-1,"category":null,"due_at":null,)"
       R"("contact_id":null,"project_id":null,"completed_at":null,"archived_at":null,"created_at":"c",)"
       R"("updated_at":"u2","deleted_at":null})"},
      {"action with everything, lowest priority", to_json(big),
       R"({"id":"a1","user_id":"u","title":"A","status":"inbox","priority":-9223372036854775808,"category":"k",)"
       R"("due_at":"d","contact_id":"c1","project_id":"p1","completed_at":"x","archived_at":"y","created_at":"c",)"
       R"("updated_at":"u2","deleted_at":"z","contact_nickname":"N","project_title":"P"})"},
      {"action with highest priority", to_json(max_prio),
       R"({"id":"a1","user_id":"u","title":"A","status":"inbox","priority":9223372036854775807,"category":null,)"
       R"("due_at":null,"contact_id":null,"project_id":null,"completed_at":null,"archived_at":null,)"
       R"("created_at":"c","updated_at":"u2","deleted_at":null})"},
      {"link without label and time ends with role", to_json(link),
       R"({"id":"l1","user_id":"u","from_type":"event","from_id":"e1","to_type":"contact","to_id":"c1",)"
       R"("relation_type":"participated","role":"participant"})"},
      {"link with label and time", to_json(labelled),
       R"({"id":"l1","user_id":"u","from_type":"event","from_id":"e1","to_type":"contact","to_id":"c1",)"
       R"("relation_type":"participated","role":"participant","label":"host","created_at":"c"})"},
      {"link with time only", to_json(created_only),
       R"({"id":"l1","user_id":"u","from_type":"event","from_id":"e1","to_type":"contact","to_id":"c1",)"
       R"("relation_type":"participated","role":"participant","created_at":"c"})"},
      {"media with eight keys", to_json(bare_media()),
       R"({"id":"m1","user_id":"u","kind":"avatar","owner_type":"contact","owner_id":"c1","mime":"image/png",)"
       R"("size_bytes":12,"storage_key":""})"},
      {"media width 0 is present", to_json(zero_size),
       R"({"id":"m1","user_id":"u","kind":"avatar","owner_type":"contact","owner_id":"c1","mime":"image/png",)"
       R"("size_bytes":12,"storage_key":"","width":0})"},
      {"media with everything", to_json(full_media),
       R"({"id":"m1","user_id":"u","kind":"avatar","owner_type":"contact","owner_id":"c1","mime":"image/png",)"
       R"("size_bytes":5000000000,"storage_key":"","width":2147483647,"height":-2147483648,"sha256":"ab",)"
       R"("filename":"a.png","alt_text":"t","created_at":"c","updated_at":"u2"})"},
      {"time reminder", to_json(reminder),
       R"({"id":"r1","user_id":"u","contact_id":null,"event_id":null,"trigger_at":"t","kind":"time",)"
       R"("dispatched":false,"dismissed":false,"invitation_token":null,"created_at":"c","deleted_at":null})"},
      {"keep-in-touch reminder", to_json(kit),
       R"({"id":"r1","user_id":"u","contact_id":"c1","event_id":"e1","trigger_at":"t","kind":"keep_in_touch",)"
       R"("dispatched":true,"dismissed":false,"invitation_token":"tok","created_at":"c","deleted_at":"d",)"
       R"("contact_nickname":"小明"})"},
      {"cadence reminder", to_json(cadence),
       R"({"id":"r1","user_id":"u","contact_id":null,"event_id":null,"trigger_at":"t","kind":"cadence",)"
       R"("dispatched":false,"dismissed":true,"invitation_token":null,"created_at":"c","deleted_at":null})"},
      {"setting", to_json(Setting{.id = "s1", .user_id = "u", .key = "", .value = "v", .updated_at = "t"}),
       R"({"id":"s1","user_id":"u","key":"","value":"v","updated_at":"t"})"},
      {"local user without name and email", to_json(LocalUser{.id = "local-default"}),
       R"({"id":"local-default","name":null,"email":null})"},
      {"local user", to_json(LocalUser{.id = "local-default", .name = "本地用户", .email = "a@b"}),
       R"({"id":"local-default","name":"本地用户","email":"a@b"})"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports all
  // differing forms, and the row name tells which they are.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(RecordJson, TextsAreEscapedOnlyWhereJsonRequires) {
  // The NUL case needs an explicit length of 3, as a plain literal would end at its first byte.
  // The literals around "end" are split because a hex escape takes in following hex digits, and
  // the e would otherwise join \xff.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"a/b</script>", R"("a/b</script>")"},
      {"中文 😀", R"("中文 😀")"},
      {"bad\xff"
       "end",
       "\"bad\xEF\xBF\xBD"
       "end\""},
  };
  for (const auto& c : cases) {
    // The text travels through the title of a whole note, so the check also shows that the
    // escaping leaves the neighbouring keys undisturbed.
    Note n{.id = "n", .user_id = "u", .title = c.in, .body = "", .created_at = "c", .updated_at = "u"};
    EXPECT_EQ(to_json(n), R"({"id":"n","user_id":"u","title":)" + c.out +
                              R"(,"body":"","archived_at":null,"created_at":"c","updated_at":"u","deleted_at":null,)"
                              R"("imported_from":null,"imported_at":null})")
        << c.in;
  }
}

// An empty list is [] and not null, and commas stand only between items. The same tag given twice
// is written twice, so the list writer neither merges nor drops duplicates.
TEST(RecordJson, Lists) {
  Tag t = friend_tag();
  // The list function writes into a writer owned by the caller. Each list gets a fresh one, so
  // that str() holds that list alone.
  JsonWriter empty;
  write_tag_list_json(empty, {});
  EXPECT_EQ(empty.str(), "[]");
  JsonWriter two;
  write_tag_list_json(two, {t, t});
  EXPECT_EQ(two.str(), "[" + to_json(t) + "," + to_json(t) + "]");
}

TEST(ReminderKindText, ExactlyThreeTexts) {
  // Converting to text and back must return the same kind, which also means that no two kinds
  // share a text.
  for (auto k : {ReminderKind::time, ReminderKind::cadence, ReminderKind::keep_in_touch})
    EXPECT_EQ(reminder_kind_from_text(reminder_kind_text(k)), k);
  // The round trip alone would pass with any consistent spelling, so this pins the actual stored
  // form, with underscores.
  EXPECT_EQ(reminder_kind_text(ReminderKind::keep_in_touch), "keep_in_touch");
  // Matching is exact: case is not folded, spaces are not trimmed, and other spellings of a known
  // kind are refused. Such input yields an empty result, not a default kind.
  for (const char* bad : {"", "Time", "keep-in-touch", "cadence ", "keepInTouch"})
    EXPECT_FALSE(reminder_kind_from_text(bad)) << bad;
}
