// Reminders through the bridge process with the real clock: an event with a lead and participants
// fires on /events and in /notifications, a dismissed reminder stays quiet across a restart, and a
// reminder that fell due while the bridge was down fires once at the next start. SIGTERM ends the
// bridge within a second.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "core/clock.h"
#include "support/bridge_spawn.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::string utc_in(std::chrono::milliseconds ahead) {
  return lumaret::clock::format_utc(
      std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() + ahead));
}

// One bridge process with an open /events stream.
class BridgeProcess {
 public:
  explicit BridgeProcess(const fs::path& dir) {
    auto bridge = lumaret::testing_support::spawn_bridge(LUMARET_BRIDGE_EXE, dir);
    pid_ = bridge.pid;
    port_ = bridge.port;
    if (port_ == 0) return;
    reader_ = std::thread([this] {
      httplib::Client cli("127.0.0.1", port_);
      cli.set_read_timeout(30, 0);
      cli.Get("/events", [this](const char* data, size_t len) {
        std::lock_guard lk(mu_);
        stream_.append(data, len);
        return !stop_reading_;
      });
    });
  }
  ~BridgeProcess() {
    if (pid_ > 0 && !stopped_) stop();
  }

  bool up() const { return port_ > 0; }

  Json invoke(const std::string& command, const Json& args) {
    httplib::Client cli("127.0.0.1", port_);
    auto res = cli.Post(("/invoke/" + command).c_str(), args.dump(), "application/json");
    EXPECT_TRUE(res) << command;
    if (!res) return Json();
    EXPECT_EQ(res->status, 200) << command << ": " << res->body;
    return res->status == 200 ? Json::parse(res->body) : Json();
  }

  Json notifications() {
    httplib::Client cli("127.0.0.1", port_);
    auto res = cli.Get("/notifications");
    EXPECT_TRUE(res && res->status == 200);
    return res ? Json::parse(res->body) : Json();
  }

  // Payloads of the "lumaret:reminder-fired" frames received so far.
  std::vector<Json> fired() {
    std::lock_guard lk(mu_);
    std::vector<Json> out;
    const std::string head = "event: lumaret:reminder-fired\ndata: ";
    for (size_t at = stream_.find(head); at != std::string::npos; at = stream_.find(head, at + 1)) {
      size_t start = at + head.size();
      size_t end = stream_.find('\n', start);
      if (end == std::string::npos) break;
      out.push_back(Json::parse(stream_.substr(start, end - start)));
    }
    return out;
  }

  // SIGTERM; answers how long the process took to end and checks it ended cleanly.
  // A stop that waited out the open /events stream's keep-alive took seconds; a prompt one takes a few
  // milliseconds. The bound leaves room for a loaded machine without letting the old wait through.
  static constexpr auto kPromptStop = std::chrono::milliseconds(2500);
  std::chrono::milliseconds stop() {
    stopped_ = true;
    auto t0 = std::chrono::steady_clock::now();
    int status = lumaret::testing_support::stop_bridge(pid_);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_TRUE(lumaret::testing_support::exited_cleanly(status)) << status;
    {
      std::lock_guard lk(mu_);
      stop_reading_ = true;
    }
    if (reader_.joinable()) reader_.join();
    return took;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  bool stopped_ = false;
  std::thread reader_;
  std::mutex mu_;
  std::string stream_;
  bool stop_reading_ = false;
};

TEST(BridgeReminders, FireDismissRestartAndCatchUp) {
  lumaret::testing_support::ScratchDir scratch("bridge-reminders");
  const fs::path dir = scratch / "data";
  std::string event_id, missed_id;
  {
    BridgeProcess b(dir);
    ASSERT_TRUE(b.up());
    std::this_thread::sleep_for(200ms);  // the /events stream is open
    Json ann = b.invoke("create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", "Ann"}}}});
    Json bob = b.invoke("create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", "Bob"}}}});
    // Starts in 61.5 s with a lead of one minute: its reminder is due in 1.5 s.
    Json e = b.invoke("create_event", {{"input",
                                        {{"user_id", "local-default"},
                                         {"title", "周会"},
                                         {"type", "会议"},
                                         {"start_at", utc_in(61500ms)},
                                         {"reminder_lead_minutes", 1}}}});
    event_id = e["id"];
    b.invoke("add_event_participant", {{"eventId", event_id}, {"contactId", ann["id"]}, {"role", "organizer"}});
    b.invoke("add_event_participant", {{"eventId", event_id}, {"contactId", bob["id"]}, {"role", "participant"}});
    EXPECT_EQ(b.invoke("get_event", {{"id", event_id}})["contact_nickname"], "Ann");
    // Falls due while the bridge is down.
    missed_id =
        b.invoke("create_reminder", {{"input", {{"user_id", "local-default"}, {"trigger_at", utc_in(3500ms)}}}})["id"];

    for (int i = 0; i < 40 && b.fired().empty(); ++i) std::this_thread::sleep_for(100ms);
    auto fired = b.fired();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0]["id"], "auto-rem-" + event_id);
    // The notification names the event (and its start, in the bridge's local time).
    Json shown = b.notifications();
    ASSERT_EQ(shown.size(), 1u) << shown.dump();
    EXPECT_EQ(shown[0]["title"], "定时提醒");
    EXPECT_EQ(shown[0]["body"].get<std::string>().rfind("周会 · ", 0), 0u) << shown.dump();
    EXPECT_EQ(b.invoke("dismiss_reminder", {{"id", fired[0]["id"]}}), Json());
    EXPECT_LE(b.stop(), BridgeProcess::kPromptStop);
  }
  std::this_thread::sleep_for(2000ms);  // the second reminder falls due meanwhile
  {
    BridgeProcess b(dir);
    ASSERT_TRUE(b.up());
    std::this_thread::sleep_for(1500ms);
    auto n = b.notifications();
    ASSERT_EQ(n.size(), 1u) << n.dump();
    Json all = b.invoke("list_reminders", {{"user_id", "local-default"}, {"include_dismissed", true}});
    ASSERT_EQ(all.size(), 2u);
    for (const auto& r : all) EXPECT_EQ(r["dispatched"], true) << r.dump();
    EXPECT_LE(b.stop(), BridgeProcess::kPromptStop);
  }
  {
    BridgeProcess b(dir);
    ASSERT_TRUE(b.up());
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(b.notifications(), Json::array());
    EXPECT_LE(b.stop(), BridgeProcess::kPromptStop);
  }
}

}  // namespace
