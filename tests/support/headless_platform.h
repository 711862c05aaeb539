#pragma once
// A Platform without a display, for the test bridge and the tests: events go to subscribers (the
// bridge's event stream) and are kept in order; notifications, openings and window requests are
// recorded; dialogs answer what the test scripted. post_to_main queues the function for a "main
// thread" of its own, which runs it under main_lock(), the lock the bridge also holds for synchronous
// commands, so posted work never overlaps a synchronous command, as on the desktop.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/platform.h"

namespace lumaret {

class HeadlessPlatform : public Platform {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };
  // One dialog the back end asked for: "open" or "save", with what it showed.
  struct DialogShown {
    std::string kind;
    std::string title;
    std::vector<FileFilter> filters;
    std::string default_name;
    std::string folder;
  };
  using Subscriber = std::function<void(const Event&)>;

  ~HeadlessPlatform() override;

  void emit(const std::string& event, const std::string& json_payload) override;
  bool notify(const std::string& title, const std::string& body) override;
  bool open_with_default(const std::string& path_or_url) override;
  void post_to_main(std::function<void()> fn) override;
  void open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                        std::function<void(std::optional<std::string>)> done) override;
  void save_file_dialog(const std::string& title, const std::string& default_name, const std::string& folder,
                        const std::vector<FileFilter>& filters,
                        std::function<void(std::optional<std::string>)> done) override;
  void show_main_window() override;

  int subscribe(Subscriber s);
  void unsubscribe(int id);

  std::vector<Event> events() const;
  std::vector<std::pair<std::string, std::string>> notifications() const;
  std::vector<std::string> opened() const;
  int show_count() const;
  void set_notify_result(bool ok);
  void set_dialog_answer(std::optional<std::string> path);
  std::vector<DialogShown> dialogs() const;

  // Serialises "main thread" work: synchronous commands and posted functions.
  std::recursive_mutex& main_lock() { return main_mu_; }
  // Waits until every function posted so far has run (tests).
  void drain();

 private:
  mutable std::mutex mu_;
  std::recursive_mutex main_mu_;
  std::mutex q_mu_;
  std::condition_variable q_cv_;
  std::deque<std::function<void()>> queue_;
  std::thread main_thread_;
  bool stopping_ = false;
  int running_ = 0;
  std::map<int, Subscriber> subs_;
  int next_id_ = 1;
  std::vector<Event> events_;
  std::vector<std::pair<std::string, std::string>> notifications_;
  std::vector<std::string> opened_;
  int shows_ = 0;
  bool notify_ok_ = true;
  std::optional<std::string> dialog_answer_;
  std::vector<DialogShown> dialogs_;
};

}  // namespace lumaret
