/*
 * Drives the Markdown file dialogs through the dispatcher against a scripted desktop, and checks
 * both the JSON reply and what the desktop was asked to show. Each call blocks until its reply
 * arrives or ten seconds pass. One platform records dialogs across successive calls, so the
 * indexes into that record depend on call order.
 */
#include <gtest/gtest.h>

#include <future>

#include "framework/command.h"
#include "host/dispatcher.h"
#include "support/headless_platform.h"

namespace lumaret {
namespace {

// A desktop whose dialogs never answer: the request is dropped.
class DroppingPlatform : public HeadlessPlatform {
 public:
  // Returning destroys the callback uncalled, so the command must still produce a reply by itself.
  void open_file_dialog(const std::string&, const std::vector<FileFilter>&,
                        std::function<void(std::optional<std::string>)>) override {}
};

// The callback shares ownership of the promise, so a reply that comes after the timeout still has
// somewhere to go.
Reply call(AppState& state, const std::string& cmd, const std::string& args) {
  auto p = std::make_shared<std::promise<Reply>>();
  auto f = p->get_future();
  EXPECT_TRUE(dispatch_invoke(state, cmd, parse_invoke_args(args), [p](Reply r) { p->set_value(std::move(r)); }));
  return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready
             ? f.get()
             : Reply::error(ErrorKind::failed, "no answer");
}

TEST(MdDialogs, AnswersChoiceCancelAndDroppedRequest) {
  HeadlessPlatform platform;
  AppState state;
  state.platform = &platform;
  platform.set_dialog_answer("/home/u/报告.pdf");
  EXPECT_EQ(call(state, "open_md_dialog", "{}").body, "\"/home/u/报告.pdf\"");
  platform.set_dialog_answer(std::nullopt);
  Reply cancelled = call(state, "save_md_dialog", R"({"default_name":null})");
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.body, "null");
  // The open dialog is recorded too: index 0 is the open, index 1 the cancelled save, whose null
  // name arrives as "".
  auto shown = platform.dialogs();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].default_name, "");

  // Save-as opens beside the document: the folder reaches the desktop's dialog.
  platform.set_dialog_answer("/home/u/docs/副本.md");
  EXPECT_EQ(call(state, "save_md_dialog", R"({"default_name":"周报.md","folder":"/home/u/docs"})").body,
            "\"/home/u/docs/副本.md\"");
  shown = platform.dialogs();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2].default_name, "周报.md");
  EXPECT_EQ(shown[2].folder, "/home/u/docs");
  // A folder left out reaches the desktop as "".
  EXPECT_EQ(shown[1].folder, "");
  EXPECT_FALSE(call(state, "save_md_dialog", R"({"default_name":null,"folder":7})").ok);

  DroppingPlatform dropping;
  state.platform = &dropping;
  Reply dropped = call(state, "open_md_dialog", "{}");
  EXPECT_FALSE(dropped.ok);
  // The exact text tells a dropped request from the helper's own "no answer" timeout.
  EXPECT_EQ(dropped.body, "dialog cancelled: channel closed");
}

}  // namespace
}  // namespace lumaret
