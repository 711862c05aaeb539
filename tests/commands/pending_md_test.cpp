/*
 * Checks that a parked file path is handed out once through the dispatcher and is null from then
 * on, and that a state without the holder gives an error naming it. Each case builds its own
 * AppState pointing at a local PendingMdPath, so nothing carries over between cases.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "framework/command.h"
#include "host/dispatcher.h"

namespace lumaret {
namespace {

Reply call(AppState& state, const std::string& cmd) {
  // The callback fills this local by reference, so the answer must arrive before dispatch_invoke
  // returns; without one the reply reads "no answer".
  std::optional<Reply> out;
  EXPECT_TRUE(dispatch_invoke(state, cmd, parse_invoke_args("{}"), [&](Reply r) { out = std::move(r); }));
  return out.value_or(Reply::error(ErrorKind::failed, "no answer"));
}

TEST(TakePendingMdPath, AnswersTheParkedPathOnceThenNull) {
  struct Case {
    std::optional<std::string> parked;
    // The raw JSON body, so backslashes and quotes in the path appear escaped.
    const char* first;
  };
  const Case cases[] = {
      {"/home/u/Plan.docx", "\"/home/u/Plan.docx\""},
      {"C:\\Notes\\计划 \"v2\".md", "\"C:\\\\Notes\\\\计划 \\\"v2\\\".md\""},
      {std::nullopt, "null"},
  };
  for (const auto& c : cases) {
    PendingMdPath pending;
    pending.path = c.parked;
    AppState state;
    state.pending_md = &pending;
    Reply first = call(state, "take_pending_md_path");
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.body, c.first);
    Reply second = call(state, "take_pending_md_path");
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.body, "null");
  }
}

TEST(TakePendingMdPath, UnregisteredStateIsNamed) {
  AppState state;
  Reply r = call(state, "take_pending_md_path");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body,
            "state not managed for field `state` on command `take_pending_md_path`. You must call `.manage()` "
            "before using this command");
}

}  // namespace
}  // namespace lumaret
