// Two devices linked to one account of the loopback cloud server (which stores each pushed row,
// keeps the newest updated_at for kinds that have one, and lists every change it kept to the other
// device), with no fault: after a few passes both devices and the server hold the same rows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "core/clock.h"
#include "store/seed.h"
#include "support/linked_device.h"

using namespace lumaret;
using testing_support::FakeCloud;
using testing_support::LinkedDevice;
using json = nlohmann::json;

namespace {

class TwoDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard lk(cloud_.mu);
      cloud_.shared_account = true;
    }
    for (LinkedDevice* d : {&a_, &b_}) {
      auto opened = d->open();
      ASSERT_TRUE(opened.ok()) << opened.error_text();
      auto linked = d->login(cloud_.url());
      ASSERT_TRUE(linked.ok()) << linked.error_text();
    }
  }
  void TearDown() override {
    ::unsetenv("LUMARET_DATA_DIR");
    clock::set_now_for_tests({});
  }

  sync::CloudSyncResult pass(LinkedDevice& d) {
    auto r = d.pass();
    EXPECT_TRUE(r.ok()) << r.error_text();
    return r.ok() ? *r : sync::CloudSyncResult{};
  }
  // Passes in turn, A then B.
  void settle(int rounds = 2) {
    for (int i = 0; i < rounds; ++i) {
      pass(a_);
      pass(b_);
    }
  }
  json ok(LinkedDevice& d, const std::string& command, const json& args) {
    Reply r = d.call(command, args);
    EXPECT_TRUE(r.ok) << command << ": " << r.body;
    return r.ok ? json::parse(r.body) : json();
  }
  std::string contact_on(LinkedDevice& d, const std::string& nickname) {
    return ok(d, "create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", nickname}}}})["id"];
  }
  int uploads() {
    std::lock_guard lk(cloud_.mu);
    return cloud_.media_uploads;
  }
  std::string text(LinkedDevice& d, const std::string& sql, const std::string& arg) { return d.text(sql, arg); }
  int64_t count(LinkedDevice& d, const std::string& sql, const std::string& arg) {
    auto st = d.sync_connection().prepare(sql);
    if (!st.ok()) return -1;
    st->bind(1, arg);
    auto row = st->step();
    return row.ok() && *row ? st->int64(0) : -1;
  }
  void set(bool FakeCloud::*flag, bool on) {
    std::lock_guard lk(cloud_.mu);
    cloud_.*flag = on;
  }
  void expect_same_rows(const std::string& when) {
    for (const auto& kind : sync::SYNC_KINDS) {
      auto rows_a = a_.rows(kind);
      EXPECT_EQ(rows_a, b_.rows(kind)) << when << ": " << kind;
      EXPECT_EQ(rows_a, LinkedDevice::server_rows(cloud_, kind)) << when << ": " << kind;
    }
  }

  FakeCloud cloud_;
  LinkedDevice a_{"two-a"}, b_{"two-b"};
};

}  // namespace

// One edit on each side of a row, the one of the device that syncs second made a moment before its
// pass: the server keeps the newer version of a row with updated_at, the version pushed last of a
// row without, and both devices end with it.
TEST_F(TwoDevices, EditsOnBothSidesOfOneRowEndAsTheServerKeptThem) {
  struct Case {
    const char* name;
    bool a_edits_first;
    const char* kept;  // the phone both end with
  } cases[] = {
      {"A's older edit synced last", true, "phone-of-B"},
      {"A's newer edit synced last", false, "phone-of-A"},
  };
  for (const auto& k : cases) {
    std::string id = contact_on(a_, k.name);
    settle(1);
    ASSERT_EQ(text(b_, "SELECT nickname FROM Contact WHERE id = ?1", id), k.name);
    auto edit = [&](LinkedDevice& d, const char* phone) {
      ok(d, "update_contact", {{"input", {{"id", id}, {"phone", phone}}}});
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the next edit is newer
    };
    if (k.a_edits_first) {
      edit(a_, "phone-of-A");
      edit(b_, "phone-of-B");
    } else {
      edit(b_, "phone-of-B");
      edit(a_, "phone-of-A");
    }
    pass(b_);
    pass(a_);  // A's edit lies well within two seconds of this pass
    settle(2);
    EXPECT_EQ(text(a_, "SELECT phone FROM Contact WHERE id = ?1", id), k.kept) << k.name;
    EXPECT_EQ(text(b_, "SELECT phone FROM Contact WHERE id = ?1", id), k.kept) << k.name;
    expect_same_rows(k.name);
  }

  // A tag (no updated_at) renamed on one side only: the stale copy of the other side is never sent
  // over it, and the two sides settle instead of handing the names back and forth.
  ok(a_, "update_tag", {{"input", {{"id", "tag-seed-friend"}, {"name", "老友"}}}});
  settle(3);
  EXPECT_EQ(text(b_, "SELECT name FROM Tag WHERE id = ?1", "tag-seed-friend"), "老友");
  expect_same_rows("tag renamed on A");
  // Renamed on both sides: the name pushed last is the server's, and both take it.
  ok(a_, "update_tag", {{"input", {{"id", "tag-seed-family"}, {"name", "家人A"}}}});
  ok(b_, "update_tag", {{"input", {{"id", "tag-seed-family"}, {"name", "家人B"}}}});
  pass(b_);
  pass(a_);
  settle(2);
  EXPECT_EQ(text(b_, "SELECT name FROM Tag WHERE id = ?1", "tag-seed-family"), "家人A");
  expect_same_rows("tag renamed on both sides");
  for (LinkedDevice* d : {&a_, &b_}) EXPECT_EQ(pass(*d).pulled, 0u);
}

TEST_F(TwoDevices, IdleDevicesPullNothingAfterTheFirstExchange) {
  std::string ann =
      ok(a_, "create_contact",
         {{"input", {{"user_id", "local-default"}, {"nickname", "Ann"}, {"tag_ids", {"tag-seed-friend"}}}}})["id"];
  ok(a_, "create_interaction",
     {{"input",
       {{"user_id", "local-default"},
        {"contact_id", ann},
        {"occurred_at", "2026-01-01T00:00:00.000Z"},
        {"summary", "coffee"}}}});
  ok(a_, "create_note", {{"input", {{"user_id", "local-default"}, {"title", "t"}, {"body", "b"}}}});
  contact_on(b_, "Bo");
  settle(2);
  for (int round = 0; round < 3; ++round) {
    for (LinkedDevice* d : {&a_, &b_}) {
      auto r = pass(*d);
      EXPECT_EQ(r.pulled, 0u) << "round " << round;
      EXPECT_EQ(r.pushed, 0u) << "round " << round;
    }
  }
  // The seeded tags are the same rows on every installation.
  for (LinkedDevice* d : {&a_, &b_})
    EXPECT_EQ(text(*d, "SELECT group_concat(DISTINCT created_at) FROM Tag WHERE id LIKE ?1", "tag-seed-%"),
              kSeedTagCreatedAt);
  expect_same_rows("idle");
}

TEST_F(TwoDevices, AnAvatarWhoseUploadFailedReachesTheOtherDevice) {
  std::string id = contact_on(a_, "Ann");
  settle(1);
  int refused = 0;
  cloud_.set_hook("/api/media", [&](const httplib::Request&, httplib::Response& res) {
    if (refused++ > 0) return false;
    res.status = 500;
    res.set_content("busy", "text/plain");
    return true;
  });
  json uploaded = ok(a_, "upload_avatar",
                     {{"user_id", "local-default"}, {"contact_id", id}, {"data_url", testing_support::kAvatarDataUrl}});
  EXPECT_EQ(uploaded["data_url"], testing_support::kAvatarDataUrl);
  EXPECT_EQ(uploads(), 0);
  settle(2);

  auto live = [&](LinkedDevice& d) {
    return text(d, "SELECT group_concat(id) FROM Media WHERE kind = 'avatar' AND owner_id = ?1 AND deleted_at IS NULL",
                id);
  };
  EXPECT_EQ(uploads(), 1);
  EXPECT_EQ(live(a_), "srv-media-1");  // one live row, the server's, on the uploading device too
  EXPECT_EQ(live(b_), "srv-media-1");
  for (LinkedDevice* d : {&a_, &b_}) {
    EXPECT_EQ(ok(*d, "get_avatar", {{"user_id", "local-default"}, {"contact_id", id}}),
              testing_support::kAvatarDataUrl);
    // The contact shows it.
    EXPECT_EQ(text(*d, "SELECT avatar_storage_key FROM Contact WHERE id = ?1", id),
              text(*d, "SELECT storage_key FROM Media WHERE id = ?1", "srv-media-1"));
  }
  expect_same_rows("after the upload");
  settle(1);
  EXPECT_EQ(uploads(), 1);  // what was sent is not sent again

  // A new picture on the other device replaces it everywhere.
  const std::string second = "data:image/png;base64,c2Vjb25k";
  ok(b_, "upload_avatar", {{"user_id", "local-default"}, {"contact_id", id}, {"data_url", second}});
  settle(2);
  EXPECT_EQ(live(a_), "srv-media-2");
  EXPECT_EQ(live(b_), "srv-media-2");
  EXPECT_EQ(ok(a_, "get_avatar", {{"user_id", "local-default"}, {"contact_id", id}}), second);
  expect_same_rows("after the second picture");

  // A deleted avatar answers null.
  EXPECT_EQ(a_.call("delete_avatar", {{"user_id", "local-default"}, {"contact_id", id}}).body, "null");
  EXPECT_EQ(a_.call("get_avatar", {{"user_id", "local-default"}, {"contact_id", id}}).body, "null");
}

// The server hands each page's changes over newest first: a row with several versions in one page
// still ends with its newest.
TEST_F(TwoDevices, PagesOutOfRevisionOrderEndWithTheNewestVersion) {
  std::string id = contact_on(a_, "v0");
  for (int v = 1; v <= 3; ++v) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ok(a_, "update_contact", {{"input", {{"id", id}, {"nickname", "v" + std::to_string(v)}}}});
    ok(a_, "update_tag", {{"input", {{"id", "tag-seed-colleague"}, {"name", "同事" + std::to_string(v)}}}});
    pass(a_);
  }
  {
    std::lock_guard lk(cloud_.mu);
    cloud_.reverse_pages = true;
  }
  pass(b_);
  EXPECT_EQ(text(b_, "SELECT nickname FROM Contact WHERE id = ?1", id), "v3");
  EXPECT_EQ(text(b_, "SELECT name FROM Tag WHERE id = ?1", "tag-seed-colleague"), "同事3");
  settle(1);
  expect_same_rows("pages newest first");
}

// Commands on a device while its pass applies 6,000 pulled rows: each one waits for the pass's
// page to commit instead of failing.
TEST_F(TwoDevices, NoCommandAnswersLockedWhileAPassAppliesManyRows) {
  {
    auto& c = a_.app_connection();
    ASSERT_TRUE(c.exec("BEGIN").ok());
    for (int i = 0; i < 6000; ++i)
      ASSERT_TRUE(
          c.execute("INSERT INTO Contact (id, user_id, nickname, importance, created_at, updated_at) VALUES (?1, "
                    "'local-default', ?2, 'medium', ?3, ?3)",
                    "bulk-" + std::to_string(i), "n" + std::to_string(i), clock::now_text())
              .ok());
    ASSERT_TRUE(c.exec("COMMIT").ok());
  }
  pass(a_);
  std::string contact = contact_on(b_, "writer");

  b_.enter();
  std::atomic<bool> done{false};
  std::atomic<int> calls{0}, locked{0}, other{0};
  std::string other_text;
  std::mutex other_mu;
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      for (int n = 0; !done.load(); ++n) {
        auto [command, args] = testing_support::sample_write(n, contact, "w" + std::to_string(w) + "-");
        Reply r = b_.call(command, args);
        ++calls;
        if (r.ok) continue;
        if (r.body.find("database is locked") != std::string::npos) {
          ++locked;
        } else {
          ++other;
          std::lock_guard lk(other_mu);
          other_text = command + ": " + r.body;
        }
      }
    });
  auto r = b_.pass();
  done = true;
  for (auto& t : writers) t.join();
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_GE(r->pulled, 6000u);
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(locked.load(), 0) << "of " << calls.load() << " commands";
  EXPECT_EQ(other.load(), 0) << other_text;
}

// A device whose clock is off: its edit of a row made on the other device is stamped just after the
// row's current version, so the later edit wins on both devices and the server, which refuses a
// version older than its own. Nothing is refused and nothing is pushed again and again.
TEST_F(TwoDevices, TheLaterEditWinsWhateverTheClocks) {
  using std::chrono::minutes;
  set(&FakeCloud::refuse_stale, true);
  struct Case {
    const char* name;
    minutes skew_a, skew_b;
  } cases[] = {
      {"B five minutes behind", minutes(0), minutes(-5)},
      {"A five minutes ahead", minutes(5), minutes(0)},
  };
  for (const auto& k : cases) {
    a_.set_skew(k.skew_a);
    b_.set_skew(k.skew_b);
    uint64_t refused = 0;
    auto turn = [&](int rounds) {
      for (int i = 0; i < rounds; ++i)
        for (LinkedDevice* d : {&a_, &b_}) refused += pass(*d).conflicts;
    };
    std::string id = contact_on(a_, k.name);
    ok(a_, "upsert_setting", {{"user_id", "local-default"}, {"key", std::string("k-") + k.name}, {"value", "on A"}});
    turn(1);
    ok(a_, "update_contact", {{"input", {{"id", id}, {"phone", "first on A"}}}});
    turn(1);
    // B's edit comes later in true time, yet B's clock says earlier.
    ok(b_, "update_contact", {{"input", {{"id", id}, {"phone", "later on B"}}}});
    ok(b_, "delete_setting", {{"user_id", "local-default"}, {"key", std::string("k-") + k.name}});
    turn(2);
    for (LinkedDevice* d : {&a_, &b_}) {
      EXPECT_EQ(text(*d, "SELECT phone FROM Contact WHERE id = ?1", id), "later on B") << k.name;
      EXPECT_EQ(count(*d, "SELECT COUNT(*) FROM Setting WHERE key = ?1", std::string("k-") + k.name), 0) << k.name;
    }
    // And back: A's next edit is later still.
    ok(a_, "update_contact", {{"input", {{"id", id}, {"phone", "then on A"}}}});
    turn(2);
    EXPECT_EQ(text(b_, "SELECT phone FROM Contact WHERE id = ?1", id), "then on A") << k.name;
    EXPECT_EQ(refused, 0u) << k.name;
    expect_same_rows(k.name);
    cloud_.clear_seen();
    turn(1);
    EXPECT_TRUE(cloud_.pushed.empty()) << k.name << ": quiet devices send nothing";
  }
}

// Every removal of a synchronised row reaches the other device, and the row put back there comes
// back here: a tag taken off a contact, a project member, an event participant, a note's link, a
// setting and the reminder of an event whose lead was cleared.
TEST_F(TwoDevices, RemovalsReachTheOtherDeviceAndWhatIsPutBackReturns) {
  const std::string ann = contact_on(a_, "Ann");
  const std::string project = ok(
      a_, "create_project", {{"input", {{"user_id", "local-default"}, {"title", "P"}, {"template", "sales"}}}})["id"];
  const std::string event = ok(a_, "create_event",
                               {{"input",
                                 {{"user_id", "local-default"},
                                  {"title", "周会"},
                                  {"type", "会议"},
                                  {"start_at", "2030-06-15T10:00:00.000Z"},
                                  {"reminder_lead_minutes", 15}}}})["id"];
  const std::string note =
      ok(a_, "create_note", {{"input", {{"user_id", "local-default"}, {"title", "t"}, {"body", "b"}}}})["id"];
  const json note_link = json::array({{{"entity_type", "contact"}, {"entity_id", ann}}});

  struct Case {
    const char* name;
    std::function<void(LinkedDevice&)> put, take;
    std::string live_sql, arg;  // counts the live row
  } cases[] = {
      {"tag on a contact",
       [&](LinkedDevice& d) {
         ok(d, "update_contact", {{"input", {{"id", ann}, {"tag_ids", {"tag-seed-friend"}}}}});
       },
       [&](LinkedDevice& d) {
         ok(d, "update_contact", {{"input", {{"id", ann}, {"tag_ids", json::array()}}}});
       },
       "SELECT COUNT(*) FROM ContactTag WHERE contact_id = ?1", ann},
      {"project member",
       [&](LinkedDevice& d) {
         ok(d, "add_project_contact", {{"input", {{"project_id", project}, {"contact_id", ann}}}});
       },
       [&](LinkedDevice& d) {
         ok(d, "remove_project_contact", {{"project_id", project}, {"contact_id", ann}});
       },
       "SELECT COUNT(*) FROM ProjectContact WHERE project_id = ?1", project},
      {"event participant",
       [&](LinkedDevice& d) {
         ok(d, "add_event_participant", {{"eventId", event}, {"contactId", ann}, {"role", "participant"}});
       },
       [&](LinkedDevice& d) {
         ok(d, "remove_event_participant", {{"event_id", event}, {"contact_id", ann}, {"user_id", "local-default"}});
       },
       "SELECT COUNT(*) FROM EntityLink WHERE from_id = ?1", event},
      {"note link",
       [&](LinkedDevice& d) {
         ok(d, "update_note", {{"input", {{"user_id", "local-default"}, {"id", note}, {"entity_links", note_link}}}});
       },
       [&](LinkedDevice& d) {
         ok(d, "update_note",
            {{"input", {{"user_id", "local-default"}, {"id", note}, {"entity_links", json::array()}}}});
       },
       "SELECT COUNT(*) FROM NoteEntity WHERE note_id = ?1", note},
      {"setting",
       [&](LinkedDevice& d) {
         ok(d, "upsert_setting", {{"user_id", "local-default"}, {"key", "theme"}, {"value", "dark"}});
       },
       [&](LinkedDevice& d) {
         ok(d, "delete_setting", {{"user_id", "local-default"}, {"key", "theme"}});
       },
       "SELECT COUNT(*) FROM Setting WHERE key = ?1", "theme"},
      {"event reminder",
       [&](LinkedDevice& d) {
         ok(d, "update_event", {{"input", {{"id", event}, {"reminder_lead_minutes", 30}}}});
       },
       [&](LinkedDevice& d) {
         ok(d, "update_event", {{"input", {{"id", event}, {"reminder_lead_minutes", nullptr}}}});
       },
       "SELECT COUNT(*) FROM Reminder WHERE event_id = ?1 AND deleted_at IS NULL", event},
  };
  for (const auto& k : cases) k.put(a_);
  settle(2);
  for (const auto& k : cases) ASSERT_EQ(count(b_, k.live_sql, k.arg), 1) << k.name << " reached B";
  for (const auto& k : cases) k.take(a_);
  settle(2);
  for (const auto& k : cases)
    for (LinkedDevice* d : {&a_, &b_}) EXPECT_EQ(count(*d, k.live_sql, k.arg), 0) << k.name << " removed";
  EXPECT_EQ(ok(b_, "list_reminders", {{"user_id", "local-default"}, {"event_id", event}}).size(), 0u);
  expect_same_rows("after the removals");
  // Put back on the other device, under the same keys.
  for (const auto& k : cases) k.put(b_);
  settle(2);
  for (const auto& k : cases)
    for (LinkedDevice* d : {&a_, &b_}) EXPECT_EQ(count(*d, k.live_sql, k.arg), 1) << k.name << " put back";
  expect_same_rows("after putting back");
  // Taken off and put back between two passes: it stays.
  for (const auto& k : cases) {
    k.take(a_);
    k.put(a_);
  }
  settle(2);
  for (const auto& k : cases)
    for (LinkedDevice* d : {&a_, &b_}) EXPECT_EQ(count(*d, k.live_sql, k.arg), 1) << k.name << " taken off and back";
  expect_same_rows("after taking off and putting back");
}

// A pass that pushed but did not pull leaves the server's echo of that push to come: a removal made
// before the next pass is not undone by it.
TEST_F(TwoDevices, TheEchoOfAnEarlierPushNeverUndoesALaterRemoval) {
  set(&FakeCloud::echo_own, true);
  const std::string ann = contact_on(a_, "Ann");
  ok(a_, "update_contact", {{"input", {{"id", ann}, {"tag_ids", {"tag-seed-friend", "tag-seed-family"}}}}});
  ok(a_, "upsert_setting", {{"user_id", "local-default"}, {"key", "theme"}, {"value", "dark"}});
  ok(a_, "upsert_setting", {{"user_id", "local-default"}, {"key", "lang"}, {"value", "zh"}});
  int pulls_refused = 1;
  cloud_.set_hook("/api/sync/pull", [&](const httplib::Request&, httplib::Response& res) {
    if (pulls_refused-- <= 0) return false;
    res.status = 503;
    return true;
  });
  EXPECT_FALSE(a_.pass().ok());  // pushed, not pulled
  ok(a_, "update_contact", {{"input", {{"id", ann}, {"tag_ids", {"tag-seed-family"}}}}});
  ok(a_, "delete_setting", {{"user_id", "local-default"}, {"key", "theme"}});
  settle(2);
  for (LinkedDevice* d : {&a_, &b_}) {
    EXPECT_EQ(text(*d, "SELECT group_concat(tag_id) FROM ContactTag WHERE contact_id = ?1", ann), "tag-seed-family");
    EXPECT_EQ(count(*d, "SELECT COUNT(*) FROM Setting WHERE key = ?1", "theme"), 0);
    EXPECT_EQ(count(*d, "SELECT COUNT(*) FROM Setting WHERE key = ?1", "lang"), 1);
  }
  expect_same_rows("after the echo");
}

// A server that went back (restored from a backup, or a page that named a revision it never
// reached) is noticed: both devices pull from the start and send again what it lost.
TEST_F(TwoDevices, AServerThatWentBackIsNoticedAndRefilled) {
  const std::string ann = contact_on(a_, "Ann");
  settle(1);
  auto backup = cloud_.backup();
  const std::string bo = contact_on(b_, "Bo");
  ok(a_, "update_contact", {{"input", {{"id", ann}, {"phone", "after the backup"}, {"tag_ids", {"tag-seed-friend"}}}}});
  ok(b_, "upsert_setting", {{"user_id", "local-default"}, {"key", "theme"}, {"value", "dark"}});
  settle(2);
  cloud_.restore(backup);
  testing::internal::CaptureStderr();
  pass(b_);
  // A change made after the restore, on the server's new history.
  const std::string cy = contact_on(a_, "Cy");
  settle(2);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[sync] server went back from revision"), std::string::npos);
  for (const auto& id : {ann, bo, cy})
    for (LinkedDevice* d : {&a_, &b_}) EXPECT_EQ(count(*d, "SELECT COUNT(*) FROM Contact WHERE id = ?1", id), 1);
  EXPECT_EQ(text(b_, "SELECT phone FROM Contact WHERE id = ?1", ann), "after the backup");
  EXPECT_EQ(cloud_.stored("contact").count(bo), 1u);
  EXPECT_EQ(cloud_.stored("contact_tag").size(), 1u);
  expect_same_rows("after the restore");

  // One page names a revision far beyond the server's: the next pass starts over and catches up.
  bool lied = false;
  cloud_.set_hook("/api/sync/pull", [&](const httplib::Request&, httplib::Response& res) {
    if (lied) return false;
    lied = true;
    res.set_content(R"({"rows":[],"latest_revision":1000000,"has_more":false})", "application/json");
    return true;
  });
  pass(b_);
  ok(a_, "update_contact", {{"input", {{"id", bo}, {"phone", "after the jump"}}}});
  testing::internal::CaptureStderr();
  settle(2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(text(b_, "SELECT phone FROM Contact WHERE id = ?1", bo), "after the jump");
  expect_same_rows("after the page far ahead");
}

// A repair sends every row again, those sent in the last seconds of the previous pass too: a
// server that lost its rows (its revision kept) has them all again.
TEST_F(TwoDevices, ARepairSendsEveryRowAgain) {
  const std::string ann = contact_on(a_, "Ann");
  ok(a_, "upsert_setting", {{"user_id", "local-default"}, {"key", "theme"}, {"value", "dark"}});
  ok(a_, "update_contact", {{"input", {{"id", ann}, {"tag_ids", {"tag-seed-friend"}}}}});
  pass(a_);  // these rows were changed within the last seconds of this pass
  settle(1);
  {
    std::lock_guard lk(cloud_.mu);
    cloud_.rows.clear();
  }
  for (LinkedDevice* d : {&a_, &b_}) {
    d->enter();
    ASSERT_TRUE(sync::repair_repush(d->sync_connection()).ok());
  }
  cloud_.clear_seen();
  settle(1);
  std::set<std::string> kinds_sent;
  for (const auto& p : cloud_.pushed) kinds_sent.insert(p.kind);
  for (const char* kind : {"contact", "setting", "contact_tag", "tag"}) EXPECT_EQ(kinds_sent.count(kind), 1u) << kind;
  EXPECT_EQ(cloud_.stored("contact").count(ann), 1u);
  expect_same_rows("after the repair");
}

// The same participant or note link added on both devices before either synced gets an id on each;
// both devices end with one of them, the same one, and the server drops the other.
TEST_F(TwoDevices, TheSameLinkAddedOnBothDevicesEndsAsOne) {
  const std::string ann = contact_on(a_, "Ann");
  const std::string event = ok(a_, "create_event",
                               {{"input",
                                 {{"user_id", "local-default"},
                                  {"title", "周会"},
                                  {"type", "会议"},
                                  {"start_at", "2030-06-15T10:00:00.000Z"}}}})["id"];
  const std::string note =
      ok(a_, "create_note", {{"input", {{"user_id", "local-default"}, {"title", "t"}, {"body", "b"}}}})["id"];
  settle(1);
  for (LinkedDevice* d : {&a_, &b_}) {
    ok(*d, "add_event_participant", {{"eventId", event}, {"contactId", ann}, {"role", "participant"}});
    ok(*d, "update_note",
       {{"input",
         {{"user_id", "local-default"},
          {"id", note},
          {"entity_links", json::array({{{"entity_type", "contact"}, {"entity_id", ann}}})}}}});
  }
  testing::internal::CaptureStderr();
  settle(3);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("UNIQUE"), std::string::npos) << log;
  for (LinkedDevice* d : {&a_, &b_}) {
    EXPECT_EQ(count(*d, "SELECT COUNT(*) FROM EntityLink WHERE from_id = ?1", event), 1);
    EXPECT_EQ(count(*d, "SELECT COUNT(*) FROM NoteEntity WHERE note_id = ?1", note), 1);
  }
  EXPECT_EQ(text(a_, "SELECT id FROM EntityLink WHERE from_id = ?1", event),
            text(b_, "SELECT id FROM EntityLink WHERE from_id = ?1", event));
  expect_same_rows("after the same links");
}
