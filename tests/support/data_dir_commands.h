// Commands through the dispatcher, as the front end sends them, against a database file in a data
// folder of the test's own (LUMARET_DATA_DIR) with the task runtime running: for commands that
// answer later, read or write files of the data folder, or open connections of their own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/command.h"
#include "framework/runtime.h"
#include "host/dispatcher.h"
#include "store/database.h"
#include "support/scratch_db.h"
#include "support/scratch_dir.h"

namespace lumaret::testing_support {

class DataDirCommandTest : public ::testing::Test {
 protected:
  explicit DataDirCommandTest(const char* tag) : dir_(tag) {}
  void SetUp() override {
    ::setenv("LUMARET_DATA_DIR", dir_.path().c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(open_scratch_database(dir_, db_));
    state_.db = db_.get();
    state_.runtime = &runtime_;
  }
  void TearDown() override {
    runtime_.shutdown();
    ::unsetenv("LUMARET_DATA_DIR");
  }
  Reply call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) {
    auto p = std::make_shared<std::promise<Reply>>();
    auto f = p->get_future();
    EXPECT_TRUE(
        dispatch_invoke(state_, cmd, parse_invoke_args(args.dump()), [p](Reply r) { p->set_value(std::move(r)); }));
    if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
      return Reply::error(ErrorKind::failed, "no answer");
    return f.get();
  }
  sql::Connection& c() { return db_->unlocked_connection(); }

  ScratchDir dir_;
  std::unique_ptr<Database> db_;
  Runtime runtime_{2, 4};
  AppState state_;
};

}  // namespace lumaret::testing_support
