#pragma once
// Start-up and setup-step jobs that later subsystems contribute from their own files, so that the
// start-up sequence never names a subsystem:
//
//   LUMARET_STARTUP_HOOK(KeepInTouch, keep_in_touch) {
//     return keep_in_touch::schedule_all(*ctx.conn);   // Result<int64_t>: rows touched
//   }
//
// The sequence in host/startup.cpp runs the phases in its fixed order, takes the Database lock for
// the phases marked "locked" (ctx.conn is then set) and writes the diary and standard-error lines
// for the returned counts and errors. Several hooks in one phase run in registration order.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret {

struct AppState;

enum class HookPhase {
  // start-up, before the shell exists
  ArchiveSweep,  // locked; answers the number of records archived
  SyncIsLinked,  // locked; answers 1 when the cloud link exists, 0 when not
  PeriodicSync,  // the body of the periodic sync thread; ctx.db_path, ctx.interval, ctx.stop
  AvatarCopy,    // not locked; the answer is ignored, failures are silent
  // setup step, once the shell is up
  InstallId,        // not locked; an error is reported on standard error
  ReminderCatchUp,  // not locked (takes the lock itself through ctx.state); reports on its own
  KeepInTouch,      // locked; answers the number of reminders re-scheduled
  AutoLog,          // locked; answers the number of last-contact times moved; ctx.window_seconds
};

// Asks a hook that would otherwise run until the process ends (the periodic sync thread) to
// return, on quit. The hook says how to wake it; request() wakes it at once.
class StopSignal {
 public:
  // Keeps wake for request(); runs it at once when a stop was already requested.
  void on_request(std::function<void()> wake);
  // Forgets wake before what it refers to goes away; waits for a request() that is running it.
  void clear();
  void request();
  bool requested() const;

 private:
  mutable std::mutex mu_;
  bool requested_ = false;
  std::function<void()> wake_;
};

struct HookContext {
  explicit HookContext(AppState& s) : state(s) {}
  AppState& state;                  // db, pending document, platform, runtime
  sql::Connection* conn = nullptr;  // set for the locked phases
  std::filesystem::path data_dir;
  std::filesystem::path db_path;
  clock::TimePoint now{};
  std::chrono::seconds interval{0};  // PeriodicSync
  StopSignal* stop = nullptr;        // PeriodicSync: set when the quit can ask the loop to return
  int64_t window_seconds = 0;        // AutoLog
};

using HookFn = std::function<Result<int64_t>(HookContext& ctx)>;

struct HookRow {
  HookPhase phase;
  std::string name;
  HookFn fn;
};

class HookTable {
 public:
  void add(HookPhase phase, std::string name, HookFn fn);
  // Hooks of one phase in registration order.
  std::vector<const HookRow*> of(HookPhase phase) const;
  bool has(HookPhase phase) const;
  // Takes a hook out by name: a test puts its own in place of one of the app's that never returns
  // (the periodic sync loop), whatever order the two were registered in.
  void remove(HookPhase phase, std::string_view name);

  // The process-wide table, filled by every LUMARET_STARTUP_HOOK on first use.
  static HookTable& global();

 private:
  std::vector<HookRow> rows_;
};

struct HookRegistrar {
  HookRegistrar(HookPhase phase, const char* name, Result<int64_t> (*fn)(HookContext&));
};

// The conversion child ("--md-convert-sidecar" PATH) is provided by the converter's own file:
//   static const lumaret::ConversionChildRegistrar reg(&run_convert_sidecar);  // int(const std::string&)
// It prints its result and answers the process's exit status.
struct ConversionChildRegistrar {
  explicit ConversionChildRegistrar(int (*fn)(const std::string& path));
};
// The registered conversion child, or nullptr while none is built in.
int (*conversion_child())(const std::string&);

inline constexpr const char* kConvertSwitch = "--md-convert-sidecar";
// The argument after the first exact "--md-convert-sidecar", when one follows it.
std::optional<std::string> conversion_child_path(const std::vector<std::string>& args);

}  // namespace lumaret

// Defines and registers one hook; the body sees `ctx` and returns Result<int64_t>.
#define LUMARET_STARTUP_HOOK(phase, name)                                                                 \
  static ::lumaret::Result<int64_t> lumaret_hook_##name(::lumaret::HookContext& ctx);                     \
  static const ::lumaret::HookRegistrar lumaret_hook_registrar_##name(::lumaret::HookPhase::phase, #name, \
                                                                      &lumaret_hook_##name);              \
  static ::lumaret::Result<int64_t> lumaret_hook_##name([[maybe_unused]] ::lumaret::HookContext& ctx)
