// A fresh in-memory database with the people seed rows and the dispatcher in front of it: command
// tests call commands by name with JSON arguments, as the front end does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "business/people_fixture.h"
#include "host/dispatcher.h"

namespace lumaret::fixture {

class CommandTest : public ::testing::Test {
 protected:
  using Json = nlohmann::json;

  void SetUp() override {
    db_ = people_db();
    state_.db = db_.get();
  }
  lumaret::Reply call(const std::string& name, const Json& args) {
    lumaret::Reply out{false, "<no answer>"};
    lumaret::invoke_command(state_, name, lumaret::object_args(args), [&](lumaret::Reply r) { out = std::move(r); });
    return out;
  }
  // The answer of a command that must succeed; a failure is reported and answers null.
  Json ok(const std::string& name, const Json& args) {
    lumaret::Reply r = call(name, args);
    EXPECT_TRUE(r.ok) << name << ": " << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }
  lumaret::sql::Connection& conn() { return db_->unlocked_connection(); }

  std::unique_ptr<lumaret::Database> db_;
  lumaret::AppState state_;
};

}  // namespace lumaret::fixture
