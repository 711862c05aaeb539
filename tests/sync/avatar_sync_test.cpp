// A contact's picture on two devices linked to one account of the loopback cloud server: the
// server makes its own row for each uploaded picture and lists it to every device. Clocks are
// skewed through the test clock, one device at a time; every case ends with both devices and the
// server holding the same rows and both devices showing the same picture.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/clock.h"
#include "files/media_store.h"
#include "support/linked_device.h"

using namespace lumaret;
using testing_support::FakeCloud;
using testing_support::LinkedDevice;
using json = nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::minutes;

namespace {

std::string picture(const std::string& bytes) { return make_data_url("image/png", bytes); }

// The server and two devices of one account, with a contact made on A and known to both; each
// device's clock runs `skew` from the true one while it acts, for all its life.
class Account {
 public:
  Account(milliseconds skew_a, milliseconds skew_b) : skew_a_(skew_a), skew_b_(skew_b) {
    {
      std::lock_guard lk(cloud_.mu);
      cloud_.shared_account = true;
    }
    for (LinkedDevice* d : {&a_, &b_}) {
      auto opened = d->open();
      EXPECT_TRUE(opened.ok()) << opened.error_text();
      clock_of(*d);
      auto linked = d->login(cloud_.url());
      EXPECT_TRUE(linked.ok()) << linked.error_text();
    }
    contact_ = ok(a_, "create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", "Ann"}}}})["id"];
    settle();
  }
  ~Account() {
    clock::set_now_for_tests({});
    ::unsetenv("LUMARET_DATA_DIR");
  }

  void clock_of(LinkedDevice& d) {
    milliseconds off = &d == &a_ ? skew_a_ : skew_b_;
    clock::set_now_for_tests(
        [off] { return std::chrono::time_point_cast<milliseconds>(std::chrono::system_clock::now()) + off; });
  }
  void pass(LinkedDevice& d) {
    clock_of(d);
    auto r = d.pass();
    EXPECT_TRUE(r.ok()) << r.error_text();
  }
  void settle(int rounds = 2) {
    for (int i = 0; i < rounds; ++i) {
      pass(a_);
      pass(b_);
    }
  }
  json ok(LinkedDevice& d, const std::string& command, const json& args) {
    clock_of(d);
    Reply r = d.call(command, args);
    EXPECT_TRUE(r.ok) << command << ": " << r.body;
    return r.ok ? json::parse(r.body) : json();
  }
  void upload(LinkedDevice& d, const std::string& bytes) {
    ok(d, "upload_avatar", {{"user_id", "local-default"}, {"contact_id", contact_}, {"data_url", picture(bytes)}});
    std::this_thread::sleep_for(milliseconds(5));  // the next change is later
  }
  void remove(LinkedDevice& d) {
    EXPECT_TRUE(ok(d, "delete_avatar", {{"user_id", "local-default"}, {"contact_id", contact_}}).is_null());
    std::this_thread::sleep_for(milliseconds(5));
  }
  // What the contact screen shows: the picture's bytes, or "<none>".
  std::string shown(LinkedDevice& d) {
    json url = ok(d, "get_avatar", {{"user_id", "local-default"}, {"contact_id", contact_}});
    std::string key = text(d, "SELECT IFNULL(avatar_storage_key, '<null>') FROM Contact WHERE id = ?1", contact_);
    if (url.is_null()) return key == "<null>" ? "<none>" : "<no row, contact shows " + key + ">";
    auto parsed = parse_data_url(url.get<std::string>());
    if (!parsed.ok()) return parsed.error_text();
    auto file = read_media_file(d.dir().path(), key);
    if (!file.ok() || *file != parsed->bytes) return "<contact shows another file: " + key + ">";
    return parsed->bytes;
  }
  std::string text(LinkedDevice& d, const std::string& sql, const std::string& arg) { return d.text(sql, arg); }
  // The bytes of the server's live picture of the contact.
  std::string on_server() {
    std::lock_guard lk(cloud_.mu);
    for (const auto& [k, row] : cloud_.rows)
      if (k.rfind("media\n", 0) == 0 && row.value("owner_id", "") == contact_ &&
          (!row.contains("deleted_at") || row["deleted_at"].is_null()))
        return cloud_.blobs[row.value("id", "")];
    return "<none>";
  }
  void expect_converged(const std::string& want, const std::string& when) {
    EXPECT_EQ(shown(a_), want) << when;
    EXPECT_EQ(shown(b_), want) << when;
    EXPECT_EQ(on_server(), want) << when;
    auto rows_a = a_.rows("media");
    EXPECT_EQ(rows_a, b_.rows("media")) << when;
    EXPECT_EQ(rows_a, LinkedDevice::server_rows(cloud_, "media")) << when;
    EXPECT_EQ(rows_a.size(), want == "<none>" ? 0u : 1u) << when;
  }

  FakeCloud cloud_;
  LinkedDevice a_{"avatar-a"}, b_{"avatar-b"};
  milliseconds skew_a_, skew_b_;
  std::string contact_;
};

}  // namespace

// A picture replaced on the other device after it arrived there is the one every device keeps,
// whichever device's clock runs ahead; replaced once more on the first device, the same.
TEST(AvatarSync, TheLaterReplacementWinsWhateverTheClocks) {
  struct Case {
    const char* name;
    milliseconds a, b;
  } cases[] = {
      {"A five minutes ahead", minutes(5), milliseconds(0)},
      {"B five minutes behind", milliseconds(0), -minutes(5)},
      {"A behind, B ahead", -minutes(5), minutes(5)},
  };
  for (const auto& k : cases) {
    Account w(k.a, k.b);
    const std::string n = k.name;
    w.upload(w.a_, n + " 1");
    w.settle();
    w.expect_converged(n + " 1", n + ": first picture");
    w.upload(w.b_, n + " 2");
    w.settle();
    w.expect_converged(n + " 2", n + ": replaced on B");
    w.upload(w.a_, n + " 3");
    w.settle();
    w.expect_converged(n + " 3", n + ": replaced again on A");
  }
}

// Removing the picture travels as a removal of its row: the other device then shows none, also
// when the removing device's clock runs behind the server's time of the picture, or when the
// removal came before the server's row for the upload; a new picture after the removal shows
// everywhere again.
TEST(AvatarSync, ARemovedPictureIsRemovedOnEveryDevice) {
  struct Case {
    const char* name;
    bool remove_on_a;
    milliseconds remover_skew;
    bool synced_first;  // false: removed before the server's row for the upload came back
  } cases[] = {
      {"removed on the uploading device", true, milliseconds(0), true},
      {"removed on the other device", false, milliseconds(0), true},
      {"removed by a device five minutes behind", false, -minutes(5), true},
      {"removed by a device five minutes ahead", true, minutes(5), true},
      {"removed right after the upload", true, milliseconds(0), false},
  };
  for (const auto& k : cases) {
    const std::string n = k.name;
    Account w(k.remove_on_a ? k.remover_skew : milliseconds(0), k.remove_on_a ? milliseconds(0) : k.remover_skew);
    w.upload(w.a_, n);
    if (k.synced_first) {
      w.settle();
      w.expect_converged(n, n + ": before");
    }
    LinkedDevice& remover = k.remove_on_a ? w.a_ : w.b_;
    w.remove(remover);
    EXPECT_EQ(w.shown(remover), "<none>") << n;
    w.settle();
    w.expect_converged("<none>", n + ": removed");
    w.upload(w.b_, n + " again");
    w.settle();
    w.expect_converged(n + " again", n + ": a new picture");
    w.remove(w.a_);
    w.settle();
    w.expect_converged("<none>", n + ": removed again");
  }
}

// The first upload fails and waits; while the next pass sends it again the person picks a newer
// picture: the older one never reaches the server after the newer one.
TEST(AvatarSync, AWaitingPictureSentAgainNeverBeatsANewerOne) {
  Account w(milliseconds(0), milliseconds(0));
  const auto db = w.a_.dir() / "dev.db";
  auto live_key = [&] {
    auto conn = open_sync_database_at(db);
    if (!conn.ok()) return std::string("<no connection>");
    auto st = conn->prepare("SELECT storage_key FROM Media WHERE owner_id = ?1 AND deleted_at IS NULL");
    if (!st.ok()) return st.error_text();
    st->bind(1, w.contact_);
    auto row = st->step();
    return row.ok() && *row ? st->text(0) : std::string("<none>");
  };
  std::future<Reply> newer;
  int requests = 0;
  w.cloud_.set_hook("/api/media", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    if (requests == 1) {  // the upload command's own attempt
      res.status = 500;
      return true;
    }
    if (requests == 2) {  // the pass sends the waiting picture: the person picks another meanwhile
      const std::string before = live_key();
      newer = std::async(std::launch::async, [&] {
        return w.a_.call("upload_avatar",
                         {{"user_id", "local-default"}, {"contact_id", w.contact_}, {"data_url", picture("newer")}});
      });
      for (int i = 0; i < 500 && live_key() == before; ++i) std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  });
  w.upload(w.a_, "older");
  EXPECT_EQ(w.shown(w.a_), "older");
  w.pass(w.a_);
  ASSERT_TRUE(newer.valid());
  Reply answered = newer.get();
  EXPECT_TRUE(answered.ok) << answered.body;
  w.cloud_.set_hook("/api/media", nullptr);
  w.settle();
  w.expect_converged("newer", "after the pass");
  EXPECT_EQ(w.text(w.a_, "SELECT COUNT(*) FROM SyncAvatarUpload WHERE sent = 0 AND media_id <> ?1", ""), "0");
}

// A download that ends short (the server answered 200 with half the bytes) or a file cut short
// by an earlier version is never kept: the file is fetched again until it is the row's picture.
TEST(AvatarSync, APictureDownloadCutShortIsFetchedAgain) {
  struct Case {
    const char* name;
    int short_answers;
    bool half_file_left;
  } cases[] = {
      {"the server's answer cut short", 1, false},
      {"two answers cut short", 2, false},
      {"a half file left by an earlier version", 0, true},
  };
  for (const auto& k : cases) {
    Account w(milliseconds(0), milliseconds(0));
    const std::string bytes = std::string(k.name) + std::string(2592 - std::string(k.name).size(), 'x');
    w.upload(w.a_, bytes);
    w.pass(w.a_);
    auto key_on_b = [&] { return w.text(w.b_, "SELECT avatar_storage_key FROM Contact WHERE id = ?1", w.contact_); };
    if (k.half_file_left) {
      // The picture arrives whole, then its file is cut as an earlier version left it.
      w.pass(w.b_);
      ASSERT_TRUE(std::filesystem::exists(w.b_.dir() / key_on_b())) << k.name;
      std::ofstream(w.b_.dir() / key_on_b(), std::ios::binary | std::ios::trunc) << bytes.substr(0, 1296);
    } else {
      {
        std::lock_guard lk(w.cloud_.mu);
        w.cloud_.short_blobs = k.short_answers;
      }
      for (int i = 0; i < k.short_answers; ++i) {
        w.pass(w.b_);
        EXPECT_FALSE(std::filesystem::exists(w.b_.dir() / key_on_b())) << k.name << ": a short file was kept";
      }
    }
    w.settle();
    w.expect_converged(bytes, k.name);
  }
}

// A picture whose upload keeps failing stays the contact's picture on its device while passes pull
// the server's row of the one it replaced (stamped later by the server's clock than this device's,
// which runs behind); once sent, it is the picture everywhere.
TEST(AvatarSync, APictureNotSentYetIsNotReplacedByThePull) {
  Account w(milliseconds(0), -minutes(5));
  w.upload(w.b_, "first");
  w.cloud_.set_hook("/api/media", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    return true;
  });
  w.upload(w.b_, "second");
  for (int i = 0; i < 2; ++i) {
    w.settle(1);
    EXPECT_EQ(w.shown(w.b_), "second") << "pass " << i;
    EXPECT_EQ(w.shown(w.a_), "first") << "pass " << i;
  }
  w.cloud_.set_hook("/api/media", nullptr);
  w.settle();
  w.expect_converged("second", "once sent");
}
