// The interaction an archived action or event leaves, through the commands and across a restart.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/dispatcher.h"
#include "support/scratch_dir.h"

using namespace lumaret;
using Json = nlohmann::json;

namespace {

// Stands for one run of the program on a database file: the constructor opens it and the end of
// the object closes it. A second Session on the same file is the restart.
struct Session {
  std::unique_ptr<Database> db;
  AppState state;

  explicit Session(const std::filesystem::path& file) {
    auto opened = Database::open_at(file);
    EXPECT_TRUE(opened.ok()) << opened.error_text();
    // db stays null when opening fails. A constructor cannot stop the test, so the test asserts on
    // db before it uses the session.
    if (opened.ok()) db = std::move(opened).value();
    state.db = db.get();
  }
  Json ok(const std::string& name, const Json& args) {
    // Preset to a failure, so a callback that never runs shows up as "<no answer>". A failed
    // command gives back a null Json.
    Reply out{false, "<no answer>"};
    invoke_command(state, name, object_args(args), [&](Reply r) { out = std::move(r); });
    EXPECT_TRUE(out.ok) << name << ": " << out.body;
    return out.ok ? Json::parse(out.body) : Json();
  }
  int64_t count(const std::string& sql, const std::string& arg) {
    auto n = db->unlocked_connection().query_int(sql, arg);
    EXPECT_TRUE(n.ok()) << n.error_text();
    // -1 equals no expected count, so a failed query cannot pass for zero rows.
    return n.ok() ? *n : -1;
  }
};

// Archive, take out of the archive, archive again: one interaction for the record and contact (one
// the person deleted meanwhile stays deleted), and the file still opens afterwards (a second one
// used to lock every later start out).
TEST(ArchiveLog, ArchivingAgainWritesNoSecondInteractionAndTheFileReopens) {
  const struct {
    const char* kind;
    bool with_contact;
    bool deleted_between;
  } cases[] = {{"action", true, false}, {"event", true, false}, {"action", false, false},
               {"event", false, false}, {"event", true, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.kind) + (k.with_contact ? " with a contact" : " without a contact") +
                 (k.deleted_between ? ", its interaction deleted" : ""));
    testing_support::ScratchDir dir("archive-log");
    const auto file = dir / "dev.db";
    std::string id;
    {
      // The enclosing block ends this session, and with it the database, before the file is opened
      // again below.
      Session s(file);
      ASSERT_TRUE(s.db);
      Json in = {{"user_id", "local-default"}, {"title", "复盘"}};
      if (k.with_contact)
        in["contact_id"] = s.ok("create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", "Ann"}}}})["id"];
      const std::string kind = k.kind;
      if (kind == "event") {
        in["type"] = "会议";
        in["start_at"] = "2024-05-01T09:00:00Z";
      }
      id = s.ok("create_" + kind, {{"input", in}})["id"];
      auto archive = [&](const char* at) { s.ok("update_" + kind, {{"input", {{"id", id}, {"archived_at", at}}}}); };
      archive("2024-06-01T00:00:00Z");
      if (k.deleted_between) {
        auto logged = s.ok("list_interactions", {{"user_id", "local-default"}, {"contact_id", in["contact_id"]}});
        // Shows that the first archiving did write an interaction, and gives the id to delete.
        ASSERT_EQ(logged.size(), 1u);
        s.ok("delete_interaction", {{"id", logged[0]["id"]}});
      }
      s.ok("unarchive_one", {{"user_id", "local-default"}, {"entity", kind}, {"id", id}});
      // A time other than the first one makes this a real change of the record, not the same value
      // written twice.
      archive("2024-06-02T00:00:00Z");
      // Deleted rows count here as well. With deleted_between the one row found is the deleted
      // one, so this gives 1 and the next count gives 0.
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM Interaction WHERE source = 'archive' AND source_ref = ?1", id), 1);
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM Interaction WHERE source_ref = ?1 AND deleted_at IS NULL", id),
                k.deleted_between ? 0 : 1);
    }
    Session again(file);
    ASSERT_TRUE(again.db);
    EXPECT_EQ(again.count("SELECT COUNT(*) FROM Interaction WHERE source_ref = ?1", id), 1);
  }
}

}  // namespace
