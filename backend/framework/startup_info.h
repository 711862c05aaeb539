#pragma once
// What the start-up tells the page through get_startup_info: whether the store opened (or the app
// runs on an in-memory fallback, with the reason) and whether the periodic sync runs. The start-up
// writes it; the command only reads it.
#include <optional>
#include <string>

namespace lumaret {

struct StartupInfo {
  bool server_ready = true;
  std::optional<std::string> error;
  // False when the periodic sync thread was not started (the database fell back to memory, or no
  // sync loop is built in), so the front end can say that nothing syncs this run.
  bool periodic_sync = false;
};
StartupInfo invoke_get_startup_info();
std::string serialize_startup_info(const StartupInfo& info);
// Write-once; a second value is ignored.
void set_startup_error(std::string text);
void set_periodic_sync_started(bool started);
// Forgets the process-wide start-up state (tests that start several apps in one process).
void reset_startup_state_for_tests();

}  // namespace lumaret
