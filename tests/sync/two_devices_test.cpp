// Two devices linked to one account of the loopback cloud server (which stores each pushed row,
// keeps the newest updated_at for kinds that have one, and lists every change it kept to the other
// device), with no fault: after a few passes both devices and the server hold the same rows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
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
  void TearDown() override { ::unsetenv("LUMARET_DATA_DIR"); }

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
  std::string text(LinkedDevice& d, const std::string& sql, const std::string& arg) {
    auto st = d.sync_connection().prepare(sql);
    if (!st.ok()) return st.error_text();
    st->bind(1, arg);
    auto row = st->step();
    if (!row.ok() || !*row) return "<none>";
    return st->is_null(0) ? "<null>" : st->text(0);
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
