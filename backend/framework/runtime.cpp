#include "framework/runtime.h"

#include <asio.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace lumaret {

namespace {
// A task that throws must not take a pool thread (or the process) down with it.
void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[runtime] task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[runtime] task failed\n");
  }
}
}  // namespace

struct TimerHandle::Impl {
  std::mutex mu;
  std::optional<asio::steady_timer> steady;
  std::optional<asio::system_timer> system;
  bool cancelled = false;
};

void TimerHandle::cancel() {
  if (!impl_) return;
  std::lock_guard lk(impl_->mu);
  impl_->cancelled = true;
  if (impl_->steady) impl_->steady->cancel();
  if (impl_->system) impl_->system->cancel();
}

struct Runtime::State {
  asio::io_context io;
  // The blocking pool is a second loop with threads of its own, so that a stop can see when its
  // threads have ended instead of waiting for them without a limit.
  asio::io_context blocking;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard, blocking_guard;
  std::vector<std::thread> threads;
  std::mutex mu;
  bool stopped = false;
  bool joined = false;
  // Threads of both pools that have not returned yet.
  std::mutex alive_mu;
  std::condition_variable alive_cv;
  size_t alive = 0;

  void start_thread(asio::io_context& ctx) {
    {
      std::lock_guard lk(alive_mu);
      ++alive;
    }
    threads.emplace_back([this, &ctx] {
      for (;;) {
        try {
          ctx.run();
          break;
        } catch (...) {
          // A handler that threw was already reported by run_guarded; keep serving.
        }
      }
      std::lock_guard lk(alive_mu);
      --alive;
      alive_cv.notify_all();
    });
  }
  // Every timer made here, so that shutdown can free them while the io_context still exists: a
  // handle may be kept (and cancelled, or dropped) after the runtime is gone.
  std::mutex timers_mu;
  std::vector<std::weak_ptr<TimerHandle::Impl>> timers;
  size_t prune_at = 64;

  void track(const std::shared_ptr<TimerHandle::Impl>& impl) {
    std::lock_guard lk(timers_mu);
    if (timers.size() >= prune_at) {
      std::erase_if(timers, [](const auto& w) { return w.expired(); });
      prune_at = std::max<size_t>(64, 2 * timers.size());
    }
    timers.push_back(impl);
  }

  void release_timers() {
    std::vector<std::weak_ptr<TimerHandle::Impl>> all;
    {
      std::lock_guard lk(timers_mu);
      all.swap(timers);
    }
    for (auto& w : all) {
      if (auto impl = w.lock()) {
        std::lock_guard lk(impl->mu);
        impl->cancelled = true;
        impl->steady.reset();
        impl->system.reset();
      }
    }
  }
};

Runtime::Runtime(unsigned workers, unsigned blocking_threads) : s_(std::make_unique<State>()) {
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  if (blocking_threads == 0) blocking_threads = 1;
  s_->guard.emplace(asio::make_work_guard(s_->io));
  s_->blocking_guard.emplace(asio::make_work_guard(s_->blocking));
  for (unsigned i = 0; i < workers; ++i) s_->start_thread(s_->io);
  for (unsigned i = 0; i < blocking_threads; ++i) s_->start_thread(s_->blocking);
}

Runtime::~Runtime() {
  shutdown();
  s_->release_timers();  // those made after shutdown
}

asio::io_context& Runtime::io() { return s_->io; }

void Runtime::spawn(std::function<void()> task) {
  asio::post(s_->io, [t = std::move(task)] { run_guarded(t); });
}

void Runtime::spawn_blocking(std::function<void()> task) {
  asio::post(s_->blocking, [t = std::move(task)] { run_guarded(t); });
}

TimerHandle Runtime::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto impl = std::make_shared<TimerHandle::Impl>();
  s_->track(impl);
  std::lock_guard lk(impl->mu);
  impl->steady.emplace(s_->io, delay);
  impl->steady->async_wait([impl, t = std::move(task)](const std::error_code& ec) {
    {
      std::lock_guard lk2(impl->mu);
      if (ec || impl->cancelled) return;
    }
    run_guarded(t);
  });
  return TimerHandle(impl);
}

TimerHandle Runtime::run_at(std::chrono::system_clock::time_point when, std::function<void()> task) {
  auto impl = std::make_shared<TimerHandle::Impl>();
  s_->track(impl);
  std::lock_guard lk(impl->mu);
  impl->system.emplace(s_->io, when);
  impl->system->async_wait([impl, t = std::move(task)](const std::error_code& ec) {
    {
      std::lock_guard lk2(impl->mu);
      if (ec || impl->cancelled) return;
    }
    run_guarded(t);
  });
  return TimerHandle(impl);
}

void Runtime::shutdown() { (void)shutdown_until(std::chrono::steady_clock::time_point::max()); }

bool Runtime::shutdown_until(std::chrono::steady_clock::time_point deadline) {
  std::lock_guard lk(s_->mu);
  if (s_->joined) return true;
  if (!s_->stopped) {
    s_->stopped = true;
    // Pending timers (reminders) never fire, queued work never starts; what runs is let finish.
    s_->guard.reset();
    s_->blocking_guard.reset();
    s_->io.stop();
    s_->blocking.stop();
  }
  {
    std::unique_lock alk(s_->alive_mu);
    auto done = [&] { return s_->alive == 0; };
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      s_->alive_cv.wait(alk, done);
    } else if (!s_->alive_cv.wait_until(alk, deadline, done)) {
      return false;
    }
  }
  for (auto& t : s_->threads)
    if (t.joinable()) t.join();
  s_->joined = true;
  s_->release_timers();
  return true;
}

}  // namespace lumaret
