/*
 * Records what the back end asks of the desktop and runs posted work on a thread of its own. The
 * recordings, subscribers and scripted answers share `mu_`, while the job queue has `q_mu_`;
 * callbacks and jobs run with neither held, so they may call back into the platform. The worker
 * takes `main_mu_` around each job, and `q_cv_` wakes both the worker and `drain()`.
 */
#include "support/headless_platform.h"

namespace lumaret {

// Subscribers are copied under `mu_` and called after its release, so one may subscribe,
// unsubscribe or emit again without deadlock. One unsubscribed during the calls can still get this
// event.
void HeadlessPlatform::emit(const std::string& event, const std::string& json_payload) {
  std::vector<Subscriber> subs;
  Event ev{event, json_payload};
  {
    std::lock_guard lk(mu_);
    events_.push_back(ev);
    for (auto& [id, s] : subs_) subs.push_back(s);
  }
  for (auto& s : subs) s(ev);
}

bool HeadlessPlatform::notify(const std::string& title, const std::string& body) {
  std::lock_guard lk(mu_);
  notifications_.emplace_back(title, body);
  return notify_ok_;
}

bool HeadlessPlatform::open_with_default(const std::string& path_or_url) {
  std::lock_guard lk(mu_);
  opened_.push_back(path_or_url);
  return true;
}

// Jobs queued before `stopping_` was set still run, as the loop ends only on an empty queue; later
// posts are dropped.
HeadlessPlatform::~HeadlessPlatform() {
  {
    std::lock_guard lk(q_mu_);
    stopping_ = true;
  }
  q_cv_.notify_all();
  if (main_thread_.joinable()) main_thread_.join();
}

void HeadlessPlatform::post_to_main(std::function<void()> fn) {
  std::lock_guard lk(q_mu_);
  if (stopping_) return;
  queue_.push_back(std::move(fn));
  // The first post starts the thread; `q_mu_` is held, so two posters can't start two.
  if (!main_thread_.joinable()) {
    main_thread_ = std::thread([this] {
      std::unique_lock q(q_mu_);
      for (;;) {
        q_cv_.wait(q, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        auto job = std::move(queue_.front());
        queue_.pop_front();
        // Counted before the unlock, or `drain()` could see an empty queue while this job still
        // runs.
        ++running_;
        q.unlock();
        try {
          std::lock_guard main(main_mu_);
          job();
        } catch (...) {
          // posted work has nobody to report to; the loop goes on like a GTK idle handler
        }
        // What the job captured dies here, off the queue lock: its destructors may post again.
        job = nullptr;
        q.lock();
        --running_;
        q_cv_.notify_all();
      }
    });
  }
  q_cv_.notify_all();
}

// Waits for jobs posted by jobs too. Calling it from a job, or while holding `main_lock()` with
// work pending, would wait forever.
void HeadlessPlatform::drain() {
  std::unique_lock q(q_mu_);
  q_cv_.wait(q, [&] { return queue_.empty() && running_ == 0; });
}

void HeadlessPlatform::open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                        std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> answer;
  {
    std::lock_guard lk(mu_);
    answer = dialog_answer_;
    dialogs_.push_back({"open", title, filters, "", ""});
  }
  done(answer);
}

// With folder "/tmp", the answer "a.csv" becomes "/tmp/a.csv", while "/x/a.csv" stays as it is.
// `done` runs before this returns.
void HeadlessPlatform::save_file_dialog(const std::string& title, const std::string& default_name,
                                        const std::string& folder, const std::vector<FileFilter>& filters,
                                        std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> answer;
  {
    std::lock_guard lk(mu_);
    answer = dialog_answer_;
    dialogs_.push_back({"save", title, filters, default_name, folder});
  }
  // A bare name typed into a chooser lands in the folder it opened in.
  if (answer && !folder.empty() && answer->find('/') == std::string::npos) *answer = folder + "/" + *answer;
  done(answer);
}

void HeadlessPlatform::show_main_window() {
  std::lock_guard lk(mu_);
  ++shows_;
}

int HeadlessPlatform::subscribe(Subscriber s) {
  std::lock_guard lk(mu_);
  int id = next_id_++;
  subs_[id] = std::move(s);
  return id;
}

void HeadlessPlatform::unsubscribe(int id) {
  std::lock_guard lk(mu_);
  subs_.erase(id);
}

std::vector<HeadlessPlatform::Event> HeadlessPlatform::events() const {
  std::lock_guard lk(mu_);
  return events_;
}

std::vector<std::pair<std::string, std::string>> HeadlessPlatform::notifications() const {
  std::lock_guard lk(mu_);
  return notifications_;
}

std::vector<std::string> HeadlessPlatform::opened() const {
  std::lock_guard lk(mu_);
  return opened_;
}

int HeadlessPlatform::show_count() const {
  std::lock_guard lk(mu_);
  return shows_;
}

void HeadlessPlatform::set_notify_result(bool ok) {
  std::lock_guard lk(mu_);
  notify_ok_ = ok;
}

// The answer serves every later dialog until replaced; nullopt is passed on to `done` as it is.
void HeadlessPlatform::set_dialog_answer(std::optional<std::string> path) {
  std::lock_guard lk(mu_);
  dialog_answer_ = std::move(path);
}

std::vector<HeadlessPlatform::DialogShown> HeadlessPlatform::dialogs() const {
  std::lock_guard lk(mu_);
  return dialogs_;
}

}  // namespace lumaret
