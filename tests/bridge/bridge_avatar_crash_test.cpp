// The real bridge killed with SIGKILL while its avatar upload waits on the loopback cloud server:
// the picture was recorded as waiting with its row, so the next start's pass sends it and another
// device linked to the account shows it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "files/media_store.h"
#include "store/database.h"
#include "support/bridge_spawn.h"
#include "support/linked_device.h"

namespace fs = std::filesystem;
using namespace lumaret;
using testing_support::FakeCloud;
using testing_support::LinkedDevice;
using json = nlohmann::json;

// Starts the bridge, links it and sends a contact, then kills it while a hook holds the upload
// request open. A second bridge on the same data directory passes once, and the picture is
// compared in that bridge, on another linked device and in the server's rows. Two flags order the
// threads: arrived tells the test that the upload is waiting, and killed lets the hook answer once
// the process is gone.
TEST(BridgeAvatarCrash, APictureWhoseUploadWasKilledIsSentAfterTheRestart) {
  FakeCloud cloud;
  {
    std::lock_guard lk(cloud.mu);
    cloud.shared_account = true;
  }
  testing_support::ScratchDir scratch("bridge-avatar");
  const fs::path data = scratch / "data";
  // The hour-long interval keeps the repeated periodic passes out of the test.
  const std::vector<std::pair<std::string, std::string>> env = {{"LUMARET_CLOUD_URL", cloud.url()},
                                                                {"LUMARET_SYNC_INTERVAL_SECS", "3600"}};
  // Each call has its own client, so the uploader thread can use it too. No answer gives status 0,
  // which is what the uploader gets when the bridge dies.
  auto invoke = [](int port, const std::string& command, const json& args) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(60, 0);
    auto res = cli.Post("/invoke/" + command, args.dump(), "application/json");
    return res ? std::make_pair(res->status, res->body) : std::make_pair(0, std::string());
  };

  auto first = testing_support::spawn_bridge(LUMARET_BRIDGE_EXE, data, env, scratch / "first.err");
  ASSERT_NE(first.port, 0);
  auto login =
      invoke(first.port, "cloud_login", {{"server_url", cloud.url()}, {"email", "a@b.c"}, {"password", "secret"}});
  ASSERT_EQ(login.first, 200) << login.second;
  auto made = invoke(first.port, "create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", "Ann"}}}});
  ASSERT_EQ(made.first, 200) << made.second;
  const std::string contact = json::parse(made.second)["id"];
  // The contact goes to the server first, so that the picture is what remains to be sent.
  ASSERT_EQ(invoke(first.port, "cloud_sync_now", json::object()).first, 200);

  // The upload reaches the server, which holds it until the process is gone and then refuses it.
  std::atomic<bool> arrived{false}, killed{false};
  cloud.set_hook("/api/media", [&](const httplib::Request&, httplib::Response& res) {
    arrived = true;
    // The wait is at most 1000 times 10 ms, so a test that fails cannot hold the server's thread
    // for more than about ten seconds.
    for (int i = 0; i < 1000 && !killed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    res.status = 503;
    return true;
  });
  const std::string bytes = "picture sent while the process died";
  std::thread uploader([&] {
    invoke(first.port, "upload_avatar",
           {{"user_id", "local-default"}, {"contact_id", contact}, {"data_url", make_data_url("image/png", bytes)}});
  });
  for (int i = 0; i < 1000 && !arrived; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(arrived);
  ::kill(first.pid, SIGKILL);
  int status = 0;
  ::waitpid(first.pid, &status, 0);
  // Set only after waitpid has seen the process end, so the bridge cannot receive the 503 and act
  // on it.
  killed = true;
  uploader.join();
  cloud.set_hook("/api/media", nullptr);
  // Shows that the signal ended the bridge, and that it had not exited by itself before.
  ASSERT_TRUE(WIFSIGNALED(status));

  auto second = testing_support::spawn_bridge(LUMARET_BRIDGE_EXE, data, env, scratch / "second.err");
  ASSERT_NE(second.port, 0);
  auto synced = invoke(second.port, "cloud_sync_now", json::object());
  EXPECT_EQ(synced.first, 200) << synced.second;
  {
    std::lock_guard lk(cloud.mu);
    // One accepted upload: the picture was sent after the restart, and not twice.
    EXPECT_EQ(cloud.media_uploads, 1);
  }
  auto shown = invoke(second.port, "get_avatar", {{"user_id", "local-default"}, {"contact_id", contact}});
  // The command answers a JSON string, so the expected text is dumped to get the same quotes.
  EXPECT_EQ(shown.second, json(make_data_url("image/png", bytes)).dump());

  // Another device of the account shows the same picture, and both hold the server's row.
  LinkedDevice other("bridge-avatar-b");
  ASSERT_TRUE(other.open().ok());
  ASSERT_TRUE(other.login(cloud.url()).ok());
  EXPECT_EQ(other.call("get_avatar", {{"user_id", "local-default"}, {"contact_id", contact}}).body, shown.second);
  auto server_rows = LinkedDevice::server_rows(cloud, "media");
  EXPECT_EQ(other.rows("media"), server_rows);
  ASSERT_EQ(server_rows.size(), 1u);
  // The bridge is stopped before the test opens its database directly.
  EXPECT_TRUE(testing_support::exited_cleanly(testing_support::stop_bridge(second.pid)));
  auto conn = open_sync_database_at(data / "dev.db");
  ASSERT_TRUE(conn.ok());
  auto live = conn->prepare("SELECT group_concat(id) FROM Media WHERE deleted_at IS NULL");
  ASSERT_TRUE(live.ok()) << live.error_text();
  ASSERT_TRUE(live->step().ok());
  // group_concat joins the ids of all live rows, so a second live picture would give two ids with
  // a comma and fail the comparison.
  EXPECT_EQ(live->text(0), server_rows.begin()->first);
  ::unsetenv("LUMARET_DATA_DIR");
}
