// Drives the real back end through the lumaret-bridge process, as the browser tests do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/sqlite.h"
#include "support/bridge_spawn.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// One bridge process and one data folder serve every test of the suite, so rows and settings that
// one test writes are still there for the next. The members are static because gtest calls
// SetUpTestSuite and TearDownTestSuite without a fixture object.
class Bridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<lumaret::testing_support::ScratchDir>("bridge");
    dir_ = *scratch_ / "data";  // the bridge makes its own data folder
    auto bridge = lumaret::testing_support::spawn_bridge(LUMARET_BRIDGE_EXE, dir_);
    pid_ = bridge.pid;
    port_ = bridge.port;
    // pid_ is stored before these checks, so a process that started but gave no port is still
    // stopped by TearDownTestSuite.
    ASSERT_GE(pid_, 0);
    ASSERT_NE(port_, 0) << "bridge printed no port";
  }
  static void TearDownTestSuite() {
    if (pid_ > 0) {
      int status = lumaret::testing_support::stop_bridge(pid_);
      EXPECT_TRUE(lumaret::testing_support::exited_cleanly(status)) << status;
    }
    // Released only after the process has ended, because the bridge's data folder lies inside it.
    scratch_.reset();
  }

  // Status 0 stands for a request that got no HTTP response at all.
  struct Answer {
    int status;
    std::string body;
    std::string kind;  // a failure's kind, from its header
  };
  // The body goes out as given, which lets a test send arguments of any shape. A failed transport
  // becomes status 0 with "no response", so the caller's status check reports it and an empty
  // result is never dereferenced.
  Answer invoke(const std::string& command, const std::string& body) {
    httplib::Client cli("127.0.0.1", port_);
    auto res = cli.Post(("/invoke/" + command).c_str(), body, "application/json");
    if (!res) return {0, "no response", ""};
    return {res->status, res->body, res->get_header_value("X-Lumaret-Error-Kind")};
  }

  static inline std::unique_ptr<lumaret::testing_support::ScratchDir> scratch_;
  static inline fs::path dir_;
  static inline pid_t pid_ = -1;
  static inline int port_ = 0;
};

TEST_F(Bridge, AnswersCommandsAndErrors) {
  // The 100 nested arrays sit inside an object, 101 levels against the 64 named in the expected
  // message. The brackets balance, so the text is valid JSON and only its depth can get it
  // refused.
  static const std::string too_deep =
      R"({"user_id":"local-default","x":)" + std::string(100, '[') + std::string(100, ']') + "}";
  // An unknown command name answers 404, while a failure inside a known command answers 400 even
  // when its kind is not_found, as get_contact shows. The Get_local_user row holds command names
  // to their exact case.
  struct Case {
    const char* command;
    std::string body;
    int status;
    std::string want;
    const char* kind;  // a failure's kind; none on success
  } cases[] = {
      {"get_local_user", "{}", 200, R"({"id":"local-default",)", ""},
      {"x", "{}", 404, "Command x not found", "not_found"},
      {"Get_local_user", "{}", 404, "Command Get_local_user not found", "not_found"},
      {"list_settings", "{}", 400,
       "invalid args `user_id` for command `list_settings`: command list_settings missing required key user_id",
       "invalid_input"},
      {"list_settings", too_deep, 400, "参数嵌套过深（超过 64 层），已拒绝", "invalid_input"},
      {"get_contact", R"({"id":"no-such-contact"})", 400, "Query returned no rows", "not_found"},
      {"cloud_sync_now", "{}", 400, "not linked to a cloud account", "not_found"},
      {"get_startup_info", "{}", 200, R"({"server_ready":true,"error":null,)", ""},
  };
  for (const auto& c : cases) {
    Answer a = invoke(c.command, c.body);
    EXPECT_EQ(a.status, c.status) << c.command;
    EXPECT_EQ(a.kind, c.kind) << c.command;
    // successful answers are checked by their start: the record shapes belong to their own tests
    if (c.status == 200) {
      // rfind with position 0 can match only at the very start: it returns 0 for a prefix and npos
      // for anything else.
      EXPECT_EQ(a.body.rfind(c.want, 0), 0u) << c.command << ": " << a.body;
    } else {
      EXPECT_EQ(a.body, c.want) << c.command;
    }
  }
}

TEST_F(Bridge, SettingsRoundTrip) {
  const std::string user = R"("user_id":"local-default")";
  Answer up = invoke("upsert_setting", "{" + user + R"(,"key":"theme","value":"dark"})");
  ASSERT_EQ(up.status, 200) << up.body;
  EXPECT_NE(up.body.find(R"("key":"theme","value":"dark")"), std::string::npos) << up.body;
  // The second write to the same key must replace the first, so the list afterwards holds "light"
  // and no trace of "dark".
  up = invoke("upsert_setting", "{" + user + R"(,"key":"theme","value":"light"})");
  ASSERT_EQ(up.status, 200) << up.body;

  Answer list = invoke("list_settings", "{" + user + "}");
  ASSERT_EQ(list.status, 200);
  EXPECT_NE(list.body.find(R"("key":"theme","value":"light")"), std::string::npos) << list.body;
  // This searches the whole answer, not just the theme entry: another test that leaves a setting
  // containing "dark" in the shared database would break it.
  EXPECT_EQ(list.body.find("dark"), std::string::npos) << list.body;

  Answer del = invoke("delete_setting", "{" + user + R"(,"key":"theme"})");
  EXPECT_EQ(del.status, 200);
  // A command with nothing to return still answers JSON, the text null, not an empty body.
  EXPECT_EQ(del.body, "null");
  list = invoke("list_settings", "{" + user + "}");
  EXPECT_EQ(list.body.find("theme"), std::string::npos) << list.body;
}

// One note links a contact, a project and an event, and the link is then read back through
// backlinks, search and the graph. All four titles or names contain 桥测, so a single query has to
// find each of them.
TEST_F(Bridge, NoteLinksShowInBacklinksSearchAndGraph) {
  Answer contact = invoke("create_contact", R"({"input":{"user_id":"local-default","nickname":"桥测联系人"}})");
  ASSERT_EQ(contact.status, 200) << contact.body;
  const std::string cid = nlohmann::json::parse(contact.body)["id"];
  {
    // Projects and events have no commands of their own here yet: their rows go in directly.
    auto conn = lumaret::sql::Connection::open((dir_ / "dev.db").string(), SQLITE_OPEN_READWRITE);
    // SQLITE_OPEN_READWRITE without the create flag fails on an absent file, so this also shows
    // that the bridge has already made dev.db. The block ends the connection's life before the
    // bridge is called again.
    ASSERT_TRUE(conn.ok()) << conn.error_text();
    auto s = conn->exec(
        "INSERT INTO Project (id, user_id, title, template, stage, updated_at) VALUES "
        "('bridge-p', 'local-default', '桥测项目', 'general', '进行中', '2024-01-01T00:00:00.000Z');"
        "INSERT INTO Event (id, user_id, title, event_type, start_at, created_at, updated_at) VALUES "
        "('bridge-e', 'local-default', '桥测会议', 'meeting', '2024-01-02T00:00:00.000Z', 'x', 'x');");
    ASSERT_TRUE(s.ok()) << s.error_text();
  }
  Answer made = invoke("create_note", R"({"input":{"user_id":"local-default","title":"桥测笔记","body":"见面纪要",)"
                                      R"("entity_links":[{"entity_type":"contact","entity_id":")" +
                                          cid +
                                          R"("},)"
                                          R"({"entity_type":"project","entity_id":"bridge-p"},)"
                                          R"({"entity_type":"event","entity_id":"bridge-e"}]}})");
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string nid = nlohmann::json::parse(made.body)["id"];

  // The first pair spells out its type so that the list's element type can be deduced; the braced
  // pairs after it convert to that type.
  for (const auto& [type, id] :
       {std::pair<std::string, std::string>{"contact", cid}, {"project", "bridge-p"}, {"event", "bridge-e"}}) {
    Answer back = invoke("list_note_backlinks", R"({"input":{"user_id":"local-default","entity_type":")" + type +
                                                    R"(","entity_id":")" + id + R"("}})");
    ASSERT_EQ(back.status, 200) << back.body;
    auto list = nlohmann::json::parse(back.body);
    // Exactly one backlink is expected although the database is shared, so no other test may link
    // a note to these three ids.
    ASSERT_EQ(list.size(), 1u) << type << ": " << back.body;
    EXPECT_EQ(list[0]["note_id"], nid);
    EXPECT_EQ(list[0]["snippet"], "见面纪要");
  }

  Answer found = invoke("search", R"({"user_id":"local-default","query":"桥测"})");
  ASSERT_EQ(found.status, 200) << found.body;
  auto s = nlohmann::json::parse(found.body);
  for (const auto& [kind, id] : {std::pair<std::string, std::string>{"contacts", cid},
                                 {"projects", "bridge-p"},
                                 {"events", "bridge-e"},
                                 {"notes", nid}}) {
    // On a non-const JSON object, operator[] adds a null for an absent key. Its size is 0, so a
    // kind left out of the answer fails here instead of throwing.
    ASSERT_EQ(s[kind].size(), 1u) << kind << ": " << found.body;
    EXPECT_EQ(s[kind][0]["id"], id) << kind;
  }

  Answer graph = invoke(
      "entity_graph", R"({"input":{"user_id":"local-default","entity_type":"contact","entity_id":")" + cid + R"("}})");
  ASSERT_EQ(graph.status, 200) << graph.body;
  auto g = nlohmann::json::parse(graph.body);
  // Two nodes mean that the graph stops one step from the contact: the project and the event,
  // which only the note links to, must not appear.
  ASSERT_EQ(g["nodes"].size(), 2u) << graph.body;
  EXPECT_EQ(g["nodes"][1]["id"], nid);
  EXPECT_EQ(g["nodes"][1]["label"], "桥测笔记");
  EXPECT_EQ(g["edges"][0]["relation"], "note_mentions");
}

// A path such as /contacts/123 must answer 200 with the HTML page rather than 404.
TEST_F(Bridge, UnknownPathsServeTheFrontEnd) {
  httplib::Client cli("127.0.0.1", port_);
  auto res = cli.Get("/contacts/123");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("<html"), std::string::npos);
}

// Exit status of the bridge run with `args`; its output is thrown away.
int bridge_exit_status(std::vector<const char*> args) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // execv wants the program's name first and a null pointer last. args is this function's own
    // copy, so the caller's list stays as it was.
    args.insert(args.begin(), LUMARET_BRIDGE_EXE);
    args.push_back(nullptr);
    ::execv(LUMARET_BRIDGE_EXE, const_cast<char* const*>(args.data()));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal becomes 128 plus its number, for example 137 for SIGKILL (9). Neither that
  // nor the 127 of a failed execv can pass for the expected 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(BridgeOptions, BadOptionsPrintTheUsage) {
  // 70000 is above 65535, the highest port number. Each case has to end the process by itself,
  // because bridge_exit_status waits for it without a time limit.
  std::vector<std::vector<const char*>> cases = {
      {"--data-dir", ""},
      {"--port", "x"},
      {"--port", "70000"},
      {"--help"},
  };
  for (const auto& args : cases) EXPECT_EQ(bridge_exit_status(args), 2) << ::testing::PrintToString(args);
}

// LUMARET_TEST_NOW pins the clock of the bridge's back end; the clock then runs on from there.
TEST(BridgeOptions, TestNowSetsTheClock) {
  lumaret::testing_support::ScratchDir scratch("bridge-now");
  const fs::path dir = scratch / "data";
  ::setenv("LUMARET_TEST_NOW", "an hour ago", 1);
  // The child inherits the variable through fork and execv. A value that is no timestamp must end
  // the bridge with 2, just as bad options do.
  EXPECT_EQ(bridge_exit_status({"--data-dir", dir.c_str()}), 2);

  ::setenv("LUMARET_TEST_NOW", "2024-05-06T14:35:00+08:00", 1);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // The child's environment is copied at the fork, so the parent can unset the variable afterwards
  // without changing this bridge's clock, and later tests start without it.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(LUMARET_BRIDGE_EXE, LUMARET_BRIDGE_EXE, "--data-dir", dir.c_str(), "--port", "0",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::unsetenv("LUMARET_TEST_NOW");
  ::close(out[1]);
  // The parent has closed its own write end by now. A bridge that exits without printing therefore
  // gives end of file, and fscanf returns instead of blocking.
  FILE* f = ::fdopen(out[0], "r");
  int port = 0;
  ASSERT_EQ(std::fscanf(f, "%d", &port), 1) << "bridge printed no port";
  std::fclose(f);
  httplib::Client cli("127.0.0.1", port);
  // The text names only a day, so the hour has to come from the pinned clock: 14:35 at +08:00 is
  // 06:35 UTC, cut to 06:00. The moments that pass after the start do not change that hour.
  auto res = cli.Post("/invoke/quick_parse", R"({"user_id":"local-default","text":"今天","contact_names":[]})",
                      "application/json");
  // Stopped before the result is checked, since a failing ASSERT_TRUE returns at once and would
  // leave the process running.
  lumaret::testing_support::stop_bridge(pid);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  // The tests run with TZ=UTC: today at the current hour, 06:00.
  EXPECT_NE(res->body.find(R"("due":"2024-05-06T06:00:00Z")"), std::string::npos) << res->body;
}

}  // namespace
