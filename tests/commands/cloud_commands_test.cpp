// The cloud, installation-id and recognition commands through the dispatcher, against the loopback
// cloud server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "files/files_scheme.h"
#include "support/data_dir_commands.h"
#include "support/fake_cloud.h"
#include "support/headless_platform.h"
#include "sync/config.h"
#include "sync/curl_lib.h"

using namespace lumaret;
using testing_support::FakeCloud;
using json = nlohmann::json;

namespace {

// Puts a fake cloud server and a headless platform beside the state that the base class sets up.
// Tests send a command and then look at the reply, at the requests cloud_ received or at the
// events platform_ received. Nothing is linked at the start: a test either logs in or writes the
// configuration entries itself.
class CloudCommands : public testing_support::DataDirCommandTest {
 protected:
  CloudCommands() : DataDirCommandTest("cloud-cmd") {}
  void SetUp() override {
    // Emptied before the base SetUp runs, so that cloud settings from outside the test do not take
    // part in it.
    set_cloud_env_for_tests(CloudEnv{});
    DataDirCommandTest::SetUp();
    state_.platform = &platform_;
  }

  HeadlessPlatform platform_;
  FakeCloud cloud_;
};

}  // namespace

TEST_F(CloudCommands, LoginSyncRepushLogout) {
  Reply status = call("cloud_status");
  EXPECT_EQ(
      status.body,
      R"({"linked":false,"server_url":null,"user_email":null,"last_pulled_revision":0,"last_pushed_revision":0})");
  EXPECT_EQ(call("cloud_sync_now").body, "not linked to a cloud account");

  Reply bad = call("cloud_login", {{"server_url", cloud_.url()}, {"password", "secret"}});
  EXPECT_FALSE(bad.ok);
  // rfind with position 0 can match only at the very start, so this checks how the message begins
  // and leaves the rest open.
  EXPECT_EQ(bad.body.rfind("invalid args `email` for command `cloud_login`", 0), 0u) << bad.body;

  // Has to be set before the login, because the login itself runs the first sync, in which the
  // server refuses this row.
  cloud_.conflict_ids = {"tag-seed-friend"};
  Reply login = call("cloud_login", {{"server_url", cloud_.url() + "/"}, {"email", "a@b.c"}, {"password", "secret"}});
  ASSERT_TRUE(login.ok) << login.body;
  EXPECT_EQ(login.body, R"({"linked":true,"server_url":")" + cloud_.url() +
                            R"(","user_email":"a@b.c","last_pulled_revision":0,"last_pushed_revision":1})");
  auto events = platform_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "lumaret:sync-conflicts");
  EXPECT_EQ(events[0].payload, R"([{"kind":"tag","reason":"stale","row_id":"tag-seed-friend"}])");

  Reply now = call("cloud_sync_now");
  ASSERT_TRUE(now.ok) << now.body;
  // Nothing goes again: the tags the server took are unchanged, and the refused one stays the
  // server's to decide until it changes here.
  EXPECT_EQ(now.body, R"({"pushed":0,"pulled":0,"conflicts":0,"conflict_details":[]})");
  EXPECT_EQ(platform_.events().size(), 1u);  // sync now sends no event

  EXPECT_EQ(call("cloud_sync_repair_repush").body, "null");
  // The repair empties the push time but leaves its entry in place: config_get answers an
  // optional, and "" is not the same as no value.
  EXPECT_EQ(*config_get(c(), "last_pushed_at"), std::optional<std::string>(""));
  EXPECT_EQ(call("cloud_logout").body, "null");
  EXPECT_EQ(*c().query_int("SELECT COUNT(*) FROM SyncState"), 0);
  EXPECT_EQ(call("cloud_logout").body, "null");
}

TEST_F(CloudCommands, WithoutTheNetworkLibraryLoginAnswersWhyAndLinksNothing) {
  // This setting is not tied to the fixture, so the usual name is put back straight after the
  // call, before any check can end the test.
  cloud::set_curl_library_for_tests("libcurl-missing.so.0");
  Reply login = call("cloud_login", {{"server_url", cloud_.url()}, {"email", "a@b.c"}, {"password", "secret"}});
  cloud::set_curl_library_for_tests("libcurl.so.4");
  EXPECT_FALSE(login.ok);
  EXPECT_EQ(login.body.rfind("无法加载网络库 libcurl（libcurl-missing.so.0: cannot open shared object file", 0), 0u)
      << login.body;
  EXPECT_TRUE(cloud_.paths().empty());
  EXPECT_EQ(
      call("cloud_status").body,
      R"({"linked":false,"server_url":null,"user_email":null,"last_pulled_revision":0,"last_pushed_revision":0})");
  EXPECT_TRUE(call("cloud_login", {{"server_url", cloud_.url()}, {"email", "a@b.c"}, {"password", "secret"}}).ok);
}

TEST_F(CloudCommands, MissingDatabaseFileIsNeverCreated) {
  // The commands are pointed at an empty directory and meet a missing dev.db. A plain SQLite open
  // would create the file.
  testing_support::ScratchDir empty{"cloud-cmd-empty"};
  ::setenv("LUMARET_DATA_DIR", empty.path().c_str(), 1);
  for (const char* cmd : {"cloud_sync_now", "cloud_logout", "cloud_sync_repair_repush"}) {
    Reply r = call(cmd);
    EXPECT_FALSE(r.ok) << cmd;
    EXPECT_EQ(r.body, "unable to open database file") << cmd;
  }
  EXPECT_FALSE(std::filesystem::exists(empty / "dev.db"));
}

TEST_F(CloudCommands, InstallIdIsStable) {
  Reply a = call("get_install_id"), b = call("get_install_id");
  ASSERT_TRUE(a.ok);
  // The body is a JSON string: 36 characters of id and two quotes. The upload header checked
  // further down carries the id bare, with 36.
  EXPECT_EQ(a.body.size(), 38u);
  EXPECT_EQ(a.body, b.body);
}

TEST_F(CloudCommands, CardRecognitionUploadsWithCredentials) {
  // Both slashes have to go before the path is added, or the server would see a path that starts
  // with more than one.
  ASSERT_TRUE(config_set(c(), "server_url", cloud_.url() + "//").ok());
  ASSERT_TRUE(config_set(c(), "access_token", "at-1").ok());
  ASSERT_TRUE(config_set(c(), "service_key", "sk").ok());
  // The server answers only phone. The command fills the five other fields with null, so its
  // caller finds a fixed set of fields.
  cloud_.card_answer =
      R"({"raw_text":"r","lines":[],"fields":{"phone":["1"]},"avg_confidence":0.5,"langs":"zh","langs_actual":[]})";
  // The data URL prefix is cut off and the rest decoded: "aGk=" is "hi". The jpeg type in the
  // prefix is not carried on; the upload goes out as card.png with image/png.
  Reply r = call("extract_card", {{"image_base64", "data:image/jpeg;base64,aGk="}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(
      r.body,
      R"({"raw_text":"r","lines":[],"fields":{"name":null,"company":null,"title":null,"email":null,"phone":["1"],"address":null},"avg_confidence":0.5,"langs":"zh","langs_actual":[]})");
  auto seen = cloud_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/cards/extract");
  EXPECT_EQ(seen[0].authorization, "Bearer at-1");
  EXPECT_EQ(seen[0].headers.count("X-Service-Key"), 0u);
  EXPECT_EQ(seen[0].headers.count("User-Agent"), 0u);
  EXPECT_EQ(seen[0].headers.find("X-Client-OS")->second, "windows");
  EXPECT_EQ(seen[0].headers.find("X-Install-Id")->second.size(), 36u);
  ASSERT_TRUE(seen[0].file);
  EXPECT_EQ(seen[0].file->filename, "card.png");
  EXPECT_EQ(seen[0].file->content_type, "image/png");
  EXPECT_EQ(seen[0].file->content, "hi");

  // The service key stands in for an empty access token.
  ASSERT_TRUE(config_set(c(), "access_token", "").ok());
  cloud_.clear_seen();
  ASSERT_TRUE(call("extract_card", {{"image_base64", "aGk="}}).ok);
  seen = cloud_.requests();
  EXPECT_EQ(seen[0].authorization, "Bearer sk");
  EXPECT_EQ(seen[0].headers.find("X-Service-Key")->second, "sk");

  // The newline is byte 10 and follows the characters at offsets 0 to 2, so white space is an
  // error and is not skipped.
  EXPECT_EQ(call("extract_card", {{"image_base64", "aGk\n"}}).body, "decode base64: Invalid symbol 10, offset 3.");
  // 3495253 groups of "aaa" and one "a": exactly 10485760 bytes pass; one byte more does not.
  std::string b64;
  // The limit counts decoded bytes, while this text is about a third longer. "YQ==" adds the one
  // byte that reaches the limit, and "YWE=" adds two.
  for (size_t i = 0; i < 3495253; ++i) b64 += "YWFh";
  EXPECT_TRUE(call("extract_card", {{"image_base64", b64 + "YQ=="}}).ok);
  cloud_.clear_seen();
  EXPECT_EQ(call("extract_card", {{"image_base64", b64 + "YWE="}}).body, "图片过大，请压缩到 10MB 以下");
  EXPECT_TRUE(cloud_.requests().empty());

  cloud_.card_answer = "<html>";
  EXPECT_EQ(call("extract_card", {{"image_base64", "aGk="}}).body,
            "parse ocr response: expected value at line 1 column 1");
  cloud_.set_hook("/api/cards/extract", [](auto&, auto& res) {
    res.status = 401;
    res.set_content("nope", "text/plain");
    return true;
  });
  EXPECT_EQ(call("extract_card", {{"image_base64", "aGk="}}).body, "ocr failed (401 Unauthorized): nope");
  EXPECT_EQ(*config_get(c(), "access_token"), std::optional<std::string>(""));
}

TEST_F(CloudCommands, VoiceRecognitionUsesOnlyTheServiceKey) {
  ASSERT_TRUE(config_set(c(), "server_url", cloud_.url()).ok());
  ASSERT_TRUE(config_set(c(), "access_token", "at-1").ok());
  Reply r = call("recognize_voice", {{"audio_base64", "aGk="}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "\"你好\"");
  auto seen = cloud_.requests();
  // An access token is stored but no service key, and the request goes out without credentials
  // instead of falling back to the token.
  EXPECT_EQ(seen[0].authorization, "");
  EXPECT_EQ(seen[0].file->filename, "audio.webm");
  // Unlike the card command, this one takes no data URL: the ":" of "data:" is byte 58 at offset
  // 4.
  EXPECT_EQ(call("recognize_voice", {{"audio_base64", "data:audio/webm;base64,aGk="}}).body,
            "decode base64: Invalid symbol 58, offset 4.");
  cloud_.set_hook("/api/voice/recognize", [](auto&, auto& res) {
    res.status = 500;
    res.set_content("x", "text/plain");
    return true;
  });
  // Empty audio decodes to nothing and is sent all the same, so the error is the server's 500.
  EXPECT_EQ(call("recognize_voice", {{"audio_base64", ""}}).body,
            "voice recognition failed (500 Internal Server Error): x");

  std::string down;
  {
    // The server lives only in this block. Its address is kept after it has stopped, so the call
    // below finds nothing listening there.
    FakeCloud gone;
    down = gone.url();
  }
  ASSERT_TRUE(config_set(c(), "server_url", down).ok());
  EXPECT_EQ(call("recognize_voice", {{"audio_base64", ""}}).body,
            "voice request failed: error sending request for url (" + down + "/api/voice/recognize)");
}

// Media rows pulled from another device name their files by storage_key and filename. Whatever
// those hold, no command answers, overwrites or deletes a file outside the media area: not the
// database, not a file beside it, not one reached through a link placed in the media area.
TEST_F(CloudCommands, PulledMediaRowsNeverReachOutsideTheMediaArea) {
  namespace fs = std::filesystem;
  testing_support::ScratchDir outside{"cloud-cmd-outside"};
  // The stream is a temporary that closes at the end of the statement, so the text is written out
  // before the next step reads it.
  auto put = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
  auto read = [](const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  // These two files hold known text, and reading them at the end shows whether a command changed
  // or removed them.
  put(outside / "secret.png", "outside");
  put(dir_ / "victim.png", "victim");
  fs::path area = dir_ / "local-default" / "avatar";
  fs::create_directories(area / "contact" / "c-link");
  fs::create_symlink(dir_ / "dev.db", area / "contact" / "c-link" / "a.png");  // a link in a file's place
  fs::create_symlink(dir_.path(), area / "contact" / "c-folder");              // and in a folder's
  fs::create_symlink(outside.path(), area / "c-out");

  struct Case {
    std::string id;
    json key, filename;
    bool stored;  // a key of the right shape is stored; only the file behind it is never reached
  };
  // This key has the right shape, so the rows that use it are refused for their filename alone.
  const std::string good = "local-default/avatar/contact/c1/a.png";
  const Case cases[] = {
      {"m-db", "dev.db", "dev.db", false},
      {"m-parent", "local-default/avatar/../../dev.db", "local-default/avatar/../../dev.db", false},
      {"m-absolute", (dir_ / "dev.db").string(), nullptr, false},
      {"m-outside", (outside / "secret.png").string(), nullptr, false},
      {"m-drive", "C:\\lumaret\\dev.db", nullptr, false},
      {"m-number", 5, nullptr, false},
      {"m-name", good, "dev.db", false},  // only the file name leads out
      {"m-name-parent", good, "../victim.png", false},
      {"m-name-absolute", good, (dir_ / "victim.png").string(), false},
      {"m-link", "local-default/avatar/contact/c-link/a.png", "local-default/avatar/contact/c-link/a.png", true},
      {"m-folder", "local-default/avatar/contact/c-folder/dev.db", "local-default/avatar/contact/c-folder/dev.db",
       true},
      {"m-out", "local-default/avatar/c-out/secret.png", "local-default/avatar/c-out/secret.png", true},
  };
  for (const auto& k : cases) {
    json data{{"id", k.id},
              {"kind", "avatar"},
              {"owner_type", "contact"},
              {"owner_id", "o-" + k.id},
              {"mime", "image/png"},
              {"storage_key", k.key},
              {"created_at", "x"},
              {"updated_at", "2026-01-01T00:00:00.000Z"}};
    // A null filename is left out of the row, not sent as null, so those rows test the key by
    // itself.
    if (!k.filename.is_null()) data["filename"] = k.filename;
    cloud_.add_change("media", "INSERT", k.id, data);
    std::lock_guard lk(cloud_.mu);
    cloud_.blobs[k.id] = "downloaded";  // what the avatar backfill would write at the key
  }

  testing::internal::CaptureStderr();
  Reply login = call("cloud_login", {{"server_url", cloud_.url()}, {"email", "a@b.c"}, {"password", "secret"}});
  Reply again = call("cloud_sync_now");
  // The captured text is taken before the first ASSERT, so a failing one cannot leave stderr
  // captured.
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(login.ok) << login.body;
  ASSERT_TRUE(again.ok) << again.body;
  for (const auto& k : cases) {
    EXPECT_EQ(*c().query_int("SELECT COUNT(*) FROM Media WHERE id = ?1", k.id), k.stored ? 1 : 0) << k.id;
    if (!k.stored) {
      EXPECT_NE(err.find("[sync] apply media " + k.id + " failed: unsafe "), std::string::npos) << k.id << err;
    }
  }
  // Refused for good: nothing waits for another try, and nothing was downloaded.
  EXPECT_EQ(*c().query_int("SELECT COUNT(*) FROM SyncPullRetry"), 0);
  for (const auto& p : cloud_.paths()) EXPECT_EQ(p.find("/blob"), std::string::npos) << p;

  const std::string db_head = read(dir_ / "dev.db").substr(0, 16);
  // The length 16 is given because the text ends in a NUL that a plain C string would lose. The
  // check also shows that dev.db was really read, since read() gives an empty string for a file it
  // cannot open.
  ASSERT_EQ(db_head, std::string("SQLite format 3\0", 16));
  for (const auto& k : cases) {
    // Each row is tried by its own id and through its owner, as both ways could lead to the same
    // file.
    Reply url = call("get_media_data_url", {{"media_id", k.id}});
    Reply avatar = call("get_avatar", {{"user_id", "local-default"}, {"contact_id", "o-" + k.id}});
    for (const Reply& r : {url, avatar}) {
      // Either no row (null) or the missing file's error: never a data URL.
      if (r.ok) EXPECT_EQ(r.body, "null") << k.id;
      else EXPECT_EQ(r.body, "No such file or directory (os error 2)") << k.id;
    }
    // m-number has a number for its key, which cannot be made into a request path.
    if (k.key.is_string()) {
      EXPECT_NE(serve_files_request("/files/" + k.key.get<std::string>(), dir_.path()).status, 200) << k.id;
    }
    // Deleting answers null for refused and stored rows alike, so the reply does not show what
    // happened on disk. The checks after the loop do.
    EXPECT_EQ(call("delete_media", {{"media_id", k.id}}).body, "null") << k.id;
    EXPECT_EQ(call("delete_avatar", {{"user_id", "local-default"}, {"contact_id", "o-" + k.id}}).body, "null") << k.id;
  }
  EXPECT_EQ(read(dir_ / "dev.db").substr(0, 16), db_head);
  EXPECT_EQ(read(dir_ / "victim.png"), "victim");
  EXPECT_EQ(read(outside / "secret.png"), "outside");
  // Deleting a row whose key passes through a linked folder must leave the link as well as the
  // files behind it.
  EXPECT_TRUE(fs::is_symlink(area / "contact" / "c-folder"));
  EXPECT_TRUE(fs::is_symlink(area / "c-out"));
}
