/*
 * Feeds JSON argument texts through parse_invoke_args into the dispatcher and checks the Reply
 * that comes back through a callback: its ok flag, its body and its error kind. The fixture opens
 * a scratch database and a two-worker runtime for each test, and its call helper turns the
 * callback into a blocking wait. Commands registered here add a throw under the database lock, a
 * JSON library exception and an answer from a task. The asynchronous one shares the gate pointer
 * and the thread id with its test, which sets the gate before invoking and clears it before the
 * next call.
 */
#include "host/dispatcher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include "framework/runtime.h"
#include "host/boot_log.h"
#include "support/scratch_db.h"
#include "support/scratch_dir.h"

using namespace lumaret;

namespace {

// Test-only commands: one that fails inside the lock, one asynchronous command that reads a key.
std::promise<void>* g_async_gate = nullptr;
// Written by the task before it answers and read by the test after the future is ready, so the
// promise orders the two accesses without a lock.
std::thread::id g_async_thread;

LUMARET_COMMANDS(dispatcher_test) {
  t.add_sync("test_panic_in_lock", [](CommandCall& c) {
    // The exception leaves the body while with_db_unit holds the lock, and that is what poisons
    // the database for later calls.
    return c.with_db_unit([](sql::Connection&) -> Status { throw std::runtime_error("boom"); });
  });
  t.add_sync("test_json_throw", [](CommandCall&) -> Reply {
    // The third argument lets the parser throw, so the unfinished object raises an exception here
    // and the reply below is not reached.
    auto j = nlohmann::json::parse("{", nullptr, true);
    (void)j;
    return Reply::json("null");
  });
  t.add_async("test_async_login", [](CommandCall& c, Responder respond) {
    g_async_thread = std::this_thread::get_id();
    // A promise hands out its future once, so a gate serves a single run of this command; a second
    // run on the same gate would throw.
    if (g_async_gate) g_async_gate->get_future().wait();
    // The key is read inside the task, so a missing password comes back through respond and not
    // from the dispatching call.
    auto pw = c.text("password");
    if (!pw.ok()) return respond(Reply::error(pw.error()));
    respond(Reply::json(JsonWriter::quote(*pw)));
  });
}

// AppState holds raw pointers to the database and the runtime. Members are destroyed in reverse
// order, so state_ goes first, then the runtime, the database, and last the folder with its file.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testing_support::open_scratch_database(dir_, db_));
    state_.db = db_.get();
    state_.runtime = &rt_;
  }
  void TearDown() override { rt_.shutdown(); }

  // Invokes and waits for the answer, whichever thread gives it.
  Reply call(const std::string& name, std::string_view body) {
    std::promise<Reply> p;
    auto f = p.get_future();
    invoke_command(state_, name, parse_invoke_args(body), [&p](Reply r) { p.set_value(std::move(r)); });
    EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
    // A timeout above is recorded but does not return: get() still blocks until the answer comes,
    // which keeps p alive for the callback that refers to it.
    return f.get();
  }

  testing_support::ScratchDir dir_{"dispatch"};
  std::unique_ptr<Database> db_;
  Runtime rt_{2};
  AppState state_;
};

TEST_F(Dispatch, NamesMatchExactly) {
  for (const char* name :
       {"Get_local_user", "get_local_user ", " get_local_user", "get_local", "", "x", "list_archive"}) {
    bool answered = false;
    // For an unknown name dispatch_invoke returns false and leaves the callback uncalled;
    // invoke_command is the layer that turns this into a not_found reply. Case, stray spaces and
    // prefixes of real names all count as unknown.
    EXPECT_FALSE(dispatch_invoke(state_, name, parse_invoke_args("{}"), [&](Reply) { answered = true; })) << name;
    EXPECT_FALSE(answered) << name;
    Reply r = call(name, "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, std::string("Command ") + name + " not found");
    EXPECT_EQ(r.kind, ErrorKind::not_found) << name;
  }
}

TEST_F(Dispatch, ErrorsRaisedBeforeTheCommandRuns) {
  // Text that is not JSON is treated as a bytes payload and gets its own reason, while an empty
  // body reads like {} and reports a missing key.
  const std::string bytes_reason =
      "invalid args `user_id` for command `list_settings`: command list_settings expected a value for key "
      "user_id but the IPC call used a bytes payload";
  struct Case {
    const char* command;
    const char* body;
    std::string want;
  } cases[] = {
      {"list_settings", "{}",
       "invalid args `user_id` for command `list_settings`: command list_settings missing required key user_id"},
      {"list_settings", "",
       "invalid args `user_id` for command `list_settings`: command list_settings missing "
       "required key user_id"},
      {"list_settings", R"({"user_id":null})",
       "invalid args `user_id` for command `list_settings`: invalid type: null, expected a string"},
      {"list_settings", R"({"user_id":5})",
       "invalid args `user_id` for command `list_settings`: invalid type: integer `5`, expected a string"},
      {"list_settings", "not json", bytes_reason},
      // the first failing key decides; later keys are not looked at
      {"upsert_setting", R"({"user_id":"local-default","value":1})",
       "invalid args `key` for command `upsert_setting`: command upsert_setting missing required key key"},
  };
  for (const auto& c : cases) {
    Reply r = call(c.command, c.body);
    EXPECT_FALSE(r.ok) << c.body;
    EXPECT_EQ(r.body, c.want) << c.body;
    EXPECT_EQ(r.kind, ErrorKind::invalid_input) << c.body;
  }
}

TEST_F(Dispatch, DuplicateKeyKeepsTheLastValue) {
  Reply r = call("upsert_setting", R"({"user_id":"local-default","key":"theme","value":"dark","value":"light"})");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_NE(r.body.find("\"value\":\"light\""), std::string::npos) << r.body;
}

// Arguments nested deeper than any record are refused before they are built: a body of 100,000
// levels used to leave the process hundreds of megabytes larger for good.
TEST_F(Dispatch, ArgumentsNestedDeeperThanAnyRecordAreRefusedUnbuilt) {
  // Wraps a 1 in the given brackets: nest(2, "[", "]") gives [[1]].
  auto nest = [](int levels, const std::string& open, const std::string& close) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += open;
    s += "1";
    for (int i = 0; i < levels; ++i) s += close;
    return s;
  };
  const std::string refused = "参数嵌套过深（超过 64 层），已拒绝";
  EXPECT_EQ(json_too_deep_text(), refused);
  const struct {
    const char* name;
    std::string body;
    bool refused;
  } cases[] = {
      {"64 levels below the arguments", R"({"user_id":"local-default","extra":)" + nest(64, R"({"a":)", "}") + "}",
       false},
      {"65 levels below the arguments", R"({"user_id":"local-default","extra":)" + nest(65, R"({"a":)", "}") + "}",
       true},
      {"100,000 arrays", nest(100000, "[", "]"), true},
      {"100,000 objects", nest(100000, R"({"a":)", "}"), true},
      {"an unfinished deep text", std::string(100000, '['), true},
  };
  // The arguments object itself is not counted. With 64 levels under "extra" the text is 65
  // objects deep and passes, and the unknown key does not disturb list_settings; one more level is
  // refused.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    InvokeArgs args = parse_invoke_args(k.body);
    EXPECT_EQ(args.too_deep, k.refused);
    if (k.refused) {
      EXPECT_EQ(args.json->dump(), "{}");  // nothing of it was kept
    }
    Reply r = call("list_settings", k.body);
    EXPECT_EQ(r.ok, !k.refused) << r.body;
    if (k.refused) {
      EXPECT_EQ(r.body, refused);
      EXPECT_EQ(r.kind, ErrorKind::invalid_input);
    }
  }
}

TEST_F(Dispatch, MissingSharedStateIsReportedByField) {
  // Nothing is set in this state, so the command must answer with the name of the absent field
  // instead of reaching through a null pointer.
  AppState bare;
  std::promise<Reply> p;
  invoke_command(bare, "get_local_user", parse_invoke_args("{}"), [&](Reply r) { p.set_value(r); });
  Reply r = p.get_future().get();
  EXPECT_EQ(r.body,
            "state not managed for field `db` on command `get_local_user`. You must call `.manage()` before using "
            "this command");
  EXPECT_EQ(r.kind, ErrorKind::failed);
}

TEST_F(Dispatch, OneFailingBodyPoisonsEveryLaterLockedCall) {
  // Points the diary at the scratch folder so the record of the throw can be read back below.
  init_boot_log(dir_.path());
  ASSERT_TRUE(call("get_local_user", "{}").ok);
  Reply boom = call("test_panic_in_lock", "{}");
  EXPECT_FALSE(boom.ok);
  EXPECT_TRUE(db_->poisoned());
  std::ifstream diary(dir_ / "boot.log");
  std::string text((std::istreambuf_iterator<char>(diary)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\nPANIC at unix:"), std::string::npos) << text;
  reset_boot_log_for_tests();
  // The throwing command now gets the lock's text and not its own "boom", so its body did not run
  // a second time.
  for (const char* name : {"get_local_user", "test_panic_in_lock"}) {
    Reply r = call(name, "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "poisoned lock: another task failed inside") << name;
    EXPECT_EQ(r.kind, ErrorKind::failed) << name;
  }
  // commands that take no lock keep working
  Reply info = call("get_startup_info", "{}");
  EXPECT_TRUE(info.ok);
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(info.body.rfind("{\"server_ready\":", 0), 0u) << info.body;
}

TEST_F(Dispatch, WriterFailureIsAJsonError) {
  Reply r = call("test_json_throw", "{}");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body.rfind("JSON error: ", 0), 0u) << r.body;
  EXPECT_EQ(r.kind, ErrorKind::failed);
  // This exception was raised outside the lock, so unlike the throw in the test above it leaves
  // the database usable.
  EXPECT_FALSE(db_->poisoned());
}

// The page branches on the kind a business function gave, so the wrapper must hand it on unchanged.
TEST_F(Dispatch, BusinessErrorsKeepTheirKind) {
  // The event ends at 09:00, an hour before it starts, which makes it invalid input; the contact
  // id simply matches no record.
  const struct {
    const char* command;
    const char* body;
    ErrorKind kind;
  } cases[] = {
      {"get_contact", R"({"id":"no-such-contact"})", ErrorKind::not_found},
      {"create_event",
       R"({"input":{"user_id":"local-default","title":"t","type":"会面",)"
       R"("start_at":"2024-05-06T10:00:00Z","end_at":"2024-05-06T09:00:00Z"}})",
       ErrorKind::invalid_input},
  };
  for (const auto& c : cases) {
    Reply r = call(c.command, c.body);
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.kind, c.kind) << c.command << ": " << r.body;
  }
}

TEST_F(Dispatch, AsyncArgumentErrorArrivesFromTheTask) {
  std::promise<void> gate;
  g_async_gate = &gate;
  std::promise<Reply> answer;
  auto got = answer.get_future();
  // True means only that the name was found and the task was started; the argument error is still
  // to come.
  bool handled = dispatch_invoke(state_, "test_async_login", parse_invoke_args(R"({"server_url":"x"})"),
                                 [&](Reply r) { answer.set_value(std::move(r)); });
  EXPECT_TRUE(handled);
  // the wrapper returned while the task is still held at the gate
  EXPECT_EQ(got.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  gate.set_value();
  ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  Reply r = got.get();
  // Cleared before the next call, which would otherwise ask the used gate for its future again.
  g_async_gate = nullptr;
  EXPECT_EQ(r.body,
            "invalid args `password` for command `test_async_login`: command test_async_login missing required key "
            "password");
  EXPECT_NE(g_async_thread, std::this_thread::get_id());

  Reply ok = call("test_async_login", R"({"password":"pw"})");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.body, "\"pw\"");
}

TEST_F(Dispatch, LocalUserIsServed) {
  Reply r = call("get_local_user", "{}");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_NE(r.body.find("local-default"), std::string::npos) << r.body;
}

}  // namespace
