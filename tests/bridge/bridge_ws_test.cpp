// Command calls over the bridge's WebSocket answer what POST /invoke answers, matched by id.
#include <gtest/gtest.h>
#include <httplib.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/bridge_spawn.h"
#include "support/scratch_dir.h"

using nlohmann::json;

namespace {

// A WebSocket client on a main context of its own, iterated only while a test waits.
class WsClient {
 public:
  WsClient() : ctx_(g_main_context_new()) { g_main_context_push_thread_default(ctx_); }
  ~WsClient() {
    if (conn_) {
      g_signal_handlers_disconnect_by_data(conn_, this);
      g_object_unref(conn_);
    }
    if (session_) g_object_unref(session_);
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }

  // The handshake's error text, or "" once connected.
  std::string connect(int port, const std::string& origin) {
    session_ = soup_session_new();
    SoupMessage* msg = soup_message_new("GET", ("ws://127.0.0.1:" + std::to_string(port) + "/").c_str());
    bool finished = false;
    std::string error;
    struct Wait {
      WsClient* self;
      bool* finished;
      std::string* error;
    } wait{this, &finished, &error};
    soup_session_websocket_connect_async(
        session_, msg, origin.c_str(), nullptr, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
          auto* w = static_cast<Wait*>(data);
          GError* err = nullptr;
          w->self->conn_ = soup_session_websocket_connect_finish(SOUP_SESSION(src), res, &err);
          if (err) *w->error = err->message;
          g_clear_error(&err);
          *w->finished = true;
        },
        &wait);
    g_object_unref(msg);
    if (!run_until([&] { return finished; })) return "handshake timed out";
    if (conn_) g_signal_connect(conn_, "message", G_CALLBACK(on_message), this);
    return error;
  }

  void send(const std::string& text) { soup_websocket_connection_send_text(conn_, text.c_str()); }

  // Every answer received so far, in arrival order.
  const std::vector<json>& answers() const { return answers_; }

  template <class Pred>
  bool run_until(Pred done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      g_main_context_iteration(ctx_, FALSE) || (g_usleep(1000), true);
    }
    return true;
  }

 private:
  static void on_message(SoupWebsocketConnection*, gint, GBytes* message, gpointer data) {
    gsize size = 0;
    auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    static_cast<WsClient*>(data)->answers_.push_back(json::parse(std::string(bytes, size), nullptr, false));
  }

  GMainContext* ctx_;
  SoupSession* session_ = nullptr;
  SoupWebsocketConnection* conn_ = nullptr;
  std::vector<json> answers_;
};

class BridgeWs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<lumaret::testing_support::ScratchDir>("bridge-ws");
    auto bridge = lumaret::testing_support::spawn_bridge(LUMARET_BRIDGE_EXE, *scratch_ / "data");
    pid_ = bridge.pid;
    port_ = bridge.port;
    ASSERT_GE(pid_, 0);
    ASSERT_NE(port_, 0) << "bridge printed no port";
    httplib::Client cli("127.0.0.1", port_);
    auto res = cli.Get("/bridge/ws-port");
    ASSERT_TRUE(res);
    ws_port_ = std::stoi(res->body);
    ASSERT_GT(ws_port_, 0);
  }
  static void TearDownTestSuite() {
    if (pid_ > 0) {
      int status = lumaret::testing_support::stop_bridge(pid_);
      EXPECT_TRUE(lumaret::testing_support::exited_cleanly(status)) << status;
    }
    scratch_.reset();
  }

  static std::string origin() { return "http://127.0.0.1:" + std::to_string(port_); }

  static inline std::unique_ptr<lumaret::testing_support::ScratchDir> scratch_;
  static inline pid_t pid_ = -1;
  static inline int port_ = 0;
  static inline int ws_port_ = 0;
};

TEST_F(BridgeWs, CallsInFlightAnswerAsInvokeDoesById) {
  // Arguments nested deeper than any record: refused unbuilt on both roads, under the call's id.
  static const std::string too_deep =
      R"({"user_id":"local-default","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  struct Case {
    const char* command;
    const char* args;
  } cases[] = {
      {"get_local_user", "{}"},
      {"create_contact", R"({"input":{"user_id":"local-default","name":"王芳"}})"},
      {"list_settings", "{}"},   // an argument error
      {"x", "{}"},               // no such command
      {"open_md_dialog", "{}"},  // answered from another thread: the dialog is cancelled
      {"get_startup_info", "{}"},
      {"list_settings", too_deep.c_str()},
  };
  WsClient ws;
  ASSERT_EQ(ws.connect(ws_port_, origin()), "");
  // All at once, before any answer is read; ids are not in the order of the cases' answers.
  for (size_t i = 0; i < std::size(cases); ++i) {
    ws.send(R"({"id":)" + std::to_string(100 - i) + R"(,"cmd":")" + cases[i].command + R"(","args":)" + cases[i].args +
            "}");
  }
  ASSERT_TRUE(ws.run_until([&] { return ws.answers().size() >= std::size(cases); }));

  std::map<int, json> by_id;
  for (const auto& a : ws.answers()) {
    ASSERT_TRUE(a.is_object()) << a;
    by_id[a["id"].get<int>()] = a;
  }
  ASSERT_EQ(by_id.size(), std::size(cases));
  httplib::Client cli("127.0.0.1", port_);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const json& a = by_id[100 - static_cast<int>(i)];
    auto res = cli.Post(std::string("/invoke/") + cases[i].command, cases[i].args, "application/json");
    ASSERT_TRUE(res);
    SCOPED_TRACE(cases[i].command);
    EXPECT_EQ(a["ok"], res->status == 200) << a;
    if (res->status == 200) {
      // The created contact differs by id and time; its name and the shape must match.
      json got = json::parse(a["body"].get<std::string>()), want = json::parse(res->body);
      if (std::string(cases[i].command) == "create_contact") {
        EXPECT_EQ(got["name"], "王芳");
        for (auto& v : {&got, &want}) v->erase("id"), v->erase("created_at"), v->erase("updated_at");
      }
      EXPECT_EQ(got, want);
    } else {
      EXPECT_EQ(a["error"], res->body);
      EXPECT_EQ(a["kind"], res->get_header_value("X-Lumaret-Error-Kind"));
    }
  }
  EXPECT_EQ(by_id[97]["error"], "Command x not found");
  EXPECT_EQ(by_id[97]["kind"], "not_found");
  EXPECT_EQ(by_id[94]["error"], "参数嵌套过深（超过 64 层），已拒绝");
  EXPECT_EQ(by_id[94]["kind"], "invalid_input");
}

TEST_F(BridgeWs, MalformedCallsAreAnsweredAsErrors) {
  WsClient ws;
  ASSERT_EQ(ws.connect(ws_port_, origin()), "");
  const char* bad[] = {"not json", R"({"cmd":"get_local_user"})", R"({"id":1})", R"({"id":[1],"cmd":"x"})"};
  for (const char* b : bad) ws.send(b);
  ws.send(R"({"id":"last","cmd":"get_local_user"})");  // args may be left out
  ASSERT_TRUE(ws.run_until([&] { return ws.answers().size() >= std::size(bad) + 1; }));
  for (size_t i = 0; i < std::size(bad); ++i) {
    const json& a = ws.answers()[i];
    EXPECT_EQ(a["ok"], false) << bad[i];
    EXPECT_EQ(a["kind"], "invalid_input") << bad[i];
    // A call whose id could be read is answered under it.
    EXPECT_EQ(a["id"], i == 2 ? json(1) : json(nullptr)) << bad[i];
  }
  EXPECT_EQ(ws.answers().back()["id"], "last");
  EXPECT_EQ(ws.answers().back()["ok"], true);
}

TEST_F(BridgeWs, PagesOfOtherOriginsAreRefused) {
  WsClient ws;
  EXPECT_NE(ws.connect(ws_port_, "http://evil.example"), "");
}

// An open connection must not hold the bridge up when it is told to stop.
TEST(BridgeWsStop, SigtermWithAConnectionOpenEndsPromptly) {
  lumaret::testing_support::ScratchDir scratch("bridge-ws-stop");
  auto bridge = lumaret::testing_support::spawn_bridge(LUMARET_BRIDGE_EXE, scratch / "data");
  ASSERT_GE(bridge.pid, 0);
  ASSERT_NE(bridge.port, 0);
  httplib::Client cli("127.0.0.1", bridge.port);
  auto res = cli.Get("/bridge/ws-port");
  ASSERT_TRUE(res);
  WsClient ws;
  ASSERT_EQ(ws.connect(std::stoi(res->body), "http://127.0.0.1:" + std::to_string(bridge.port)), "");
  ws.send(R"({"id":1,"cmd":"get_local_user"})");
  ASSERT_TRUE(ws.run_until([&] { return !ws.answers().empty(); }));

  auto t0 = std::chrono::steady_clock::now();
  int status = lumaret::testing_support::stop_bridge(bridge.pid);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(lumaret::testing_support::exited_cleanly(status)) << status;
  // A few milliseconds when nothing waits; the bound leaves room for a loaded machine.
  EXPECT_LT(took, std::chrono::milliseconds(2500));
}

}  // namespace
