// The bridge's stop and its door: SIGTERM closes the database (the WAL merged into dev.db) even
// while a command still waits, and POST /invoke runs only for the bridge's own pages and address.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/sqlite.h"
#include "support/bridge_spawn.h"
#include "support/fake_cloud.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using lumaret::testing_support::FakeCloud;
using lumaret::testing_support::ScratchDir;
using lumaret::testing_support::SpawnedBridge;

namespace {

// The bridge on a data folder, with extra environment; its standard error goes beside the folder.
SpawnedBridge spawn(const fs::path& data, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  return lumaret::testing_support::spawn_bridge(LUMARET_BRIDGE_EXE, data, env, data.parent_path() / "bridge.err");
}

// Sends SIGTERM and waits for the end, at most `limit`; a bridge still alive then is killed, and
// the answer says so.
std::string terminate(pid_t pid, std::chrono::seconds limit) {
  ::kill(pid, SIGTERM);
  auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "ended with wait status " + std::to_string(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return "still running " + std::to_string(limit.count()) + " s after SIGTERM";
}

struct Answer {
  int status;
  std::string body;
};

Answer post(int port, const std::string& path, const std::string& body, const httplib::Headers& headers = {}) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_read_timeout(60, 0);
  auto res = cli.Post(path.c_str(), headers, body, "application/json");
  if (!res) return {0, "no response"};
  return {res->status, res->body};
}

std::string contact(const std::string& nickname) {
  return nlohmann::json{{"input", {{"user_id", "local-default"}, {"nickname", nickname}}}}.dump();
}

// What dev.db holds by itself, any WAL beside it ignored.
int64_t contacts_in_file(const fs::path& data) {
  auto c = lumaret::sql::Connection::open("file:" + (data / "dev.db").string() + "?mode=ro&immutable=1",
                                          SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  if (!c.ok()) return -1;
  auto n = c->query_int("SELECT COUNT(*) FROM Contact");
  return n.ok() ? *n : -1;
}

uintmax_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

}  // namespace

TEST(BridgeQuit, SigtermAfterASessionMergesAndRemovesTheWal) {
  ScratchDir scratch("bridge-quit");
  fs::path data = scratch / "data";
  auto b = spawn(data);
  ASSERT_GT(b.pid, 0);
  ASSERT_NE(b.port, 0) << "bridge printed no port";
  for (const char* n : {"甲", "乙", "丙"}) {
    Answer a = post(b.port, "/invoke/create_contact", contact(n));
    ASSERT_EQ(a.status, 200) << a.body;
  }
  ASSERT_GT(size_or_zero(data / "dev.db-wal"), 0u);

  EXPECT_EQ(terminate(b.pid, std::chrono::seconds(20)), "");
  EXPECT_FALSE(fs::exists(data / "dev.db-wal"));
  EXPECT_FALSE(fs::exists(data / "dev.db-shm"));
  EXPECT_EQ(contacts_in_file(data), 3);
}

// A cloud login whose server never answers holds a blocking thread and a connection of its own:
// the bridge still ends, and what the session wrote is in dev.db.
TEST(BridgeQuit, SigtermDuringALongCommandStillEndsTheBridge) {
  FakeCloud cloud;
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  bool login_seen = false;
  cloud.hooks["/api/auth/login"] = [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lk(mu);
    login_seen = true;
    cv.notify_all();
    cv.wait(lk, [&] { return release; });
    res.status = 503;
    return true;
  };
  ScratchDir scratch("bridge-quit-long");
  fs::path data = scratch / "data";
  auto b = spawn(data, {{"LUMARET_CLOUD_URL", cloud.url()}, {"LUMARET_CLOUD_TIMEOUT_SECS", "600"}});
  ASSERT_GT(b.pid, 0);
  ASSERT_NE(b.port, 0) << "bridge printed no port";
  ASSERT_EQ(post(b.port, "/invoke/create_contact", contact("等待中")).status, 200);

  std::thread login([&] {
    (void)post(b.port, "/invoke/cloud_login",
               R"({"server_url":")" + cloud.url() + R"(","email":"a@example.com","password":"pw"})");
  });
  bool waiting;
  {
    std::unique_lock lk(mu);
    waiting = cv.wait_for(lk, std::chrono::seconds(20), [&] { return login_seen; });
  }
  std::string ended = waiting ? terminate(b.pid, std::chrono::seconds(10)) : "the login never reached the server";
  {
    std::lock_guard lk(mu);
    release = true;
  }
  cv.notify_all();
  login.join();
  if (!waiting) {
    ::kill(b.pid, SIGKILL);
    ::waitpid(b.pid, nullptr, 0);
  }
  EXPECT_EQ(ended, "");
  // The login's own connection was never closed: the WAL stays, merged and emptied.
  EXPECT_EQ(size_or_zero(data / "dev.db-wal"), 0u);
  EXPECT_EQ(contacts_in_file(data), 1);
}

// DNS rebinding and pages of other sites: only the bridge's own address and pages (or a program
// that sends no Origin) get a command run.
TEST(BridgeQuit, InvokeRunsOnlyForTheBridgesOwnOriginAndHost) {
  ScratchDir scratch("bridge-origin");
  fs::path data = scratch / "data";
  auto b = spawn(data);
  ASSERT_GT(b.pid, 0);
  ASSERT_NE(b.port, 0) << "bridge printed no port";
  const std::string port = std::to_string(b.port);
  const struct {
    const char* name;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"no Origin", {}, 200},
      {"the bridge's own page", {{"Origin", "http://127.0.0.1:" + port}}, 200},
      {"Host localhost", {{"Host", "localhost:" + port}}, 200},
      {"another site", {{"Origin", "https://evil.example"}}, 403},
      {"an opaque origin", {{"Origin", "null"}}, 403},
      {"another port", {{"Origin", "http://127.0.0.1:" + std::to_string(b.port + 1)}}, 403},
      {"a page at localhost", {{"Origin", "http://localhost:" + port}}, 403},
      {"a rebound name", {{"Host", "evil.example:" + port}}, 403},
      {"a rebound name with the bridge's origin",
       {{"Host", "evil.example:" + port}, {"Origin", "http://127.0.0.1:" + port}},
       403},
      {"Host without the port", {{"Host", "127.0.0.1"}}, 403},
  };
  std::vector<std::string> kept;
  for (const auto& c : cases) {
    std::string key = std::string("k-") + c.name;
    std::string body = nlohmann::json{{"user_id", "local-default"}, {"key", key}, {"value", "v"}}.dump();
    Answer a = post(b.port, "/invoke/upsert_setting", body, c.headers);
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body;
    if (c.status == 200) kept.push_back(key);
  }
  // A refused request ran nothing: only the accepted ones stored their setting.
  Answer list = post(b.port, "/invoke/list_settings", R"({"user_id":"local-default"})");
  ASSERT_EQ(list.status, 200) << list.body;
  std::vector<std::string> stored;
  for (const auto& s : nlohmann::json::parse(list.body))
    if (s["key"].get<std::string>().rfind("k-", 0) == 0) stored.push_back(s["key"]);
  std::sort(stored.begin(), stored.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(stored, kept);

  // The other routes check the Host too, and the scripted dialogs the Origin.
  httplib::Client cli("127.0.0.1", b.port);
  auto rebound = cli.Get("/bridge/ws-port", httplib::Headers{{"Host", "evil.example:" + port}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  Answer dialog =
      post(b.port, "/bridge/dialog-answer", R"({"path":"/tmp/x.md"})", {{"Origin", "https://evil.example"}});
  EXPECT_EQ(dialog.status, 403);
  EXPECT_EQ(terminate(b.pid, std::chrono::seconds(20)), "");
}
