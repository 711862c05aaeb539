// The bridge against the loopback cloud server: the environment's cloud settings, the periodic
// thread, the conflict event on /events, and no token in any log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "support/bridge_spawn.h"
#include "support/fake_cloud.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using lumaret::testing_support::FakeCloud;

namespace {

// Runs one bridge process through login, periodic passes, a failing push and logout, and checks
// what a client and the logs get to see. A reader thread collects the event stream into a string
// shared under a mutex, while the main thread sends commands and polls with a time limit, since
// the periodic passes run on their own schedule. The log files are read whole: standard error is
// polled during the failing push, and both logs are searched for the tokens and the password after
// the bridge has stopped.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(BridgeCloud, LoginEventPeriodicPassAndQuietLogs) {
  FakeCloud cloud;
  cloud.access_token = "secret-access-token";
  cloud.refresh_token = "secret-refresh-token";
  cloud.conflict_ids = {"tag-seed-friend"};
  lumaret::testing_support::ScratchDir scratch("bridge-cloud");
  fs::path data = scratch / "data";
  fs::path err_file = scratch / "stderr.txt";

  auto bridge = lumaret::testing_support::spawn_bridge(LUMARET_BRIDGE_EXE, data,
                                                       {{"LUMARET_CLOUD_URL", cloud.url()},
                                                        {"LUMARET_SYNC_INTERVAL_SECS", "1"},
                                                        {"LUMARET_SYNC_CATCHUP_SECS", "1"},
                                                        {"LUMARET_CLOUD_TIMEOUT_SECS", "5"}},
                                                       err_file);
  pid_t pid = bridge.pid;
  int port = bridge.port;
  ASSERT_GE(pid, 0);
  ASSERT_NE(port, 0) << "bridge printed no port";

  // Collect the event stream.
  std::mutex mu;
  // Appended to by the reader thread and read by the test, both under mu.
  std::string events;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(30, 0);
    cli.Get("/events", [&](const char* d, size_t n) {
      std::lock_guard lk(mu);
      events.append(d, n);
      // A false answer ends the request, but stop is looked at only when data arrives.
      return !stop.load();
    });
  });
  // Gives the reader time to connect, so that events caused by the login are not sent before
  // anyone listens.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  httplib::Client cli("127.0.0.1", port);
  cli.set_read_timeout(30, 0);
  // Without a stored address the recognitions go to the environment's server.
  auto voice = cli.Post("/invoke/recognize_voice", R"({"audio_base64":"aGk="})", "application/json");
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->body, "\"你好\"");

  std::string login = R"({"server_url":")" + cloud.url() + R"(","email":"a@b.c","password":"secret"})";
  auto res = cli.Post("/invoke/cloud_login", login, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_NE(res->body.find(R"("linked":true)"), std::string::npos) << res->body;

  // The periodic thread notices the link within its one-second interval.
  auto manifests = [&] {
    int n = 0;
    for (auto& p : cloud.paths()) n += p == "/api/sync/manifest";
    return n;
  };
  for (int i = 0; i < 100 && manifests() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Two manifest requests show that more than one pass has run.
  EXPECT_GE(manifests(), 2);
  // Waits up to 40 times 50 ms, about two seconds. The inner block frees the mutex before the
  // sleep, or the reader could not append meanwhile.
  for (int i = 0; i < 40; ++i) {
    {
      std::lock_guard lk(mu);
      if (events.find("lumaret:sync-conflicts") != std::string::npos) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  {
    std::lock_guard lk(mu);
    // The whole list is compared, so this also fixes the order of the keys and that the refused
    // row is the only one in it.
    EXPECT_NE(events.find(R"([{"kind":"tag","reason":"stale","row_id":"tag-seed-friend"}])"), std::string::npos)
        << events;
  }

  // A server that echoes the request into its failure: neither the answer nor the log holds the
  // token, and the answer quotes at most 200 characters of the body.
  cloud.set_hook("/api/sync/push", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 500;
    res.set_content("Authorization: " + req.get_header_value("Authorization") + "\n" + std::string(5000, 'x'),
                    "text/plain");
    return true;
  });
  // Something to send: a row the server refused once is not sent again until it changes.
  auto made =
      cli.Post("/invoke/create_tag", R"({"input":{"user_id":"local-default","name":"新标签"}})", "application/json");
  ASSERT_TRUE(made);
  ASSERT_EQ(made->status, 200) << made->body;
  auto failed = cli.Post("/invoke/cloud_sync_now", "{}", "application/json");
  ASSERT_TRUE(failed);
  // rfind from position 0 tests only the start of the text. The stars stand where the echoed
  // header held the token.
  EXPECT_EQ(failed->body.rfind("push failed (500 Internal Server Error): Authorization: ***\n", 0), 0u) << failed->body;
  // The words before the quoted body take 41 characters, so with 200 characters of body the answer
  // is about 241 long; the full 5,000 would go far past the limit.
  EXPECT_LT(failed->body.size(), 300u);
  // The log line comes from the periodic thread, not from the command above, so it is waited for,
  // up to about three seconds.
  for (int i = 0; i < 60 && slurp(err_file).find("[sync] periodic failed: push failed") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(slurp(err_file).find("[sync] periodic failed: push failed (500"), std::string::npos);
  cloud.set_hook("/api/sync/push", nullptr);

  auto out_res = cli.Post("/invoke/cloud_logout", "{}", "application/json");
  ASSERT_TRUE(out_res);
  EXPECT_EQ(out_res->body, "null");
  // The reader may be blocked waiting for data, so the flag alone does not end it. Stopping the
  // bridge closes the stream, and only then can the join return.
  stop = true;
  lumaret::testing_support::stop_bridge(pid);
  reader.join();

  std::string err = slurp(err_file), boot = slurp(data / "boot.log");
  // The one conflict is the single id given to the server at the start.
  EXPECT_NE(err.find("[sync] initial sync done: pushed=3 pulled=0 conflicts=1"), std::string::npos) << err;
  EXPECT_NE(boot.find("[sync] not linked"), std::string::npos) << boot;
  // The password is searched with its quotes, as it would stand in the logged JSON of a login.
  for (const char* secret : {"secret-access-token", "secret-refresh-token", "\"secret\""}) {
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(boot.find(secret), std::string::npos) << secret;
  }
}
