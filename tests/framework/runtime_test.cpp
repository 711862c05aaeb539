#include "framework/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <stdexcept>

#include "support/headless_platform.h"

using namespace lumaret;
using namespace std::chrono_literals;

namespace {

TEST(Runtime, TasksTimersAndBlockingWork) {
  Runtime rt(2, 2);
  std::promise<std::thread::id> task, blocking;
  rt.spawn([] { throw std::runtime_error("a failing task must not stop the pool"); });
  rt.spawn([&] { task.set_value(std::this_thread::get_id()); });
  rt.spawn_blocking([&] { blocking.set_value(std::this_thread::get_id()); });
  auto t = task.get_future();
  auto b = blocking.get_future();
  ASSERT_EQ(t.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(b.wait_for(5s), std::future_status::ready);
  EXPECT_NE(t.get(), b.get());

  std::atomic<int> fired{0};
  std::promise<void> last;
  TimerHandle cancelled = rt.run_after(30ms, [&] { fired += 100; });
  rt.run_at(std::chrono::system_clock::now() - 1h, [&] { fired += 1; });  // past instant: at once
  rt.run_after(60ms, [&] {
    fired += 10;
    last.set_value();
  });
  cancelled.cancel();
  ASSERT_EQ(last.get_future().wait_for(5s), std::future_status::ready);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(fired, 11);

  rt.shutdown();
  rt.shutdown();  // idempotent
}

// Quit: pending timers never fire and queued work never starts; work that is running is waited for
// only until the deadline, and a later unbounded stop still ends every thread.
TEST(Runtime, AStopWithADeadlineLeavesLongWorkBehindAndStartsNothingNew) {
  Runtime rt(1, 1);
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ran{0};
  rt.spawn_blocking([&] {
    started.set_value();
    released.wait();
  });
  ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
  rt.spawn_blocking([&] { ran += 1; });  // queued behind the long job on the only blocking thread
  rt.run_after(1h, [&] { ran += 10; });
  rt.run_at(std::chrono::system_clock::now() + 1h, [&] { ran += 100; });

  EXPECT_FALSE(rt.shutdown_until(std::chrono::steady_clock::now() + 100ms));
  release.set_value();
  EXPECT_TRUE(rt.shutdown_until(std::chrono::steady_clock::time_point::max()));
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(rt.shutdown_until(std::chrono::steady_clock::now()));  // already stopped
}

TEST(Runtime, TimerHandlesMayOutliveTheirRuntime) {
  TimerHandle pending, fired, after_shutdown;
  {
    Runtime rt(1, 1);
    std::promise<void> done;
    pending = rt.run_after(1h, [] {});
    fired = rt.run_after(0ms, [&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    rt.shutdown();
    after_shutdown = rt.run_after(1h, [] {});
  }
  // Refill the freed memory, so that a timer still tied to the dead runtime faults below.
  std::vector<std::unique_ptr<char[]>> junk;
  for (size_t size = 16; size <= 512; size += 8) {
    for (int i = 0; i < 8; ++i) {
      junk.emplace_back(new char[size]);
      std::memset(junk.back().get(), 0xA5, size);
    }
  }
  for (TimerHandle* h : {&pending, &fired, &after_shutdown}) {
    h->cancel();
    *h = TimerHandle();
  }
}

TEST(HeadlessPlatform, PostedWorkRunsInOrderOffTheCallerAndEventsReachSubscribers) {
  HeadlessPlatform p;
  std::vector<int> order;
  std::thread::id ran_on;
  {
    // posted from inside "main thread" work: queued, not run re-entrantly
    std::lock_guard main(p.main_lock());
    p.post_to_main([&] {
      order.push_back(1);
      ran_on = std::this_thread::get_id();
    });
    p.post_to_main([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
  }
  p.drain();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_NE(ran_on, std::this_thread::get_id());

  std::vector<std::string> seen;
  int id = p.subscribe([&](const HeadlessPlatform::Event& e) { seen.push_back(e.name + " " + e.payload); });
  p.emit("ctrl-k-pressed", "null");
  p.unsubscribe(id);
  p.emit("open-md-from-argv", "\"/tmp/a.md\"");
  EXPECT_EQ(seen, std::vector<std::string>{"ctrl-k-pressed null"});
  EXPECT_EQ(p.events().size(), 2u);
}

TEST(HeadlessPlatform, WorkPostedByADyingCaptureStillRuns) {
  // Left allocated if the main thread wedges: a thread stuck on its own queue lock cannot be joined.
  auto* p = new HeadlessPlatform;
  std::promise<void> ran;
  struct PostsWhenDestroyed {
    PostsWhenDestroyed(HeadlessPlatform* p, std::promise<void>* r) : platform(p), ran(r) {}
    ~PostsWhenDestroyed() {
      platform->post_to_main([r = ran] { r->set_value(); });
    }
    HeadlessPlatform* platform;
    std::promise<void>* ran;
  };
  auto capture = std::make_shared<PostsWhenDestroyed>(p, &ran);
  p->post_to_main([c = std::move(capture)] {});
  ASSERT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
  delete p;
}

}  // namespace
