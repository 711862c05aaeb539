// Cost of the command road for one synchronous call: name lookup, argument parsing, wrapper, the
// Database lock, the query and the JSON answer, against the bare query under the lock.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "business/setting.h"
#include "host/dispatcher.h"

namespace fs = std::filesystem;
using namespace lumaret;

namespace {

// The three benchmarks share one Fixture: a new database in a directory named after the process
// id, and an AppState that points to it. They time a named command sent through dispatch_invoke,
// the same query run directly under Database::with, and a name that no command has. Once the
// framework has finished, print_summary times the first two again in its own loop and prints their
// difference as the overhead. The fixture's db owns the Database while state holds a raw pointer
// to it, so db must stay in place as long as state is used.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("lumaret-dispatch-bench-" + std::to_string(::getpid()));
  std::unique_ptr<Database> db;
  AppState state;
  Fixture() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto r = Database::open_at(dir / "dev.db");
    if (!r.ok()) {
      std::fprintf(stderr, "cannot open database: %s\n", r.error_text().c_str());
      std::exit(1);
    }
    db = std::move(r).value();
    state.db = db.get();
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fx() {
  // Built at the first call and shared from then on. Callers fetch it before their timed loop, so
  // opening the database is not part of a figure.
  static Fixture f;
  return f;
}

void BM_DispatchGetLocalUser(benchmark::State& s) {
  auto& f = fx();
  size_t bytes = 0;
  for (auto _ : s) {
    dispatch_invoke(f.state, "get_local_user", parse_invoke_args("{}"), [&](Reply r) { bytes += r.body.size(); });
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_DispatchGetLocalUser);

void BM_BareQueryUnderLock(benchmark::State& s) {
  auto& f = fx();
  for (auto _ : s) {
    auto r = f.db->with([](sql::Connection& c) { return query_local_user(c); });
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BareQueryUnderLock);

void BM_NotFound(benchmark::State& s) {
  auto& f = fx();
  for (auto _ : s) {
    bool handled = dispatch_invoke(f.state, "no_such_command", parse_invoke_args("{}"), [](Reply) {});
    benchmark::DoNotOptimize(handled);
  }
}
BENCHMARK(BM_NotFound);

// One plain figure for the report, measured outside the framework as well.
void print_summary() {
  auto& f = fx();
  constexpr int kWarm = 2000, kRuns = 50000;
  // Runs the body 2,000 times untimed to warm caches, then returns the mean, not the median, of
  // 50,000 calls: 500,000 us in all gives 10 us per call.
  auto run = [&](auto&& body) {
    for (int i = 0; i < kWarm; ++i) body();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) body();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / kRuns;
  };
  double full = run([&] { dispatch_invoke(f.state, "get_local_user", parse_invoke_args("{}"), [](Reply) {}); });
  double bare = run([&] {
    auto r = f.db->with([](sql::Connection& c) { return query_local_user(c); });
    benchmark::DoNotOptimize(r);
  });
  std::printf("get_local_user through dispatch_invoke: %.2f us per call (target < 20 us)\n", full);
  std::printf("bare query under the lock:              %.2f us per call\n", bare);
  std::printf("dispatcher and wrapper overhead:        %.2f us per call\n", full - bare);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  return 0;
}
