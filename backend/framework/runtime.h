#pragma once
// The asynchronous task runtime: a pool of worker threads for tasks and timers, and a separate pool
// for blocking work (network, child processes, connections of their own) so that slow work never
// starves the tasks. An exception escaping a task is reported on standard error and swallowed.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace asio {
class io_context;
}

namespace lumaret {

// Cancels a pending timer; cancelling after it fired does nothing.
class TimerHandle {
 public:
  TimerHandle() = default;
  void cancel();
  bool valid() const { return static_cast<bool>(impl_); }

  struct Impl;
  explicit TimerHandle(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

class Runtime {
 public:
  // 0 workers means one per hardware thread (at least 2).
  explicit Runtime(unsigned workers = 0, unsigned blocking_threads = 8);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs task on a worker thread; nobody waits for it.
  void spawn(std::function<void()> task);
  // Runs task on the blocking pool.
  void spawn_blocking(std::function<void()> task);
  // Runs task on a worker after delay / at a wall-clock instant (an instant in the past fires at once).
  TimerHandle run_after(std::chrono::milliseconds delay, std::function<void()> task);
  TimerHandle run_at(std::chrono::system_clock::time_point when, std::function<void()> task);

  asio::io_context& io();

  // Stops accepting work, drops pending timers (reminders) and queued work, and joins every thread
  // once the work already running has finished. Idempotent.
  void shutdown();
  // The same, waiting for running work only until `deadline`. False when some still ran then: its
  // threads are left running, and the caller ends the process without destroying the runtime.
  bool shutdown_until(std::chrono::steady_clock::time_point deadline);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace lumaret
